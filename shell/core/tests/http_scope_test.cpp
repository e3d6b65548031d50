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
