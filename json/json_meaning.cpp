#include "json/json_meaning.h"

#include "json/json_text.h"
#include "json/json_writer.h"

namespace quarvel {

text_side::~text_side() {
  if (spill_ != nullptr) std::fclose(spill_);
}

output_buffer& text_side::out() {
  if (!out_) {
    // Its 64 KiB buffer left as it is, not zeroed: most files' texts touch a page or two of it.
    out_.reset(new output_buffer);
    attach_text(*out_, memory_);
  }
  return *out_;
}

void text_side::settle() {
  if (failed_ || no_file_ || memory_.size() < limit_) return;
  if (spill_ == nullptr) {
    // As the records' (json_writer.h): in $TMPDIR, else /tmp, unlinked at once, tried once.
    spill_ = temporary_file();
    no_file_ = spill_ == nullptr;
    if (no_file_) return;  // it stays in memory
    // Texts go and come in large blocks of their own: stdio's buffer would only split them.
    std::setvbuf(spill_, nullptr, _IONBF, 0);
  }
  // A write that fails (a full disk) may leave part of the block in the file: only the whole
  // blocks counted in `spilled_` are read back, and this one and all after it stay in memory.
  if (std::fwrite(memory_.data(), 1, memory_.size(), spill_) != memory_.size()) {
    no_file_ = true;
    return;
  }
  spilled_ += memory_.size();
  memory_.clear();
}

void text_side::start_reading() {
  file_read_ = 0;
  memory_read_ = 0;
  chunk_next_ = chunk_end_ = nullptr;
  if (!out_) return;
  drain(*out_);
  if (spill_ != nullptr) {
    failed_ = failed_ || std::fflush(spill_) != 0;
    std::rewind(spill_);
  }
}

void text_side::copy(output_buffer& to, std::uint64_t count) {
  while (count != 0 && (file_read_ < spilled_ || chunk_next_ < chunk_end_)) {
    if (chunk_next_ == chunk_end_) {
      // A large read at a time: texts are short, and a read for each took a system call each.
      if (!chunk_) chunk_ = std::make_unique<char[]>(chunk_size);
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, spilled_ - file_read_));
      const std::size_t got = std::fread(chunk_.get(), 1, want, spill_);
      file_read_ += got;
      chunk_next_ = chunk_.get();
      chunk_end_ = chunk_next_ + got;
      if (got != want) {
        failed_ = true;
        file_read_ = spilled_;
      }
      continue;
    }
    const auto step = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(chunk_end_ - chunk_next_)));
    put(to, std::string_view(chunk_next_, step));
    chunk_next_ += step;
    count -= step;
  }
  if (count == 0) return;
  const std::size_t left = memory_.size() - std::min(memory_.size(), memory_read_);
  const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  put(to, std::string_view(memory_).substr(memory_read_, step));
  memory_read_ += step;
  if (step != count) failed_ = true;  // a record that names more text than was kept
}

namespace {

char* write_decimal(char* at, std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) *at++ = digits[--count];
  return at;
}

void put_member(output_buffer& out, std::string_view key, std::uint64_t value) {
  char* const room = reserve(out, key.size() + number_room);
  commit(out, write_decimal(write_text(room, key), value));
}

}  // namespace

std::size_t whole_characters(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back && utf8_sequence_length(text.substr(text.size() - back)) == 0) {
      // Only a sequence that is valid as far as it goes is a split character.
      std::string_view tail = text.substr(text.size() - back);
      bool prefix = true;
      for (std::size_t i = 1; i < tail.size(); ++i) {
        prefix = prefix && (static_cast<unsigned char>(tail[i]) & 0xC0) == 0x80;
      }
      if (prefix) return text.size() - back;
    }
    break;
  }
  return text.size();
}

namespace {

// A control's members up to its transparent index, for each value of the flags byte: what a
// file of a million frames writes a million times, in one copy each.
constexpr auto control_pieces = [] {
  std::array<text_piece<96>, 256> pieces{};
  for (unsigned flags = 0; flags < pieces.size(); ++flags) {
    pieces[flags].add(",\"control\":{\"disposal\":");
    pieces[flags].add_number((flags & control_disposal_mask) >> 2);
    pieces[flags].add((flags & control_user_input_flag) != 0 ? ",\"user_input\":true"
                                                             : ",\"user_input\":false");
    pieces[flags].add((flags & control_transparent_flag) != 0 ? ",\"transparent_index\":"
                                                              : ",\"transparent_index\":null");
  }
  return pieces;
}();

}  // namespace

char* write_control(char* at, const control_fields* fields) {
  if (fields == nullptr) return write_text(at, ",\"control\":null");
  at = write_piece(at, control_pieces[fields->flags]);
  if (fields->transparent) at = write_uint(at, fields->transparent_index);
  at = write_uint(write_text(at, ",\"delay_cs\":"), fields->delay_cs);
  *at++ = '}';
  return at;
}

void put_text_members(output_buffer& out, const text_facts& text) {
  std::string_view kept = text.text;
  if (text.cut()) kept = kept.substr(0, whole_characters(kept));
  put(out, ",");
  put_text_member(out, "text", kept);
  put_member(out, ",\"text_length\":", text.length);
}

void put_pixel_aspect(output_buffer& out, const pixel_aspect_facts& aspect) {
  if (!aspect.ratio_given) {
    put(out, ",\"pixel_aspect_ratio\":null");
    return;
  }
  // n / 64 = n * 15625 / 10^6: six decimals at most, exact.
  const unsigned millionths = aspect.numerator * 15625u;
  char text[32];
  char* at = write_decimal(text, millionths / 1000000u);
  unsigned fraction = millionths % 1000000u;
  if (fraction != 0) {
    *at++ = '.';
    for (unsigned place = 100000u; fraction != 0; place /= 10) {
      *at++ = static_cast<char>('0' + fraction / place);
      fraction %= place;
    }
  }
  put(out, ",\"pixel_aspect_ratio\":");
  put(out, std::string_view(text, static_cast<std::size_t>(at - text)));
}

void put_animation(output_buffer& out, const animation_facts& animation) {
  put_member(out, ",\"animation\":{\"frames\":", animation.frames);
  if (animation.loop_count_given) {
    put_member(out, ",\"loop_count\":", animation.loop_count);
  } else {
    put(out, ",\"loop_count\":null");
  }
  if (animation.plays == 0) {
    put(out, ",\"plays\":null");
  } else {
    put_member(out, ",\"plays\":", animation.plays);
  }
  put_member(out, ",\"duration_cs\":", animation.duration_cs);
  put_member(out, ",\"played_ms\":", animation.played_ms);
  put_member(out, ",\"max_frame_pixels\":", animation.max_frame_pixels);
  put_member(out, ",\"total_pixels\":", animation.total_pixels);
  put(out, "}");
}

}  // namespace quarvel
