// The shell facilities the page in window `main` may call. Every other
// facility call is refused with "not allowed: <name>". The native commands
// need no grant.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillo {

struct FacilityGrant {
  std::string_view facility;   // e.g. "file dialogs"
  std::string_view operation;  // name the page calls, e.g. "dialog.open"
};

std::span<const FacilityGrant> facility_grants();
bool facility_granted(std::string_view name);
std::string facility_refusal(std::string_view name);  // "not allowed: <name>"

}  // namespace quillo
