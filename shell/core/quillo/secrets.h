// The secret commands secret_get, secret_set and secret_delete over the
// platform's secret store (the login Keychain on macOS, the Secret Service on
// Linux). Every secret lives under the service APP_IDENTIFIER, one item per key.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

class Dispatcher;

// Implemented per platform. Errors are the store's own one-line texts.
struct SecretStore {
  struct Lookup {
    std::optional<std::string> value;  // raw bytes as stored; nullopt: no such item
    std::string error;                 // non-empty: the read failed
  };

  virtual ~SecretStore() = default;
  virtual Lookup get(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its value; returns an error text on failure.
  virtual std::optional<std::string> set(std::string_view service, std::string_view account,
                                         std::string_view value) = 0;
  // Deleting a missing item succeeds; returns an error text on failure.
  virtual std::optional<std::string> remove(std::string_view service, std::string_view account) = 0;
};

inline constexpr const char* EMPTY_SECRET_KEY_ERROR = "No secret can be stored under an empty key";
// The keyring stores C strings: a NUL would silently cut the key or value short.
inline constexpr const char* NUL_IN_SECRET_ERROR = "A secret can't contain a NUL character";

// Runs a store call somewhere and returns at once. The host gives one
// dedicated thread that runs the calls in the order they were posted, so a
// keyring unlock prompt never freezes the window and two calls for the same
// key never interleave.
using SecretRunner = std::function<void(std::function<void()>)>;

// Registers the three commands. The arguments are checked on the calling
// thread; the store is reached through `run` (inline when none is given).
// Nothing logs a key or a value. `store` must outlive the dispatcher and every
// call posted to `run`.
void register_secret_commands(Dispatcher& dispatcher, SecretStore& store, SecretRunner run = {});

}  // namespace quillo
