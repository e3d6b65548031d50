// Which addresses the shell's HTTP client and opener may reach. Decided on the
// parsed address, never on the raw text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// exactly "localhost" or "127.0.0.1" (any port). Never with user-info: it
// hides the real host from a reader and puts a password in the address.
bool http_allowed(std::string_view url);

// True for an address on this machine ("localhost", 127.0.0.1, [::1]).
bool local_address(std::string_view url);

// True for a connected address ("127.0.0.1", "::1", as a transfer reports
// it) on this computer: loopback, unspecified, or an address of one of its
// own network interfaces. A name can resolve to any of them (/etc/hosts, a
// hostile DNS answer), so a redirect is checked again on the address reached.
// Text that is no address counts as this computer.
bool this_computer_ip(std::string_view ip);

// The refusal of a redirect that reached this computer from elsewhere.
inline constexpr const char* kRedirectIntoThisComputer = "not allowed: redirected from another server to this computer";

// nullopt when the client may follow a redirect from `from` to `to`;
// otherwise why not: `to` outside the client's scope, or a server elsewhere
// sending the request into this machine.
std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to);

// Requests one transfer may make while following redirects.
inline constexpr int kMaxRedirectHops = 10;

// The answers whose Location is followed.
inline bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// --- Headers of the client's requests and answers ---------------------------
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An HTTP token: the method and header names.
bool valid_token(std::string_view text);
// A header value: no control character but tab (CR, LF, NUL, DEL refused).
bool valid_header_value(std::string_view text);

// The page's request headers, a JSON object of texts: the headers to send,
// in order, without those the transfer sets itself (Host, Content-Length,
// Connection, ...). nullopt with `error` ("invalid request headers" or
// "invalid request header: <name>") when any is malformed.
std::optional<HeaderList> page_request_headers(std::string_view json, std::string& error);

// The headers that may follow a redirect to another origin: only those a
// browser would send anywhere without asking (Accept, Accept-Language,
// Content-Language, Content-Type). Credentials and keys stay behind.
HeaderList cross_origin_headers(const HeaderList& headers);

// One line of an answer's head, "Name: value\r\n": the lower-cased name and
// the trimmed value; nullopt for the status line, the blank line and lines
// without a valid name. Whether the page sees it is forwarded_response_header.
std::optional<std::pair<std::string, std::string>> parse_response_header_line(std::string_view line);

// False for framing headers (the body reaches the page decoded) and for
// cookies, which the page must never hold.
bool forwarded_response_header(std::string_view lower_name);

// Opener scope: well-formed https:// addresses only.
bool opener_allowed(std::string_view url);

// Same scheme, host and port (the scheme's default port when none is given).
// False when either address does not parse.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace quillo
