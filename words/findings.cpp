/*
 * Gives a finding its code and sentence, and an LZW fault its name. The list of finding kinds is
 * expanded at compile time into `table`, which is indexed by the kind's number, so its rows must
 * stand in the order of those numbers. LZW faults go through a switch expanded from a list of
 * their own.
 */
#include "words/findings.h"

#include <array>
#include <cstdint>

namespace quarvel {

namespace {

struct finding_words {
  std::string_view code;
  std::string_view words;
  std::uint64_t finding_info::*zero_of;
  std::string_view zero_words;  // "": `words` whatever the figure
};

constexpr std::array<finding_words, finding_type_count> table = {{
#define QUARVEL_FINDING_WORDS(code, value, other, words, zero_of, zero_words) \
  {#code, words, &finding_info::zero_of, zero_words},
    QUARVEL_FINDING_KINDS(QUARVEL_FINDING_WORDS)
#undef QUARVEL_FINDING_WORDS
}};

}  // namespace

std::string_view finding_code(finding_type kind) {
  return table[static_cast<std::size_t>(kind)].code;
}

std::string finding_text(const finding_info& finding) {
  const finding_words& row = table[static_cast<std::size_t>(finding.type)];
  // A 0 can choose the other sentence: transparent index 9 with `other` 0 reads "without a colour
  // table", not "past the 0 colours".
  const std::string_view words =
      !row.zero_words.empty() && finding.*row.zero_of == 0 ? row.zero_words : row.words;
  constexpr std::string_view value_mark = "{value}";
  constexpr std::string_view other_mark = "{other}";
  std::string text;
  // One pass over the wording alone: figures put in are not searched for marks again.
  for (std::size_t at = 0; at < words.size();) {
    const std::string_view rest = words.substr(at);
    if (rest.starts_with(value_mark)) {
      text += std::to_string(finding.value);
      at += value_mark.size();
    } else if (rest.starts_with(other_mark)) {
      text += std::to_string(finding.other);
      at += other_mark.size();
    } else {
      text += words[at++];
    }
  }
  return text;
}

std::string_view lzw_fault_code(lzw_fault_type kind) {
  switch (kind) {
#define QUARVEL_LZW_FAULT_CODE(name, value, other, cost) \
  case lzw_fault_type::name:                       \
    return #name;
    QUARVEL_LZW_FAULT_KINDS(QUARVEL_LZW_FAULT_CODE)
#undef QUARVEL_LZW_FAULT_CODE
  }
  return "no_end_code";
}

}  // namespace quarvel
