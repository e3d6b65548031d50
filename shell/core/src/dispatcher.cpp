/*
 * Routes commands by name to their handlers and gives handlers typed access to JSON arguments.
 * dispatch answers an unknown name with a failure, and any std::exception escaping a handler with
 * another. CommandArgs parses the body once when built and keeps any parse error until the first
 * field lookup, which reports it. Every field error names both the field and the command.
 */
#include "quillo/dispatcher.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillo {

// A second add under the same name replaces the earlier handler.
void Dispatcher::add(std::string name, CommandHandler handler) {
  handlers_[std::move(name)] = std::move(handler);
}

bool Dispatcher::has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

void Dispatcher::dispatch(CommandRequest request, const Respond& respond) const {
  auto it = handlers_.find(request.name);
  if (it == handlers_.end()) {
    respond(Reply::failure("unknown command: " + request.name));
    return;
  }
  // A handler that throws before answering (e.g. out of memory copying a
  // body) still answers, so the page's call never hangs.
  try {
    it->second(std::move(request), respond);
  } catch (const std::exception& e) {
    respond(Reply::failure(e.what()));
  }
}

namespace {

// Wording follows the usual serde messages, so the page sees familiar texts.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

CommandArgs::CommandArgs(const CommandRequest& request) : command_(request.name) {
  // A raw body carries bytes, not JSON: optional_text then yields nothing without an error, and
  // text reports a missing field.
  if (request.raw_body) return;  // no record: every field is missing
  // An empty body is an empty record (a call without arguments).
  auto parsed = request.json.find_first_not_of(" \t\r\n") == std::string::npos
                    ? nlohmann::json::object()
                    : nlohmann::json::parse(request.json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    parse_error_ = "the arguments are not valid JSON";
  } else if (!parsed.is_object()) {
    // For example, the body "[1]" gives "invalid type: sequence, expected a map".
    parse_error_ = "invalid type: " + describe(parsed) + ", expected a map";
  } else {
    record_ = std::make_unique<nlohmann::json>(std::move(parsed));
  }
}

CommandArgs::~CommandArgs() = default;

// Checks in order: a stored parse error fails, no record or an absent or null field yields nothing
// with an empty error, and a non-string fails. {"path":3} gives "invalid args `path` for command
// `read_pdf`: invalid type: integer `3`, expected a string".
std::optional<std::string> CommandArgs::optional_text(std::string_view field, std::string& error) const {
  error.clear();
  auto fail = [&](const std::string& why) {
    error = "invalid args `" + std::string(field) + "` for command `" + command_ + "`: " + why;
    return std::nullopt;
  };
  if (!parse_error_.empty()) return fail(parse_error_);
  if (!record_) return std::nullopt;
  auto it = record_->find(field);
  if (it == record_->end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail("invalid type: " + describe(*it) + ", expected a string");
  return it->get<std::string>();
}

std::optional<std::string> CommandArgs::text(std::string_view field, std::string& error) const {
  auto value = optional_text(field, error);
  if (value || !error.empty()) return value;
  // Reached only when optional_text found no string and no error, so a field the record contains
  // must hold null.
  bool present_null = record_ && record_->contains(field);
  error = "invalid args `" + std::string(field) + "` for command `" + command_ + "`: " +
          (present_null ? "invalid type: null, expected a string"
                        : "missing field `" + std::string(field) + "`");
  return std::nullopt;
}

}  // namespace quillo
