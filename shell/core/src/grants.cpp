#include "quillo/grants.h"

#include <algorithm>
#include <array>

namespace quillo {

namespace {

// One row per operation the page may call, grouped like the permission table.
// Facilities not built on this platform yet (menus, paths, images, status-bar
// item, web views, window queries) get their rows when they exist.
constexpr std::array kGrants{
    FacilityGrant{"application information", "app.info"},
    FacilityGrant{"file dialogs", "dialog.open"},
    FacilityGrant{"file dialogs", "dialog.save"},
    FacilityGrant{"log", "log.write"},
    FacilityGrant{"opener", "opener.open_url"},
    FacilityGrant{"opener", "opener.reveal"},
    FacilityGrant{"process", "process.restart"},
    FacilityGrant{"resources", "resources.close"},
    FacilityGrant{"updater", "updater.check"},
    FacilityGrant{"updater", "updater.download_and_install"},
    FacilityGrant{"windows", "window.set_title"},
};

}  // namespace

std::span<const FacilityGrant> facility_grants() { return kGrants; }

bool facility_granted(std::string_view name) {
  return std::any_of(kGrants.begin(), kGrants.end(),
                     [&](const FacilityGrant& g) { return g.operation == name; });
}

std::string facility_refusal(std::string_view name) { return "not allowed: " + std::string(name); }

}  // namespace quillo
