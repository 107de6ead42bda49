// Findings in words: each kind's stable code, which scripts match on, and one sentence for a
// person, both from the kind's row of quarvel/finding_kinds.h. quarvel-json writes both, and
// the library hands them out; they are not the report's warnings, which stay word for word the
// console's.
#pragma once

#include <string>
#include <string_view>

#include "lzw/lzw_facts.h"
#include "meaning/meaning_facts.h"

namespace quarvel {

// "graphic_control_size", "image_outside_screen", ...: never changed once released.
std::string_view finding_code(finding_type kind);

// One sentence, without a line break: "Graphic Control Extension of 5 bytes, not 4."
std::string finding_text(const finding_info& finding);

// The name of an LZW fault's kind, as quarvel-json's lzw.first_fault.kind: "code_size", ...
std::string_view lzw_fault_code(lzw_fault_type kind);

}  // namespace quarvel
