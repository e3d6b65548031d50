// Named native commands reached from the page through the command bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quillo/reply.h"

namespace quillo {

struct CommandRequest {
  std::string name;
  // true: the page sent raw bytes in `body` (plus `headers`);
  // false: the page sent a JSON argument record in `json`.
  bool raw_body = false;
  std::string json;
  std::vector<uint8_t> body;
  std::map<std::string, std::string> headers;  // keys lower-case
};

// Answers exactly once; may be called from any thread. The host marshals the
// answer back to its main thread itself.
using Respond = std::function<void(Reply)>;
using CommandHandler = std::function<void(CommandRequest, Respond)>;

class Dispatcher {
 public:
  void add(std::string name, CommandHandler handler);
  bool has(std::string_view name) const;
  // Runs the handler on the calling thread; an unknown name answers
  // "unknown command: <name>".
  void dispatch(CommandRequest request, const Respond& respond) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Reads one argument of a JSON argument record. On failure `error` holds the
// bridge's argument error, e.g.
//   invalid args `path` for command `read_pdf`: missing field `path`
// Raw-body requests have no argument record: every field is missing.
class CommandArgs {
 public:
  explicit CommandArgs(const CommandRequest& request);
  ~CommandArgs();
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;

  // A required text.
  std::optional<std::string> text(std::string_view field, std::string& error) const;
  // A text that may be null or absent (nullopt then, with `error` empty).
  std::optional<std::string> optional_text(std::string_view field, std::string& error) const;

 private:
  std::string command_;
  std::string parse_error_;
  std::unique_ptr<nlohmann::json> record_;
};

}  // namespace quillo
