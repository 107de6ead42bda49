// Colour table listing, for the global table after the screen descriptor and for each local
// table after an image descriptor.
//
// A colour table is `count` entries of three bytes each, red, green, blue, 0 to 255; the
// table holds no count of its own. The table is listed as soon as it is read, four entries to
// a line, in the notation that `color_opt` selects.
#pragma once

#include "scan/byte_source.h"
#include "scan/report.h"
#include "scan/scan_state.h"

namespace quarvel {

// Reads exactly 3 * `count` bytes; `count` is 2 to 256. A table that runs past the end of the file
// is still listed to its full count, every missing component showing as 255 (ff, 100 per cent).
void list_color_table(byte_source& in, report& out, color_opt mode, int count);

}  // namespace quarvel
