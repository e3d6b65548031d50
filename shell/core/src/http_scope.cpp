/*
 * Parses absolute URLs into a scheme, a lowercased host, an optional port and the
 * path-query-fragment tail, and builds the network policy on that parse. The policy covers which
 * URLs the page may fetch or open, which redirects are refused, whether an address belongs to this
 * computer, and which request and response headers pass through. Every URL check starts from
 * parse_url, so a URL it rejects is refused by all of them. The header helpers check names as
 * tokens and values as control-free text before anything is forwarded.
 */
#include "quillo/http_scope.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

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
  // Once the trailing dot is dropped, "." becomes empty and "a.." ends in an empty label; both
  // leave label at 0 and are refused.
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
  // Spaces, controls, non-ASCII bytes and backslashes refuse the whole URL rather than being
  // normalised.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;

  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;

  ParsedUrl out;
  out.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // Only URLs with an authority are accepted, so "mailto:a@b" and "http:x" give nullopt.
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  out.rest = end == std::string_view::npos ? std::string{} : std::string(rest.substr(end));

  // The last '@' ends the userinfo, so in "a@b@host" the host is "host". Only the flag is kept,
  // not the userinfo text.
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
    // The host keeps its brackets, so callers see "[::1]" and strip them themselves.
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
    // Five digits at most keeps value well inside int before the 65535 check; "0" and "00080" are
    // accepted as 0 and 80.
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
  if (!parsed || parsed->has_userinfo) return false;
  if (parsed->scheme == "https") return true;
  if (parsed->scheme != "http") return false;
  // Only these exact spellings: numeric, octal, hex or IPv6 forms of the
  // loopback address are refused rather than interpreted.
  return parsed->host == "localhost" || parsed->host == "127.0.0.1";
}

bool local_address(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  std::string host = parsed->host;
  // Dropping one trailing dot lets "localhost." and "a.localhost." match.
  if (host.size() > 1 && host.back() == '.') host.pop_back();
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  // Every spelling the resolver takes for an address on this machine: dotted,
  // decimal, octal or hexadecimal IPv4 in 127/8 or 0/8, and IPv6 loopback,
  // unspecified or IPv4-mapped forms of those.
  in_addr v4{};
  if (host.front() != '[' && ::inet_aton(host.c_str(), &v4) != 0) {
    const uint32_t a = ntohl(v4.s_addr);
    return (a >> 24) == 127 || (a >> 24) == 0;
  }
  if (host.front() == '[') {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return true;  // unreadable: refuse
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127 || v6.s6_addr[12] == 0;
  }
  return false;
}

// Text that parses as neither IPv4 nor IPv6 returns true, so unreadable text counts as this
// computer.
bool this_computer_ip(std::string_view ip) {
  const std::string text(ip);
  in_addr v4{};
  in6_addr v6{};
  const bool is_v4 = ::inet_pton(AF_INET, text.c_str(), &v4) == 1;
  if (!is_v4 && ::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return true;
  if (is_v4) {
    const uint32_t a = ntohl(v4.s_addr);
    if ((a >> 24) == 127 || (a >> 24) == 0) return true;
  } else {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      if (v6.s6_addr[12] == 127 || v6.s6_addr[12] == 0) return true;
      std::memcpy(&v4, v6.s6_addr + 12, 4);
      // Other mapped addresses are retried as plain IPv4 text, so the interface scan compares them
      // with IPv4 interface addresses.
      return this_computer_ip(::inet_ntoa(v4));
    }
  }
  // A server on this computer listening on every interface answers on their
  // addresses too.
  ifaddrs* list = nullptr;
  // If the interface list cannot be read, the address is treated as not on this computer.
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  // The scan stops at the first match; entries with no address or of the other family leave found
  // as it is.
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    if (is_v4 && i->ifa_addr->sa_family == AF_INET)
      found = std::memcmp(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, &v4, sizeof v4) == 0;
    else if (!is_v4 && i->ifa_addr->sa_family == AF_INET6)
      found = std::memcmp(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, &v6, sizeof v6) == 0;
  }
  ::freeifaddrs(list);
  return found;
}

std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to) {
  if (!http_allowed(to)) return "not allowed: redirected to " + std::string(to);
  if (local_address(to) && !local_address(from)) return std::string(kRedirectIntoThisComputer);
  return std::nullopt;
}

bool valid_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= 32 || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  return true;
}

bool valid_header_value(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

namespace {

// The page's request and the transfer handle these themselves.
bool forwarded_request_header(const std::string& lower) {
  // Expects the lowercased name, as page_request_headers passes it.
  return lower != "host" && lower != "content-length" && lower != "connection" && lower != "transfer-encoding" &&
         lower != "expect" && lower != "keep-alive" && lower != "upgrade" && lower != "te" &&
         lower != "accept-encoding" && lower != "proxy-connection" && lower != "trailer";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::optional<HeaderList> page_request_headers(std::string_view json, std::string& error) {
  HeaderList out;
  // Empty text means no headers and leaves error untouched.
  if (json.empty()) return out;
  // ordered_json keeps the page's order. With exceptions off, malformed text gives a discarded
  // value, which is not an object and takes the error branch.
  auto parsed = nlohmann::ordered_json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    error = "invalid request headers";
    return std::nullopt;
  }
  for (auto& [name, value] : parsed.items()) {
    // One bad name or non-string value fails the whole set. The error names the header after
    // passing it through lossy_utf8.
    if (!value.is_string() || !valid_token(name) || !valid_header_value(value.get_ref<const std::string&>())) {
      error = "invalid request header: " + lossy_utf8(name);
      return std::nullopt;
    }
    // Framing and hop-by-hop headers are dropped without an error, and kept ones keep the page's
    // spelling of the name.
    if (forwarded_request_header(ascii_lower(name))) out.emplace_back(name, value.get<std::string>());
  }
  return out;
}

// Only the four names listed survive, in their original casing and order.
HeaderList cross_origin_headers(const HeaderList& headers) {
  HeaderList out;
  for (const auto& [name, value] : headers) {
    std::string lower = ascii_lower(name);
    if (lower == "accept" || lower == "accept-language" || lower == "content-language" || lower == "content-type")
      out.emplace_back(name, value);
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> parse_response_header_line(std::string_view line) {
  std::string_view text = trim(line);
  // Blank lines and "HTTP/" status lines give nullopt, as do lines with no colon or with a bad
  // name. Example: "Content-Type: text/html\r\n" gives ("content-type", "text/html").
  if (text.empty() || text.starts_with("HTTP/")) return std::nullopt;
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view name = trim(text.substr(0, colon));
  if (!valid_token(name)) return std::nullopt;
  std::string_view value = trim(text.substr(colon + 1));
  return std::make_pair(ascii_lower(name), std::string(value));
}

// Expects a lowercase name, as parse_response_header_line returns it; cookies never pass.
bool forwarded_response_header(std::string_view lower) {
  return lower != "content-encoding" && lower != "content-length" && lower != "transfer-encoding" &&
         lower != "connection" && lower != "keep-alive" && lower != "set-cookie" && lower != "set-cookie2";
}

// Only https, on any host; unlike fetching, http to localhost cannot be opened.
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
