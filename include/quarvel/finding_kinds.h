// Every kind of finding and of LZW fault, one row each: the one list that the enums of
// quarvel/facts.h, quarvel-json's codes and sentences and the findings of the LZW check are
// expanded from. It includes nothing and names nothing until a macro is
// expanded, so that it serves C++17 callers and the program alike.
//
// QUARVEL_FINDING_KINDS(X): each kind of finding, in the order of its number, which is
// released (a new kind goes at the end):
//
//   X(code, value, other, words, zero_of, zero_words)
//     code        its one name: the enumerator of `finding_type` (quarvel/facts.h), and the
//                 "code" quarvel-json writes, which never changes once released
//     value       what the finding's `value` holds ("" where it holds nothing)
//     other       what its `other` holds, likewise
//     words       its sentence, where {value} and {other} stand for the figures in decimal
//     zero_of     `value` or `other`: the figure whose 0 gives `zero_words` instead, where
//     zero_words  is not ""
//
// The first LZW fault of an image is a finding too, at the byte where the fault's code starts
// (quarvel-json --verify, json_verify): lzw_ and the fault's name, below.
#pragma once

#define QUARVEL_FINDING_KINDS(X)                                                               \
  /* A Graphic Control block whose first sub-block is not 4 bytes, or that has none. */        \
  X(graphic_control_size, "the first sub-block's length", "",                                  \
    "Graphic Control Extension of {value} bytes, not 4.", value,                               \
    "Graphic Control Extension without data.")                                                 \
  /* A second Graphic Control block before one image, which replaces the first. */             \
  X(graphic_control_repeated, "", "the first one's offset",                                    \
    "Second Graphic Control Extension before one image; it replaces the one at offset "        \
    "{other}.",                                                                                \
    value, "")                                                                                 \
  /* A Graphic Control block that no image follows before the terminator or the end. */        \
  X(graphic_control_unused, "", "", "Graphic Control Extension followed by no image.", value,  \
    "")                                                                                        \
  /* A transparent index at or past the colours of the table it indexes. */                    \
  X(transparent_index_past_table, "the index", "the colours of its table (0: none)",           \
    "Transparent colour index {value} past the {other} colours of its colour table.", other,   \
    "Transparent colour index {value} without a colour table.")                                \
  /* The screen's background index past its global colour table. */                            \
  X(background_past_table, "the background index", "the global table's colours",               \
    "Background colour index {value} past the {other} colours of the global colour table.",    \
    value, "")                                                                                 \
  /* An Application block whose first sub-block is not the 11 bytes of its identifier. */      \
  X(application_size, "the first sub-block's length", "",                                      \
    "Application Extension's identifier block of {value} bytes, not 11.", value,               \
    "Application Extension without an identifier.")                                            \
  /* A NETSCAPE2.0 or ANIMEXTS1.0 loop sub-block that is not 3 bytes. */                       \
  X(loop_sub_block_size, "its length", "", "Loop count sub-block of {value} bytes, not 3.",    \
    value, "")                                                                                 \
  /* A second loop count: browsers play the last block's first. */                             \
  X(loop_count_repeated, "the count", "the offset of the loop count before it",                \
    "Loop count {value} after another at offset {other}; browsers play the last block's "      \
    "first loop count, as counted here.",                                                      \
    value, "")                                                                                 \
  /* An image that reaches past the logical screen's width or height. */                       \
  X(image_outside_screen, "its right edge", "its bottom edge",                                 \
    "Image reaches column {value} and row {other}, past the logical screen.", value, "")       \
  /* An image of zero width or height. */                                                      \
  X(image_empty, "its width", "its height", "Image of {value} x {other} pixels.", value, "")   \
  /* A GIF87a file with a GIF89a extension: told once, at the first. */                        \
  X(gif89a_extension_in_gif87a, "the extension's code", "",                                    \
    "GIF87a file with a GIF89a extension (code {value}).", value, "")                          \
  /* The LZW faults, in the order of QUARVEL_LZW_FAULT_KINDS. */                               \
  X(lzw_code_size, "the minimum code size", "",                                                \
    "LZW minimum code size of {value}, which no LZW decodes.", value, "")                      \
  X(lzw_undefined_code, "the code", "",                                                        \
    "LZW code {value} past the next free entry of the code table.", value, "")                 \
  X(lzw_index_past_table, "the index", "the colours of the table in force",                    \
    "LZW colour index {value} past the {other} colours of the colour table.", value, "")       \
  X(lzw_no_color_table, "", "", "LZW codes make pixels of an image without a colour table.",   \
    value, "")                                                                                 \
  X(lzw_too_many_pixels, "the pixels made with this code", "the image's pixels",               \
    "LZW codes make {value} pixels of an image of {other}.", value, "")                        \
  X(lzw_too_few_pixels, "the pixels made", "the image's pixels",                               \
    "LZW data ends after {value} of the image's {other} pixels.", value, "")                   \
  X(lzw_no_end_code, "", "", "LZW data ends without an end code.", value, "")                  \
  /* Bytes after the trailer, which browsers never read: an image or block there is none */    \
  /* of what they show. */                                                                     \
  X(content_after_trailer, "the bytes after it", "the trailer's offset",                       \
    "{value} bytes after the trailer at offset {other}, which browsers never read.", value,    \
    "")                                                                                        \
  /* A GIF whose blocks end without a trailer, at the end of the input. */                     \
  X(no_trailer, "", "", "File ends without a trailer.", value, "")                             \
  /* The portability findings: where browsers differ from each other or from the format's */   \
  /* letter. Playback follows Chromium; each sentence says what Firefox does. */               \
  X(version_unknown, "", "", "Version neither 87a nor 89a: browsers show nothing.", value,     \
    "")                                                                                        \
  /* An LZW minimum code size of 9 to 11, which the LZW check decodes. */                      \
  X(code_size_past_8, "the minimum code size", "",                                             \
    "LZW minimum code size of {value}: Chromium and giflib show nothing of the image, "        \
    "Firefox decodes it.",                                                                     \
    value, "")                                                                                 \
  /* A loop count that comes after the first image. */                                         \
  X(loop_after_first_image, "the count", "",                                                   \
    "Loop count {value} after the first image: Chromium plays it, Firefox ignores it.",        \
    value, "")                                                                                 \
  /* A Graphic Control whose disposal method is 4, which no version of the format defines. */  \
  X(disposal_4, "", "",                                                                        \
    "Disposal method 4, which browsers treat as 3 (restore to the previous frame).", value,    \
    "")                                                                                        \
  /* An image whose LZW codes make an index past its colour table's colours (--verify). */     \
  X(index_without_color, "the largest index", "the colours of the table in force",             \
    "Colour index {value} past the {other} colours of the table: Chromium draws it "           \
    "transparent black, Firefox takes the index modulo the table's size.",                     \
    value, "")                                                                                 \
  /* A first image that reaches past the screen, which grows the canvas. */                    \
  X(first_image_grows_canvas, "the canvas width", "the canvas height",                         \
    "First image reaches past the screen: Chromium shows a canvas of {value} x {other}, "      \
    "Firefox one of the image's size.",                                                        \
    value, "")                                                                                 \
  /* A NETSCAPE2.0 or ANIMEXTS1.0 block with no sub-block after its identifier. */             \
  X(loop_block_without_sub_block, "", "",                                                      \
    "Loop block without a sub-block: Chromium loses frames after it, Firefox plays them.",     \
    value, "")                                                                                 \
  /* A first frame that makes a canvas side past 32,767 pixels. */                             \
  X(canvas_side_past_32767, "the canvas width", "the canvas height",                           \
    "Canvas of {value} x {other}: Chromium shows nothing past 32767 pixels a side, Firefox "   \
    "shows it.",                                                                               \
    value, "")                                                                                 \
  /* A Graphic Control of more than 4 bytes, or of none, where frames are shown. */            \
  X(control_read_by_firefox, "the first sub-block's length", "",                               \
    "Graphic Control of {value} bytes: Chromium shows no frame from here on, Firefox "         \
    "reads its first 4 and goes on.",                                                          \
    value,                                                                                     \
    "Graphic Control without data: Chromium shows no frame from here on, Firefox goes on.")    \
  /* A frame whose LZW codes break, or end with the end code short (--verify). */              \
  X(frame_breaks_firefox_stops, "", "",                                                        \
    "Frame whose LZW codes break or end early: Chromium shows the frames after it, "           \
    "Firefox none.",                                                                           \
    value, "")                                                                                 \
  /* The last frame, left out because every frame fails. */                                    \
  X(failed_frame_left_out, "", "",                                                             \
    "Every frame fails: Chromium leaves out the last, Firefox shows what its data holds.",     \
    value, "")                                                                                 \
  /* A loop sub-block that is not 3 bytes, which Firefox reads and Chromium does not. */       \
  X(loop_sub_block_firefox_reads, "its length", "the count",                                   \
    "Loop sub-block of {value} bytes: Chromium plays once, Firefox reads a loop count of "     \
    "{other}.",                                                                                \
    value, "")                                                                                 \
  /* An LZW minimum code size past 12, where Firefox stops reading the stream. */              \
  X(code_size_past_12, "the minimum code size", "",                                            \
    "LZW minimum code size of {value}: Chromium shows nothing of the image, Firefox no "       \
    "frame from here on.",                                                                     \
    value, "")

// QUARVEL_LZW_FAULT_KINDS(X): each kind of first fault of an image's LZW data, in the order of
// its number, which is released too. Its finding is lzw_ and its name, above, and takes its
// figures from the image's check:
//
//   X(name, value, other, cost)
//     name          the enumerator of `lzw_fault_type` (quarvel/facts.h), and the "kind"
//                   of quarvel-json's lzw.first_fault
//     value, other  what the finding's figures hold: the image's `code_size`, `largest_index`,
//                   `colors`, `pixels` or `image_pixels`, the fault's `code`, or `none` (0)
//     cost          `loses_pixels`: the image shows cut short or not at all in both browsers
//                   (quarvel-json --verify's status 1); `shows_whole`: every decoder shows
//                   the whole picture (giflib, Chromium, Firefox), and the fault is a finding
#define QUARVEL_LZW_FAULT_KINDS(X)                                                             \
  /* The minimum code size is past 11: no code is read. */                                     \
  X(code_size, code_size, none, loses_pixels)                                                  \
  /* A code past the next free entry, or an entry right after a clear code. */                 \
  X(undefined_code, code, none, loses_pixels)                                                  \
  /* A code's string holds an index that the colour table in force does not have. */           \
  X(index_past_table, largest_index, colors, shows_whole)                                      \
  /* A code makes pixels and the image has no colour table at all. */                          \
  X(no_color_table, none, none, shows_whole)                                                   \
  /* A code makes pixels past the image's width x height. */                                   \
  X(too_many_pixels, pixels, image_pixels, shows_whole)                                        \
  /* The end code, or the end of the data, came before the image was full. */                  \
  X(too_few_pixels, pixels, image_pixels, loses_pixels)                                        \
  /* The image is full and its data ended without an end code. */                              \
  X(no_end_code, none, none, shows_whole)
