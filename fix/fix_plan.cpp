#include "fix/fix_plan.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "meaning/meaning_facts.h"
#include "scan/composed_scan.h"
#include "scan/listener.h"

namespace quarvel {
namespace {

inline constexpr std::uint64_t no_block = ~std::uint64_t{0};

enum class record_type : std::uint8_t { image, extension, stray, terminator };

// One block of the input, as much of it as a plan needs.
struct block_record {
  record_type type = record_type::image;
  bool cut = false;  // the input ends inside it
  bool broken = false;  // an image whose LZW check found a fault
  bool sized = false;   // an image whose width and height the input holds
  bool control_complete = false;  // a Graphic Control whose four bytes are all there
  bool netscape_loop = false;  // a NETSCAPE2.0 block of one loop sub-block, nothing more
  std::uint8_t code = 0;
  application_type application = application_type::other;
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  std::uint16_t delay_cs = 0;    // of a complete Graphic Control
  std::uint16_t loop_count = 0;  // of a NETSCAPE2.0 block
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint64_t image = 0;  // its number, from 1
  std::uint64_t control = no_block;  // of an image: the offset of the control that applies
};

// Takes down each block's place and the few facts that decide what becomes of it. The
// listener's facts are taken by `auto`, so that it holds whatever the scan calls them.
struct plan_listener : listener_base {
  std::vector<block_record> blocks;
  std::uint64_t header_end = 0;  // just past the screen descriptor and the global table
  bool header_whole = true;
  bool gif87a = false;
  std::uint16_t screen_width = 0, screen_height = 0;
  bool not_gif = false;
  scan_end ending;

  void header(const auto& header) {
    header_whole = header.held == screen_header_size;
    gif87a = header.version == "GIF87a";
    screen_width = header.width;
    screen_height = header.height;
    header_end = screen_header_size;
  }
  void color_table(const auto& table) {
    if (table.type != table_type::global) return;
    const auto bytes = static_cast<std::size_t>(3 * table.colors);
    if (table.held < bytes) header_whole = false;
    header_end = table.offset + bytes;
  }
  void image(const auto& image) {
    block_record record;
    record.type = record_type::image;
    record.offset = image.offset;
    record.image = image.number;
    record.sized = image.held >= 8;
    record.left = image.left;
    record.top = image.top;
    record.width = image.width;
    record.height = image.height;
    blocks.push_back(record);
  }
  void image_control(const auto& control) { blocks.back().control = control.control; }
  void lzw(const auto& lzw) { blocks.back().broken = !lzw.sound; }
  void image_data(const auto& data) { blocks.back().end = data.end; }
  void extension(const auto& extension) {
    block_record record;
    record.type = record_type::extension;
    record.offset = extension.offset;
    record.code = extension.code;
    blocks.push_back(record);
  }
  void graphic_control(const auto& control) {
    blocks.back().control_complete = control.complete;
    blocks.back().delay_cs = control.fields.delay_cs;
  }
  void application(const auto& application) {
    block_record& record = blocks.back();
    record.application = application.type;
    record.netscape_loop = application.identified && application.identifier == "NETSCAPE" &&
                           application.auth_code == "2.0" && application.loop_count_given &&
                           application.payload_sub_blocks == 1 &&
                           application.payload_bytes == loop_sub_block_bytes;
    record.loop_count = application.loop_count;
  }
  void extension_data(const auto& data) { blocks.back().end = data.end; }
  void stray_bytes(const auto& run) {
    block_record record;
    record.type = record_type::stray;
    record.offset = run.offset;
    record.end = run.offset + run.bytes;
    blocks.push_back(record);
  }
  void terminator(const auto& terminator) {
    block_record record;
    record.type = record_type::terminator;
    record.offset = terminator.offset;
    record.end = terminator.offset + 1;
    blocks.push_back(record);
  }
  void fatal(const fatal_info& fatal) {
    if (fatal.type == fatal_type::not_gif) {
      not_gif = true;
      return;
    }
    blocks.back().cut = true;
    blocks.back().end = fatal.offset;
  }
  void end(const scan_end& end) { ending = end; }
};

// Changes made at one place, in the order they are written.
enum class edit_type : std::uint8_t { insert, replace, drop };

struct edit {
  edit_type type = edit_type::drop;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // of the input's bytes it takes the place of
  std::string literal;
  fix_change change;
};

std::string_view kind_of(const block_record& block) {
  switch (block.type) {
    case record_type::image:
      return "image";
    case record_type::stray:
      return "stray";
    case record_type::terminator:
      return "terminator";
    case record_type::extension:
      break;
  }
  switch (block.code) {
    case graphic_control_code:
      return "graphic_control";
    case comment_code:
      return "comment";
    case plain_text_code:
      return "plain_text";
    case application_code:
      switch (block.application) {
        case application_type::looping:
          return "loop";
        case application_type::xmp:
          return "xmp";
        case application_type::icc:
          return "icc";
        case application_type::other:
          break;
      }
      return "application";
    default:
      break;
  }
  return "extension";
}

unsigned strip_flag_of(const block_record& block) {
  if (block.type != record_type::extension) return strip_none;
  if (block.code == comment_code) return strip_comments;
  if (block.code == plain_text_code) return strip_plain_text;
  if (block.code != application_code) return strip_none;
  switch (block.application) {
    case application_type::xmp:
      return strip_xmp;
    case application_type::icc:
      return strip_icc;
    case application_type::other:
      return strip_unknown_applications;
    case application_type::looping:
      break;
  }
  return strip_none;
}

bool selected(const std::vector<image_range>& frames, std::uint64_t image) {
  if (frames.empty()) return true;
  return std::any_of(frames.begin(), frames.end(), [image](const image_range& range) {
    return image >= range.first && (range.last == 0 || image <= range.last);
  });
}

// The delay asked for `image`: one named for it wins over one for every image, and of two for
// the same, the later.
std::optional<std::uint16_t> delay_for(const std::vector<image_delay>& delays,
                                       std::uint64_t image) {
  std::optional<std::uint16_t> every, own;
  for (const image_delay& delay : delays) {
    if (delay.image == 0) every = delay.delay_cs;
    if (delay.image == image) own = delay.delay_cs;
  }
  return own ? own : every;
}

std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The one loop block a file gets: the application header, a loop sub-block, the chain's end.
std::string loop_block(std::uint16_t count) {
  std::string block = "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
  block += le16(count);
  block += '\0';
  return block;
}

// A Graphic Control that sets nothing but a delay.
std::string control_block(std::uint16_t delay_cs) {
  std::string block("\x21\xF9\x04\x00", 4);
  block += le16(delay_cs);
  block += std::string("\x00\x00", 2);
  return block;
}

fix_plan refuse(fix_plan plan, exit_status status, std::string reason) {
  plan.status = status;
  plan.refusal = std::move(reason);
  plan.changes.clear();
  plan.pieces.clear();
  return plan;
}

}  // namespace

fix_plan make_fix_plan(byte_source& in, const fix_options& options) {
  plan_listener listener;
  composed_options composed;
  composed.meaning = true;
  composed.verify = options.drop_broken;
  composed.texts_wanted = false;
  run_composed_scan(in, listener, composed);

  fix_plan plan;
  const scan_end& ending = listener.ending;
  plan.input_bytes = ending.bytes;
  plan.images = ending.images;
  if (listener.not_gif) return refuse(std::move(plan), exit_not_gif, "NOT a GIF file");
  if (ending.read_error != 0) {
    return refuse(std::move(plan), exit_read_failed, std::strerror(ending.read_error));
  }
  if (!listener.header_whole) {
    return refuse(std::move(plan), exit_not_gif,
                  "the file ends inside its screen descriptor or global colour table; "
                  "nothing can be kept");
  }
  std::vector<block_record>& blocks = listener.blocks;

  // Every block up to the first terminator; after it, with --drop-trailing, nothing.
  std::size_t kept_end = blocks.size();
  std::uint64_t trailing_from = 0;
  if (options.drop_trailing) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].type == record_type::terminator) {
        kept_end = i + 1;
        trailing_from = blocks[i].end;
        break;
      }
    }
  }
  const bool cut = kept_end == blocks.size() && !blocks.empty() && blocks.back().cut;
  const bool mend_cut = options.cut_partial || options.trailer;
  if (cut && !mend_cut) {
    const exit_status status = ending.status != exit_ok ? ending.status : exit_eof_before_length;
    return refuse(std::move(plan), status,
                  "the file ends inside the block at offset " +
                      std::to_string(blocks.back().offset) +
                      "; --cut-partial drops it, --trailer too and ends the file");
  }

  std::uint64_t images = 0;
  bool any_selected = false;
  for (const block_record& block : blocks) {
    if (block.type != record_type::image) continue;
    ++images;
    any_selected = any_selected || selected(options.frames, block.image);
  }
  if (!options.frames.empty() && !any_selected) {
    return refuse(std::move(plan), exit_usage,
                  "--frames names none of its " + std::to_string(images) + " images");
  }
  for (const image_delay& delay : options.delays) {
    if (delay.image > images) {
      return refuse(std::move(plan), exit_usage,
                    "--delay names image " + std::to_string(delay.image) + " of " +
                        std::to_string(images));
    }
  }

  std::vector<edit> edits;
  std::vector<bool> dropped(blocks.size(), false);
  const auto drop = [&](std::size_t i, std::string_view why) {
    if (dropped[i]) return;
    dropped[i] = true;
    const block_record& block = blocks[i];
    edit e;
    e.type = edit_type::drop;
    e.offset = block.offset;
    e.end = block.end;
    e.change = {change_action::drop, kind_of(block), why, block.offset, block.end - block.offset,
                block.type == record_type::image ? block.image : 0, 0, 0};
    edits.push_back(std::move(e));
  };
  // The control that applies to the image at `i` goes with it.
  const auto drop_image = [&](std::size_t i, std::string_view why) {
    drop(i, why);
    if (blocks[i].control == no_block) return;
    for (std::size_t j = i; j-- > 0;) {
      if (blocks[j].offset == blocks[i].control) {
        drop(j, why);
        break;
      }
    }
  };

  std::vector<std::size_t> loops;
  for (std::size_t i = 0; i < kept_end; ++i) {
    const block_record& block = blocks[i];
    if (block.type == record_type::image) {
      if (block.cut) {
        drop_image(i, "cut");
      } else if (!selected(options.frames, block.image)) {
        drop_image(i, "frames");
      } else if (options.drop_broken && block.broken) {
        drop_image(i, "broken");
      }
    } else if (block.type == record_type::extension) {
      if (block.cut) {
        drop(i, "cut");
      } else if ((strip_flag_of(block) & options.strip) != 0) {
        drop(i, "strip");
      } else if (block.application == application_type::looping &&
                 block.code == application_code) {
        loops.push_back(i);
      }
    } else if (block.type == record_type::stray && options.drop_stray) {
      drop(i, "stray");
    }
  }
  if (options.drop_trailing && trailing_from != 0 && trailing_from < ending.bytes) {
    edit e;
    e.type = edit_type::drop;
    e.offset = trailing_from;
    e.end = ending.bytes;
    e.change = {change_action::drop, "trailing", "trailing", trailing_from,
                ending.bytes - trailing_from, 0, 0, 0};
    edits.push_back(std::move(e));
  }

  bool extension_added = false;
  if (options.loop != loop_setting::keep) {
    const bool already = options.loop == loop_setting::count && loops.size() == 1 &&
                         blocks[loops[0]].offset == listener.header_end &&
                         blocks[loops[0]].netscape_loop &&
                         blocks[loops[0]].loop_count == options.loop_count;
    if (!already) {
      for (const std::size_t i : loops) drop(i, "loop");
      if (options.loop == loop_setting::count) {
        edit e;
        e.type = edit_type::insert;
        e.offset = e.end = listener.header_end;
        e.literal = loop_block(options.loop_count);
        e.change = {change_action::add, "loop", "loop", listener.header_end, e.literal.size(),
                    0, options.loop_count, 0};
        edits.push_back(std::move(e));
        extension_added = true;
      }
    }
  }

  std::uint32_t right = listener.screen_width, bottom = listener.screen_height;
  for (std::size_t i = 0; i < kept_end; ++i) {
    const block_record& block = blocks[i];
    if (block.type != record_type::image || dropped[i]) continue;
    if (block.sized) {
      right = std::max<std::uint32_t>(right, std::uint32_t{block.left} + block.width);
      bottom = std::max<std::uint32_t>(bottom, std::uint32_t{block.top} + block.height);
    }
    const std::optional<std::uint16_t> delay = delay_for(options.delays, block.image);
    if (!delay) continue;
    const block_record* control = nullptr;
    for (std::size_t j = i; block.control != no_block && j-- > 0;) {
      if (blocks[j].offset == block.control) {
        control = &blocks[j];
        break;
      }
    }
    if (control != nullptr) {
      if (control->delay_cs == *delay) continue;
      // The delay's word follows the '!', the code, the length byte and the flags.
      edit e;
      e.type = edit_type::replace;
      e.offset = control->offset + 4;
      e.end = e.offset + 2;
      e.literal = le16(*delay);
      e.change = {change_action::set, "delay", "delay", control->offset, 0, block.image, *delay,
                  0};
      edits.push_back(std::move(e));
    } else {
      edit e;
      e.type = edit_type::insert;
      e.offset = e.end = block.offset;
      e.literal = control_block(*delay);
      e.change = {change_action::add, "graphic_control", "delay", block.offset,
                  e.literal.size(), block.image, *delay, 0};
      edits.push_back(std::move(e));
      extension_added = true;
    }
  }
  if (options.screen && (right > listener.screen_width || bottom > listener.screen_height)) {
    // Past 65535 the screen cannot follow: it grows as far as its words go.
    const auto width = static_cast<std::uint16_t>(std::min<std::uint32_t>(right, 0xFFFF));
    const auto height = static_cast<std::uint16_t>(std::min<std::uint32_t>(bottom, 0xFFFF));
    edit e;
    e.type = edit_type::replace;
    e.offset = 6;
    e.end = 10;
    e.literal = le16(width) + le16(height);
    e.change = {change_action::set, "screen", "screen", 6, 0, 0, width, height};
    edits.push_back(std::move(e));
  }
  if (extension_added && listener.gif87a) {
    // An extension is GIF89a's: the version says so, else decoders that go by it ignore it.
    edit e;
    e.type = edit_type::replace;
    e.offset = 3;
    e.end = 6;
    e.literal = "89a";
    e.change = {change_action::set, "version", "version", 3, 0, 0, 89, 0};
    edits.push_back(std::move(e));
  }
  if (options.trailer && !ending.terminator_seen) {
    edit e;
    e.type = edit_type::insert;
    e.offset = e.end = ending.bytes;
    e.literal = ";";
    e.change = {change_action::add, "trailer", "trailer", ending.bytes, 1, 0, 0, 0};
    edits.push_back(std::move(e));
  }

  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return std::tie(a.offset, a.type) < std::tie(b.offset, b.type);
  });
  std::uint64_t cursor = 0;
  const auto copy_to = [&](std::uint64_t to) {
    if (to <= cursor) return;
    if (!plan.pieces.empty() && plan.pieces.back().literal.empty() &&
        plan.pieces.back().to == cursor) {
      plan.pieces.back().to = to;
    } else {
      plan.pieces.push_back({cursor, to, {}});
    }
    plan.output_bytes += to - cursor;
    cursor = to;
  };
  for (edit& e : edits) {
    copy_to(e.offset);
    if (!e.literal.empty()) {
      plan.output_bytes += e.literal.size();
      plan.pieces.push_back({0, 0, std::move(e.literal)});
    }
    if (e.type != edit_type::insert) cursor = std::max(cursor, e.end);
    plan.changes.push_back(e.change);
  }
  copy_to(ending.bytes);
  return plan;
}

}  // namespace quarvel
