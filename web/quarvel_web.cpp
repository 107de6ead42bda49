// The page's way into the program: the worker mounts the picked file, then calls
// `quarvel_web_scan` with its path and an option ("-h", "-d", "-p") as a console user would
// type them. One scan makes both things the page shows: the console's report, byte for byte,
// and a compact record of every block with its offset, its length and where its lines start
// in the report, with the values the scan read from it. Both go to the worker in chunks while
// the scan runs (the imported functions below), so the module's memory stays the same
// whatever the size of the report, and the page can list the first blocks of a long scan
// before it ends.
//
// A block record is eight 32-bit words (a 2,000,000-block file takes 64 MB of them):
//   0  kind | detail << 8 | flags << 16      (kinds and details: see `block`, below)
//   1  offset, low word       2  offset, high word
//   3  length, low word       4  length, high word
//   5  first byte of its lines in the report, low word       6  high word
//   7  a figure of its kind: the screen's width | height << 16, an image's number, an
//      extension's data bytes (at most 0xFFFFFFFF), a warning's value, a table's colours
// A colour table's flags are the length of its lines in the report (at most some 6 KB), so
// that its image's lines after it are told apart from its own, and so that a change of
// notation writes the tables again in place (`quarvel_web_table`). The stop lies where the
// input ended, of length 0, so that the list stays in file order; its figure is the offset of
// the block it stopped in, less than 2^32 or 0xFFFFFFFF.
// An image also has a figures record of fifteen words, for its fields, the chart, its LZW
// check and the frames strip:
//   0  the index of its block record   1  data bytes, low word   2  high word
//   3  the packed-size estimate        4  width | height << 16
//   5  flags: 1 interlaced, 2 local colour table, 4 its data measured to the end of its chain
//      (not so for the image a scan stopped in), 8 a Graphic Control applies to it (word 12)
//      | LZW code size << 8
//   6  pixels its LZW codes make, low word              7  high word
//   8  the check: 1 checked | 2 an end code | the first fault's lzw_fault_type + 1 << 4 |
//      the bit its code starts at << 8
//   9  the fault's offset, low word      10  high word      11  its code (0xFFFFFFFF: none)
//   12 the Graphic Control that applies to it, as the meaning decoder decides (the one rule,
//      meaning/meaning.h): its flags byte | its delay in hundredths << 8 | its transparent
//      index << 24
//   13 left | top << 16      14 the descriptor's flags byte | the bytes of the descriptor
//      after its ',' that the file holds (0 to 9) << 8
// Fields past the end of the file read 0xFF here as in the report; the page places a field
// only on bytes the file holds.
// A Graphic Control, a Comment, an Application and a Plain Text extension also have a facts
// record of nine words, what the meaning decoder read from its bytes, so that the page shows
// the scan's own values in the fields it places on those bytes (nothing is decoded twice):
//   0  the index of its block record
//   Graphic Control:  1  flags | delay in hundredths << 8 | transparent index << 24
//                     2  1 its first sub-block held the 4 bytes | that sub-block's length << 8
//   Application:      1  loop count | 1 << 16 a loop count given | 2 << 16 a buffer size given
//                        | its application_type << 20
//                     2  the buffer size   3  the loop sub-block's offset less the block's
//                     4  its first sub-block's length | 1 << 8 the identifier was read
//                     5  the identifier's first four bytes, the first the lowest
//                     6  its last four      7  the authentication code's three bytes
//   Plain Text:       1  grid left | top << 16   2  grid width | height << 16
//                     3  cell width | cell height << 8 | foreground << 16 | background << 24
//                     4  1 the grid was read
//   Comment and Plain Text: 5  where its text starts among the texts, low word   6  high word
//                     7  the bytes of it kept (at most `page_text_limit`)
//                     8  the whole text's length (at most 0xFFFFFFFF)
// The texts go over as one stream of bytes beside the records, each chunk before the records
// that point into it. The header's fields, its version and its signature go once, at the
// header.
// Each frame as browsers play it (meaning/playback.h) has a record of three words, in the
// order they play:
//   0  the image it shows, from 0 in file order, low word    1  high word
//   2  its delay as played, in ms (at most 0xFFFFFFFF)
// and the whole playback, with what a decoder composing every frame would need, goes once,
// at the end.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "gate/cost.h"
#include "lzw/lzw_finding.h"
#include "lzw/lzw_listener.h"
#include "meaning/meaning.h"
#include "output/output_buffer.h"
#include "report/report_listener.h"
#include "scan/byte_source.h"
#include "scan/composed_scan.h"
#include "scan/facts.h"
#include "scan/scan.h"
#include "words/findings.h"

// Each hands the worker `count` records (or bytes) at `at`, valid only during the call.
EM_JS(void, quarvel_page_blocks, (const void* at, std::size_t count),
      { Module.on_blocks(HEAPU32.slice(at >> 2, (at >> 2) + count * 8)); });
EM_JS(void, quarvel_page_images, (const void* at, std::size_t count),
      { Module.on_images(HEAPU32.slice(at >> 2, (at >> 2) + count * 15)); });
EM_JS(void, quarvel_page_extensions, (const void* at, std::size_t count),
      { Module.on_extensions(HEAPU32.slice(at >> 2, (at >> 2) + count * 9)); });
EM_JS(void, quarvel_page_texts, (const char* at, std::size_t size),
      { Module.on_texts(HEAPU8.slice(at, at + size)); });
EM_JS(void, quarvel_page_played, (const void* at, std::size_t count),
      { Module.on_played(HEAPU32.slice(at >> 2, (at >> 2) + count * 3)); });
EM_JS(void, quarvel_page_report, (const char* at, std::size_t size),
      { Module.on_report(HEAPU8.slice(at, at + size)); });

// What the blocks mean, from the meaning decoder: each finding in words, up to `findings_kept`,
// at the offset of the block it concerns; the animation as a browser plays it, at the end; the
// screen's aspect byte, whether it gives a ratio and its numerator over 64. Offsets and counts
// go as doubles, exact to 2^53.
EM_JS(void, quarvel_page_finding, (double offset, int kind, const char* text, std::size_t size),
      { Module.on_finding(offset, kind, UTF8ToString(text, size)); });
EM_JS(void, quarvel_page_animation,
      (double frames, double plays, double played_ms, int loop_given, int loop_count), {
        Module.on_animation({frames, plays, played_ms, loop_given : loop_given != 0, loop_count});
      });
// The signature and the screen as the scan read them: the version and the signature as their
// bytes, the screen's fields (0xFF past the end of the file) and the bytes of the 13 the file
// holds.
EM_JS(void, quarvel_page_header,
      (const char* version, std::size_t version_size, const char* signature,
       std::size_t signature_size, int width, int height, int flags, int background,
       int reserved_byte, int held),
      {
        Module.on_header({
          version : HEAPU8.slice(version, version + version_size),
          signature : HEAPU8.slice(signature, signature + signature_size), width, height, flags,
          background, reserved_byte, held
        });
      });
// The file as browsers play it, and the bytes of RGBA a decoder needs to compose every frame
// on the canvas (gate/cost.h).
EM_JS(void, quarvel_page_playback,
      (int opens, double frames, double duration_ms, double canvas_width, double canvas_height,
       int loop_given, int loop_count, double plays, double rgba_bytes),
      {
        Module.on_playback({
          opens : opens != 0, frames, duration_ms, canvas_width, canvas_height,
          loop_given : loop_given != 0, loop_count, plays, rgba_bytes
        });
      });
EM_JS(void, quarvel_page_aspect, (int value, int ratio_given, int numerator),
      { Module.on_aspect(value, ratio_given != 0, numerator); });

namespace {

using quarvel::byte_source;
using quarvel::output_buffer;

// The kinds of block record; the page has the same numbers.
enum class block : std::uint32_t {
  signature,     // the header's six bytes; figure: the length of the version text
  screen,        // the logical screen descriptor
  global_table,  // detail: bits per pixel
  local_table,   // detail: bits per pixel; figure: the image's number
  image,         // from its ',' to the end of its data; flags: 1 ended at the end of the file
  extension,     // detail: the function code; flags as an image's
  stray,         // a run of bytes that belong to no block
  terminator,
  warning,  // detail: its warning_type; length 0
  stop,     // detail: its fatal_type; at the point where the input ended
};

struct block_record {
  std::uint32_t words[8] = {};
};

struct image_record {
  std::uint32_t words[15] = {};
};

struct extension_record {
  std::uint32_t words[9] = {};
};

struct played_record {
  std::uint32_t words[3] = {};
};

constexpr std::uint32_t low(std::uint64_t value) { return static_cast<std::uint32_t>(value); }
constexpr std::uint32_t high(std::uint64_t value) {
  return static_cast<std::uint32_t>(value >> 32);
}
constexpr std::uint32_t capped(std::uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// A Graphic Control's fields in one word, in an image's record and in its own alike; the page
// reads it in one place too (control_of, web/facts.js).
std::uint32_t control_word(const quarvel::control_info& fields) {
  return fields.flags | std::uint32_t{fields.delay_cs} << 8 |
         std::uint32_t{fields.transparent_index} << 24;
}

// The first chunks are small, so that the page lists the first blocks at once; later ones are
// large, so that a file of millions of blocks costs few messages.
constexpr std::size_t first_chunk = 1;
constexpr std::size_t largest_chunk = 16384;
// Records that a block may add before the next one starts: its local table, its warnings, the
// stop.
constexpr std::size_t records_within_a_block = 8;
// The report goes over in pieces of about this size, and the texts too.
constexpr std::size_t report_chunk = 1 << 20;
constexpr std::size_t texts_chunk = 1 << 20;
// The page shows the first 2,000 characters of a text, which take at most 8,000 bytes of UTF-8.
constexpr std::size_t page_text_limit = 8000;

// Forwards every fact to the console report and records the blocks beside it.
struct page_listener : quarvel::listener_base {
  quarvel::report_listener text;
  const byte_source& in;
  std::string& pending;  // the report's bytes drained from its buffer, not yet handed over
  std::uint64_t handed = 0;
  std::vector<block_record> blocks;
  std::vector<image_record> images;
  std::vector<extension_record> extensions;
  std::vector<played_record> played;
  std::string texts;  // of the records not yet handed over
  std::uint64_t texts_handed = 0;
  std::size_t chunk = first_chunk;
  std::size_t open = 0;           // the record of the image or extension whose data is being read
  std::uint64_t block_count = 0;  // records handed over so far

  page_listener(quarvel::report_listener report_text, const byte_source& source,
                std::string& drained)
      : text(report_text), in(source), pending(drained) {
    blocks.reserve(largest_chunk + records_within_a_block);
    images.reserve(largest_chunk + records_within_a_block);
    extensions.reserve(largest_chunk + records_within_a_block);
    played.reserve(largest_chunk + records_within_a_block);
    texts.reserve(texts_chunk + page_text_limit);
  }

  // The figures of the gate's stage in front of this listener (gate/cost.h), filled just
  // before `end`.
  const quarvel::gate_figures* gate = nullptr;

  std::uint64_t report_at() const { return handed + pending.size() + text.out.used; }

  void hand_over_report() {
    if (pending.empty()) return;
    quarvel_page_report(pending.data(), pending.size());
    handed += pending.size();
    pending.clear();
  }

  // The blocks last: the page draws their rows as they come, with what the others say of them
  // (an application's identifier names its row).
  void hand_over_blocks() {
    if (!texts.empty()) quarvel_page_texts(texts.data(), texts.size());
    if (!images.empty()) quarvel_page_images(images.data(), images.size());
    if (!extensions.empty()) quarvel_page_extensions(extensions.data(), extensions.size());
    if (!played.empty()) quarvel_page_played(played.data(), played.size());
    if (!blocks.empty()) quarvel_page_blocks(blocks.data(), blocks.size());
    block_count += blocks.size();
    texts_handed += texts.size();
    blocks.clear();
    images.clear();
    extensions.clear();
    played.clear();
    texts.clear();
  }

  // Between blocks every record made so far is complete, so that is where chunks go out.
  void between_blocks() {
    if (blocks.size() >= chunk || texts.size() >= texts_chunk) {
      hand_over_blocks();
      if (chunk < largest_chunk) chunk *= 2;
    }
    if (pending.size() >= report_chunk) hand_over_report();
  }

  std::size_t add(block kind, std::uint32_t detail, std::uint64_t offset, std::uint64_t length,
                  std::uint64_t report_from, std::uint32_t figure) {
    block_record record;
    record.words[0] = static_cast<std::uint32_t>(kind) | detail << 8;
    record.words[1] = low(offset);
    record.words[2] = high(offset);
    record.words[3] = low(length);
    record.words[4] = high(length);
    record.words[5] = low(report_from);
    record.words[6] = high(report_from);
    record.words[7] = figure;
    blocks.push_back(record);
    return blocks.size() - 1;
  }

  void set_length(std::size_t index, std::uint64_t length, bool ended_at_eof) {
    blocks[index].words[3] = low(length);
    blocks[index].words[4] = high(length);
    if (ended_at_eof) blocks[index].words[0] |= 1u << 16;
  }

  std::uint64_t offset_of(std::size_t index) const {
    return blocks[index].words[1] | std::uint64_t{blocks[index].words[2]} << 32;
  }

  void header(const quarvel::header_info& header) {
    const std::uint64_t from = report_at();
    const std::uint64_t end = quarvel::offset(in);
    add(block::signature, 0, 0, header.signature.size(), from,
        static_cast<std::uint32_t>(header.version.size()));
    quarvel_page_header(header.version.data(), header.version.size(), header.signature.data(),
                        header.signature.size(), header.width, header.height, header.flags,
                        header.background, header.reserved_byte, header.held);
    // The screen's lines follow "\nVersion: " and the version.
    const std::uint64_t screen_from = from + 10 + header.version.size();
    if (end > header.signature.size()) {
      add(block::screen, 0, header.signature.size(), end - header.signature.size(), screen_from,
          header.width | std::uint32_t{header.height} << 16);
    }
    text.header(header);
  }

  void color_table(const quarvel::color_table_info& table) {
    const bool global = table.type == quarvel::table_type::global;
    if (global) between_blocks();
    const std::uint64_t from = report_at();
    const std::size_t index =
        add(global ? block::global_table : block::local_table,
            static_cast<std::uint32_t>(table.bits_per_pixel), table.offset,
            quarvel::offset(in) - table.offset, from, low(table.image_number));
    text.color_table(table);
    blocks[index].words[0] |= static_cast<std::uint32_t>(capped(report_at() - from) & 0xFFFFu)
                              << 16;
  }

  void image(const quarvel::image_info& image) {
    between_blocks();
    open = add(block::image, 0, image.offset, quarvel::offset(in) - image.offset, report_at(),
               low(image.number));
    image_record figures;
    figures.words[0] = low(block_count + open);
    figures.words[4] = image.width | std::uint32_t{image.height} << 16;
    figures.words[5] = (image.interlaced ? 1u : 0u) | (image.local_color_table ? 2u : 0u);
    figures.words[13] = image.left | std::uint32_t{image.top} << 16;
    figures.words[14] = image.flags | std::uint32_t{image.held} << 8;
    images.push_back(figures);
    text.image(image);
  }

  void code_size(const quarvel::code_size_info& code) {
    if (!images.empty()) images.back().words[5] |= std::uint32_t{code.code_size} << 8;
    text.code_size(code);
  }

  void lzw(const quarvel::lzw_info& facts) {
    if (images.empty()) return;
    std::uint32_t* words = images.back().words;
    words[6] = low(facts.pixels);
    words[7] = high(facts.pixels);
    std::uint32_t check = 1u | (facts.end_code ? 2u : 0u);
    if (!facts.sound) {
      check |= (static_cast<std::uint32_t>(facts.fault) + 1u) << 4 |
               static_cast<std::uint32_t>(facts.fault_bit) << 8;
      words[9] = low(facts.fault_offset);
      words[10] = high(facts.fault_offset);
      words[11] = static_cast<std::uint32_t>(facts.fault_code);
      finding(quarvel::lzw_finding(facts));
    }
    words[8] = check;
  }

  void image_data(const quarvel::image_data_info& data) {
    set_length(open, data.end - data.offset, data.ended_at_eof);
    if (!images.empty()) {
      images.back().words[1] = low(data.data_bytes);
      images.back().words[2] = high(data.data_bytes);
      images.back().words[3] = capped(data.possible_bytes);
      images.back().words[5] |= 4u;
    }
    text.image_data(data);
  }

  void extension(const quarvel::extension_info& extension) {
    between_blocks();
    open = add(block::extension, extension.code, extension.offset,
               quarvel::offset(in) - extension.offset, report_at(), 0);
    text.extension(extension);
  }

  void extension_data(const quarvel::extension_data_info& data) {
    set_length(open, data.end - data.offset, data.ended_at_eof);
    blocks[open].words[7] = capped(data.data_bytes);
    text.extension_data(data);
  }

  void stray_bytes(const quarvel::stray_info& run) {
    between_blocks();
    add(block::stray, 0, run.offset, run.bytes, report_at(), 0);
    text.stray_bytes(run);
  }

  void terminator(const quarvel::terminator_info& terminator) {
    between_blocks();
    add(block::terminator, 0, terminator.offset, 1, report_at(), 0);
    text.terminator(terminator);
  }

  void warning(const quarvel::warning_info& warning) {
    // The screen's reserved bit is told among the screen's own lines.
    const std::uint64_t from =
        warning.type == quarvel::warning_type::screen_reserved_bit && blocks.size() > 1
            ? blocks[1].words[5] | std::uint64_t{blocks[1].words[6]} << 32
            : report_at();
    add(block::warning, static_cast<std::uint32_t>(warning.type), warning.offset, 0, from,
        capped(warning.value));
    text.warning(warning);
  }

  void fatal(const quarvel::fatal_info& fatal) {
    // The block it stopped in ends where the file does.
    if (fatal.type != quarvel::fatal_type::not_gif && !blocks.empty() &&
        offset_of(open) == fatal.block) {
      set_length(open, fatal.offset - fatal.block, true);
      if (!images.empty() && low(block_count + open) == images.back().words[0]) {
        images.back().words[1] = low(fatal.data_bytes);
        images.back().words[2] = high(fatal.data_bytes);
      }
    }
    add(block::stop, static_cast<std::uint32_t>(fatal.type), fatal.offset, 0, report_at(),
        capped(fatal.block));
    text.fatal(fatal);
  }

  void end(const quarvel::scan_end& end) {
    text.end(end);
    hand_over_blocks();
    if (gate != nullptr) {
      const quarvel::playback_info& shown = gate->playback;
      quarvel_page_playback(shown.opens ? 1 : 0, static_cast<double>(shown.frames),
                            static_cast<double>(shown.duration_ms),
                            static_cast<double>(shown.canvas_width),
                            static_cast<double>(shown.canvas_height),
                            shown.loop_count_given ? 1 : 0, shown.loop_count,
                            static_cast<double>(shown.plays),
                            static_cast<double>(gate->cost.rgba_bytes));
    }
  }

  void played_frame(const quarvel::played_frame_info& frame) {
    played_record record;
    record.words[0] = low(frame.image);
    record.words[1] = high(frame.image);
    record.words[2] = capped(frame.delay_ms);
    played.push_back(record);
  }

  // Of the meaning the page takes the values and texts of the extensions' fields (above), and
  // what the bytes of one block cannot tell: which control applies to which image, the
  // findings, the animation.
  static constexpr std::uint64_t findings_kept = 10000;
  std::uint64_t findings = 0;

  // Just after its image's `image`, whose record is the last.
  void image_control(const quarvel::image_control_info& control) {
    if (images.empty()) return;
    std::uint32_t* words = images.back().words;
    words[5] |= 8u;
    words[12] = control_word(control.fields);
  }

  void pixel_aspect(const quarvel::pixel_aspect_info& aspect) {
    quarvel_page_aspect(aspect.value, aspect.ratio_given ? 1 : 0,
                        static_cast<int>(aspect.numerator));
  }

  // The facts record of the extension being read, whose block record is `open`; its facts
  // come before its `extension_data` (or the `fatal` that cut it), within the same chunk.
  std::uint32_t* extension_words() {
    extension_record record;
    record.words[0] = low(block_count + open);
    extensions.push_back(record);
    return extensions.back().words;
  }

  void graphic_control(const quarvel::graphic_control_info& control) {
    std::uint32_t* words = extension_words();
    words[1] = control_word(control.fields);
    words[2] = (control.complete ? 1u : 0u) | std::uint32_t{control.size} << 8;
  }

  void application(const quarvel::application_info& application) {
    std::uint32_t* words = extension_words();
    words[1] = application.loop_count | (application.loop_count_given ? 1u << 16 : 0u) |
               (application.buffer_size_given ? 2u << 16 : 0u) |
               static_cast<std::uint32_t>(application.type) << 20;
    words[2] = application.buffer_size;
    words[3] =
        application.loop_count_given ? capped(application.loop_offset - application.offset) : 0u;
    words[4] = application.size | (application.identified ? 1u << 8 : 0u);
    words[5] = four_bytes(application.identifier, 0);
    words[6] = four_bytes(application.identifier, 4);
    words[7] = four_bytes(application.auth_code, 0);
  }

  // Bytes `from` to `from` + 4 of `text` in one word, the first the lowest; 0 past its end.
  static std::uint32_t four_bytes(std::string_view text, std::size_t from) {
    std::uint32_t word = 0;
    for (std::size_t at = from; at < from + 4 && at < text.size(); ++at) {
      word |= std::uint32_t{static_cast<unsigned char>(text[at])} << (8 * (at - from));
    }
    return word;
  }

  // A text joins the stream; its record says where.
  void add_text(std::uint32_t* words, const quarvel::text_info& kept) {
    const std::uint64_t at = texts_handed + texts.size();
    words[5] = low(at);
    words[6] = high(at);
    words[7] = static_cast<std::uint32_t>(kept.text.size());
    words[8] = capped(kept.length);
    texts.append(kept.text);
  }

  void comment(const quarvel::comment_info& comment) {
    add_text(extension_words(), comment.text);
  }

  void plain_text(const quarvel::plain_text_info& plain) {
    std::uint32_t* words = extension_words();
    words[1] = plain.left | std::uint32_t{plain.top} << 16;
    words[2] = plain.width | std::uint32_t{plain.height} << 16;
    words[3] = plain.cell_width | std::uint32_t{plain.cell_height} << 8 |
               std::uint32_t{plain.foreground} << 16 | std::uint32_t{plain.background} << 24;
    words[4] = plain.grid_given ? 1u : 0u;
    add_text(words, plain.text);
  }

  void finding(const quarvel::finding_info& finding) {
    findings += 1;
    if (findings > findings_kept) return;
    const std::string words = quarvel::finding_text(finding);
    quarvel_page_finding(static_cast<double>(finding.offset), static_cast<int>(finding.type),
                         words.data(), words.size());
  }

  void animation(const quarvel::animation_info& animation) {
    quarvel_page_animation(static_cast<double>(animation.frames),
                           static_cast<double>(animation.plays),
                           static_cast<double>(animation.played_ms),
                           animation.loop_count_given ? 1 : 0, animation.loop_count);
  }
};

}  // namespace

extern "C" {

// Scans the file at `path` in the mode of `option` and returns the exit status the console
// program would give; the report and the records have gone to the worker by then. The file is
// mounted before the call, so it opens; should it not, the program's prompt meets an empty
// input and the status is 4, as at a console whose input ended.
int quarvel_web_scan(const char* path, const char* option) {
  static output_buffer out;
  std::string pending;
  pending.reserve(report_chunk + out.buffer.size());
  quarvel::attach_text(out, pending);
  alignas(4096) static unsigned char buffer[quarvel::buffer_size];
  byte_source in;
  std::string name;
  std::FILE* no_input = std::fopen("/dev/null", "rb");
  if (no_input == nullptr) return quarvel::exit_no_file_name;
  std::FILE* file =
      quarvel::open_or_prompt(std::string_view(path), out, no_input, name, buffer, in);
  std::fclose(no_input);
  quarvel::exit_status status = quarvel::exit_no_file_name;
  page_listener listener(quarvel::report_listener{out, quarvel::choose_color_opt(option)}, in,
                         pending);
  if (file != nullptr) {
    // Every image's LZW codes checked as they pass, and the meaning of every extension.
    // The gate's stage counts what a decoder would spend, beside the browsers' playback.
    quarvel::gate_figures figures;
    quarvel::gate_stage<page_listener> counting(listener, figures, true);
    listener.gate = &figures;
    const quarvel::exit_status scanned = quarvel::run_composed_scan(
        in, counting, {.meaning = true, .verify = true, .text_limit = page_text_limit});
    status = quarvel::finish_scan(in, name, out, scanned, stderr);
    std::fclose(file);
  }
  quarvel::flush(out);
  listener.hand_over_report();
  return status;
}

// The lines of one colour table in the notation of `option`, as the report writes them, for a
// change of notation without a scan: `entries` holds 3 << `bits` components. Returns the
// text's length; the text is at `quarvel_web_table_text()` until the next call.
static std::string table_text;

int quarvel_web_table(const unsigned char* entries, int bits, int local, const char* option) {
  static output_buffer out;
  table_text.clear();
  quarvel::attach_text(out, table_text);
  quarvel::color_table_info table;
  table.type = local != 0 ? quarvel::table_type::local : quarvel::table_type::global;
  table.bits_per_pixel = bits;
  table.colors = 1 << bits;
  table.entries = entries;
  quarvel::report_listener{out, quarvel::choose_color_opt(option)}.color_table(table);
  quarvel::flush(out);
  return static_cast<int>(table_text.size());
}

const char* quarvel_web_table_text() { return table_text.data(); }

}  // extern "C"
