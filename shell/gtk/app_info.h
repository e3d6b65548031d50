// What the page may learn about the application, and the window's icon.
#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace quillo::gtk {

// The application-information answer: name, version, identifier, bundle
// type, shell version, several-windows support; `unknown` names the fields
// this system cannot tell (they are null).
nlohmann::json app_info();

// Gives every window the application's icon: the theme's icon named by the
// identifier when installed, and the logo embedded in the interface otherwise.
void set_default_window_icon();

// The running version, as an automation session reports it to WebDriver.
void set_automation_version(WebKitApplicationInfo* info);

}  // namespace quillo::gtk
