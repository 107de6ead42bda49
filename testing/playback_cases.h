// How browsers play a file, case by case, for the tests of every face that tells it (the
// scan's playback stage, quarvel-json): GIFs built here byte by byte, one case a rule, each
// with what Chromium plays of it (the frames shown and their delays, the canvas, the loop
// count) and the findings of where browsers differ, worked out by hand from the decoders'
// rules rather than from the code under test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace quarvel::testing {

// How an image's LZW data is made.
enum class data_kind {
  whole,     // the codes of all its pixels and the end code
  half,      // the codes of half its pixels, then the end code: too few pixels
  no_end,    // all its pixels, no end code: shown whole everywhere
  too_many,  // twice its pixels: shown whole, the extra ones dropped
  cut,       // the input ends inside its first sub-block
};

// A file being built, block by block; each adder returns the offset of its block.
struct played_file {
  // Cases append to and patch this buffer directly once blocks are in it. Blocks are only ever
  // added at the end, so an offset returned earlier stays right as long as nothing before it is
  // resized.
  gif_bytes bytes;

  // `version`, a screen of `width` x `height` with a global table of 2 colours.
  explicit played_file(unsigned width = 4, unsigned height = 4,
                       std::string_view version = "GIF89a") {
    // 0x80 sets the global table flag with a size field of 0, which in GIF means 2 entries. The 6
    // colour bytes below must match that: black for index 0, white for index 1.
    bytes = screen(width, height, 0x80, 0, 0, version);
    append(bytes, {0, 0, 0, 255, 255, 255});
  }

  // Taken before an adder it is the offset of the next block; taken after the last one it is the
  // length of the input, which is where the cases expect "no_trailer".
  std::uint64_t at() const { return bytes.size(); }

  // Returns the offset of the descriptor, which takes 10 bytes by the GIF format, so the code size
  // byte is at offset + 10. The cases count on that distance, both in findings and when they patch
  // the byte. Every pixel has index 1.
  std::uint64_t image(unsigned left, unsigned top, unsigned width, unsigned height,
                      data_kind data = data_kind::whole, int code_size = 2) {
    const std::uint64_t offset = at();
    append_image_descriptor(bytes, left, top, width, height, 0);
    std::size_t pixels = std::size_t{width} * height;
    // The descriptor keeps the full size while the codes cover fewer pixels: a 4 x 4 image gets 8
    // of its 16. The division rounds down, so a 1 x 1 image would get none.
    if (data == data_kind::half) pixels /= 2;
    if (data == data_kind::too_many) pixels *= 2;
    std::vector<int> codes = reference::encode(std::vector<int>(pixels, 1), code_size);
    // The end code is the last one of the list, so dropping it leaves the codes of all the pixels.
    if (data == data_kind::no_end) codes.pop_back();
    const std::vector<unsigned char> packed = reference::pack(codes, code_size).bytes;
    append(bytes, {code_size});
    // A sub-block's length is a single byte, hence at most 255 bytes each: 600 packed bytes would
    // go out as 255, 255 and 90.
    for (std::size_t from = 0; from < packed.size(); from += 255) {
      const std::size_t length = std::min<std::size_t>(255, packed.size() - from);
      append(bytes, {static_cast<int>(length)});
      bytes.insert(bytes.end(), packed.begin() + static_cast<std::ptrdiff_t>(from),
                   packed.begin() + static_cast<std::ptrdiff_t>(from + length));
      // The length byte already written promises `length` bytes, then half of them are taken away:
      // of 7, 4 stay. Returning here also skips the terminator. A cut image has to be the last
      // block added, or the bytes of the next one would be read as its data.
      if (data == data_kind::cut) {
        bytes.resize(bytes.size() - length / 2);
        return offset;
      }
    }
    // A sub-block of length 0 closes the image data.
    append(bytes, {0});
    return offset;
  }
  // Covers the whole default screen, so nothing of the frame before shows through it.
  std::uint64_t image(data_kind data = data_kind::whole) { return image(0, 0, 4, 4, data); }

  // A Graphic Control of `delay` hundredths and `disposal`, whose first sub-block is `size`
  // bytes long (padded with 0).
  std::uint64_t control(unsigned delay, int disposal = 0, int size = 4) {
    // Disposal sits in bits 2 to 4 of the packed byte, hence the shift, and the transparency flag
    // stays clear. Four bytes of content are written whatever `size` says. With 5, one 0 is added
    // and the block is well formed. With 3, the fourth byte, a 0, falls where the terminator is
    // expected, and the last 0 is left over after the block.
    const std::uint64_t offset = at();
    append(bytes, {'!', 0xF9, size, disposal << 2});
    append_word(bytes, delay);
    append(bytes, {0});
    for (int extra = 4; extra < size; ++extra) append(bytes, {0});
    append(bytes, {0});
    return offset;
  }

  // A NETSCAPE2.0 block (or `identifier`) whose first sub-block after the identifier is
  // `length` bytes: 1, the count, then zeros; no sub-block at all for a length of 0. The
  // offset returned is that sub-block's length byte.
  std::uint64_t loop(unsigned count, int length = 3, std::string_view identifier = "NETSCAPE2.0") {
    // The 11 announces the length of the identifier, so `identifier` must have exactly 11
    // characters. With the 3 bytes written here, the sub-block starts 14 bytes after the block.
    append(bytes, {'!', 0xFF, 11});
    append_text(bytes, identifier);
    const std::uint64_t sub_block = at();
    // The 1 and the count take 3 bytes even if `length` is 1 or 2, so pass 0 or at least 3. For 0,
    // the offset returned is that of the terminator.
    if (length > 0) {
      append(bytes, {length, 1});
      append_word(bytes, count);
      for (int extra = 3; extra < length; ++extra) append(bytes, {0});
    }
    append(bytes, {0});
    return sub_block;
  }

  // A 12-byte header (a 2 x 2 grid at 0, 0 with cells of 1 x 1, colours 1 and 0), then the text
  // "AB" and the terminator.
  void plain_text() {
    append(bytes, {'!', 0x01, 12, 0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 1, 0, 2, 'A', 'B', 0});
  }
  void comment() { append(bytes, {'!', 0xFE, 2, 'h', 'i', 0}); }
  // Returns the offset of the ';' itself, so that + 1 is the first byte after the stream.
  std::uint64_t trailer() {
    append(bytes, {';'});
    return at() - 1;
  }
  // Neither byte starts a GIF block, which takes '!', ',' or ';'.
  void stray() { append(bytes, {0x00, 0x17}); }
};

// The findings this stage tells; the decoder's own are the decoder's tests'.
inline bool playback_code(const std::string& code) {
  // Each code that a case below expects is in this list; a case with a new code needs it added
  // here as well.
  static const std::vector<std::string> codes = {"content_after_trailer",
                                                 "no_trailer",
                                                 "version_unknown",
                                                 "code_size_past_8",
                                                 "loop_after_first_image",
                                                 "disposal_4",
                                                 "index_without_color",
                                                 "first_image_grows_canvas",
                                                 "loop_block_without_sub_block",
                                                 "canvas_side_past_32767",
                                                 "control_read_by_firefox",
                                                 "frame_breaks_firefox_stops",
                                                 "failed_frame_left_out",
                                                 "loop_sub_block_firefox_reads",
                                                 "code_size_past_12"};
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

struct frame {
  // The image's index in file order, from 0.
  std::uint64_t image;
  // Ten times the control's hundredths, except that 10 ms or less becomes 100.
  std::uint64_t delay_ms;
};

// An aggregate that `played` and `not_opened` fill by position: adding, removing or reordering a
// field means changing both.
struct playback_case {
  std::string name;
  gif_bytes gif;
  // Whether the file is read with the check, which finds frames whose codes give too few pixels. A
  // bad code size or input that ends inside an image is expected to be noticed without it.
  bool verify = false;
  bool opens = true;
  std::uint32_t width = 4, height = 4;  // the canvas
  std::vector<frame> frames;
  // The count as the file stores it, none if no loop block gives one. It differs from `plays`: a
  // stored 2 gives 3 plays, a stored 0 plays for ever.
  std::optional<std::uint16_t> loop_count;
  std::optional<std::uint64_t> plays;  // none: for ever
  // Pairs of a code and the byte offset it points to.
  std::vector<std::pair<std::string, std::uint64_t>> findings = {};

  // What sets a case apart from the usual one that `played` makes.
  playback_case canvas(std::uint32_t canvas_width, std::uint32_t canvas_height) && {
    // Callable only on a temporary, such as the result of `played`, and returns by value, so calls
    // can be chained inside push_back without a reference to a dead object.
    width = canvas_width, height = canvas_height;
    return std::move(*this);
  }
  playback_case checked() && {
    verify = true;
    return std::move(*this);
  }
  playback_case looping(std::optional<std::uint16_t> count, std::optional<std::uint64_t> times) && {
    // Nothing ties the two values together here; the caller works out both.
    loop_count = count, plays = times;
    return std::move(*this);
  }
};

using playback_findings = std::vector<std::pair<std::string, std::uint64_t>>;

// The usual case: read without the check, it opens on the 4 x 4 screen, with no loop count,
// and plays once.
inline playback_case played(std::string name, gif_bytes gif, std::vector<frame> frames,
                            playback_findings findings = {}) {
  // `plays` is given as 1 because an empty one would mean for ever.
  return {std::move(name),    std::move(gif), false, true, 4, 4, std::move(frames), std::nullopt, 1,
          std::move(findings)};
}

// No browser opens it: no canvas and no frame, read without the check.
inline playback_case not_opened(std::string name, gif_bytes gif, playback_findings findings = {}) {
  // Keeps `plays` at 1 and no loop count even though nothing is shown.
  return {std::move(name),    std::move(gif), false, false, 0, 0, {}, std::nullopt, 1,
          std::move(findings)};
}

inline std::vector<playback_case> playback_cases() {
  // Each block builds its own file and keeps the offsets that its findings need. The builder's
  // bytes are copied into the case, so one builder can serve two cases.
  std::vector<playback_case> cases;
  {
    played_file f;
    // The comma operator runs the adders from left to right, so they read in file order. A control
    // serves just the next image: 50 gives 500 ms, 0 and 1 give 100, 2 gives 20, and the fifth
    // image, with no control, gets 100.
    f.control(50), f.image(), f.control(0), f.image(), f.control(1), f.image(), f.control(2);
    f.image(), f.image(), f.trailer();
    cases.push_back(played("delays as played: 10 ms or less, or none, plays as 100 ms", f.bytes,
                           {{0, 500}, {1, 100}, {2, 100}, {3, 20}, {4, 100}}));
  }
  {
    played_file f;
    // The control is still pending after the two other extensions and is used up by the first
    // image: 300 ms, then 100 for the second.
    f.control(30), f.plain_text(), f.comment(), f.image(), f.image(), f.trailer();
    cases.push_back(played("a control reaches the image after a plain text and a comment", f.bytes,
                           {{0, 300}, {1, 100}}));
  }
  {
    played_file f;
    f.image();
    const std::uint64_t trailer = f.trailer();
    // Two blocks follow, but a single finding is expected, at the first byte after the trailer.
    f.image(), f.comment();
    cases.push_back(played("the trailer ends the stream: what follows never plays", f.bytes,
                           {{0, 100}}, {{"content_after_trailer", trailer + 1}}));
  }
  {
    played_file f;
    // No finding is expected, neither for the missed second image nor for the trailer never
    // reached.
    f.image(), f.stray(), f.image(), f.trailer();
    cases.push_back(
        played("a stray byte ends the stream as the trailer does", f.bytes, {{0, 100}}));
  }
  {
    played_file f;
    f.image(), f.image();
    cases.push_back(played("no trailer: every frame plays", f.bytes, {{0, 100}, {1, 100}},
                           {{"no_trailer", f.at()}}));
  }
  {
    // The literal is split because a hex escape takes as many hex digits as follow: "\x7fa" would
    // be read as one escape, not as 0x7F and 'a'.
    played_file f(4, 4,
                  "GIF8\x7f"
                  "a");
    f.image(), f.trailer();
    cases.push_back(not_opened("a version neither 87a nor 89a does not open", f.bytes,
                               {{"version_unknown", 0}}));
  }
  {
    played_file f(32, 32);
    // The bottom edge is 0 + 58, past the 32 of the screen, so the canvas becomes 32 x 58. The
    // width already fits.
    const std::uint64_t first = f.image(0, 0, 32, 58);
    f.image(0, 0, 2, 2), f.trailer();
    cases.push_back(played("the first image grows the canvas to its bottom edge", f.bytes,
                           {{0, 100}, {1, 100}}, {{"first_image_grows_canvas", first}})
                        .canvas(32, 58));
  }
  {
    played_file f(4, 4);
    // The edges count, not the size alone: 3 + 4 = 7 wide and 1 + 4 = 5 high.
    const std::uint64_t first = f.image(3, 1, 4, 4);
    f.trailer();
    cases.push_back(
        played("a first image outside the screen grows it to its right and bottom edges", f.bytes,
               {{0, 100}}, {{"first_image_grows_canvas", first}})
            .canvas(7, 5));
  }
  {
    played_file f(4, 4);
    // The 9 x 9 image passes the screen but is the second, so the canvas stays 4 x 4 and there is
    // no finding.
    f.image(0, 0, 2, 2), f.image(0, 0, 9, 9), f.trailer();
    cases.push_back(played("a later image grows nothing", f.bytes, {{0, 100}, {1, 100}}));
  }
  {
    played_file f(0, 0);
    f.image(0, 0, 0, 0), f.trailer();
    cases.push_back(not_opened("a canvas of 0 x 0 does not open", f.bytes));
  }
  {
    played_file f(4, 4);
    // Being empty, the image has no edge past the screen, and it still counts as a frame.
    f.image(0, 0, 0, 0), f.trailer();
    cases.push_back(played("a lone 0 x 0 image opens on the screen's canvas", f.bytes, {{0, 100}}));
  }
  {
    // 23200 x 23200 x 4 = 2,152,960,000 bytes, just over the 2,147,483,648 of 2 GiB.
    played_file f(23200, 23200);
    f.image(0, 0, 1, 1), f.trailer();
    cases.push_back(not_opened("a canvas whose RGBA passes 2 GiB does not open", f.bytes));
  }
  {
    // 23000 x 23000 x 4 = 2,116,000,000 bytes, just under 2 GiB.
    played_file f(23000, 23000);
    f.image(0, 0, 1, 1), f.trailer();
    cases.push_back(
        played("a canvas of 23000 x 23000 opens", f.bytes, {{0, 100}}).canvas(23000, 23000));
  }
  {
    played_file f(32767, 1);
    // The width is at its limit and stays there; the image, 2 high, grows just the height from 1
    // to 2.
    const std::uint64_t first = f.image(0, 0, 1, 2);
    f.trailer();
    cases.push_back(
        played("a side of 32767 opens", f.bytes, {{0, 100}}, {{"first_image_grows_canvas", first}})
            .canvas(32767, 2));
  }
  {
    // Nor does Firefox: no finding.
    played_file f(0, 40000);
    // The empty image leaves the width at 0. The height is past 32767, yet
    // "canvas_side_past_32767" is not expected.
    f.image(0, 0, 0, 0), f.trailer();
    cases.push_back(not_opened("a canvas of 0 x 40000 opens in no browser", f.bytes));
  }
  {
    played_file f(4, 4);
    // 32764 + 4 = 32768, one past the limit. Both findings point to the image that caused the
    // growth, not to the screen.
    const std::uint64_t first = f.image(32764, 0, 4, 4);
    f.image(), f.trailer();
    cases.push_back(
        not_opened("a first image that takes a side past 32767: Chromium shows nothing", f.bytes,
                   {{"first_image_grows_canvas", first}, {"canvas_side_past_32767", first}}));
  }
  {
    played_file f(16384, 16384);
    f.image(0, 0, 1, 1), f.trailer();
    cases.push_back(
        played("a canvas of 1 GiB of RGBA opens", f.bytes, {{0, 100}}).canvas(16384, 16384));
  }
  {
    played_file f;
    f.image(), f.control(40);
    // The input ends here, so there can be no trailer. The frame keeps the 400 ms of its control.
    f.image(data_kind::cut);
    cases.push_back(played("a last frame cut short still plays after a whole one", f.bytes,
                           {{0, 100}, {1, 400}}, {{"no_trailer", f.at()}}));
  }
  {
    played_file f;
    // The same cut as in the case above, but with no whole frame beside it, so it is left out and
    // nothing is left to open.
    const std::uint64_t lone = f.image(data_kind::cut);
    cases.push_back(not_opened("a lone frame cut short: every frame fails, the last does not play",
                               f.bytes, {{"failed_frame_left_out", lone}, {"no_trailer", f.at()}}));
  }
  {
    played_file f;
    const std::uint64_t first = f.image(data_kind::half);
    const std::uint64_t second = f.image(data_kind::half);
    f.trailer();
    // The same bytes make two cases. Unchecked, both frames play and nothing is told.
    cases.push_back(played("without the check, frames whose codes end early are not known to fail",
                           f.bytes, {{0, 100}, {1, 100}}));
    // With both frames failing just the last is dropped, so the first still plays although it is
    // cut too.
    cases.push_back(played("with it, when every frame fails, the last does not play", f.bytes,
                           {{0, 100}},
                           {{"frame_breaks_firefox_stops", first},
                            {"frame_breaks_firefox_stops", second},
                            {"failed_frame_left_out", second}})
                        .checked());
  }
  {
    played_file f;
    const std::uint64_t first = f.image(data_kind::half);
    // An image without its end code counts as shown whole; it is what keeps the third frame, the
    // last and cut short, from being left out.
    f.image(data_kind::no_end);
    const std::uint64_t third = f.image(data_kind::half);
    f.trailer();
    cases.push_back(
        played("one frame shown whole: every frame plays, cut or not", f.bytes,
               {{0, 100}, {1, 100}, {2, 100}},
               {{"frame_breaks_firefox_stops", first}, {"frame_breaks_firefox_stops", third}})
            .checked());
  }
  {
    played_file f;
    // Codes for 32 pixels in an image of 16.
    f.image(data_kind::too_many), f.trailer();
    cases.push_back(played("extra pixels are fine", f.bytes, {{0, 100}}).checked());
  }
  {
    played_file f;
    f.image(data_kind::whole), f.control(30);
    // Encoded with a code size of 9 throughout, so the byte and the codes agree and the size alone
    // makes the frame fail. The whole image after it is not expected to play.
    const std::uint64_t wide = f.image(0, 0, 4, 4, data_kind::whole, 9);
    f.image(), f.trailer();
    cases.push_back(
        played("a code size of 9 fails its frame, which plays as far as it goes and is the "
               "last",
               f.bytes, {{0, 100}, {1, 300}}, {{"code_size_past_8", wide + 10}}));
  }
  {
    played_file f;
    // Unlike the case above, no whole frame comes first, so the failing one is left out.
    const std::uint64_t wide = f.image(0, 0, 4, 4, data_kind::whole, 9);
    f.image(), f.trailer();
    cases.push_back(not_opened("a first frame of code size 9: nothing opens", f.bytes,
                               {{"code_size_past_8", wide + 10}, {"failed_frame_left_out", wide}}));
  }
  {
    played_file f;
    const std::uint64_t cut_short = f.image(data_kind::half);
    // The 2 x 2 image leaves the rest of the canvas to the frame before, which is cut, so it fails
    // with it. The third image covers everything but comes after the stop.
    f.image(1, 1, 2, 2), f.image(), f.trailer();
    cases.push_back(
        played("a frame drawn over one cut short fails too and is not shown, nor any after "
               "it",
               f.bytes, {{0, 100}}, {{"frame_breaks_firefox_stops", cut_short}})
            .checked());
    // Same bytes, unchecked: the first failure is unknown, so nothing passes it on.
    cases.push_back(
        played("without the check none is known to fail", f.bytes, {{0, 100}, {1, 100}, {2, 100}}));
  }
  {
    played_file f;
    f.image();
    // The cut frame lies over a whole one and still plays; the stop comes one image later than in
    // the case above.
    const std::uint64_t cut_short = f.image(data_kind::half);
    f.image(1, 1, 2, 2), f.image(), f.trailer();
    cases.push_back(
        played("after a whole frame, the frame cut short plays and the one drawn over it "
               "does not",
               f.bytes, {{0, 100}, {1, 100}}, {{"frame_breaks_firefox_stops", cut_short}})
            .checked());
  }
  {
    played_file f;
    // Disposal 2 clears the first frame's area before the next is drawn, so the 2 x 2 image no
    // longer rests on the cut one.
    f.control(0, 2);
    const std::uint64_t cut_short = f.image(data_kind::half);
    f.image(1, 1, 2, 2), f.image(), f.trailer();
    cases.push_back(played("a frame cut short and restored to the background: the frames after it "
                           "play",
                           f.bytes, {{0, 100}, {1, 100}, {2, 100}},
                           {{"frame_breaks_firefox_stops", cut_short}})
                        .checked());
  }
  {
    played_file f;
    const std::uint64_t cut_short = f.image(data_kind::half);
    // The 4 x 4 image starts afresh, and the 2 x 2 one is then drawn over a whole frame. Swapping
    // the two would give the case where playback stops.
    f.image(), f.image(1, 1, 2, 2), f.trailer();
    cases.push_back(played("a frame that covers the canvas is not drawn over the one cut short",
                           f.bytes, {{0, 100}, {1, 100}, {2, 100}},
                           {{"frame_breaks_firefox_stops", cut_short}})
                        .checked());
  }
  {
    played_file f;
    const std::uint64_t wide = f.image(0, 0, 4, 4, data_kind::whole, 11);
    f.trailer();
    cases.push_back(not_opened("a lone frame of code size 11 does not play", f.bytes,
                               {{"code_size_past_8", wide + 10}, {"failed_frame_left_out", wide}}));
  }
  // Past 12 Firefox ends the stream before the image; Chromium fails the frame as at 9.
  // The builder's codes are of size 2: only the code size byte, set after, is read.
  for (const int size : {13, 255}) {
    played_file f;
    f.image(data_kind::whole), f.control(30);
    const std::uint64_t wide = f.image();
    f.bytes[static_cast<std::size_t>(wide + 10)] = static_cast<unsigned char>(size);
    f.image(), f.trailer();
    cases.push_back(played("a second frame of code size " + std::to_string(size) +
                               " plays as the last, with what Firefox does",
                           f.bytes, {{0, 100}, {1, 300}}, {{"code_size_past_12", wide + 10}}));
  }
  {
    played_file f;
    const std::uint64_t wide = f.image();
    // The patched image is now the first, so the frame is left out instead of playing as the last.
    f.bytes[static_cast<std::size_t>(wide + 10)] = 13;
    f.image(), f.trailer();
    cases.push_back(
        not_opened("a first frame of code size 13: nothing opens", f.bytes,
                   {{"code_size_past_12", wide + 10}, {"failed_frame_left_out", wide}}));
  }
  {
    played_file f;
    f.image();
    // The control is well formed for its 5 bytes, padding included. The image before it plays; the
    // two after it do not, and the finding points to the control's '!'.
    const std::uint64_t control = f.control(20, 0, 5);
    f.image(), f.image(), f.trailer();
    cases.push_back(played("frames stop at a Graphic Control of 5 bytes", f.bytes, {{0, 100}},
                           {{"control_read_by_firefox", control}}));
  }
  {
    played_file f;
    // The control comes before any image, so no frame is left to show, and no finding is expected.
    f.control(20, 0, 3), f.image(), f.trailer();
    cases.push_back(
        not_opened("a Graphic Control of 3 bytes before the first image: nothing opens", f.bytes));
  }
  {
    played_file f;
    const std::uint64_t control = f.control(20, 4);
    f.image(), f.trailer();
    cases.push_back(played("disposal 4 plays, with its finding", f.bytes, {{0, 200}},
                           {{"disposal_4", control}}));
  }
  {
    played_file f;
    // The stored 0 is a count that is present, unlike none; it is `plays` that is empty.
    f.loop(0), f.image(), f.image(), f.trailer();
    cases.push_back(played("loop count 0 plays for ever", f.bytes, {{0, 100}, {1, 100}})
                        .looping(0, std::nullopt));
  }
  {
    played_file f;
    // The count is of repeats after the first play: 2 + 1 = 3.
    f.loop(2, 3, "ANIMEXTS1.0"), f.image(), f.trailer();
    cases.push_back(
        played("ANIMEXTS1.0 loops as NETSCAPE2.0 does: 2 gives 3 plays", f.bytes, {{0, 100}})
            .looping(2, 3));
  }
  {
    played_file f;
    f.loop(2), f.image();
    // The later count replaces the 2, giving 5 + 1 = 6 plays. The finding points to the second
    // block's sub-block, not to its '!'.
    const std::uint64_t later = f.loop(5);
    f.image(), f.trailer();
    cases.push_back(
        played("of several loop counts, the last; after the first image Firefox ignores it",
               f.bytes, {{0, 100}, {1, 100}}, {{"loop_after_first_image", later}})
            .looping(5, 6));
  }
  {
    played_file f;
    // The count of 5 is in the bytes, but the sub-block is not 3 long, so no loop count is
    // expected and the file plays once.
    const std::uint64_t loop = f.loop(5, 5);
    f.image(), f.trailer();
    cases.push_back(played("a loop sub-block of 5 bytes plays once", f.bytes, {{0, 100}},
                           {{"loop_sub_block_firefox_reads", loop}}));
  }
  {
    played_file f;
    // The sub-block is well formed, so the identifier alone makes the difference.
    f.loop(5, 3, "XXXXXXXX1.0"), f.image(), f.trailer();
    cases.push_back(played("another identifier gives no loop count", f.bytes, {{0, 100}}));
  }
  {
    // Chromium loses frames after it, which ones playback does not follow; Firefox plays them.
    played_file f;
    f.image();
    // `loop` returns the offset after the 3 opening bytes and the 11 of the identifier; taking 14
    // away gives the block's '!', where this finding points.
    const std::uint64_t block = f.loop(0, 0) - 14;
    f.image(), f.trailer();
    cases.push_back(played("a NETSCAPE2.0 block with no sub-block gives no loop count", f.bytes,
                           {{0, 100}, {1, 100}}, {{"loop_block_without_sub_block", block}}));
  }
  {
    played_file f(4, 4,
                  "GIF8\x7f"
                  "a");
    // The second image reaches 2 + 4 = 6, past the screen. Were it taken for the first,
    // "first_image_grows_canvas" would be told as well.
    f.image(0, 0, 4, 4), f.image(2, 2, 4, 4), f.trailer();
    cases.push_back(not_opened("a file that cannot open takes no later image for its first",
                               f.bytes, {{"version_unknown", 0}}));
  }
  {
    played_file f;
    // Written by hand because `image` adds whole descriptors: these are 6 of its 10 bytes.
    append(f.bytes, {',', 0, 0, 0, 0, 4});  // left, top and the width's first byte
    cases.push_back(not_opened("a first image cut inside its descriptor: nothing opens", f.bytes,
                               {{"no_trailer", f.at()}}));
  }
  {
    played_file f;
    // Takes 2 of the table's 6 bytes away. `at` is read after the resize, so the finding lies at
    // the shortened end.
    f.bytes.resize(f.bytes.size() - 2);
    cases.push_back(
        not_opened("a global table cut short: nothing opens", f.bytes, {{"no_trailer", f.at()}}));
  }
  return cases;
}

}  // namespace quarvel::testing
