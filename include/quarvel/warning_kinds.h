// Every kind of warning of the scan, one row each: the one list that `warning_type` of
// quarvel/facts.h is expanded from, so that each has one name and one number (released: a new
// kind goes at the end). Its words are the console report's, written by the report's own code.
// It includes nothing and names nothing until the macro is expanded.
//
//   X(name, value, place)
//     value, place  what the warning's `value` and `place` hold ("" where they hold nothing)
#pragma once

#define QUARVEL_WARNING_KINDS(X)                                                               \
  /* Flag 0x08 of the screen descriptor is set. */                                             \
  X(screen_reserved_bit, "", "")                                                               \
  /* The byte after the background index is not 0. */                                          \
  X(screen_reserved_byte, "", "")                                                              \
  /* Flags 0x38 of an image descriptor are not all clear. */                                   \
  X(image_reserved_bits, "", "")                                                               \
  /* An LZW code size outside 2 to 8. */                                                       \
  X(code_size_out_of_range, "the code size", "")                                               \
  /* Bytes between blocks that belong to no block, told at the next image or terminator, or */ \
  /* after the terminator at the end. */                                                       \
  X(unexpected_data, "the stray bytes",                                                        \
    "the image number, or unexpected_before_terminator or unexpected_after_terminator")        \
  /* The input ended without a ';'. */                                                         \
  X(no_terminator, "", "")
