// JSON text for the page's answers and events.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillo {

// Paths and other texts from the system need not be UTF-8: invalid bytes
// become U+FFFD instead of throwing.
inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillo
