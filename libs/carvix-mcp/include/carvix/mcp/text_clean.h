// Cleaning of every text the MCP server hands to a model: control, invisible and bidirectional-
// override characters become visible marks "<U+XXXX>" so they cannot steer the model.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "carvix/base/json.h"

namespace carvix {

// Replaces each listed code point by "<U+" + upper-case hex (at least 4 digits) + ">";
// tab and line feed pass unchanged.
std::string clean_model_text(std::string_view text);

// Deep copy with every string and every object key passed through clean_model_text.
Json clean_json_value(const Json& value);

}  // namespace carvix
