// A colour table in the report: a heading, then the entries four to a line, in the notation
// that `color_opt` selects.
#pragma once

#include "output/output_buffer.h"
#include "scan/color_table.h"

namespace quarvel {

// How colour table components are shown. The numbers are the historical option codes.
enum class color_opt { decimal = 1, percentage = 2, hexadecimal = 3 };

// Lists `count` (2 to 256) entries of three components each, from `entries`.
void list_color_table(output_buffer& out, color_opt mode, const unsigned char* entries, int count);

}  // namespace quarvel
