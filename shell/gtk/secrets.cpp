#include "secrets.h"

#include <libsecret/secret.h>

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

std::string text_of(GError* error) {
  std::string text = error && error->message ? error->message : "The secret service failed";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

// The core refuses NUL characters before a call gets here, so the C strings
// libsecret takes hold the whole key and value.
SecretStore::Lookup KeyringStore::get(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                                             nullptr);
  if (error) return {std::nullopt, text_of(error)};
  if (!value) return {};
  Lookup found{std::string(value), ""};
  secret_password_free(value);
  return found;
}

std::optional<std::string> KeyringStore::set(std::string_view service, std::string_view account,
                                             std::string_view value) {
  const std::string s(service), a(account), v(value);
  const std::string label = std::string(PRODUCT_NAME) + ": " + a;
  GError* error = nullptr;
  if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr, &error,
                                  "service", s.c_str(), "account", a.c_str(), nullptr))
    return text_of(error);
  return std::nullopt;
}

std::optional<std::string> KeyringStore::remove(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  // FALSE without an error: there was nothing to delete, which is fine.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) return text_of(error);
  return std::nullopt;
}

}  // namespace quillo::gtk
