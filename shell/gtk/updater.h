// The updater facility: checks the release feed, then downloads, verifies and
// installs an offered update; progress reaches the page as
// `updater-progress` events ({rid, event: Started|Progress|Finished, ...}).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "quillo/dispatcher.h"

namespace quillo::gtk {

class Host;

// Runs the updater operations (updater.check, updater.download_and_install,
// resources.close); false, leaving `done` untouched, for any other name.
bool run_updater(Host& host, const std::string& name, const nlohmann::json& args, Respond& done);

}  // namespace quillo::gtk
