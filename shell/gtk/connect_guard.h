// Checks a transfer's hop on the address it actually connected to, before
// anything is sent: a name checked as "elsewhere" may still resolve to this
// computer (/etc/hosts, a hostile DNS answer).
#pragma once

#include <curl/curl.h>

#include "quillo/http_scope.h"

namespace quillo::gtk {

struct HopGuard {
  // The hop before this one was served by another computer.
  bool from_elsewhere = false;
  // Set when this hop reached this computer and was stopped.
  bool refused = false;
};

inline int check_connected_address(void* data, char* primary_ip, char*, int, int) {
  auto* guard = static_cast<HopGuard*>(data);
  if (guard->from_elsewhere && this_computer_ip(primary_ip ? primary_ip : "")) {
    guard->refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Installs the check on `curl` for its next transfer; `guard` must outlive it.
inline void guard_hop(CURL* curl, HopGuard& guard) {
  guard.refused = false;
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, check_connected_address);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &guard);
}

// After a hop: whether the next one comes from elsewhere.
inline void hop_done(CURL* curl, HopGuard& guard) {
  char* ip = nullptr;
  curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
  guard.from_elsewhere = !ip || !this_computer_ip(ip);
}

}  // namespace quillo::gtk
