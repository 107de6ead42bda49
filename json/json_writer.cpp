#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "json/findings.h"
#include "json/json_text.h"
#include "json/system_words.h"
#include "report/message_words.h"
#include "scan/meaning.h"
#include "scan/scan.h"

namespace quarvel {

namespace {

void put_member_number(output_buffer& out, std::string_view key, std::uint64_t value) {
  char* const room = reserve(out, key.size() + number_room);
  commit(out, write_number(write_text(room, key), value, 0));
}

void put_color_array(output_buffer& out, const color_table_facts& table) {
  put(out, ",\"color_table\":[");
  for (int entry = 0; entry < table.colors; ++entry) {
    const unsigned char* rgb = table.entries + 3 * entry;
    char* at = reserve(out, 3 * number_room + 6);
    if (entry != 0) *at++ = ',';
    *at++ = '[';
    at = write_number(at, rgb[0], 0);
    *at++ = ',';
    at = write_number(at, rgb[1], 0);
    *at++ = ',';
    at = write_number(at, rgb[2], 0);
    *at++ = ']';
    commit(out, at);
  }
  put(out, "]");
}

}  // namespace

json_side::~json_side() {
  if (spill != nullptr) std::fclose(spill);
}

void grow(json_side& side) {
  // Records move to the file once `limit` bytes are kept, so the room for one record more than
  // that is all a side needs, unless no file can be had.
  // Without a file they all stay here, and the room doubles: grown by a record at a time,
  // 500,000 extensions took 40 s of copying.
  const std::size_t whole = std::max(side.limit, side.used) + side_record_room;
  std::size_t capacity = std::max(side.capacity * 2, std::size_t{4096});
  if (!side.no_file) capacity = std::min(capacity, whole);
  capacity = std::max(capacity, side.used + side_record_room);
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity]);  // left unset
  if (side.used != 0) std::memcpy(bytes.get(), side.bytes.get(), side.used);
  side.bytes = std::move(bytes);
  side.capacity = capacity;
}

std::FILE* temporary_file() {
#if defined(_WIN32)
  return std::tmpfile();
#else
  const char* directory = std::getenv("TMPDIR");
  std::string name = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  name += "/quarvel-json-XXXXXX";
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return nullptr;
  ::unlink(name.c_str());
  std::FILE* file = ::fdopen(descriptor, "w+b");
  if (file == nullptr) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
  }
  return file;
#endif
}

void settle(json_side& side) {
  if (side.used < side.limit || side.no_file) return;
  if (side.spill == nullptr) {
    side.spill = temporary_file();
    // Tried once: with a read-only /tmp, a try a record made a file of 300,000 extensions take
    // a minute.
    side.no_file = side.spill == nullptr;
    if (side.no_file) return;
    // Records go and come in large blocks of their own: stdio's buffer would only split them.
    std::setvbuf(side.spill, nullptr, _IONBF, 0);
  }
  // A write that fails may have left part of the block in the file: the reader reads only the
  // whole blocks counted in `spilled`, and this one stays in memory.
  if (std::fwrite(side.bytes.get(), 1, side.used, side.spill) != side.used) {
    side.no_file = true;
    return;
  }
  side.spilled += side.used;
  side.used = 0;
}

side_reader::side_reader(json_side& side) : side_(side) { rewind(); }

void side_reader::rewind() {
  next_ = end_ = nullptr;
  in_memory_ = false;
  file_left_ = side_.spilled;
  file_done_ = side_.spill == nullptr || side_.spilled == 0;
  if (file_done_) return;
  if (!chunk_) {
    // Small limits (a test's) read small chunks, so that records straddle them.
    chunk_size_ = std::min(side_.limit, std::size_t{64 * 1024}) + side_record_room;
    chunk_ = std::make_unique<unsigned char[]>(chunk_size_ + side_record_room);
  }
  if (std::fseek(side_.spill, 0, SEEK_SET) != 0) fail(errno);
}

void side_reader::fail(int error) {
  if (!side_.failed) side_.error = error != 0 ? error : EIO;
  side_.failed = true;
  file_done_ = true;
  file_left_ = 0;
}

void side_reader::refill() {
  if (in_memory_) return;
  const std::size_t left = next_ < end_ ? static_cast<std::size_t>(end_ - next_) : 0;
  if (!file_done_) {
    // What is left of the chunk is the start of a record: it moves to the front.
    if (left != 0) std::memmove(chunk_.get(), next_, left);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size_ - left, file_left_));
    const std::size_t got = want == 0 ? 0 : std::fread(chunk_.get() + left, 1, want, side_.spill);
    const int error = errno;
    file_left_ -= got;
    next_ = chunk_.get();
    end_ = next_ + left + got;
    std::memset(chunk_.get() + left + got, 0, side_record_room);
    if (got != 0) return;
    // Fewer bytes than were written: a read that failed, or a file that someone cut. What is
    // left of the chunk may be part of a record: dropped, for the arrays may stop short but
    // never say what the file does not hold.
    if (file_left_ != 0) {
      fail(std::ferror(side_.spill) != 0 ? error : EIO);
      end_ = next_;
      return;
    }
    file_done_ = true;
  }
  if (left != 0) return;  // the file's last records first
  if (side_.failed) return;
  in_memory_ = true;
  next_ = side_.bytes.get();
  end_ = next_ + side_.used;
}

json_listener::json_listener(output_buffer& out, std::string_view path, const json_options& options,
                             input_reread* reread)
    : out_(out), path_(path), options_(options), texts_(options.side_limit), reread_(reread) {
  extension_side_.limit = warning_side_.limit = finding_side_.limit = options.side_limit;
  put(out_, "{");
  put_text_member(out_, "path", path_);
}

void json_listener::header(const header_facts& header) {
  header_seen_ = true;
  put(out_, ",");
  put_text_member(out_, "version", header.version);
  put_member_number(out_, ",\"screen\":{\"width\":", header.width);
  put_member_number(out_, ",\"height\":", header.height);
  put(out_,
      header.global_color_table ? ",\"global_color_table\":true" : ",\"global_color_table\":false");
  put_member_number(out_, ",\"color_resolution\":", static_cast<unsigned>(header.color_resolution));
  put_member_number(out_, ",\"background\":", header.background);
  put_member_number(out_, ",\"bits_per_pixel\":", static_cast<unsigned>(header.bits_per_pixel));
  put_member_number(out_, ",\"colors\":", static_cast<unsigned>(header.colors));
  screen_open_ = true;
}

void json_listener::color_table(const color_table_facts& table) {
  if (!options_.colors) return;
  // The global table belongs to the screen, which is still open; a local one to its image.
  if (table.kind == table_kind::global || (image_open_ && !options_.summary)) {
    put_color_array(out_, table);
  }
}

namespace {

std::string_view lzw_fault_code(lzw_fault_kind kind) {
  switch (kind) {
    case lzw_fault_kind::code_size:
      return "code_size";
    case lzw_fault_kind::undefined_code:
      return "undefined_code";
    case lzw_fault_kind::index_past_table:
      return "index_past_table";
    case lzw_fault_kind::no_color_table:
      return "no_color_table";
    case lzw_fault_kind::too_many_pixels:
      return "too_many_pixels";
    case lzw_fault_kind::too_few_pixels:
      return "too_few_pixels";
    case lzw_fault_kind::no_end_code:
      break;
  }
  return "no_end_code";
}

}  // namespace

void json_listener::lzw(const lzw_facts& lzw) {
  lzw_ = lzw;
  lzw_open_ = !options_.summary;
  if (!lzw.first_fault) return;
  ++lzw_faults_;
  const lzw_fault& fault = *lzw.first_fault;
  finding_facts found;
  found.offset = fault.offset;
  switch (fault.kind) {
    case lzw_fault_kind::code_size:
      found.kind = finding_kind::lzw_code_size;
      found.value = static_cast<unsigned>(lzw.code_size);
      break;
    case lzw_fault_kind::undefined_code:
      found.kind = finding_kind::lzw_undefined_code;
      found.value = static_cast<unsigned>(fault.code);
      break;
    case lzw_fault_kind::index_past_table:
      found.kind = finding_kind::lzw_index_past_table;
      found.value = static_cast<unsigned>(lzw.largest_index);
      found.other = static_cast<unsigned>(lzw.colors);
      break;
    case lzw_fault_kind::no_color_table:
      found.kind = finding_kind::lzw_no_color_table;
      break;
    case lzw_fault_kind::too_many_pixels:
      found.kind = finding_kind::lzw_too_many_pixels;
      found.value = lzw.pixels;
      found.other = lzw.image_pixels;
      break;
    case lzw_fault_kind::too_few_pixels:
      found.kind = finding_kind::lzw_too_few_pixels;
      found.value = lzw.pixels;
      found.other = lzw.image_pixels;
      break;
    case lzw_fault_kind::no_end_code:
      found.kind = finding_kind::lzw_no_end_code;
      break;
  }
  finding(found);
}

void json_listener::put_lzw() {
  lzw_open_ = false;
  put_member_number(out_, ",\"lzw\":{\"pixels\":", lzw_.pixels);
  put_member_number(out_, ",\"image_pixels\":", lzw_.image_pixels);
  put_member_number(out_, ",\"codes\":", lzw_.codes);
  put_member_number(out_, ",\"clear_codes\":", lzw_.clear_codes);
  put(out_, lzw_.end_code ? ",\"end_code\":true" : ",\"end_code\":false");
  put_member_number(out_, ",\"bytes_after_end\":", lzw_.bytes_after_end);
  if (lzw_.largest_index < 0) {
    put(out_, ",\"largest_index\":null");
  } else {
    put_member_number(out_, ",\"largest_index\":", static_cast<unsigned>(lzw_.largest_index));
  }
  if (!lzw_.first_fault) {
    put(out_, ",\"first_fault\":null}");
    return;
  }
  const lzw_fault& fault = *lzw_.first_fault;
  put(out_, ",\"first_fault\":{\"kind\":\"");
  put(out_, lzw_fault_code(fault.kind));
  put_member_number(out_, "\",\"offset\":", fault.offset);
  put_member_number(out_, ",\"bit\":", static_cast<unsigned>(fault.bit));
  if (fault.code < 0) {
    put(out_, ",\"code\":null}}");
  } else {
    put_member_number(out_, ",\"code\":", static_cast<unsigned>(fault.code));
    put(out_, "}}");
  }
}

void json_listener::close_screen() {
  screen_open_ = false;
  put(out_, options_.summary ? "}" : "},\"images\":[");
}

std::uint32_t json_listener::estimate_of_open_image() const {
  return packed_size_estimate(open_width_, open_height_, open_bits_per_pixel_);
}

namespace {

// A warning's record: its kind (a fatal message's kind plus `fatal_tag`), its value, and its
// place folded to unsigned (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
constexpr std::uint8_t fatal_tag = 16;

// `,"kind":"..."` for each function code: one copy of a size known at compile time.
constexpr auto extension_kind_pieces = [] {
  std::array<text_piece<32>, 256> pieces{};
  for (unsigned code = 0; code < pieces.size(); ++code) {
    pieces[code].add(",\"kind\":\"");
    pieces[code].add(extension_kind(static_cast<std::uint8_t>(code)));
    pieces[code].add("\"");
  }
  return pieces;
}();

// Of an input whose texts could not be read again as the scan had found them.
constexpr std::string_view changed_words = "file changed while it was read";

std::uint64_t folded(std::int64_t place) {
  return place >= 0 ? static_cast<std::uint64_t>(place) << 1
                    : (static_cast<std::uint64_t>(-(place + 1)) << 1) | 1;
}

std::int64_t unfolded(std::uint64_t place) {
  return (place & 1) != 0 ? -static_cast<std::int64_t>(place >> 1) - 1
                          : static_cast<std::int64_t>(place >> 1);
}

}  // namespace

void json_listener::keep_warning(std::uint8_t tag, std::uint64_t value, std::int64_t place) {
  unsigned char* at = record_room(warning_side_);
  *at++ = tag;
  at = write_varint(at, value);
  commit_record(warning_side_, write_varint(at, folded(place)));
}

void json_listener::warning(const warning_facts& warning) {
  if (warning.kind == warning_kind::unexpected_data) {
    ++unexpected_runs_;
    unexpected_bytes_ += warning.value;
  }
  keep_warning(static_cast<std::uint8_t>(warning.kind), warning.value, warning.place);
}

void json_listener::put_extensions(std::uint64_t input_bytes) {
  side_reader records(extension_side_);
  texts_.start_reading();
  bool reread = false;
  std::uint64_t offset = 0;
  for (bool first = true; !records.at_end(); first = false) {
    offset += records.varint();
    const std::uint8_t code = records.byte();
    const std::uint64_t data_bytes = records.varint();
    const std::uint8_t flags = records.byte();
    control_fields control;
    if ((flags & meaning_control_bit) != 0) {
      control.flags = records.byte();
      control.disposal = (control.flags & control_disposal_mask) >> 2;
      control.user_input = (control.flags & control_user_input_flag) != 0;
      control.transparent = (control.flags & control_transparent_flag) != 0;
      control.delay_cs = static_cast<std::uint16_t>(records.varint());
      control.transparent_index = records.byte();
    }
    const std::uint64_t text_bytes = (flags & meaning_text_bit) != 0 ? records.varint() : 0;
    std::uint64_t reread_at = 0;
    std::uint64_t reread_length = 0;
    std::uint64_t reread_kept = 0;
    const bool cut_chain = (flags & meaning_cut_chain_bit) != 0;
    if ((flags & meaning_reread_bit) != 0) {
      // A file that is not as it was gives no text: the array stops before the first that
      // would. Asked at the first text, so that a file with none costs no call.
      if (!reread && !reread_->start(input_bytes)) {
        reread_failed_ = true;
        break;
      }
      reread = true;
      reread_at = offset + records.varint();
      reread_length = records.varint();
      reread_kept = reread_length - records.varint();
      // Its sub-blocks walked first, so that nothing of a text that is no longer there is
      // written.
      if (!walk_reread_text(reread_at, reread_length, reread_kept, cut_chain, 0)) {
        reread_failed_ = true;
        break;
      }
    }
    constexpr std::string_view offset_key = "{\"offset\":";
    char* at = reserve(out_, 1 + offset_key.size() + number_room +
                                 extension_code_pieces[0].text.size() + number_room +
                                 extension_kind_pieces[0].text.size() + control_room);
    if (!first) *at++ = ',';
    at = write_uint(write_text(at, offset_key), offset);
    at = write_uint(write_piece(at, extension_code_pieces[code]), data_bytes);
    at = write_piece(at, extension_kind_pieces[code]);
    if (code == graphic_control_code || code == plain_text_code) {
      at = write_control(at, (flags & meaning_control_bit) != 0 ? &control : nullptr);
    }
    commit(out_, at);
    if (text_bytes != 0) texts_.copy(out_, text_bytes);
    if ((flags & meaning_reread_bit) != 0 && !put_reread_text(reread_at, reread_length,
                                                              reread_kept, cut_chain)) {
      reread_failed_ = true;
      put(out_, "}");
      break;
    }
    put(out_, "}");
  }
  // The file may have changed while its texts were read: then they may not be what it held.
  if (reread && !reread_failed_ && !reread_->unchanged()) reread_failed_ = true;
  complete_ = complete_ && !extension_side_.failed && !texts_.failed() && !reread_failed_;
}

// The members of a text read again: "text" (with "text_bytes" when it is not UTF-8) and
// "text_length", as put_text_members writes them of a text kept in memory. Its sub-blocks have
// been walked: a text that fits in the window is read from it with no read more.
bool json_listener::put_reread_text(std::uint64_t at, std::uint64_t length, std::uint64_t kept,
                                    bool cut_chain) {
  put(out_, ",\"text\":\"");
  text_valid_ = true;
  pending_.clear();
  bool read = walk_reread_text(at, length, kept, cut_chain, 1);
  if (read && !pending_.empty()) text_valid_ = put_json_string_body(out_, pending_) && text_valid_;
  put(out_, "\"");
  if (read && !text_valid_) {
    put(out_, ",\"text_bytes\":[");
    read = walk_reread_text(at, length, kept, cut_chain, 2);
    put(out_, "]");
  }
  if (!read) return false;
  char* const room = reserve(out_, 20 + number_room);
  commit(out_, write_uint(write_text(room, ",\"text_length\":"), length));
  return true;
}

// Walks the text's sub-blocks from the length byte at `at`: pass 0 checks that they are as the
// scan found them (the text's `length` bytes in all, a terminator after a whole chain, the end
// of the input after one cut short), pass 1 writes its first `kept` bytes as the body of a JSON
// string, pass 2 as numbers. False when the bytes cannot be had or are not as they were.
bool json_listener::walk_reread_text(std::uint64_t at, std::uint64_t length, std::uint64_t kept,
                                     bool cut_chain, int pass) {
  input_reread& input = *reread_;
  if (kept == 0 && pass != 0) return true;
  if (length == 0) return true;  // no sub-block: nothing to read, nor to check
  if (pass == 0) {
    input.prefetch(at, 2 * kept + 2);
    if (input.failed()) return false;
    pieces_.clear();
    pieces_fills_ = input.fills();
  } else if (input.fills() == pieces_fills_) {
    // The check's pieces are still in the window: written from there, without a walk more.
    bool first_byte = true;
    for (const std::string_view piece : pieces_) {
      if (pass == 1) {
        put_text_piece(piece);
      } else {
        put_text_bytes(piece, first_byte);
      }
    }
    return true;
  }
  std::uint64_t left = kept;
  std::uint64_t walked = 0;  // bytes of the sub-blocks walked
  bool first_byte = true;
  while (left != 0) {
    const unsigned char* const size = input.bytes(at, 1);
    if (size == nullptr) return false;
    if (*size == 0) break;
    // A chain cut short may end inside its last sub-block.
    const std::uint64_t there = std::min<std::uint64_t>(*size, input.input_bytes() - at - 1);
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(there, left));
    const unsigned char* const data = input.bytes(at + 1, take);
    if (data == nullptr) return false;
    walked += there;
    if (walked > length) break;
    const std::string_view piece(reinterpret_cast<const char*>(data), take);
    if (pass == 0) {
      pieces_.push_back(piece);
    } else if (pass == 1) {
      put_text_piece(piece);
    } else {
      put_text_bytes(piece, first_byte);
    }
    left -= take;
    at += 1 + there;
  }
  if (left == 0) {
    if (pass != 0 || kept != length) return true;
    // The whole text was taken: a whole chain ends here, one cut short ended the input.
    if (walked == length && cut_chain) {
      // The end of the input, or a length byte that the input ends right after.
      if (at == input.input_bytes()) return true;
      const unsigned char* const size = input.bytes(at, 1);
      if (size == nullptr) return false;
      if (*size != 0 && at + 1 == input.input_bytes()) return true;
    }
    if (walked == length && !cut_chain) {
      const unsigned char* const terminator = input.bytes(at, 1);
      if (terminator == nullptr) return false;
      if (*terminator == 0) return true;
    }
  }
  input.changed = true;  // sub-blocks that are not as the scan found them
  return false;
}

// A piece of a text, written up to its last whole character; the rest waits in `pending_` for
// the next piece, so that a character split between two sub-blocks comes out as one.
void json_listener::put_text_piece(std::string_view piece) {
  if (pending_.empty() && static_cast<unsigned char>(piece.back()) < 0x80) {
    // It ends in ASCII: no character runs on into the next piece.
    text_valid_ = put_json_string_body(out_, piece) && text_valid_;
    return;
  }
  if (pending_.empty()) {
    const std::size_t whole = whole_characters(piece);
    text_valid_ = put_json_string_body(out_, piece.substr(0, whole)) && text_valid_;
    pending_.assign(piece.substr(whole));
    return;
  }
  pending_.append(piece);
  const std::size_t whole = whole_characters(pending_);
  text_valid_ = put_json_string_body(out_, std::string_view(pending_).substr(0, whole)) &&
                text_valid_;
  pending_.erase(0, whole);
}

void json_listener::put_text_bytes(std::string_view piece, bool& first) {
  for (const char byte : piece) {
    char* room = reserve(out_, number_room + 1);
    if (!first) *room++ = ',';
    first = false;
    commit(out_, write_number(room, static_cast<unsigned char>(byte), 0));
  }
}

void json_listener::keep_text_json(std::uint64_t start) {
  texts_.settle();
  meaning_.text_start = start;
  meaning_.text_bytes = texts_.size() - start;
}

void json_listener::keep_reread_text(const text_facts& text) {
  meaning_.reread = true;
  meaning_.reread_length = text.length;
  meaning_.reread_kept = text.cut() ? whole_characters(text.text) : text.text.size();
  reread_json_bytes_ += meaning_.reread_kept + 32;
}

void json_listener::comment(const comment_facts& comment) {
  if (options_.summary) return;
  if (reread_ != nullptr) return keep_reread_text(comment.text);
  const std::uint64_t start = texts_.size();
  put_text_members(texts_.out(), comment.text);
  keep_text_json(start);
}

void json_listener::plain_text(const plain_text_facts& text) {
  if (options_.summary) return;
  const std::uint64_t start = texts_.size();
  output_buffer& out = texts_.out();
  if (text.grid_given) {
    put_member_number(out, ",\"plain_text\":{\"left\":", text.left);
    put_member_number(out, ",\"top\":", text.top);
    put_member_number(out, ",\"width\":", text.width);
    put_member_number(out, ",\"height\":", text.height);
    put_member_number(out, ",\"cell_width\":", text.cell_width);
    put_member_number(out, ",\"cell_height\":", text.cell_height);
    put_member_number(out, ",\"foreground\":", text.foreground);
    put_member_number(out, ",\"background\":", text.background);
    put(out, "}");
  } else {
    put(out, ",\"plain_text\":null");
  }
  if (reread_ != nullptr) {
    keep_reread_text(text.text);
  } else {
    put_text_members(out, text.text);
  }
  keep_text_json(start);
}

void json_listener::application(const application_facts& application) {
  if (options_.summary) return;
  const std::uint64_t start = texts_.size();
  output_buffer& out = texts_.out();
  if (!application.identified) {
    put(out, ",\"application\":null");
    keep_text_json(start);
    return;
  }
  put(out, ",\"application\":{");
  put_text_member(out, "identifier", application.identifier);
  put(out, ",");
  put_text_member(out, "auth_code", application.auth_code);
  constexpr std::string_view kinds[] = {"other", "looping", "xmp", "icc"};
  put(out, ",\"kind\":\"");
  put(out, kinds[static_cast<unsigned>(application.kind) & 3]);
  put(out, "\"");
  if (application.kind == application_kind::looping) {
    if (application.loop_count_given) {
      put_member_number(out, ",\"loop_count\":", application.loop_count);
    } else {
      put(out, ",\"loop_count\":null");
    }
    if (application.buffer_size_given) {
      put_member_number(out, ",\"buffer_size\":", application.buffer_size);
    } else {
      put(out, ",\"buffer_size\":null");
    }
  }
  put_member_number(out, ",\"payload_bytes\":", application.payload_bytes);
  put(out, "}");
  keep_text_json(start);
}

void json_listener::finding(const finding_facts& finding) {
  unsigned char* at = record_room(finding_side_);
  *at++ = static_cast<std::uint8_t>(finding.kind);
  at = write_varint(at, finding.offset);
  at = write_varint(at, finding.value);
  commit_record(finding_side_, write_varint(at, finding.other));
}

void json_listener::put_findings() {
  side_reader records(finding_side_);
  for (bool first = true; !records.at_end(); first = false) {
    finding_facts finding;
    finding.kind = static_cast<finding_kind>(records.byte());
    finding.offset = records.varint();
    finding.value = records.varint();
    finding.other = records.varint();
    put_member_number(out_, first ? "{\"offset\":" : ",{\"offset\":", finding.offset);
    put(out_, ",\"code\":\"");
    put(out_, finding_code(finding.kind));
    put(out_, "\",\"text\":");
    put_json_string(out_, finding_text(finding));
    put(out_, "}");
  }
  complete_ = complete_ && !finding_side_.failed;
}

void json_listener::put_unexpected_runs(std::uint64_t unreported_bytes) {
  side_reader records(warning_side_);
  bool first = true;
  const auto put_run = [&](std::uint64_t bytes, std::int64_t place) {
    if (!first) put(out_, ",");
    first = false;
    put_member_number(out_, "{\"bytes\":", bytes);
    if (place > 0) {
      put_member_number(out_, ",\"before\":", static_cast<std::uint64_t>(place));
      put(out_, "}");
    } else {
      put(out_,
          place == before_terminator ? ",\"before\":\"terminator\"}" : ",\"before\":\"end\"}");
    }
  };
  while (!records.at_end()) {
    const std::uint8_t tag = records.byte();
    const std::uint64_t value = records.varint();
    const std::int64_t place = unfolded(records.varint());
    if (tag == static_cast<std::uint8_t>(warning_kind::unexpected_data)) put_run(value, place);
  }
  // Stray bytes after the last place the report names, in a file without a terminator: they
  // lie before the end and no warning tells them.
  if (unreported_bytes != 0) put_run(unreported_bytes, after_terminator);
}

void json_listener::put_warnings() {
  side_reader records(warning_side_);
  message_words words_of;
  for (bool first = true; !records.at_end(); first = false) {
    const std::uint8_t tag = records.byte();
    warning_facts warning;
    warning.value = records.varint();
    warning.place = unfolded(records.varint());
    if (!first) put(out_, ",");
    if (tag >= fatal_tag) {
      const auto kind = static_cast<fatal_kind>(tag - fatal_tag);
      put_json_string(out_, words_of.of(kind));
    } else {
      warning.kind = static_cast<warning_kind>(tag);
      put_json_string(out_, words_of.of(warning));
    }
  }
  complete_ = complete_ && !warning_side_.failed;
}

void json_listener::fatal(const fatal_facts& fatal) {
  switch (fatal.kind) {
    case fatal_kind::eof_in_image_data:
      image_data_bytes_ += fatal.data_bytes;
      if (!options_.summary) close_image(fatal.data_bytes, estimate_of_open_image());
      break;
    case fatal_kind::eof_in_extension_data:
      extension_data_bytes_ += fatal.data_bytes;
      if (!options_.summary) keep_extension(fatal.data_bytes, true);
      break;
    case fatal_kind::not_gif:
    case fatal_kind::eof_before_image_length:
    case fatal_kind::eof_before_extension_length:
      break;
  }
  keep_warning(static_cast<std::uint8_t>(fatal_tag + static_cast<std::uint8_t>(fatal.kind)), 0, 0);
}

void json_listener::end(const scan_end& end) {
  if (end.unreported_bytes != 0) {
    ++unexpected_runs_;
    unexpected_bytes_ += end.unreported_bytes;
  }
  if (!header_seen_) {
    put(out_, options_.summary ? ",\"version\":null,\"screen\":null"
                               : ",\"version\":null,\"screen\":null,\"images\":[");
  } else if (screen_open_) {
    close_screen();
  }
  if (image_open_) close_image(0, estimate_of_open_image());  // a chain always ends in a fact
  if (options_.summary) {
    put_member_number(out_, ",\"images\":", images_);
    put_member_number(out_, ",\"image_data_bytes\":", image_data_bytes_);
    put_member_number(out_, ",\"possible_bytes\":", possible_bytes_);
    put_member_number(out_, ",\"extensions\":", extensions_);
    put_member_number(out_, ",\"extension_data_bytes\":", extension_data_bytes_);
    put_member_number(out_, ",\"unexpected\":", unexpected_runs_);
    put_member_number(out_, ",\"unexpected_bytes\":", unexpected_bytes_);
    put(out_, ",\"warnings\":[");
  } else {
    put(out_, "],\"extensions\":[");
    put_extensions(end.bytes);
    put(out_, "],\"unexpected\":[");
    put_unexpected_runs(end.unreported_bytes);
    put(out_, "],\"warnings\":[");
  }
  put_warnings();
  put(out_, "],\"findings\":[");
  put_findings();
  put(out_, "]");
  if (header_seen_) {
    put_animation(out_, animation_);
  } else {
    put(out_, ",\"animation\":null");
  }
  put(out_, end.terminator_seen ? ",\"terminator\":true" : ",\"terminator\":false");
  put_member_number(out_, ",\"bytes\":", end.bytes);
  // Records of a temporary file that could not be read back are a failed read too, of a file
  // of this object's own: the arrays stop short, and the words say which file.
  side_error_ = extension_side_.failed ? extension_side_.error
                : warning_side_.failed ? warning_side_.error
                                       : 0;
  if (reread_failed_ && side_error_ == 0) side_error_ = reread_->changed ? EIO : reread_->error;
  status_ = end.read_error != 0 || !complete_ ? exit_read_failed : end.status;
  put_member_number(out_, ",\"status\":", static_cast<unsigned>(status_));
  if (end.read_error != 0) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, system_words(end.read_error));
  } else if (reread_failed_ && reread_->changed) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, changed_words);
  } else if (reread_failed_ && !extension_side_.failed && !warning_side_.failed) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, system_words(side_error_));
  } else if (!complete_) {
    put(out_, ",\"read_error\":");
    put_json_string(out_, "temporary file: " + system_words(side_error_));
  }
  put(out_, "}");
}

std::string json_listener::failure_words() const {
  if (complete_) return {};
  if (reread_failed_ && reread_->changed) return std::string(changed_words);
  if (reread_failed_ && !extension_side_.failed && !warning_side_.failed) {
    return "read error: " + system_words(side_error_);
  }
  return "a temporary file could not be read back: " + system_words(side_error_);
}

exit_status write_json_line(byte_source& in, std::string_view path, const json_options& options,
                            output_buffer& out) {
  return write_json_line(in, path, options, out, [](json_listener& listener) -> json_listener& {
    return listener;
  });
}

void write_json_error_line(std::string_view path, std::string_view words, output_buffer& out) {
  put(out, "{");
  put_text_member(out, "path", path);
  put(out, ",\"error\":");
  put_json_string(out, words);
  put(out, "}\n");
}

void write_json_error_line(std::string_view path, int error, output_buffer& out) {
  write_json_error_line(path, std::string_view(system_words(error)), out);
}

}  // namespace quarvel
