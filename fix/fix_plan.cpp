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

enum class record_type : std::uint8_t { image, extension };

// The block the scan is in, as much of it as a plan needs.
struct block_record {
  record_type type = record_type::image;
  bool broken = false;            // an image whose LZW check found a fault
  bool sized = false;             // an image whose width and height the input holds
  bool control_complete = false;  // a Graphic Control whose four bytes are all there
  bool netscape_loop = false;     // a NETSCAPE2.0 block of one loop sub-block, nothing more
  std::uint8_t code = 0;
  application_type application = application_type::other;
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  std::uint16_t delay_cs = 0;    // of a complete Graphic Control
  std::uint16_t loop_count = 0;  // of a NETSCAPE2.0 block
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint64_t image = 0;           // its number, from 1
  std::uint64_t control = no_block;  // of an image: the offset of the control that applies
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
  if (block.type == record_type::image) return "image";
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

edit drop_of(const block_record& block, std::string_view why) {
  edit e;
  e.type = edit_type::drop;
  e.offset = block.offset;
  e.end = block.end;
  e.change = {change_action::drop, kind_of(block), why, block.offset, block.end - block.offset,
              block.type == record_type::image ? block.image : 0, 0, 0};
  return e;
}

// Decides each block as soon as its end is known, and keeps the edits alone, not the blocks:
// memory grows with the changes, not with the file. An image's fate is known at its end, the
// Graphic Control that applies to it (the last one since the image before) is the one kept
// aside, and edits are put in order of offset once the scan is over.
struct plan_listener : listener_base {
  const fix_options& options;
  explicit plan_listener(const fix_options& asked) : options(asked) {}

  std::vector<edit> edits;
  std::uint64_t header_end = 0;  // just past the screen descriptor and the global table
  bool header_whole = true;
  bool gif87a = false;
  std::uint16_t screen_width = 0, screen_height = 0;
  std::uint32_t right = 0, bottom = 0;  // of the images kept
  bool not_gif = false;
  bool extension_added = false;
  std::uint64_t images = 0;
  bool any_selected = false;
  // Past the first terminator with --drop-trailing: nothing more is decided, all of it goes.
  bool trailing = false;
  std::uint64_t trailing_from = 0;
  std::uint64_t cut_at = no_block;  // the offset of the block the end of the input cut
  block_record current;
  block_record last_control;
  bool control_pending = false;  // `last_control` is the last one since the image before
  // Every control since the image before, complete or not, the one that applies last: an image
  // dropped takes them all, lest one left over apply to the image after it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> controls;  // offset and end of each
  std::vector<block_record> loops;  // of the loop blocks, one or two in a sound file
  scan_end ending;

  void header(const auto& header) {
    header_whole = header.held == screen_header_size;
    gif87a = header.version == "GIF87a";
    screen_width = header.width;
    screen_height = header.height;
    right = screen_width;
    bottom = screen_height;
    header_end = screen_header_size;
  }
  void color_table(const auto& table) {
    if (table.type != table_type::global) return;
    const auto bytes = static_cast<std::size_t>(3 * table.colors);
    if (table.held < bytes) header_whole = false;
    header_end = table.offset + bytes;
  }
  void image(const auto& image) {
    ++images;
    current = {};
    current.type = record_type::image;
    current.offset = image.offset;
    current.image = image.number;
    current.sized = image.held >= 8;
    current.left = image.left;
    current.top = image.top;
    current.width = image.width;
    current.height = image.height;
    if (!trailing) any_selected = any_selected || selected(options.frames, image.number);
  }
  void image_control(const auto& control) { current.control = control.control; }
  void lzw(const auto& lzw) { current.broken = !lzw.sound; }
  void image_data(const auto& data) {
    current.end = data.end;
    // Cut where a length byte was due: the fatal fact that follows decides it.
    if (!data.ended_at_eof) image_ended(nullptr);
  }
  void extension(const auto& extension) {
    current = {};
    current.type = record_type::extension;
    current.offset = extension.offset;
    current.code = extension.code;
  }
  void graphic_control(const auto& control) {
    current.control_complete = control.complete;
    current.delay_cs = control.fields.delay_cs;
  }
  void application(const auto& application) {
    current.application = application.type;
    current.netscape_loop = application.identified && application.identifier == "NETSCAPE" &&
                            application.auth_code == "2.0" && application.loop_count_given &&
                            application.payload_sub_blocks == 1 &&
                            application.payload_bytes == loop_sub_block_bytes;
    current.loop_count = application.loop_count;
  }
  void extension_data(const auto& data) {
    current.end = data.end;
    if (!data.ended_at_eof) extension_ended(nullptr);
  }
  void stray_bytes(const auto& run) {
    if (trailing || !options.drop_stray) return;
    edit e;
    e.type = edit_type::drop;
    e.offset = run.offset;
    e.end = run.offset + run.bytes;
    e.change = {change_action::drop, "stray", "stray", run.offset, run.bytes, 0, 0, 0};
    edits.push_back(std::move(e));
  }
  void terminator(const auto& terminator) {
    // Nothing carries over a terminator, as browsers read it: a control before it is done.
    control_pending = false;
    controls.clear();
    if (trailing || !options.drop_trailing) return;
    trailing = true;
    trailing_from = terminator.offset + 1;
  }
  void fatal(const fatal_info& fatal) {
    if (fatal.type == fatal_type::not_gif) {
      not_gif = true;
      return;
    }
    if (trailing) return;
    current.end = fatal.offset;
    cut_at = current.offset;
    if (current.type == record_type::image) {
      image_ended("cut");
    } else {
      extension_ended("cut");
    }
  }
  void end(const scan_end& end) { ending = end; }

  void drop(const block_record& block, std::string_view why) {
    edits.push_back(drop_of(block, why));
  }

  // An image whose end is known, `cut` naming why when the input cut it.
  void image_ended(const char* cut) {
    const bool has_control = control_pending && current.control == last_control.offset;
    control_pending = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> before;
    before.swap(controls);
    if (trailing) return;
    std::string_view why;
    if (cut != nullptr) {
      why = cut;
    } else if (!selected(options.frames, current.image)) {
      why = "frames";
    } else if (options.drop_broken && current.broken) {
      why = "broken";
    }
    if (!why.empty()) {
      // The control that applies to it goes with it.
      drop(current, why);
      for (const auto& [offset, end] : before) {
        block_record control;
        control.type = record_type::extension;
        control.code = graphic_control_code;
        control.offset = offset;
        control.end = end;
        drop(control, why);
      }
      return;
    }
    if (current.sized) {
      right = std::max<std::uint32_t>(right, std::uint32_t{current.left} + current.width);
      bottom = std::max<std::uint32_t>(bottom, std::uint32_t{current.top} + current.height);
    }
    const std::optional<std::uint16_t> delay = delay_for(options.delays, current.image);
    if (!delay) return;
    edit e;
    if (has_control) {
      if (last_control.delay_cs == *delay) return;
      // The delay's word follows the '!', the code, the length byte and the flags.
      e.type = edit_type::replace;
      e.offset = last_control.offset + 4;
      e.end = e.offset + 2;
      e.literal = le16(*delay);
      e.change = {change_action::set, "delay", "delay", last_control.offset, 0, current.image,
                  *delay, 0};
    } else {
      e.type = edit_type::insert;
      e.offset = e.end = current.offset;
      e.literal = control_block(*delay);
      e.change = {change_action::add, "graphic_control", "delay", current.offset,
                  e.literal.size(), current.image, *delay, 0};
      extension_added = true;
    }
    edits.push_back(std::move(e));
  }

  void extension_ended(const char* cut) {
    if (trailing) return;
    if (cut != nullptr) {
      drop(current, cut);
      return;
    }
    if (current.code == graphic_control_code) {
      // The last one since the image before applies to the next image, if complete.
      last_control = current;
      control_pending = current.control_complete;
      controls.emplace_back(current.offset, current.end);
      return;
    }
    if ((strip_flag_of(current) & options.strip) != 0) {
      drop(current, "strip");
    } else if (current.code == application_code &&
               current.application == application_type::looping) {
      loops.push_back(current);
    }
  }
};

fix_plan refuse(fix_plan plan, exit_status status, std::string reason) {
  plan.status = status;
  plan.refusal = std::move(reason);
  plan.changes.clear();
  plan.pieces.clear();
  return plan;
}

}  // namespace

fix_plan make_fix_plan(byte_source& in, const fix_options& options) {
  plan_listener listener(options);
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
  if (listener.cut_at != no_block && !options.cut_partial && !options.trailer) {
    const exit_status status = ending.status != exit_ok ? ending.status : exit_eof_before_length;
    return refuse(std::move(plan), status,
                  "the file ends inside the block at offset " + std::to_string(listener.cut_at) +
                      "; --cut-partial drops it, --trailer too and ends the file");
  }
  if (!options.frames.empty() && !listener.any_selected) {
    return refuse(std::move(plan), exit_usage,
                  "--frames names none of its " + std::to_string(listener.images) + " images");
  }
  for (const image_delay& delay : options.delays) {
    if (delay.image > listener.images) {
      return refuse(std::move(plan), exit_usage,
                    "--delay names image " + std::to_string(delay.image) + " of " +
                        std::to_string(listener.images));
    }
  }

  std::vector<edit>& edits = listener.edits;
  if (options.drop_trailing && listener.trailing && listener.trailing_from < ending.bytes) {
    edit e;
    e.type = edit_type::drop;
    e.offset = listener.trailing_from;
    e.end = ending.bytes;
    e.change = {change_action::drop, "trailing", "trailing", e.offset, e.end - e.offset, 0, 0, 0};
    edits.push_back(std::move(e));
  }
  if (options.loop != loop_setting::keep) {
    const std::vector<block_record>& loops = listener.loops;
    const bool already = options.loop == loop_setting::count && loops.size() == 1 &&
                         loops[0].offset == listener.header_end && loops[0].netscape_loop &&
                         loops[0].loop_count == options.loop_count;
    if (!already) {
      for (const block_record& loop : loops) edits.push_back(drop_of(loop, "loop"));
      if (options.loop == loop_setting::count) {
        edit e;
        e.type = edit_type::insert;
        e.offset = e.end = listener.header_end;
        e.literal = loop_block(options.loop_count);
        e.change = {change_action::add, "loop", "loop", listener.header_end, e.literal.size(),
                    0, options.loop_count, 0};
        edits.push_back(std::move(e));
        listener.extension_added = true;
      }
    }
  }
  if (options.screen &&
      (listener.right > listener.screen_width || listener.bottom > listener.screen_height)) {
    // Past 65535 the screen cannot follow: it grows as far as its words go.
    const auto width = static_cast<std::uint16_t>(std::min<std::uint32_t>(listener.right, 0xFFFF));
    const auto height =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(listener.bottom, 0xFFFF));
    edit e;
    e.type = edit_type::replace;
    e.offset = 6;
    e.end = 10;
    e.literal = le16(width) + le16(height);
    e.change = {change_action::set, "screen", "screen", 6, 0, 0, width, height};
    edits.push_back(std::move(e));
  }
  if (listener.extension_added && listener.gif87a) {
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
