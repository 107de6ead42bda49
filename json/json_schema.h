// The JSON Schema of quarvel-json's lines, json/quarvel-json.schema.json, built into the
// program (--schema), so that the description a program is checked against is always its own.
#pragma once

#include <string_view>

namespace quarvel {

extern const std::string_view json_schema;

}  // namespace quarvel
