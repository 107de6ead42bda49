#include "json/json_gate.h"

#include "output/decimal.h"

namespace quarvel {

namespace {

void put_number(output_buffer& out, std::string_view key, std::uint64_t value) {
  char* const room = reserve(out, key.size() + number_room);
  commit(out, write_uint(write_text(room, key), value));
}

}  // namespace

void put_cost(output_buffer& out, const cost_info& cost) {
  put_number(out, ",\"cost\":{\"canvas_pixels\":", cost.canvas_pixels);
  put_number(out, ",\"frames\":", cost.frames);
  put_number(out, ",\"total_pixels\":", cost.total_pixels);
  put_number(out, ",\"area_sum\":", cost.area_sum);
  put_number(out, ",\"frame_pixels\":", cost.frame_pixels);
  put_number(out, ",\"rgba_bytes\":", cost.rgba_bytes);
  put_number(out, ",\"data_bytes\":", cost.data_bytes);
  if (cost.data_pixels_given) {
    put_number(out, ",\"data_pixels\":", cost.data_pixels);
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
  judge(set, figures, [&](const limit_reason& reason) {
    put(out, first ? "{\"limit\":\"" : ",{\"limit\":\"");
    first = false;
    put(out, reason.limit);
    if (!reason.required.empty()) {
      put(out, "\",\"max\":\"");
      put(out, reason.required);
      put(out, "\",\"value\":false}");
      return;
    }
    put_number(out, "\",\"max\":", reason.max);
    put_number(out, ",\"value\":", reason.value);
    put(out, "}");
  });
  put(out, "]}");
  return accept;
}

}  // namespace quarvel
