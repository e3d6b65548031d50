#include "secrets.h"

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include <string>

#include "quillo/settings.h"

namespace quillo::gtk {

namespace {

// One item per key: service = the application's identifier, account = key.
const SecretSchema* schema() {
  static const std::string name = std::string(APP_IDENTIFIER) + ".Secret";
  static const SecretSchema s = {name.c_str(),
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

const std::string& service() {
  static const std::string s(APP_IDENTIFIER);
  return s;
}

Reply failure_of(GError* error) {
  Reply r = Reply::failure(error && error->message ? error->message : "the secret service failed");
  if (error) g_error_free(error);
  return r;
}

// The key, or the reason the call is refused; values are never logged.
bool key_of(const CommandRequest& request, std::string& key, Reply& refusal) {
  CommandArgs args(request);
  std::string error;
  auto value = args.text("key", error);
  if (!value) {
    refusal = Reply::failure(error);
    return false;
  }
  if (value->empty()) {
    refusal = Reply::failure("a secret needs a non-empty key");
    return false;
  }
  key = *value;
  return true;
}

}  // namespace

// Synchronous on the main thread, one call at a time, so two calls for the
// same key never interleave.
void register_secret_commands(Dispatcher& dispatcher) {
  dispatcher.add("secret_get", [](CommandRequest request, Respond respond) {
    std::string key;
    Reply refusal;
    if (!key_of(request, key, refusal)) return respond(refusal);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service().c_str(),
                                               "account", key.c_str(), nullptr);
    if (error) return respond(failure_of(error));
    if (!value) return respond(Reply::null());
    if (!g_utf8_validate(value, -1, nullptr)) {
      secret_password_free(value);
      return respond(Reply::failure("the stored secret is not text"));
    }
    Reply reply = Reply::json(nlohmann::json(std::string(value)).dump());
    secret_password_free(value);
    respond(std::move(reply));
  });

  dispatcher.add("secret_set", [](CommandRequest request, Respond respond) {
    std::string key;
    Reply refusal;
    if (!key_of(request, key, refusal)) return respond(refusal);
    CommandArgs args(request);
    std::string arg_error;
    auto value = args.text("value", arg_error);
    if (!value) return respond(Reply::failure(arg_error));
    GError* error = nullptr;
    const std::string label = std::string(PRODUCT_NAME) + ": " + key;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(),
                                             nullptr, &error, "service", service().c_str(), "account", key.c_str(),
                                             nullptr);
    if (!ok) return respond(failure_of(error));
    respond(Reply::null());
  });

  dispatcher.add("secret_delete", [](CommandRequest request, Respond respond) {
    std::string key;
    Reply refusal;
    if (!key_of(request, key, refusal)) return respond(refusal);
    GError* error = nullptr;
    // FALSE without an error: there was nothing to delete, which is fine.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service().c_str(), "account", key.c_str(),
                               nullptr);
    if (error) return respond(failure_of(error));
    respond(Reply::null());
  });
}

}  // namespace quillo::gtk
