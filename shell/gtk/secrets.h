// secret_get / secret_set / secret_delete: the page's secrets (the cloud
// session token) in the desktop's Secret Service, never in web storage.
#pragma once

#include "quillo/dispatcher.h"

namespace quillo::gtk {

void register_secret_commands(Dispatcher& dispatcher);

}  // namespace quillo::gtk
