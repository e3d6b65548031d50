// The HTTP client's and the opener's address rules, and redirects between
// two addresses (the input's two lines).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillo/http_scope.h"

// Splits the input at its first newline into a redirect's source and target; with no newline both
// are the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view from = input.substr(0, newline);
  std::string_view to = newline == std::string_view::npos ? from : input.substr(newline + 1);

  auto parsed = quillo::parse_url(from);
  bool allowed = quillo::http_allowed(from);
  // Any address the HTTP client allows must parse, must carry no user info, and may use plain http
  // only for localhost or 127.0.0.1.
  if (allowed && (!parsed || parsed->has_userinfo)) std::abort();
  if (allowed && parsed->scheme == "http" && parsed->host != "localhost" && parsed->host != "127.0.0.1") std::abort();
  if (quillo::opener_allowed(from) && (!parsed || parsed->scheme != "https")) std::abort();
  if (quillo::same_origin(from, to) != quillo::same_origin(to, from)) std::abort();
  if (parsed && !quillo::same_origin(from, from)) std::abort();

  // When a redirect is not refused, its target must itself be allowed and must not lead from
  // elsewhere into this computer.
  auto refusal = quillo::redirect_refusal(from, to);
  if (!refusal && !quillo::http_allowed(to)) std::abort();
  if (!refusal && quillo::local_address(to) && !quillo::local_address(from)) std::abort();
  return 0;
}
