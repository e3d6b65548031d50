/*
 * Decides whether a newer build is offered, checks its minisign signature, pulls the program out
 * of a gzip tar archive and writes it over the running executable. read_feed turns the feed's JSON
 * into an offer only when its strictly parsed version is newer than the running one and the entry
 * for this platform names both a download address and a signature. parse_public_key_setting and
 * parse_signature_field unwrap Base64-encoded minisign texts into fixed-size keys and signatures.
 * release_refusal judges the signed trusted comment without the file, and verify checks the
 * downloaded bytes. extract_executable finds the named ELF entry, program_mismatch compares its
 * header with the running program's, and replace_executable puts it in place. Every path that
 * decodes Base64 or checks a signature shares one lazily started libsodium.
 */
#include "quillo/update.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "quillo/file_commands.h"
#include "quillo/http_scope.h"
#include "quillo/paths.h"

namespace quillo::update {

namespace {

using json = nlohmann::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters allowed in pre-release and build identifiers: ASCII letters, digits and the hyphen.
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty string is not all digits, so an empty identifier never counts as numeric.
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Always returns at least one piece, and separators that are adjacent or at either end give empty
// pieces, e.g. "1..2" splits to "1", "", "2"; callers rely on these empty pieces to reject
// malformed text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// A numeric identifier: digits, no leading zero, small enough to hold.
std::optional<uint64_t> number(std::string_view s) {
  // At most 18 digits stays below 10^18, well inside uint64_t, so the loop below cannot overflow;
  // "0" passes but "01" does not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

// Each dot-separated part must be non-empty and use only identifier characters; with numeric_rule,
// used for pre-releases, "alpha.01" fails, while build metadata such as "001" passes.
bool identifiers(std::string_view text, bool numeric_rule) {
  for (auto part : split(text, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return false;
    if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
  }
  return true;
}

bool ensure_sodium() {
  // A function-local static runs sodium_init once, even across threads, and remembers a failure as
  // well, so every later call then returns false.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (standard alphabet, padded) of exactly `size` bytes, or of at
// most `size` when `exact` is false.
std::optional<std::vector<uint8_t>> base64(std::string_view text, size_t size, bool exact) {
  if (!ensure_sodium() || text.empty()) return std::nullopt;
  // The buffer has the full allowed size, and the decoder fails when the text would decode to more
  // than that.
  std::vector<uint8_t> out(size);
  size_t length = 0;
  const char* end = nullptr;
  // The decoder reports where it stopped, and demanding that this is the end of the text rejects
  // any leftover characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || (exact && length != size)) {
    return std::nullopt;
  }
  // Without exact, only the bytes actually decoded are kept.
  out.resize(length);
  return out;
}

// Lines without their "\r\n" or "\n"; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  auto lines = split(text, '\n');
  for (auto& line : lines) {
    // Stripping a trailing "\r" lets files saved with CRLF endings parse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// substr clamps to the string, so a string shorter than the prefix simply compares unequal.
bool has_prefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// --- Versions ----------------------------------------------------------------

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata after the first '+' is checked but not kept; for "1.2.3-rc.1+build.5",
  // "build.5" is validated, "rc.1" becomes the pre-release and "1.2.3" the core.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first hyphen splits the core from the pre-release; later hyphens belong to the
  // identifiers, e.g. "1.0.0-x-y" has pre-release "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (!identifiers(pre, true)) return std::nullopt;
    for (auto part : split(pre, '.')) v.pre.emplace_back(part);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Returns -1, 0 or 1 by precedence; build metadata is never stored, so it plays no part.
int compare(const Version& a, const Version& b) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  // Identifiers are compared pairwise up to the shorter list; the first difference decides.
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // No leading zeros: the longer number is the larger.
      if (int c = three_way(x.size(), y.size())) return c;
      // Equal-length digit strings compare the same as text and as numbers.
      if (int c = three_way(x.compare(y), 0)) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = three_way(x.compare(y), 0)) {
      return c;
    }
  }
  // All shared identifiers equal: the longer list wins, so 1.0.0-alpha ranks below 1.0.0-alpha.1.
  return three_way(a.pre.size(), b.pre.size());
}

// Accepts a timestamp of date, 'T', time, an optional fraction of a second, then 'Z' or a
// "+HH:MM"/"-HH:MM" offset, and checks the calendar date as well as the shape.
bool valid_pub_date(std::string_view s) {
  // Yields -1 when the field runs past the end or holds a non-digit, so every range check below
  // also catches bad characters.
  auto digits = [&](size_t at, size_t n) -> int {
    if (at + n > s.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!is_digit(s[i])) return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return false;
  }
  int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024-02-29 passes, 2023-02-29 and any April 31 fail.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  size_t at = 19;
  // A fraction must have at least one digit: "12:00:00.Z" fails.
  if (s[at] == '.') {
    size_t start = ++at;
    while (at < s.size() && is_digit(s[at])) ++at;
    if (at == start) return false;
  }
  // A timestamp must end with a zone; running out of text here rejects it.
  if (at >= s.size()) return false;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  if (s[at] != '+' && s[at] != '-') return false;
  // An offset is exactly six characters with nothing after it, e.g. "+05:30".
  if (at + 6 != s.size() || s[at + 3] != ':') return false;
  int oh = digits(at + 1, 2), om = digits(at + 4, 2);
  return oh >= 0 && oh <= 23 && om >= 0 && om <= 59;
}

// --- The feed ---------------------------------------------------------------

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

std::string feed_address(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/" + std::string(platform_key()) + "/latest.json";
}

// Downloads add one rule to the general redirect check: the target must parse as an https address,
// and a target that does not parse is refused too.
std::optional<std::string> download_redirect_refusal(std::string_view from, std::string_view to) {
  if (auto refusal = redirect_refusal(from, to)) return refusal;
  if (auto parsed = parse_url(to); !parsed || parsed->scheme != "https")
    return "not allowed: redirected to " + std::string(to) + " (only https:// is followed)";
  return std::nullopt;
}

// Produces the default answer, with no offer, for HTTP 204, for a version not newer than the
// running one, and for a release without an entry for this platform; any malformed record or field
// gives Failure with a reason, and only the end of the function gives Offer.
FeedAnswer read_feed(long status, std::string_view body, std::string_view running, std::string_view feed_url,
                     std::string_view platform) {
  auto fail = [](std::string why) { return FeedAnswer{FeedAnswer::Kind::Failure, {}, std::move(why)}; };
  // 204 means the feed has no release to offer.
  if (status == 204) return {};
  if (status < 200 || status > 299) return fail("the release feed answered HTTP " + std::to_string(status));

  // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
  json record = json::parse(body.begin(), body.end(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return fail("the release feed's answer is not a release record");

  auto version_field = record.find("version");
  if (version_field == record.end() || !version_field->is_string()) return fail("the release record has no version");
  const std::string version = version_field->get<std::string>();
  auto offered = parse_version(version);
  if (!offered) return fail("the release record's version is not a version: " + version);
  auto current = parse_version(running);
  // A running version that does not parse is a failure, not a quiet "no update".
  if (!current) return fail("the running version is not a version: " + std::string(running));

  Release release;
  release.version = version;
  // The date and notes are optional and null counts as absent, but a present value of the wrong
  // kind fails the whole record.
  auto date = record.find("pub_date");
  if (date != record.end() && !date->is_null()) {
    if (!date->is_string() || !valid_pub_date(date->get_ref<const std::string&>())) {
      return fail("the release record's pub_date is not a valid date");
    }
    release.date = date->get<std::string>();
  }
  auto notes = record.find("notes");
  if (notes != record.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail("the release record's notes are not text");
    release.notes = notes->get<std::string>();
  }

  // The optional fields are checked before this, so a malformed record fails even when it offers
  // nothing newer; an equal version offers nothing.
  if (compare(*offered, *current) <= 0) return {};

  auto platforms = record.find("platforms");
  // Platforms are required only once the release is newer than the running version.
  if (platforms == record.end() || !platforms->is_object()) return fail("the release record has no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return {};  // this release was not built for this platform
  if (!entry->is_object()) return fail("the release record's entry for " + std::string(platform) + " is not a record");
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  // An empty string counts the same as a missing address or signature.
  if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    return fail("the release record has no download address for " + std::string(platform));
  }
  if (signature == entry->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty()) {
    return fail("the release record has no signature for " + std::string(platform));
  }
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  // The download is held to the rule a redirect from the feed would be: a
  // feed on another server never sends the updater into this computer.
  if (redirect_refusal(feed_url, release.url)) {
    return fail(http_allowed(release.url)
                    ? "the release's download address is on this computer, the feed is not: " + release.url
                    : "the release's download address is not allowed: " + release.url);
  }
  return {FeedAnswer::Kind::Offer, std::move(release), {}};
}

// --- minisign ---------------------------------------------------------------

std::optional<PublicKey> parse_public_key(std::string_view text, std::string& error) {
  // A public key file is exactly a comment line and a key line, whose 42 bytes are the two-byte
  // algorithm tag, the 8-byte key id and the 32-byte Ed25519 key, at the offsets copied below.
  auto lines = lines_of(text);
  if (lines.size() != 2 || !has_prefix(lines[0], "untrusted comment:")) {
    error = "the public key is not a minisign public key (a comment line and a key line)";
    return std::nullopt;
  }
  auto raw = base64(lines[1], 42, true);
  // Keys accept only the "Ed" tag.
  if (!raw || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    error = "the public key's key line is not an Ed25519 minisign key";
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::optional<PublicKey> parse_public_key_setting(std::string_view text, std::string& error) {
  // The setting holds the whole key file Base64-encoded once more, so it fits in one value; it may
  // decode to at most 1024 bytes.
  auto decoded = base64(text, 1024, false);
  if (!decoded) {
    error = "the public key setting is not Base64 text";
    return std::nullopt;
  }
  return parse_public_key(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()), error);
}

std::optional<Signature> parse_signature(std::string_view text, std::string& error) {
  // Four lines: untrusted comment, signature, trusted comment, and the global signature over the
  // trusted comment.
  auto lines = lines_of(text);
  if (lines.size() != 4 || !has_prefix(lines[0], "untrusted comment:") ||
      !has_prefix(lines[2], "trusted comment: ")) {
    error = "the signature is not a minisign signature (four lines with their comments)";
    return std::nullopt;
  }
  // 74 bytes: two-byte algorithm tag, 8-byte key id, 64-byte signature.
  auto raw = base64(lines[1], 74, true);
  // "Ed" signs the file itself and "ED" signs its BLAKE2b hash; verify picks its path from
  // prehashed.
  if (!raw || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
    error = "the signature line is not an Ed25519 minisign signature";
    return std::nullopt;
  }
  auto global = base64(lines[3], 64, true);
  if (!global) {
    error = "the trusted comment's signature is malformed";
    return std::nullopt;
  }
  Signature sig;
  sig.prehashed = (*raw)[1] == 'D';
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // Everything after the prefix is kept verbatim, spaces included, because the global signature
  // covers these exact bytes.
  sig.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

std::optional<Signature> parse_signature_field(std::string_view text, std::string& error) {
  // A signature file is a few hundred bytes; anything much longer is not one.
  if (text.size() > 4096) {
    error = "the signature is too long to be a minisign signature";
    return std::nullopt;
  }
  // Text of at most 4096 characters decodes to at most 3072 bytes, so this buffer never limits a
  // text the size check let through.
  auto decoded = base64(text, 4096, false);
  if (!decoded) {
    error = "the signature is not Base64 text";
    return std::nullopt;
  }
  return parse_signature(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()), error);
}

namespace {

// The global signature, over the file's signature and the trusted comment.
bool comment_verifies(const PublicKey& key, const Signature& sig) {
  // The signed message is the 64 file-signature bytes followed by the comment bytes, which ties
  // the comment to this one file signature.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  return crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) == 0;
}

}  // namespace

// ("1.4.0", "linux-x86_64") gives "quillo 1.4.0 linux-x86_64", the exact shape release_refusal
// demands.
std::string release_comment(std::string_view version, std::string_view platform) {
  return "quillo " + std::string(version) + " " + std::string(platform);
}

// Empty means accepted. It needs no file bytes: it checks the key id, then the comment's global
// signature, then that the comment names exactly the offered version and this platform and that
// this version is newer than the running one.
std::string release_refusal(const PublicKey& key, const Signature& sig, std::string_view version,
                            std::string_view running, std::string_view platform) {
  if (!ensure_sodium()) return "the signature checker could not start";
  if (key.key_id != sig.key_id) return "the update is signed with another key";
  if (!comment_verifies(key, sig)) return "the signature's trusted comment does not verify";
  // From here on the comment is the release key's own word.
  const std::string comment = lossy_utf8(sig.trusted_comment.substr(0, 120));
  // Splitting on single spaces means a doubled space produces an empty word and more than three
  // words, which is refused.
  const auto words = split(sig.trusted_comment, ' ');
  if (words.size() != 3 || words[0] != "quillo" || !parse_version(words[1]) || words[2].empty()) {
    return "the update's signature does not name a release (\"quillo <version> <platform>\"): " + comment;
  }
  const std::string signed_version(words[1]);
  if (words[2] != platform) {
    return "the update is signed for " + lossy_utf8(words[2]) + ", not for " + std::string(platform);
  }
  // The version is compared as text, so "1.2.3+b" and "1.2.3" differ here although they have equal
  // precedence.
  if (signed_version != version) {
    return "the update is signed as version " + signed_version + ", not as the offered " + std::string(version);
  }
  auto current = parse_version(running);
  // The signed version parsed on the shape check above, so dereferencing it here cannot fail.
  if (!current || compare(*parse_version(signed_version), *current) <= 0) {
    return "the update is signed as version " + signed_version + ", which is not newer than the running " +
           std::string(running);
  }
  return {};
}

// Empty means the file matches; the file signature is checked first, then the trusted comment's.
std::string verify(const PublicKey& key, const Signature& sig, std::span<const uint8_t> file) {
  if (!ensure_sodium()) return "the signature checker could not start";
  if (key.key_id != sig.key_id) return "the update is signed with another key";
  int verified;
  if (sig.prehashed) {
    // The prehashed form signs the 64-byte BLAKE2b digest of the whole file.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig.signature.data(), file.data(), file.size(), key.key.data());
  }
  if (verified != 0) return "the update's signature does not match the file";
  // Checked here too, so verify on its own also rejects an altered trusted comment.
  if (!comment_verifies(key, sig)) return "the signature's trusted comment does not verify";
  return {};
}

// --- The release archive -----------------------------------------------------

namespace {

// Upper bound on the decompressed archive, checked as the output grows.
constexpr size_t kMaxUnpacked = 512u * 1024 * 1024;

std::optional<std::vector<uint8_t>> gunzip(std::span<const uint8_t> in, std::string& error) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than a raw
  // zlib stream.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "could not start decompressing the archive";
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Inflates in 256 KiB chunks until the stream ends or zlib reports an error.
  while (rc == Z_OK) {
    if (out.size() >= kMaxUnpacked) {
      error = "the archive unpacks to more than 512 MiB";
      inflateEnd(&z);
      return std::nullopt;
    }
    size_t had = out.size();
    out.resize(had + 256 * 1024);
    z.next_out = out.data() + had;
    z.avail_out = 256 * 1024;
    rc = inflate(&z, Z_NO_FLUSH);
    // Drops the part of the chunk that inflate did not fill.
    out.resize(out.size() - z.avail_out);
    // No progress with no input left means the data ended before the gzip stream did; the check
    // below reports that as incomplete.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    error = "the archive is not a complete gzip file";
    return std::nullopt;
  }
  return out;
}

// A tar number field: optional leading spaces, at least one octal digit, then only spaces or NULs;
// an all-NUL field fails.
std::optional<uint64_t> octal(const uint8_t* field, size_t n) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  size_t start = i;
  for (; i < n && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Stopping above 2^60 keeps v * 8 + 7 inside 64 bits.
    if (v > (uint64_t{1} << 60)) return std::nullopt;
    v = v * 8 + (field[i] - '0');
  }
  if (i == start) return std::nullopt;
  for (; i < n; ++i) {
    if (field[i] != ' ' && field[i] != 0) return std::nullopt;
  }
  return v;
}

// Reads up to the first NUL or all n bytes, since a field that fills its width has no terminator.
std::string c_field(const uint8_t* field, size_t n) {
  size_t len = 0;
  while (len < n && field[len]) ++len;
  return std::string(reinterpret_cast<const char*>(field), len);
}

}  // namespace

// Walks the tar's 512-byte headers and returns the first regular file named name or "./name",
// refusing it unless it starts with the ELF magic.
std::optional<std::vector<uint8_t>> extract_executable(std::span<const uint8_t> archive, std::string_view name,
                                                        std::string& error) {
  auto tar = gunzip(archive, error);
  if (!tar) return std::nullopt;
  size_t at = 0;
  while (at + 512 <= tar->size()) {
    const uint8_t* h = tar->data() + at;
    // An all-zero block marks the end of the archive.
    if (std::all_of(h, h + 512, [](uint8_t b) { return b == 0; })) break;
    auto sum = octal(h + 148, 8);
    uint64_t computed = 0;
    // The checksum is the sum of all header bytes, with its own 8-byte field counted as spaces.
    for (size_t i = 0; i < 512; ++i) computed += (i >= 148 && i < 156) ? ' ' : h[i];
    auto size = octal(h + 124, 12);
    if (!sum || *sum != computed || !size) {
      error = "the archive is damaged";
      return std::nullopt;
    }
    std::string entry = c_field(h, 100);
    // A ustar header may keep leading directories in a separate prefix field, joined back with a
    // slash.
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      std::string prefix = c_field(h + 345, 155);
      if (!prefix.empty()) entry = prefix + "/" + entry;
    }
    const uint8_t type = h[156];
    const size_t data = at + 512;
    // Written as a subtraction so a huge size cannot overflow data + size; the loop condition
    // keeps data within the buffer.
    if (*size > tar->size() - data) {
      error = "the archive is cut short";
      return std::nullopt;
    }
    // Type '0', or NUL in old archives, is a regular file; links and directories with the name are
    // skipped.
    if ((type == '0' || type == 0) && (entry == name || entry == "./" + std::string(name))) {
      if (*size < 4 || std::memcmp(tar->data() + data, "\x7f" "ELF", 4) != 0) {
        error = "the archive's " + std::string(name) + " is not a program for this system";
        return std::nullopt;
      }
      return std::vector<uint8_t>(tar->begin() + data, tar->begin() + data + *size);
    }
    // Data is padded to whole blocks: a 1000-byte file takes 1024 bytes, so the next header sits
    // at data + 1024.
    at = data + ((*size + 511) / 512) * 512;
  }
  error = "the archive holds no " + std::string(name);
  return std::nullopt;
}

namespace {

struct ElfKind {
  uint8_t bits = 0;   // EI_CLASS: 1 for 32-bit, 2 for 64-bit
  uint8_t order = 0;  // EI_DATA: 1 little-endian, 2 big-endian
  uint16_t machine = 0;
};

std::optional<ElfKind> elf_kind(std::span<const uint8_t> head) {
  // 20 bytes reach e_machine at offsets 18 and 19.
  if (head.size() < 20 || std::memcmp(head.data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
  ElfKind kind{head[4], head[5], 0};
  // Class and byte order must be one of the two defined values each.
  if ((kind.bits != 1 && kind.bits != 2) || (kind.order != 1 && kind.order != 2)) return std::nullopt;
  // e_machine sits at the same offset in both classes, in the file's byte order.
  kind.machine = kind.order == 1 ? static_cast<uint16_t>(head[18] | head[19] << 8)
                                 : static_cast<uint16_t>(head[18] << 8 | head[19]);
  return kind;
}

// {2, 1, 62} reads "x86_64 64-bit little-endian"; unlisted machines show their number.
std::string describe(const ElfKind& kind) {
  std::string machine;
  switch (kind.machine) {
    case 3: machine = "x86"; break;
    case 8: machine = "mips"; break;
    case 20: machine = "powerpc"; break;
    case 21: machine = "powerpc64"; break;
    case 22: machine = "s390"; break;
    case 40: machine = "arm"; break;
    case 62: machine = "x86_64"; break;
    case 183: machine = "aarch64"; break;
    case 243: machine = "riscv"; break;
    default: machine = "machine " + std::to_string(kind.machine);
  }
  return machine + (kind.bits == 2 ? " 64-bit" : " 32-bit") + (kind.order == 1 ? " little-endian" : " big-endian");
}

}  // namespace

// Empty when class, byte order and machine all match; the running program is read first, so
// failing to read it is reported ahead of anything about the update.
std::string program_mismatch(std::span<const uint8_t> program, std::span<const uint8_t> running) {
  auto ours = elf_kind(running);
  if (!ours) return "the running program's file could not be read";
  auto theirs = elf_kind(program);
  if (!theirs) return "the update is not a program this computer can run";
  if (theirs->bits != ours->bits || theirs->order != ours->order || theirs->machine != ours->machine) {
    return "the update is a program for " + describe(*theirs) + ", this computer runs " + describe(*ours);
  }
  return {};
}

// Reads up to the first 64 bytes of the running program through /proc/self/exe, retrying reads
// interrupted by signals; a failed open gives an empty header and a short file a shorter one, both
// of which elf_kind rejects below 20 bytes.
std::vector<uint8_t> running_program_header() {
  std::vector<uint8_t> head(64);
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

// --- Replacing the executable -------------------------------------------------

std::string replace_refusal(const std::string& path) {
  // System package locations are refused before any file is touched, but /usr/local/ is treated as
  // a user install.
  if (has_prefix(path, "/usr/") && !has_prefix(path, "/usr/local/")) {
    return "this copy of Quillo was installed by the system's packages; updates come from there";
  }
  struct stat st{};
  // lstat does not follow links, so a symbolic link at the path is not a regular file and is
  // refused.
  if (path.empty() || path[0] != '/' || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "the running program's file could not be found";
  }
  const std::string folder = parent_folder(path);
  // AT_EACCESS tests with the effective ids; the folder needs write and search to take a new
  // entry, the file itself needs write.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
      faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return "the folder of the running program is not writable: " + folder;
  }
  return {};
}

std::string replace_executable(const std::string& path, std::span<const uint8_t> bytes) {
  // The same refusal rules run again here, so this never writes where replace_refusal would
  // refuse.
  if (std::string refusal = replace_refusal(path); !refusal.empty()) return refusal;
  // The new program keeps the old one's owner and permission bits, execute
  // bits included.
  if (auto failure = replace_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end())))
    return "could not put the update in place: " + *failure;
  return {};
}

}  // namespace quillo::update
