// The gate's members of a file's object: `cost`, what a decoder would spend on it, and with a
// run's limits its `verdict`, {"accept", "reasons": [{"limit", "max", "value"}]}, where a
// requirement's reason is {"limit": "require", "max": "complete", "value": false}.
#pragma once

#include "gate/verdict.h"
#include "output/output_buffer.h"
#include "quarvel/facts.h"

namespace quarvel {

// `,"cost":{...}`; data_pixels is null unless the images' LZW data was checked.
void put_cost(output_buffer& out, const cost_info& cost);

// `,"verdict":{...}` of `figures` held to `set`; returns whether the file is accepted.
bool put_verdict(output_buffer& out, const limits& set, const gate_figures& figures);

}  // namespace quarvel
