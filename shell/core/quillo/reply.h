// The answer of a native command: JSON text, raw bytes, or a failure that
// the page receives as one line of plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillo {

struct Reply {
  enum class Kind { Json, Bytes, Failure };

  Kind kind = Kind::Json;
  std::string text;           // JSON text, or the failure line
  std::vector<uint8_t> data;  // raw bytes for Kind::Bytes

  static Reply json(std::string json_text);
  static Reply null();
  static Reply bytes(std::vector<uint8_t> bytes);
  // Line breaks are flattened to spaces: the page shows failures as one line.
  static Reply failure(std::string message);

  bool ok() const { return kind != Kind::Failure; }
};

}  // namespace quillo
