#include "quillo/secrets.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

#include "quillo/dispatcher.h"
#include "quillo/paths.h"
#include "quillo/settings.h"

namespace quillo {

namespace {

// Reads `key` (and optionally `value`) or answers the argument error; an
// empty key cannot address an item.
std::optional<std::string> key_of(const CommandArgs& args, const Respond& respond) {
  std::string error;
  auto key = args.text("key", error);
  if (!key) {
    respond(Reply::failure(error));
    return std::nullopt;
  }
  if (key->empty()) {
    respond(Reply::failure(EMPTY_SECRET_KEY_ERROR));
    return std::nullopt;
  }
  if (key->find('\0') != std::string::npos) {
    respond(Reply::failure(NUL_IN_SECRET_ERROR));
    return std::nullopt;
  }
  return key;
}

}  // namespace

void register_secret_commands(Dispatcher& dispatcher, SecretStore& store, SecretRunner run) {
  auto runner = std::make_shared<SecretRunner>(run ? std::move(run) : SecretRunner([](std::function<void()> task) {
    task();
  }));

  dispatcher.add("secret_get", [&store, runner](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    auto key = key_of(args, respond);
    if (!key) return;
    (*runner)([&store, key = std::move(*key), respond = std::move(respond)] {
      auto found = store.get(APP_IDENTIFIER, key);
      if (!found.error.empty()) return respond(Reply::failure(found.error));
      if (!found.value) return respond(Reply::null());
      if (auto bad = utf8_error(*found.value)) return respond(Reply::failure(*bad));
      respond(Reply::json(nlohmann::json(*found.value).dump()));
    });
  });

  dispatcher.add("secret_set", [&store, runner](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    std::string error;
    auto key = args.text("key", error);
    if (!key) return respond(Reply::failure(error));
    auto value = args.text("value", error);
    if (!value) return respond(Reply::failure(error));
    if (key->empty()) return respond(Reply::failure(EMPTY_SECRET_KEY_ERROR));
    if (key->find('\0') != std::string::npos || value->find('\0') != std::string::npos)
      return respond(Reply::failure(NUL_IN_SECRET_ERROR));
    (*runner)([&store, key = std::move(*key), value = std::move(*value), respond = std::move(respond)] {
      if (auto failure = store.set(APP_IDENTIFIER, key, value)) return respond(Reply::failure(*failure));
      respond(Reply::null());
    });
  });

  dispatcher.add("secret_delete", [&store, runner](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    auto key = key_of(args, respond);
    if (!key) return;
    (*runner)([&store, key = std::move(*key), respond = std::move(respond)] {
      if (auto failure = store.remove(APP_IDENTIFIER, key)) return respond(Reply::failure(*failure));
      respond(Reply::null());
    });
  });
}

}  // namespace quillo
