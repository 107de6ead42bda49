#include "words/findings.h"

namespace quarvel {

std::string_view finding_code(finding_kind kind) {
  switch (kind) {
    case finding_kind::control_size:
      return "graphic_control_size";
    case finding_kind::control_repeated:
      return "graphic_control_repeated";
    case finding_kind::control_unused:
      return "graphic_control_unused";
    case finding_kind::transparent_past_table:
      return "transparent_index_past_table";
    case finding_kind::background_past_table:
      return "background_past_table";
    case finding_kind::application_size:
      return "application_size";
    case finding_kind::loop_size:
      return "loop_sub_block_size";
    case finding_kind::loop_repeated:
      return "loop_count_repeated";
    case finding_kind::image_outside_screen:
      return "image_outside_screen";
    case finding_kind::image_empty:
      return "image_empty";
    case finding_kind::lzw_code_size:
      return "lzw_code_size";
    case finding_kind::lzw_undefined_code:
      return "lzw_undefined_code";
    case finding_kind::lzw_index_past_table:
      return "lzw_index_past_table";
    case finding_kind::lzw_no_color_table:
      return "lzw_no_color_table";
    case finding_kind::lzw_too_many_pixels:
      return "lzw_too_many_pixels";
    case finding_kind::lzw_too_few_pixels:
      return "lzw_too_few_pixels";
    case finding_kind::lzw_no_end_code:
      return "lzw_no_end_code";
    case finding_kind::extension_in_gif87a:
      break;
  }
  return "gif89a_extension_in_gif87a";
}

std::string finding_text(const finding_facts& finding) {
  const std::string value = std::to_string(finding.value);
  const std::string other = std::to_string(finding.other);
  switch (finding.kind) {
    case finding_kind::control_size:
      return finding.value == 0 ? "Graphic Control Extension without data."
                                : "Graphic Control Extension of " + value + " bytes, not 4.";
    case finding_kind::control_repeated:
      return "Second Graphic Control Extension before one image; it replaces the one at offset " +
             other + ".";
    case finding_kind::control_unused:
      return "Graphic Control Extension followed by no image.";
    case finding_kind::transparent_past_table:
      return finding.other == 0 ? "Transparent colour index " + value + " without a colour table."
                                : "Transparent colour index " + value + " past the " + other +
                                      " colours of its colour table.";
    case finding_kind::background_past_table:
      return "Background colour index " + value + " past the " + other +
             " colours of the global colour table.";
    case finding_kind::application_size:
      return finding.value == 0
                 ? "Application Extension without an identifier."
                 : "Application Extension's identifier block of " + value + " bytes, not 11.";
    case finding_kind::loop_size:
      return "Loop count sub-block of " + value + " bytes, not 3.";
    case finding_kind::loop_repeated:
      return "Loop count " + value + " after another at offset " + other +
             "; browsers play the last block's first loop count, as counted here.";
    case finding_kind::image_outside_screen:
      return "Image reaches column " + value + " and row " + other + ", past the logical screen.";
    case finding_kind::image_empty:
      return "Image of " + value + " x " + other + " pixels.";
    case finding_kind::lzw_code_size:
      return "LZW minimum code size of " + value + ", which no LZW decodes.";
    case finding_kind::lzw_undefined_code:
      return "LZW code " + value + " past the next free entry of the code table.";
    case finding_kind::lzw_index_past_table:
      return "LZW colour index " + value + " past the " + other + " colours of the colour table.";
    case finding_kind::lzw_no_color_table:
      return "LZW codes make pixels of an image without a colour table.";
    case finding_kind::lzw_too_many_pixels:
      return "LZW codes make " + value + " pixels of an image of " + other + ".";
    case finding_kind::lzw_too_few_pixels:
      return "LZW data ends after " + value + " of the image's " + other + " pixels.";
    case finding_kind::lzw_no_end_code:
      return "LZW data ends without an end code.";
    case finding_kind::extension_in_gif87a:
      break;
  }
  return "GIF87a file with a GIF89a extension (code " + value + ").";
}

}  // namespace quarvel
