/*
 * Appends the `cost` and `verdict` members to the output buffer piece by piece, with the
 * punctuation around the numbers carried in the literals. Both begin with a comma, so the
 * enclosing object must already hold a member.
 */
#include "json/json_gate.h"

#include "json/json_text.h"
#include "output/decimal.h"

namespace quarvel {

void put_cost(output_buffer& out, const cost_info& cost) {
  put_number_member(out, ",\"cost\":{\"canvas_pixels\":", cost.canvas_pixels);
  put_number_member(out, ",\"frames\":", cost.frames);
  put_number_member(out, ",\"total_pixels\":", cost.total_pixels);
  put_number_member(out, ",\"area_sum\":", cost.area_sum);
  put_number_member(out, ",\"frame_pixels\":", cost.frame_pixels);
  put_number_member(out, ",\"rgba_bytes\":", cost.rgba_bytes);
  put_number_member(out, ",\"data_bytes\":", cost.data_bytes);
  if (cost.data_pixels_given) {
    put_number_member(out, ",\"data_pixels\":", cost.data_pixels);
    put(out, "}");
  } else {
    put(out, ",\"data_pixels\":null}");
  }
}

bool put_verdict(output_buffer& out, const limits& set, const gate_figures& figures) {
  // Judged twice, so that `accept` leads the object and nothing waits to be written.
  const bool accept = judge(set, figures, [](const limit_reason&) {});
  put(out, accept ? ",\"verdict\":{\"accept\":true,\"reasons\":["
                  : ",\"verdict\":{\"accept\":false,\"reasons\":[");
  bool first = true;
  // This pass needs the same `set` and `figures` as the first, or the reasons could contradict
  // `accept`. With bytes=20, a 56-byte file gives {"limit":"bytes","max":20,"value":56}.
  judge(set, figures, [&](const limit_reason& reason) {
    put(out, first ? "{\"limit\":\"" : ",{\"limit\":\"");
    first = false;
    put(out, reason.limit);
    // The limit's string is still open here: each branch closes it with the quote that starts its
    // next literal.
    if (!reason.required.empty()) {
      put(out, "\",\"max\":\"");
      put(out, reason.required);
      put(out, "\",\"value\":false}");
      return;
    }
    put_number_member(out, "\",\"max\":", reason.max);
    put_number_member(out, ",\"value\":", reason.value);
    put(out, "}");
  });
  put(out, "]}");
  return accept;
}

}  // namespace quarvel
