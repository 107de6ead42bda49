/*
 * Turns a plan's changes and totals into text appended to the caller's output_buffer, as sentences
 * or as JSON Lines. Each call ends its own line and keeps no state, so the caller decides the
 * order: a line for each change, then the summary. The two forms share action_word but not units:
 * a delay stays in hundredths of a second in JSON and becomes milliseconds in words.
 */
#include "fix/fix_report.h"

#include "json/json_text.h"

namespace quarvel {

std::string_view action_word(change_action action) {
  switch (action) {
    case change_action::drop:
      return "drop";
    case change_action::add:
      return "add";
    case change_action::set:
      break;
  }
  // Outside the switch, so every path returns a word, and with no default a compiler can warn of
  // an enumerator left unhandled.
  return "set";
}

void put_change_words(output_buffer& out, const fix_change& change) {
  put(out, action_word(change.action));
  put(out, " ");
  put(out, change.kind);
  if (change.image != 0) {
    put(out, " of image ");
    put_number(out, change.image);
  }
  put(out, " at offset ");
  put_number(out, change.offset);
  if (change.kind == "screen") {
    put(out, ": ");
    put_number(out, change.value);
    put(out, " x ");
    put_number(out, change.other);
  } else if (change.kind == "delay" || change.reason == "delay") {
    // Hundredths of a second to milliseconds: a value of 5 prints as "50 ms".
    put(out, ": ");
    put_number(out, change.value * 10);
    put(out, " ms");
  } else if (change.kind == "loop" && change.action == change_action::add) {
    put(out, change.value == 0 ? std::string_view{": for ever"} : std::string_view{": count "});
    if (change.value != 0) put_number(out, change.value);
  }
  // A field set in place has 0 bytes and gets no parenthesis. A stripped comment ends in " (24
  // bytes, strip)"; a reason equal to the kind is not said twice.
  if (change.bytes != 0) {
    put(out, " (");
    put_number(out, change.bytes);
    put(out, change.bytes == 1 ? " byte" : " bytes");
    if (change.reason != change.kind && change.action == change_action::drop) {
      put(out, ", ");
      put(out, change.reason);
    }
    put(out, ")");
  }
  put(out, "\n");
}

void put_change_json(output_buffer& out, const fix_change& change) {
  put(out, "{\"change\":\"");
  put(out, action_word(change.action));
  // Kind and reason go out unescaped, so they must stay plain words with no quote or backslash.
  put(out, "\",\"kind\":\"");
  put(out, change.kind);
  put(out, "\",\"reason\":\"");
  put(out, change.reason);
  put(out, "\",\"offset\":");
  put_number(out, change.offset);
  put(out, ",\"bytes\":");
  put_number(out, change.bytes);
  if (change.image != 0) {
    put(out, ",\"image\":");
    put_number(out, change.image);
  }
  // Written even when 0, since a loop count of 0 means for ever.
  if (change.action != change_action::drop) {
    put(out, ",\"value\":");
    put_number(out, change.value);
  }
  if (change.kind == "screen") {
    put(out, ",\"other\":");
    put_number(out, change.other);
  }
  put(out, "}\n");
}

void put_summary_words(output_buffer& out, const fix_plan& plan, std::string_view output,
                       bool written) {
  if (plan.unchanged()) {
    put(out, "nothing to change");
    if (written) {
      put(out, ": ");
      put(out, output);
      put(out, " holds the input's bytes as they are");
    }
    put(out, "\n");
    return;
  }
  put(out, written ? "wrote " : "would write ");
  // Reads as "wrote 781 bytes of 805 to b.gif, 1 change".
  put_number(out, plan.output_bytes);
  put(out, " bytes of ");
  put_number(out, plan.input_bytes);
  if (written) {
    put(out, " to ");
    put(out, output);
  }
  put(out, ", ");
  put_number(out, plan.changes.size());
  put(out, plan.changes.size() == 1 ? " change\n" : " changes\n");
}

void put_summary_json(output_buffer& out, const fix_plan& plan, std::string_view input,
                      std::string_view output, bool written) {
  put(out, "{");
  put_text_member(out, "input", input);
  put(out, ",");
  // null keeps a run with no output named apart from one with a name.
  if (output.empty()) {
    put(out, "\"output\":null");
  } else {
    put_text_member(out, "output", output);
  }
  put(out, ",\"input_bytes\":");
  put_number(out, plan.input_bytes);
  put(out, ",\"output_bytes\":");
  put_number(out, plan.output_bytes);
  put(out, ",\"changes\":");
  put_number(out, plan.changes.size());
  put(out, written ? ",\"written\":true}\n" : ",\"written\":false}\n");
}

}  // namespace quarvel
