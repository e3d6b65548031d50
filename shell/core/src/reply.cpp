/*
 * Builds Reply values of three kinds: JSON text, raw bytes, or a failure message.
 */
#include "quillo/reply.h"

#include <utility>

namespace quillo {

Reply Reply::json(std::string json_text) {
  Reply r;
  r.kind = Kind::Json;
  r.text = std::move(json_text);
  return r;
}

Reply Reply::null() { return json("null"); }

Reply Reply::bytes(std::vector<uint8_t> bytes) {
  Reply r;
  r.kind = Kind::Bytes;
  r.data = std::move(bytes);
  return r;
}

Reply Reply::failure(std::string message) {
  // Line breaks become spaces, so a failure message stays on one line.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  Reply r;
  r.kind = Kind::Failure;
  r.text = std::move(message);
  return r;
}

}  // namespace quillo
