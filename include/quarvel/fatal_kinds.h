// Every condition that stops a scan, one row each: the one list that `fatal_type` of
// quarvel/facts.h and the status each ends a scan with are expanded from (released: a new kind
// goes at the end). Its words are the console report's, written by the report's own code. It
// includes nothing and names nothing until the macro is expanded.
//
//   X(name, status)
//     status  the `scan_status` it ends the scan with, whose value is the console program's
//             exit status
#pragma once

#define QUARVEL_FATAL_KINDS(X)                                                                 \
  /* The first byte is not 'G'; an empty input too. */                                         \
  X(not_gif, not_gif)                                                                          \
  /* The input ends inside a data sub-block of an image. */                                    \
  X(eof_in_image_data, eof_in_sub_block)                                                       \
  /* The input ends inside a data sub-block of an extension. */                                \
  X(eof_in_extension_data, eof_in_sub_block)                                                   \
  /* The input ends where the length byte of an image's next sub-block was due. */             \
  X(eof_before_image_length, eof_before_length)                                                \
  /* The input ends where the length byte of an extension's next sub-block was due. */         \
  X(eof_before_extension_length, eof_before_length)
