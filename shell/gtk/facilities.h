// Shell facilities granted to the page: application information, file
// dialogs, opener, logging, window title and process restart.
#pragma once

#include <string>

#include "quillo/dispatcher.h"

namespace quillo::gtk {

class Host;

// Runs the facility `name` (already checked against the grants) with its JSON
// argument record; answers once, on the main thread.
void run_facility(Host& host, const std::string& name, const std::string& json_args, Respond done);

}  // namespace quillo::gtk
