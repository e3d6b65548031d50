#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <gtest/gtest.h>

#include "quillo/http_scope.h"

namespace quillo {
namespace {

TEST(HttpScope, DecidesOnTheRealHost) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      // Any well-formed https address.
      {"https://app.quillo.example/api/v1/me", true},
      {"https://evil.com:8443/x?y#z", true},
      {"HTTPS://Example.COM", true},
      {"https://", false},
      {"https:///path", false},
      {"https://exa mple.com/", false},
      {"https:example.com", false},
      // http only to the local machine, any port.
      {"http://localhost/", true},
      {"http://localhost:8080/api", true},
      {"http://127.0.0.1:5173", true},
      {"HTTP://LOCALHOST:8080/", true},
      {"http://localhost:/", false},
      {"http://localhost:99999/", false},
      {"http://example.com/", false},
      // User-info hides the real host.
      {"http://127.0.0.1@evil.com/", false},
      {"http://evil.com@127.0.0.1/", false},
      {"http://user:pass@localhost/", false},
      {"https://user:secret@app.quillo.example/", false},
      {"https://@app.quillo.example/", false},
      // Look-alikes.
      {"http://localhost.evil.com/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"http://evil.com#@localhost", false},
      {"http://evil.com?@localhost", false},
      {"http://evil.com\\@localhost", false},
      {"http://localhost\\.evil.com/", false},
      {"http://localhost./", false},
      {"http://%6c%6fcalhost/", false},
      {"http://local%68ost/", false},
      // Other spellings of the loopback address are not interpreted.
      {"http://2130706433/", false},
      {"http://0177.0.0.1/", false},
      {"http://0x7f.1/", false},
      {"http://127.1/", false},
      {"http://127.0.0.2/", false},
      {"http://[::1]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      // Other schemes and malformed text.
      {"file:///etc/passwd", false},
      {"ftp://localhost/", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
      {"//localhost/", false},
      {"localhost:8080", false},
      {"", false},
      {"http://local host/", false},
      {"http://localhost\t/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(http_allowed(c.url), c.allowed) << c.url;
}

TEST(HttpScope, RedirectsNeverLeadIntoThisComputerFromElsewhere) {
  struct Case {
    const char* from;
    const char* to;
    const char* refusal;  // nullptr: followed
  } cases[] = {
      {"https://api.quillo.example/a", "https://cdn.quillo.example/b", nullptr},
      {"http://localhost:8080/a", "http://127.0.0.1:9090/b", nullptr},
      {"http://localhost:8080/a", "https://api.quillo.example/", nullptr},
      {"https://api.quillo.example/", "http://127.0.0.1:8080/admin",
       "not allowed: redirected from another server to this computer"},
      {"https://api.quillo.example/", "http://localhost/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://localhost/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://127.0.0.1:8443/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://2130706433/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://0x7f000001/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://127.1/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://0.0.0.0/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://[::1]/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://[::ffff:127.0.0.1]/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://app.localhost/", "not allowed: redirected from another server to this computer"},
      {"https://evil.example/", "https://8.8.8.8/", nullptr},
      {"https://evil.example/", "http://example.com/", "not allowed: redirected to http://example.com/"},
      {"https://evil.example/", "https://user@example.com/", "not allowed: redirected to https://user@example.com/"},
  };
  for (const auto& c : cases) {
    auto refusal = redirect_refusal(c.from, c.to);
    EXPECT_EQ(refusal.value_or("followed"), c.refusal ? c.refusal : "followed") << c.from << " -> " << c.to;
  }
}

TEST(HttpScope, ConnectedAddressesOfThisComputer) {
  struct Case {
    const char* ip;
    bool here;
  } cases[] = {
      {"127.0.0.1", true},     {"127.8.9.10", true}, {"0.0.0.0", true},         {"::1", true},
      {"::", true},            {"::ffff:127.0.0.1", true}, {"::ffff:0.0.0.0", true}, {"not an address", true},
      {"", true},              {"192.0.2.1", false}, {"2001:db8::1", false},   {"::ffff:192.0.2.1", false},
      {"8.8.8.8", false},
  };
  for (const auto& c : cases) EXPECT_EQ(this_computer_ip(c.ip), c.here) << c.ip;
  // An address of one of this computer's own interfaces, other than loopback.
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    EXPECT_TRUE(this_computer_ip(text)) << text;
  }
  ::freeifaddrs(list);
}

TEST(HttpHeaders, PageRequestHeadersAreCheckedAndFramingLeftToTheTransfer) {
  std::string error;
  auto ok = page_request_headers(
      R"({"Accept":"application/json","X-Api-Key":"k\tv","Host":"evil","Content-Length":"1","Authorization":"Bearer t"})",
      error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(*ok, (HeaderList{{"Accept", "application/json"}, {"X-Api-Key", "k\tv"}, {"Authorization", "Bearer t"}}));

  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"X-A":"one\r\nX-Injected: two"})", "invalid request header: X-A"},
      {R"({"X-A":"line\nbreak"})", "invalid request header: X-A"},
      {R"({"X-A":"nul\u0000"})", "invalid request header: X-A"},
      {R"({"X-A":"bell\u0007"})", "invalid request header: X-A"},
      {R"({"X-A":"del\u007f"})", "invalid request header: X-A"},
      {R"({"X A":"v"})", "invalid request header: X A"},
      {R"({"X:A":"v"})", "invalid request header: X:A"},
      {R"({"":"v"})", "invalid request header: "},
      {R"({"X-A":5})", "invalid request header: X-A"},
      {R"(["X-A","v"])", "invalid request headers"},
      {R"({"X-A":)", "invalid request headers"},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(page_request_headers(c.json, error)) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
  EXPECT_TRUE(page_request_headers("", error));
}

TEST(HttpHeaders, OnlySafelistedHeadersCrossToAnotherOrigin) {
  HeaderList sent{{"Accept", "application/json"}, {"X-Api-Key", "secret"}, {"Authorization", "Bearer t"},
                  {"Cookie", "a=b"}, {"X-Quillo", "1"}, {"Content-Type", "application/json"},
                  {"Accept-Language", "he"}};
  EXPECT_EQ(cross_origin_headers(sent), (HeaderList{{"Accept", "application/json"},
                                                     {"Content-Type", "application/json"},
                                                     {"Accept-Language", "he"}}));
}

TEST(HttpHeaders, AnswerHeadLinesAndWhatThePageSees) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(parse_response_header_line("Content-Type:  application/json \r\n"), (Pair{"content-type", "application/json"}));
  EXPECT_EQ(parse_response_header_line("X-Empty:\r\n"), (Pair{"x-empty", ""}));
  EXPECT_FALSE(parse_response_header_line("HTTP/1.1 200 OK\r\n"));
  EXPECT_FALSE(parse_response_header_line("\r\n"));
  EXPECT_FALSE(parse_response_header_line("no colon here\r\n"));
  EXPECT_FALSE(parse_response_header_line("Bad Name: v\r\n"));
  for (const char* hidden : {"set-cookie", "set-cookie2", "content-encoding", "content-length", "transfer-encoding"})
    EXPECT_FALSE(forwarded_response_header(hidden)) << hidden;
  EXPECT_TRUE(forwarded_response_header("content-type"));
  EXPECT_TRUE(forwarded_response_header("x-request-id"));
}

TEST(HttpScope, OpenerTakesOnlyHttps) {
  EXPECT_TRUE(opener_allowed("https://quillo.example/send?doc=1"));
  EXPECT_FALSE(opener_allowed("http://localhost/"));
  EXPECT_FALSE(opener_allowed("mailto:a@b.c"));
  EXPECT_FALSE(opener_allowed("tel:+972"));
  EXPECT_FALSE(opener_allowed("https://"));
}

TEST(HttpScope, ParsesTheAuthority) {
  auto url = parse_url("HTTP://User@LocalHost:8080/a/b?c#d");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_TRUE(url->has_userinfo);
  EXPECT_EQ(url->host, "localhost");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->rest, "/a/b?c#d");

  auto v6 = parse_url("https://[2001:db8::1]:443/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[2001:db8::1]");
  EXPECT_EQ(v6->port, 443);
}

TEST(HttpScope, ComparesOrigins) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://api.quillo.example/v1/me", "https://API.quillo.example/other?x", true},
      {"https://api.quillo.example/", "https://api.quillo.example:443/", true},
      {"http://localhost/", "http://localhost:80/x", true},
      {"https://api.quillo.example/", "https://evil.example/", false},
      {"https://api.quillo.example/", "http://api.quillo.example/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:9090/", false},
      {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
      {"https://api.quillo.example/", "https://api.quillo.example.evil.example/", false},
      {"https://api.quillo.example/", "not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace quillo
