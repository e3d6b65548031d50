// Self-update, the portable half: reading the release feed, checking a
// minisign signature with the compiled-in key, unpacking the release archive
// and replacing the executable in one step. Every parser takes plain bytes so
// that any input, however damaged, yields a value or an error line, never a
// crash.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::update {

// --- Versions ----------------------------------------------------------------

// A semantic version: MAJOR.MINOR.PATCH, an optional "-pre.release" and an
// optional "+build" (ignored when comparing).
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty for a release
};

std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 like strcmp, by semantic-version precedence.
int compare(const Version& a, const Version& b);

// An RFC 3339 date-time ("2026-05-01T09:30:00Z", fractions and offsets
// allowed) naming a real calendar day and time.
bool valid_pub_date(std::string_view text);

// --- The feed ---------------------------------------------------------------

// The platform this build runs on, as the feed names it: "linux-x86_64".
std::string_view platform_key();
// The base address followed by "/<target>-<arch>/latest.json".
std::string feed_address(std::string_view base);

// nullopt when the updater may follow a redirect from `from` to `to`:
// https:// only, within the HTTP client's scope (never from elsewhere into
// this computer); otherwise why not.
std::optional<std::string> download_redirect_refusal(std::string_view from, std::string_view to);

struct Release {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file's text
};

struct FeedAnswer {
  enum class Kind { None, Offer, Failure };
  Kind kind = Kind::None;
  Release release;    // for Offer
  std::string error;  // for Failure: one line
};

// Reads the feed's answer (HTTP status and body), fetched from `feed_url`,
// for `platform` while `running` is the running version. 204, an older or
// equal version, or no entry for this platform: None. A newer version with a
// valid date, an entry with both `url` and `signature`, and a download address
// that a redirect from `feed_url` could reach (the HTTP client's scope, never
// from another server into this computer): Offer. Anything else: Failure.
FeedAnswer read_feed(long status, std::string_view body, std::string_view running, std::string_view feed_url,
                     std::string_view platform = platform_key());

// --- minisign ---------------------------------------------------------------

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The public-key text (an untrusted comment line, then the Base64 key line).
std::optional<PublicKey> parse_public_key(std::string_view text, std::string& error);
// The build setting: Base64 of that text.
std::optional<PublicKey> parse_public_key_setting(std::string_view base64, std::string& error);
// The signature file's text (four lines).
std::optional<Signature> parse_signature(std::string_view text, std::string& error);
// The feed's `signature`: Base64 of that text.
std::optional<Signature> parse_signature_field(std::string_view base64, std::string& error);

// Empty when `file` carries a valid signature by `key` (key ids equal, the
// file's signature and the trusted comment's both verified); otherwise why not.
std::string verify(const PublicKey& key, const Signature& signature, std::span<const uint8_t> file);

// The trusted comment every release is signed with, binding the archive to
// one version of one platform: "quillo 0.1.16 linux-x86_64".
std::string release_comment(std::string_view version, std::string_view platform = platform_key());

// Empty when `signature` may carry the release the feed offers as `version`:
// signed by `key` (key id and the trusted comment's signature verified), its
// trusted comment is release_comment(version, platform), and that version is
// above `running`. Otherwise why not. Needs no archive, so an old release
// relabelled as new is refused before it is downloaded; verify() still
// checks the archive itself.
std::string release_refusal(const PublicKey& key, const Signature& signature, std::string_view version,
                            std::string_view running, std::string_view platform = platform_key());

// --- The release archive -----------------------------------------------------

// The executable inside a gzip-compressed tar archive: the regular file
// named `name` (optionally "./name") at the archive's top level.
std::optional<std::vector<uint8_t>> extract_executable(std::span<const uint8_t> archive, std::string_view name,
                                                        std::string& error);

// Empty when `program` is an ELF program for the same kind of computer as
// `running` (the start of the running program's file): the same class (32 or
// 64 bits), byte order and machine. Otherwise why not, in one line.
std::string program_mismatch(std::span<const uint8_t> program, std::span<const uint8_t> running);

// The first bytes of the running program's file (/proc/self/exe), enough for
// program_mismatch; empty when it cannot be read.
std::vector<uint8_t> running_program_header();

// --- Replacing the executable -------------------------------------------------

// Why the program at `path` cannot be replaced by this user, or empty when it
// can: its folder and the file itself must be writable, and a program under
// /usr (outside /usr/local) belongs to the system's packages.
std::string replace_refusal(const std::string& path);

// After replace_refusal's checks, replaces `path` with `bytes` as
// replace_file does: readers see the old program or the new one, never a mix,
// and the new one keeps the old one's permission bits. Empty on success;
// otherwise the reason, with `path` untouched and no sibling left behind.
std::string replace_executable(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace quillo::update
