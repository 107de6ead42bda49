// What quarvel-fix says of a plan: one line a change, then one that sums it up, either in words
// or as JSON Lines (--json), each change with its block's kind and offset in the input.
//
//   {"change":"drop","kind":"comment","reason":"strip","offset":781,"bytes":24}
//   {"change":"set","kind":"delay","reason":"delay","offset":19,"bytes":0,"image":1,"value":10}
//   {"input":"a.gif","output":"b.gif","input_bytes":805,"output_bytes":781,"changes":1,
//    "written":true}
#pragma once

#include <string_view>

#include "fix/fix_plan.h"
#include "output/output_buffer.h"

namespace quarvel {

std::string_view action_word(change_action action);

void put_change_words(output_buffer& out, const fix_change& change);
void put_change_json(output_buffer& out, const fix_change& change);

// The closing line. `output` empty: none was named (a dry run); `written` whether the output's
// file was made (false for a dry run, and for --in-place with nothing to change).
void put_summary_words(output_buffer& out, const fix_plan& plan, std::string_view output,
                       bool written);
void put_summary_json(output_buffer& out, const fix_plan& plan, std::string_view input,
                      std::string_view output, bool written);

}  // namespace quarvel
