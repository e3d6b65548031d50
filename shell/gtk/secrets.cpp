/*
 * Keeps secrets in the desktop keyring through libsecret's blocking password calls, with one item
 * per service and account pair under a schema that is built once. Each call copies its string
 * views into std::string so libsecret gets NUL-terminated C strings. It then wraps the caller's
 * SecretCancel in a GCancellable for the length of the call, and turns any GError into text,
 * freeing the error. A missing item is not an error: lookup gives an empty result and removal
 * succeeds.
 */
#include "secrets.h"

#include <libsecret/secret.h>

#include <string>

#include "quillo/settings.h"

namespace quillo::gtk {

namespace {

// One item per key: service = the application's identifier, account = key.
const SecretSchema* schema() {
  // Static so that the pointer from name.c_str() stored in the schema stays valid for as long as
  // the schema does.
  static const std::string name = std::string(APP_IDENTIFIER) + ".Secret";
  static const SecretSchema s = {name.c_str(),
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of `error` and frees it; a null error still yields a fallback message.
std::string text_of(GError* error) {
  std::string text = error && error->message ? error->message : "The secret service failed";
  if (error) g_error_free(error);
  return text;
}

// A GCancellable that follows the call's cancellation for as long as it lives.
class Cancellable {
 public:
  // The callback captures the raw GCancellable rather than this, so it does not depend on the
  // wrapper's address.
  explicit Cancellable(SecretCancel& cancel) : cancel_(cancel), cancellable_(g_cancellable_new()) {
    GCancellable* c = cancellable_;
    cancel_.on_cancel([c] { g_cancellable_cancel(c); });
  }
  ~Cancellable() {
    // Clearing the callback before the unref keeps a late cancellation from touching a freed
    // GCancellable.
    cancel_.on_cancel({});
    g_object_unref(cancellable_);
  }
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;
  GCancellable* get() const { return cancellable_; }

 private:
  SecretCancel& cancel_;
  GCancellable* cancellable_;
};

}  // namespace

// The core refuses NUL characters before a call gets here, so the C strings
// libsecret takes hold the whole key and value.
SecretStore::Lookup KeyringStore::get(std::string_view service, std::string_view account, SecretCancel& cancel) {
  const std::string s(service), a(account);
  Cancellable cancellable(cancel);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), cancellable.get(), &error, "service", s.c_str(), "account", a.c_str(),
                                             nullptr);
  // An error means the lookup failed; its message is carried back with no value.
  if (error) return {std::nullopt, text_of(error)};
  // A null value with no error means no item matches, which yields the default, empty Lookup.
  if (!value) return {};
  // The value is copied before secret_password_free releases libsecret's buffer.
  Lookup found{std::string(value), ""};
  secret_password_free(value);
  return found;
}

std::optional<std::string> KeyringStore::set(std::string_view service, std::string_view account,
                                             std::string_view value, SecretCancel& cancel) {
  const std::string s(service), a(account), v(value);
  Cancellable cancellable(cancel);
  // This label is what the keyring shows for the item; the attributes alone identify it.
  const std::string label = std::string(PRODUCT_NAME) + ": " + a;
  GError* error = nullptr;
  if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), cancellable.get(), &error,
                                  "service", s.c_str(), "account", a.c_str(), nullptr))
    return text_of(error);
  return std::nullopt;
}

std::optional<std::string> KeyringStore::remove(std::string_view service, std::string_view account,
                                                SecretCancel& cancel) {
  const std::string s(service), a(account);
  Cancellable cancellable(cancel);
  GError* error = nullptr;
  // FALSE without an error: there was nothing to delete, which is fine.
  secret_password_clear_sync(schema(), cancellable.get(), &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) return text_of(error);
  return std::nullopt;
}

}  // namespace quillo::gtk
