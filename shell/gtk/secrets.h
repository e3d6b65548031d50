// The Secret Service (libsecret) behind the core secret commands: the page's
// secrets (the cloud session token) live in the desktop keyring, never in web
// storage.
#pragma once

#include "quillo/secrets.h"

namespace quillo::gtk {

// Blocking calls; the host runs them on its own secrets thread.
class KeyringStore : public SecretStore {
 public:
  Lookup get(std::string_view service, std::string_view account, SecretCancel& cancel) override;
  std::optional<std::string> set(std::string_view service, std::string_view account, std::string_view value,
                                 SecretCancel& cancel) override;
  std::optional<std::string> remove(std::string_view service, std::string_view account,
                                    SecretCancel& cancel) override;
};

}  // namespace quillo::gtk
