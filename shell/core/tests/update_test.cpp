/*
 * Tests the updater in the order an update meets its parts: version and date checks, reading the
 * release feed and judging download addresses, minisign signatures and the signed release comment,
 * taking the program out of a gzipped tar and matching its ELF header to the running program, and
 * swapping the executable on disk. The minisign cases read fixture files from the QUILLO_TEST_DATA
 * folder, while TestSigner makes a fresh libsodium key to sign archives with any trusted comment.
 * tar_entry, gzip and elf_header build archives and headers in memory, so each failing case is one
 * change away from a good one. Most tests are case tables that check the kind of answer and that
 * the reason given contains an expected phrase.
 */
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quillo/file_commands.h"
#include "quillo/settings.h"
#include "quillo/update.h"
#include "test_support.h"

namespace quillo::update {
namespace {

using testing::ScratchDir;

// QUILLO_TEST_DATA is a macro that supplies a base path, so finding the fixtures does not depend
// on the working directory.
const std::filesystem::path kData = std::filesystem::path(QUILLO_TEST_DATA) / "minisign";

// A missing fixture reads as an empty string, so the parse checks that use it fail instead of
// crashing.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string b64(std::string_view raw) {
  // sodium_base64_ENCODED_LEN counts the terminating NUL, so 3 raw bytes give a length of 5: 4
  // characters plus the NUL, which the resize below drops.
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The span points into the string's own buffer, so it is valid only while that string lives
// unchanged.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// --- Versions ----------------------------------------------------------------

TEST(UpdateVersions, OrderedBySemanticPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // expected is the sign of compare(a, b). The table covers numeric ordering of fields (10 after
  // 9), pre-releases sorting below their release, numeric identifiers sorting below alphanumeric
  // ones, and build metadata being ignored.
  const Case cases[] = {
      {"0.1.16", "0.1.15", 1},       {"0.1.15", "0.1.15", 0},       {"0.1.14", "0.1.15", -1},
      {"0.2.0", "0.1.99", 1},        {"1.0.0", "0.99.99", 1},       {"0.1.10", "0.1.9", 1},  // numeric, not text
      {"1.0.0-alpha", "1.0.0", -1},  {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},                    {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},                           {"1.0.0+build.5", "1.0.0", 0},
      {"0.1.16-rc.1", "0.1.15", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.expected) << c.a << " vs " << c.b;
    // Checking each pair in both directions also proves that compare is antisymmetric.
    EXPECT_EQ(compare(*b, *a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdateVersions, RefusesWhatIsNotAVersion) {
  // Refused forms include missing or extra parts, a "v" prefix, leading zeros, empty or dangling
  // pre-release and build parts, surrounding spaces, non-ASCII identifiers, and a major number too
  // large to hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3 ", " 1.2.3", "1.2.x", "-1.2.3", "1.2.3-é",
                           "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

TEST(UpdateDates, AcceptsOnlyRealRfc3339Times) {
  // Accepted forms include fractional seconds, numeric offsets, a lowercase t or z, second 60, and
  // 29 February in the leap year 2024; refused forms include 29 February 2026, 31 April, hour 24,
  // a missing zone, an empty fraction, an offset without a colon and trailing text.
  for (const char* ok : {"2026-05-01T09:30:00Z", "2026-05-01T09:30:00.123456Z", "2024-02-29T00:00:00+02:00",
                         "2026-12-31t23:59:60-11:30", "2026-05-01T09:30:00z"}) {
    EXPECT_TRUE(valid_pub_date(ok)) << ok;
  }
  for (const char* bad : {"", "yesterday", "2026-05-01", "2026-05-01 09:30:00Z", "2026-13-01T00:00:00Z",
                          "2026-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-05-01T24:00:00Z",
                          "2026-05-01T09:60:00Z", "2026-05-01T09:30:00", "2026-05-01T09:30:00.Z",
                          "2026-05-01T09:30:00+0200", "2026-05-01T09:30:00Z trailing", "2026-5-01T09:30:00Z"}) {
    EXPECT_FALSE(valid_pub_date(bad)) << bad;
  }
}

// --- The feed ---------------------------------------------------------------

TEST(UpdateFeed, AddressNamesThisPlatform) {
  const std::string platform(platform_key());
  EXPECT_EQ(feed_address("https://releases.example/desktop"), "https://releases.example/desktop/" + platform + "/latest.json");
  // A trailing slash on the base is not doubled, so both spellings give the same shape of address.
  EXPECT_EQ(feed_address("http://127.0.0.1:4000/"), "http://127.0.0.1:4000/" + platform + "/latest.json");
}

// The rules these cases fix: from https only to https; never to this computer under any host
// spelling; a download from local http may move on to https elsewhere but not to another local
// port; and no file scheme or user name in the target.
TEST(UpdateFeed, DownloadRedirectsStayOnHttpsAndOffThisComputer) {
  struct Case {
    const char* from;
    const char* to;
    bool followed;
  } cases[] = {
      {"https://releases.example/q.tar.gz", "https://cdn.example/q.tar.gz", true},
      {"http://127.0.0.1:4000/q.tar.gz", "https://cdn.example/q.tar.gz", true},
      {"https://releases.example/q.tar.gz", "http://cdn.example/q.tar.gz", false},
      {"https://releases.example/q.tar.gz", "https://localhost/q.tar.gz", false},
      {"https://releases.example/q.tar.gz", "https://127.0.0.1:8443/q.tar.gz", false},
      {"https://releases.example/q.tar.gz", "https://[::1]/q.tar.gz", false},
      {"https://releases.example/q.tar.gz", "http://127.0.0.1:4000/q.tar.gz", false},
      {"http://127.0.0.1:4000/q.tar.gz", "http://127.0.0.1:4001/q.tar.gz", false},
      {"https://releases.example/q.tar.gz", "file:///etc/passwd", false},
      {"https://releases.example/q.tar.gz", "https://user@cdn.example/q.tar.gz", false},
  };
  for (const auto& c : cases) {
    // A refusal comes back as a reason, so an empty optional means the redirect is followed.
    EXPECT_EQ(!download_redirect_refusal(c.from, c.to).has_value(), c.followed) << c.from << " -> " << c.to;
  }
}

TEST(UpdateFeed, ReadsTheReleaseRecord) {
  using Kind = FeedAnswer::Kind;
  const nlohmann::json good = {
      {"version", "0.1.16"},
      {"notes", "Faster saving"},
      {"pub_date", "2026-05-01T09:30:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://releases.example/q.tar.gz"}, {"signature", "c2ln"}}},
        {"darwin-x86_64", {{"url", "https://releases.example/q.app.tar.gz"}, {"signature", "c2ln"}}}}}};
  // Each variant copies the good record, applies one edit and serialises it, so a case fails for
  // exactly one reason.
  auto with = [&](const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json record = good;
    change(record);
    return record.dump();
  };
  struct Case {
    const char* what;
    long status;
    std::string body;
    Kind kind;
    const char* error;  // a part of the failure line
  };
  // The table shows that a missing version, an unreadable version, a bad pub_date or non-text
  // notes fail even when the version would not be newer, so the whole record is judged before the
  // version comparison can yield None; a missing pub_date is allowed, and a missing entry for this
  // platform is None rather than a failure.
  const Case cases[] = {
      {"a newer release", 200, good.dump(), Kind::Offer, ""},
      {"no content", 204, "", Kind::None, ""},
      {"not found", 404, "", Kind::Failure, "HTTP 404"},
      {"server error", 500, good.dump(), Kind::Failure, "HTTP 500"},
      {"not JSON", 200, "<html>", Kind::Failure, "not a release record"},
      {"cut-off JSON", 200, good.dump().substr(0, 40), Kind::Failure, "not a release record"},
      {"an array", 200, "[]", Kind::Failure, "not a release record"},
      {"the same version", 200, with([](auto& r) { r["version"] = "0.1.15"; }), Kind::None, ""},
      {"an older version", 200, with([](auto& r) { r["version"] = "0.1.9"; }), Kind::None, ""},
      {"a pre-release of this version", 200, with([](auto& r) { r["version"] = "0.1.15-rc.1"; }), Kind::None, ""},
      {"no version", 200, with([](auto& r) { r.erase("version"); }), Kind::Failure, "no version"},
      {"a numeric version", 200, with([](auto& r) { r["version"] = 16; }), Kind::Failure, "no version"},
      {"a bad version", 200, with([](auto& r) { r["version"] = "next"; }), Kind::Failure, "not a version"},
      {"an invalid pub_date", 200, with([](auto& r) { r["pub_date"] = "2026-02-30T00:00:00Z"; }), Kind::Failure,
       "pub_date"},
      {"a pub_date that is a number", 200, with([](auto& r) { r["pub_date"] = 1700000000; }), Kind::Failure,
       "pub_date"},
      {"an invalid pub_date on an old version", 200,
       with([](auto& r) { r["version"] = "0.1.1", r["pub_date"] = "soon"; }), Kind::Failure, "pub_date"},
      {"no pub_date", 200, with([](auto& r) { r.erase("pub_date"); }), Kind::Offer, ""},
      {"notes that are not text", 200, with([](auto& r) { r["notes"] = nlohmann::json::array(); }), Kind::Failure,
       "notes"},
      {"no entry for this platform", 200, with([](auto& r) { r["platforms"].erase("linux-x86_64"); }), Kind::None,
       ""},
      {"no platforms", 200, with([](auto& r) { r.erase("platforms"); }), Kind::Failure, "no platforms"},
      {"an entry without url", 200, with([](auto& r) { r["platforms"]["linux-x86_64"].erase("url"); }),
       Kind::Failure, "no download address"},
      {"an entry without signature", 200,
       with([](auto& r) { r["platforms"]["linux-x86_64"].erase("signature"); }), Kind::Failure, "no signature"},
      {"an entry that is text", 200, with([](auto& r) { r["platforms"]["linux-x86_64"] = "x"; }), Kind::Failure,
       "not a record"},
      {"a plain-http download elsewhere", 200,
       with([](auto& r) { r["platforms"]["linux-x86_64"]["url"] = "http://evil.example/q.tar.gz"; }),
       Kind::Failure, "not allowed"},
  };
  // The feed address is passed so that download addresses can be judged against the host the feed
  // came from.
  const char* feed = "https://releases.example/desktop/linux-x86_64/latest.json";
  for (const auto& c : cases) {
    FeedAnswer answer = read_feed(c.status, c.body, "0.1.15", feed, "linux-x86_64");
    EXPECT_EQ(answer.kind, c.kind) << c.what << ": " << answer.error;
    // find("") returns 0, so cases whose expected error is empty always pass this check.
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.what << ": " << answer.error;
  }
  // A separate call checks that each field of the good record reaches the offer unchanged.
  FeedAnswer offer = read_feed(200, good.dump(), "0.1.15", feed, "linux-x86_64");
  EXPECT_EQ(offer.release.version, "0.1.16");
  EXPECT_EQ(offer.release.notes, "Faster saving");
  EXPECT_EQ(offer.release.date, "2026-05-01T09:30:00Z");
  EXPECT_EQ(offer.release.url, "https://releases.example/q.tar.gz");
  EXPECT_EQ(offer.release.signature, "c2ln");
}

// Where a feed may send the download: as a redirect from the feed could go.
TEST(UpdateFeed, DownloadNeverReachesThisComputerFromAFeedElsewhere) {
  struct Case {
    const char* feed;
    const char* url;
    bool offered;
  } cases[] = {
      {"https://releases.example/linux-x86_64/latest.json", "https://cdn.example/q.tar.gz", true},
      {"https://releases.example/linux-x86_64/latest.json", "http://127.0.0.1:631/q.tar.gz", false},
      {"https://releases.example/linux-x86_64/latest.json", "http://localhost:8080/q.tar.gz", false},
      {"https://releases.example/linux-x86_64/latest.json", "https://127.0.0.1/q.tar.gz", false},
      {"https://releases.example/linux-x86_64/latest.json", "https://[::1]:8443/q.tar.gz", false},
      {"https://releases.example/linux-x86_64/latest.json", "https://2130706433/q.tar.gz", false},
      {"https://releases.example/linux-x86_64/latest.json", "https://admin.localhost/q.tar.gz", false},
      {"https://releases.example/linux-x86_64/latest.json", "http://cdn.example/q.tar.gz", false},
      {"http://127.0.0.1:4000/linux-x86_64/latest.json", "http://127.0.0.1:4000/files/q.tar.gz", true},
      {"http://localhost:4000/linux-x86_64/latest.json", "http://127.0.0.1:9/q.tar.gz", true},
      {"http://127.0.0.1:4000/linux-x86_64/latest.json", "https://cdn.example/q.tar.gz", true},
      {"", "http://127.0.0.1:9/q.tar.gz", false},
  };
  for (const auto& c : cases) {
    const nlohmann::json record = {
        {"version", "0.1.16"},
        {"platforms", {{"linux-x86_64", {{"url", c.url}, {"signature", "c2ln"}}}}}};
    FeedAnswer answer = read_feed(200, record.dump(), "0.1.15", c.feed, "linux-x86_64");
    EXPECT_EQ(answer.kind, c.offered ? FeedAnswer::Kind::Offer : FeedAnswer::Kind::Failure)
        << c.feed << " -> " << c.url << ": " << answer.error;
    // Each refusal reason quotes the download address it refused.
    if (!c.offered) EXPECT_NE(answer.error.find(c.url), std::string::npos) << answer.error;
  }
}

// --- minisign ---------------------------------------------------------------

// Signatures made by Debian's minisign: the default (prehashed) form and the
// legacy form, both by the key in test.pub, plus one by another key.
class Minisign : public ::testing::Test {
 protected:
  // Fixture files are read again for each test, so a test may edit its copies freely.
  std::string pub = slurp(kData / "test.pub");
  std::string file = slurp(kData / "release.bin");
  std::string prehashed = slurp(kData / "prehashed.minisig");
  std::string legacy = slurp(kData / "legacy.minisig");
  std::string other = slurp(kData / "other.minisig");

  // Empty when the signature text is accepted for `data`; else the reason.
  std::string check(const std::string& sig_text, const std::string& data, const std::string& key_text) {
    std::string error;
    // The setting and field forms are Base64 of the whole text file, so the raw fixtures are
    // wrapped with b64 before parsing; each stage returns its own reason.
    auto key = parse_public_key_setting(b64(key_text), error);
    if (!key) return error;
    auto sig = parse_signature_field(b64(sig_text), error);
    if (!sig) return error;
    return verify(*key, *sig, bytes_of(data));
  }
};

TEST_F(Minisign, AcceptsBothFormsFromTheReleaseKey) {
  std::string error;
  auto sig = parse_signature(prehashed, error);
  ASSERT_TRUE(sig) << error;
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(sig->trusted_comment, "timestamp:1700000000\tfile:release.bin");
  EXPECT_EQ(check(prehashed, file, pub), "");
  EXPECT_FALSE(parse_signature(legacy, error)->prehashed);
  EXPECT_EQ(check(legacy, file, pub), "");
  // Windows line ends and no final line end change nothing.
  std::string crlf;
  // This rewrites every line end as CRLF; the substr below then drops the final two characters,
  // which are the last CRLF when the fixture ends in a line end.
  for (char c : prehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(check(crlf.substr(0, crlf.size() - 2), file, pub), "");
}

TEST_F(Minisign, RefusesEverythingElse) {
  auto line = [](const std::string& text, size_t n) {
    std::string_view rest = text;
    for (size_t i = 0; i < n; ++i) rest = rest.substr(rest.find('\n') + 1);
    return std::string(rest.substr(0, rest.find('\n')));
  };
  auto replace_line = [&](const std::string& text, size_t n, const std::string& with) {
    std::string out = text;
    std::string old = line(text, n);
    // Only the first occurrence of the old line's text is replaced.
    out.replace(out.find(old), old.size(), with);
    return out;
  };
  // The signature line re-encoded after `change` edits its 74 raw bytes.
  auto edit_raw = [&](const std::string& text, const std::function<void(std::string&)>& change) {
    // The 80-byte buffer has room for the 74 bytes: 2 algorithm bytes, an 8-byte key id and a
    // 64-byte Ed25519 signature.
    std::string raw(80, '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line(text, 1).c_str(),
                      line(text, 1).size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    raw.resize(len);
    change(raw);
    return replace_line(text, 1, b64(raw));
  };
  std::string tampered_file = file;
  // Flipping the lowest bit of byte 3 changes the file by one bit.
  tampered_file[3] ^= 1;
  std::string own_id(8, '\0');
  {
    std::string error;
    auto key = parse_public_key(pub, error);
    // Copying the release key's 8-byte id lets another key's signature claim it, so the key-id
    // check passes and only the verification can fail.
    std::memcpy(own_id.data(), key->key_id.data(), 8);
  }

  struct Case {
    const char* what;
    std::string sig;
    std::string data;
    std::string key;
    const char* error;
  };
  // The expected reasons show the order of the checks. A foreign id gives "another key", but a
  // borrowed id gets as far as "does not match". Relabelling "ED" as "Ed" makes the raw file be
  // checked against a signature made over its hash.
  const Case cases[] = {
      {"a tampered file", prehashed, tampered_file, pub, "does not match"},
      {"a tampered file, legacy form", legacy, tampered_file, pub, "does not match"},
      {"a file cut short", prehashed, file.substr(0, file.size() - 1), pub, "does not match"},
      {"a signature by another key", other, file, pub, "another key"},
      {"another key's signature under our key id", edit_raw(other, [&](std::string& r) { r.replace(2, 8, own_id); }),
       file, pub, "does not match"},
      {"the prehashed signature relabelled legacy", edit_raw(prehashed, [](std::string& r) { r[1] = 'd'; }), file,
       pub, "does not match"},
      {"an unknown algorithm", edit_raw(prehashed, [](std::string& r) { r[1] = 'X'; }), file, pub,
       "not an Ed25519"},
      {"a tampered trusted comment", replace_line(prehashed, 2, "trusted comment: timestamp:1800000000"), file, pub,
       "trusted comment does not verify"},
      {"a tampered trusted-comment signature",
       replace_line(prehashed, 3, b64(std::string(64, 'A'))), file, pub, "trusted comment does not verify"},
      {"a truncated signature line", replace_line(prehashed, 1, line(prehashed, 1).substr(0, 60)), file, pub,
       "not an Ed25519"},
      {"a truncated file", prehashed.substr(0, prehashed.size() / 2), file, pub, "not a minisign signature"},
      {"no trusted comment", replace_line(prehashed, 2, "comment: x"), file, pub, "not a minisign signature"},
      {"an extra line", prehashed + "more\n", file, pub, "not a minisign signature"},
      {"a signature line that is not Base64", replace_line(prehashed, 1, "!!!!"), file, pub, "not an Ed25519"},
      {"a global signature cut short", replace_line(prehashed, 3, line(prehashed, 3).substr(4)), file, pub,
       "malformed"},
      {"an empty signature", "", file, pub, "not Base64"},
      {"a key of one line", prehashed, file, line(pub, 1), "not a minisign public key"},
      {"a key line cut short", prehashed, file, replace_line(pub, 1, line(pub, 1).substr(0, 40)), "not an Ed25519"},
  };
  for (const auto& c : cases) {
    std::string why = check(c.sig, c.data, c.key);
    EXPECT_NE(why, "") << c.what;
    EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
  }
  std::string error;
  // The field parser also refuses text that is not Base64, 5000 characters of input, and an empty
  // key setting.
  EXPECT_FALSE(parse_signature_field("not base64 at all", error));
  EXPECT_FALSE(parse_signature_field(std::string(5000, 'A'), error));
  EXPECT_FALSE(parse_public_key_setting("", error));
}

// A release key made for the test, signing in minisign's legacy form with any
// trusted comment.
struct TestSigner {
  // The id is random, and the secret is libsodium's 64-byte Ed25519 secret key.
  PublicKey key;
  std::array<uint8_t, 64> secret{};
  TestSigner() {
    // sodium_init returns 0, or 1 if already initialised, and -1 on failure; the crypto calls
    // below need it to have succeeded.
    EXPECT_EQ(sodium_init() >= 0, true);
    crypto_sign_keypair(key.key.data(), secret.data());
    randombytes_buf(key.key_id.data(), key.key_id.size());
  }
  // The file is signed directly, with no prehash, as in the legacy form. The global signature
  // covers the 64 signature bytes followed by the comment, so changing the comment afterwards
  // breaks it.
  Signature sign(const std::string& file, const std::string& comment) const {
    Signature sig;
    sig.key_id = key.key_id;
    sig.trusted_comment = comment;
    crypto_sign_detached(sig.signature.data(), nullptr, reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                         secret.data());
    std::string global(sig.signature.begin(), sig.signature.end());
    global += comment;
    crypto_sign_detached(sig.global_signature.data(), nullptr, reinterpret_cast<const uint8_t*>(global.data()),
                         global.size(), secret.data());
    return sig;
  }
};

TEST(UpdateRelease, TheSignedCommentNamesTheOfferedVersionOfThisPlatform) {
  // The accepted comment is exactly "quillo <version> <platform>" with single spaces and a
  // lowercase product name; the cases below refuse each departure from that form.
  EXPECT_EQ(release_comment("0.1.16", "linux-x86_64"), "quillo 0.1.16 linux-x86_64");
  const TestSigner release_key, other_key;
  const std::string archive = "the release archive";
  struct Case {
    const char* what;
    Signature sig;
    const char* offered;
    const char* running;
    const char* error;  // empty: accepted
  };
  Signature relabelled = release_key.sign(archive, "quillo 0.1.14 linux-x86_64");
  // The comment is changed after signing, so the global signature made over "0.1.14" no longer
  // verifies.
  relabelled.trusted_comment = "quillo 0.1.16 linux-x86_64";
  Signature borrowed_id = other_key.sign(archive, "quillo 0.1.16 linux-x86_64");
  // The key id is made to match so that the id check passes and the verification itself must fail.
  borrowed_id.key_id = release_key.key.key_id;
  const Case cases[] = {
      {"the offered release", release_key.sign(archive, "quillo 0.1.16 linux-x86_64"), "0.1.16", "0.1.15", ""},
      {"numeric order", release_key.sign(archive, "quillo 0.1.16 linux-x86_64"), "0.1.16", "0.1.9", ""},
      {"a pre-release above the running one", release_key.sign(archive, "quillo 0.2.0-rc.1 linux-x86_64"),
       "0.2.0-rc.1", "0.1.15", ""},
      {"an older signed release offered as newer", release_key.sign(archive, "quillo 0.1.14 linux-x86_64"),
       "0.1.16", "0.1.15", "signed as version 0.1.14, not as the offered 0.1.16"},
      {"the running release offered again", release_key.sign(archive, "quillo 0.1.15 linux-x86_64"), "0.1.15",
       "0.1.15", "not newer than the running 0.1.15"},
      {"an older release offered as itself", release_key.sign(archive, "quillo 0.1.9 linux-x86_64"), "0.1.9",
       "0.1.16", "not newer than the running 0.1.16"},
      {"another platform's release", release_key.sign(archive, "quillo 0.1.16 linux-aarch64"), "0.1.16", "0.1.15",
       "signed for linux-aarch64, not for linux-x86_64"},
      {"minisign's default comment", release_key.sign(archive, "timestamp:1700000000\tfile:quillo.tar.gz"),
       "0.1.16", "0.1.15", "does not name a release"},
      {"another product", release_key.sign(archive, "Quillo 0.1.16 linux-x86_64"), "0.1.16", "0.1.15",
       "does not name a release"},
      {"an extra word", release_key.sign(archive, "quillo 0.1.16 linux-x86_64 final"), "0.1.16", "0.1.15",
       "does not name a release"},
      {"a doubled space", release_key.sign(archive, "quillo  0.1.16 linux-x86_64"), "0.1.16", "0.1.15",
       "does not name a release"},
      {"not a version", release_key.sign(archive, "quillo v0.1.16 linux-x86_64"), "0.1.16", "0.1.15",
       "does not name a release"},
      {"a comment changed after signing", relabelled, "0.1.16", "0.1.15", "trusted comment does not verify"},
      {"another key's comment under our key id", borrowed_id, "0.1.16", "0.1.15", "trusted comment does not verify"},
      {"another key", other_key.sign(archive, "quillo 0.1.16 linux-x86_64"), "0.1.16", "0.1.15", "another key"},
  };
  for (const auto& c : cases) {
    std::string why = release_refusal(release_key.key, c.sig, c.offered, c.running, "linux-x86_64");
    // An empty expected error marks an accepted case, and for those the file signature is also
    // checked against the archive.
    if (*c.error == '\0') {
      EXPECT_EQ(why, "") << c.what;
      EXPECT_EQ(verify(release_key.key, c.sig, bytes_of(archive)), "") << c.what;
    } else {
      EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST(MinisignSetting, TheBuiltInKeyParses) {
  std::string error;
  // UPDATE_PUBLIC_KEY is the key built into the program, so this test fails if that key is not in
  // the setting form.
  EXPECT_TRUE(parse_public_key_setting(UPDATE_PUBLIC_KEY, error)) << error;
}

// --- The release archive -----------------------------------------------------

std::string tar_entry(const std::string& name, const std::string& data, char type = '0') {
  // ustar header layout: name at 0 (cut to 100 bytes), mode at 100, size at 124 as 11 octal
  // digits, type at 156 ('0' a file, '5' a folder), and "ustar\0" with version "00" at 257.
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
  std::snprintf(h.data() + 100, 8, "%07o", 0755);
  std::snprintf(h.data() + 124, 12, "%011o", static_cast<unsigned>(data.size()));
  h[156] = type;
  std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  // The checksum is summed with its own field as eight spaces, then written as six octal digits
  // and a NUL, which leaves the eighth byte a space.
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  std::string padded = data;
  // Data is padded to whole 512-byte blocks, so the 704-byte test program takes 1024 bytes.
  padded.resize((data.size() + 511) / 512 * 512, '\0');
  return h + padded;
}

std::string gzip(const std::string& in) {
  z_stream z{};
  // A windowBits of 16 + MAX_WBITS selects the gzip wrapper rather than zlib's; 6 is the
  // compression level.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper limit on the output, so a single deflate call with Z_FINISH
  // completes the stream, and the resize trims to total_out.
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = in.size();
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(UpdateArchive, FindsTheProgramOrSaysWhy) {
  // 704 bytes: the ELF magic followed by filler.
  const std::string program = std::string("\x7f" "ELF", 4) + std::string(700, 'x');
  // Two zero blocks mark the end of a tar archive.
  const std::string end(1024, '\0');
  std::string bad_sum = tar_entry("quillo", program);
  // The name is changed after the checksum was computed, so the header fails its checksum.
  bad_sum[0] = 'Q';
  struct Case {
    const char* what;
    std::string archive;
    const char* error;  // empty: the program is found
  };
  // Only a file named quillo or ./quillo at the top level counts, and a folder with that name is
  // passed over. At 800 bytes the tar stops inside the data, after the 512-byte header and 288
  // bytes of the 1024 it announces.
  const Case cases[] = {
      {"the program alone", gzip(tar_entry("quillo", program) + end), ""},
      {"after a readme, as ./quillo", gzip(tar_entry("README", "hi") + tar_entry("./quillo", program) + end), ""},
      {"a folder named like it first",
       gzip(tar_entry("quillo", "", '5') + tar_entry("quillo", program) + end), ""},
      {"no program", gzip(tar_entry("README", "hi") + end), "holds no quillo"},
      {"only in a sub-folder", gzip(tar_entry("bin/quillo", program) + end), "holds no quillo"},
      {"not an ELF program", gzip(tar_entry("quillo", "#!/bin/sh\nrm -rf ~\n") + end), "not a program"},
      {"a damaged header", gzip(bad_sum + end), "damaged"},
      {"a tar cut short", gzip(tar_entry("quillo", program).substr(0, 800)), "cut short"},
      {"a gzip cut short", gzip(tar_entry("quillo", program) + end).substr(0, 60), "not a complete gzip"},
      {"not gzip", tar_entry("quillo", program), "not a complete gzip"},
      {"nothing", "", "not a complete gzip"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto found = extract_executable(bytes_of(c.archive), "quillo", error);
    if (*c.error == '\0') {
      ASSERT_TRUE(found) << c.what << ": " << error;
      EXPECT_EQ(std::string(found->begin(), found->end()), program) << c.what;
    } else {
      EXPECT_FALSE(found) << c.what;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
  }
}

// The start of an ELF program of this class, byte order and machine.
std::string elf_header(uint8_t bits, uint8_t order, uint16_t machine) {
  // Bytes 4 and 5 give the class (1 for 32-bit, 2 for 64-bit) and the byte order (1 little, 2
  // big); 6 is the ELF version; 18–19 hold the machine in that order, so 62 little-endian becomes
  // 62, 0.
  std::string h(64, '\0');
  std::memcpy(h.data(), "\x7f" "ELF", 4);
  h[4] = static_cast<char>(bits);
  h[5] = static_cast<char>(order);
  h[6] = 1;
  h[16] = 2;  // ET_EXEC
  h[18] = static_cast<char>(order == 1 ? machine & 0xff : machine >> 8);
  h[19] = static_cast<char>(order == 1 ? machine >> 8 : machine & 0xff);
  return h + std::string(700, 'x');
}

TEST(UpdateArchive, OnlyAProgramForThisKindOfComputerIsInstalled) {
  // The expected messages name x86_64 as the running machine, so this test only holds on that
  // platform.
  if (platform_key() != "linux-x86_64") GTEST_SKIP() << "the table describes an x86_64 build";
  const std::vector<uint8_t> running = running_program_header();
  // 20 bytes reach through the machine field, the last byte the comparison reads.
  ASSERT_GE(running.size(), 20u);
  const std::string native(running.begin(), running.end());
  struct Case {
    const char* what;
    std::string program;
    const char* error;  // empty: accepted
  } cases[] = {
      {"this very program", native, ""},
      {"an x86_64 program", elf_header(2, 1, 62), ""},
      {"an aarch64 program", elf_header(2, 1, 183), "a program for aarch64 64-bit little-endian, this computer runs x86_64 64-bit little-endian"},
      {"a 32-bit x86 program", elf_header(1, 1, 3), "x86 32-bit"},
      {"a 32-bit program claiming x86_64", elf_header(1, 1, 62), "x86_64 32-bit"},
      {"a big-endian program", elf_header(2, 2, 62), "big-endian"},
      {"an unknown machine", elf_header(2, 1, 4242), "machine 4242"},
      {"an unknown class", elf_header(3, 1, 62), "not a program this computer can run"},
      {"a header cut short", elf_header(2, 1, 62).substr(0, 19), "not a program this computer can run"},
  };
  const std::string end(1024, '\0');
  for (const auto& c : cases) {
    // The program as the updater meets it: taken out of a release archive.
    std::string error;
    // Each header goes through extract_executable first, so the ELF check sees exactly what an
    // update would install.
    auto program = extract_executable(bytes_of(gzip(tar_entry("quillo", c.program) + end)), "quillo", error);
    ASSERT_TRUE(program) << c.what << ": " << error;
    std::string why = program_mismatch(*program, running);
    if (*c.error == '\0') {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
    }
  }
  // An empty header for the running program gives its own message instead of a comparison.
  EXPECT_EQ(program_mismatch(bytes_of(native), {}), "the running program's file could not be read");
}

// --- Replacing the executable -------------------------------------------------

TEST(UpdateReplace, SwapsInOneStepKeepingPermissions) {
  ScratchDir dir;
  const std::string target = dir / "quillo";
  testing::write_text(target, "old program");
  // An unusual mode, 0751, shows that the new file takes the old file's permissions and not a
  // default.
  chmod(target.c_str(), 0751);
  const std::string next = "new program, somewhat longer than the old one";
  EXPECT_EQ(replace_executable(target, bytes_of(next)), "");
  EXPECT_EQ(testing::read_text(target), next);
  struct stat st{};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // The folder holding only quillo shows that no temporary file is left behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"quillo"});
}

TEST(UpdateReplace, NeverWritesThroughALeftoverLink) {
  ScratchDir dir;
  const std::string target = dir / "quillo";
  const std::string victim = dir / "victim";
  testing::write_text(target, "old");
  testing::write_text(victim, "keep me");
  // The link sits where the updater writes its temporary copy; the victim staying unchanged shows
  // that the link is not written through.
  ASSERT_EQ(symlink(victim.c_str(), temporary_sibling(target).c_str()), 0);
  EXPECT_EQ(replace_executable(target, bytes_of(std::string("new"))), "");
  EXPECT_EQ(testing::read_text(victim), "keep me");
  EXPECT_EQ(testing::read_text(target), "new");
}

TEST(UpdateReplace, RefusesWhereTheProgramCannotBeReplaced) {
  ScratchDir dir;
  testing::write_text(dir / "quillo", "old");
  // Paths under /usr are refused as belonging to the system's packages, as are a missing file, a
  // bare relative name and a folder.
  EXPECT_NE(replace_refusal("/usr/bin/quillo").find("system's packages"), std::string::npos);
  EXPECT_NE(replace_refusal("/usr/lib/quillo/quillo").find("system's packages"), std::string::npos);
  EXPECT_NE(replace_refusal(dir / "missing"), "");
  EXPECT_NE(replace_refusal("quillo"), "");
  EXPECT_NE(replace_refusal(dir.path().string()), "");  // a folder, not a program
  EXPECT_EQ(replace_refusal(dir / "quillo"), "");

  // A folder the user may not write to (root may write anywhere).
  if (geteuid() != 0) {
    // A read-only folder stops a sibling file being created, so both the check and the replacement
    // must fail and the old content must stay.
    chmod(dir.path().c_str(), 0555);
    EXPECT_NE(replace_refusal(dir / "quillo").find("not writable"), std::string::npos);
    EXPECT_NE(replace_executable(dir / "quillo", bytes_of(std::string("new"))), "");
    // Write permission is restored here, as the ScratchDir destructor would also do.
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(testing::read_text(dir / "quillo"), "old");
  }
}

}  // namespace
}  // namespace quillo::update
