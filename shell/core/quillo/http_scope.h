// Which addresses the shell's HTTP client and opener may reach. Decided on the
// parsed address, never on the raw text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillo {

struct ParsedUrl {
  std::string scheme;  // lower-cased
  bool has_userinfo = false;
  std::string host;    // lower-cased; IPv6 literals keep their brackets
  std::optional<int> port;
  std::string rest;    // path, query and fragment as given
};

// Strict parser for hierarchical "scheme://authority/..." addresses.
// nullopt for anything malformed: spaces, control characters, backslashes,
// percent signs or other unexpected characters in the host, bad ports.
std::optional<ParsedUrl> parse_url(std::string_view url);

// HTTP client scope: any well-formed https:// address; http:// only to
// exactly "localhost" or "127.0.0.1" (any port, no user-info).
bool http_allowed(std::string_view url);

// Opener scope: well-formed https:// addresses only.
bool opener_allowed(std::string_view url);

// Same scheme, host and port (the scheme's default port when none is given).
// False when either address does not parse.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace quillo
