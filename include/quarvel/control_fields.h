// The fields of a Graphic Control block, one row each, in the order of `control_info`'s members
// (quarvel/facts.h; released: a new field goes at the end): the one list that the struct, its
// decoding from the block's four bytes (meaning/meaning.h) and the words of quarvel-json's
// `control` object in its schema are expanded from or held to. It includes nothing and names
// nothing until the macro is expanded.
//
// The four bytes of the block's first sub-block (words little-endian):
//   0 1 flags: 0xE0 reserved, 0x1C disposal method, 0x02 user input, 0x01 transparent colour
//   1 2 delay time in hundredths of a second
//   3 1 transparent colour index
//
//   X(name, type, read, key, words)
//     type   the member's type; it starts as 0 (false)
//     read   its value out of `bytes`, the four bytes
//     key    the member of quarvel-json's `control` object that writes it, "" for none
//     words  that member's description in the schema, "" for none
#pragma once

#define QUARVEL_CONTROL_FIELDS(X)                                                              \
  X(disposal, int, (bytes[0] & 0x1C) >> 2, "disposal",                                         \
    "0 none given, 1 leave in place, 2 restore to the background, 3 restore to what was "       \
    "there before; 4 to 7 are undefined.")                                                     \
  X(user_input, bool, (bytes[0] & 0x02) != 0, "user_input",                                    \
    "Whether the frame waits for the user's input.")                                           \
  /* Written as the transparent index, null when clear. */                                     \
  X(transparent, bool, (bytes[0] & 0x01) != 0, "", "")                                         \
  /* A colour index only when `transparent`. */                                                \
  X(transparent_index, std::uint8_t, bytes[3], "transparent_index",                            \
    "The transparent colour index; null when the transparency flag is clear.")                 \
  X(delay_cs, std::uint16_t, bytes[1] | bytes[2] << 8, "delay_cs",                             \
    "The delay after the frame, in hundredths of a second.")                                   \
  /* The first byte as read, which the fields above come from. */                              \
  X(flags, std::uint8_t, bytes[0], "", "")
