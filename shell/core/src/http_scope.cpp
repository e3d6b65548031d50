#include "quillo/http_scope.h"

#include "quillo/paths.h"

namespace quillo {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Letters, digits, '-', '_' in dot-separated non-empty labels; one trailing
// dot is tolerated. No percent-escapes, no other punctuation.
bool valid_reg_name(std::string_view host) {
  if (host.empty()) return false;
  if (host.back() == '.') host.remove_suffix(1);
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (is_alpha(c) || is_digit(c) || c == '-' || c == '_') {
      ++label;
    } else {
      return false;
    }
  }
  return label > 0;
}

bool valid_ipv6_literal(std::string_view inside) {
  if (inside.empty()) return false;
  for (char c : inside)
    if (!(is_hex(c) || c == ':' || c == '.')) return false;
  return inside.find(':') != std::string_view::npos;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;

  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;

  ParsedUrl out;
  out.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  out.rest = end == std::string_view::npos ? std::string{} : std::string(rest.substr(end));

  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.has_userinfo = true;
    authority = authority.substr(at + 1);
  }

  std::string_view host, port;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos || !valid_ipv6_literal(authority.substr(1, close - 1)))
      return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      has_port = true;
      port = after.substr(1);
    }
  } else {
    auto port_colon = authority.find(':');
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) {
      has_port = true;
      port = authority.substr(port_colon + 1);
    }
    if (!valid_reg_name(host)) return std::nullopt;
  }

  if (has_port) {
    if (port.empty() || port.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : port) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    out.port = value;
  }
  out.host = ascii_lower(host);
  return out;
}

bool http_allowed(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  if (parsed->scheme == "https") return true;
  if (parsed->scheme != "http" || parsed->has_userinfo) return false;
  // Only these exact spellings: numeric, octal, hex or IPv6 forms of the
  // loopback address are refused rather than interpreted.
  return parsed->host == "localhost" || parsed->host == "127.0.0.1";
}

bool opener_allowed(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && parsed->scheme == "https";
}

bool same_origin(std::string_view a, std::string_view b) {
  auto x = parse_url(a);
  auto y = parse_url(b);
  if (!x || !y) return false;
  auto port = [](const ParsedUrl& u) {
    if (u.port) return *u.port;
    return u.scheme == "https" ? 443 : u.scheme == "http" ? 80 : -1;
  };
  return x->scheme == y->scheme && x->host == y->host && port(*x) == port(*y);
}

}  // namespace quillo
