/*
 * Checks the path helpers against small tables of inputs and expected results: extension parsing,
 * percent decoding, UTF-8 checking and lossy repair, turning file URLs into paths, resolving
 * relative paths, temporary sibling names, and adding a format's extension to save names. Each
 * table is looped over with the input streamed into the failure message, so a failing row names
 * itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quillo/file_commands.h"
#include "quillo/paths.h"

namespace quillo {
namespace {

// A typed nullopt, so table rows can mix "no result" with string results.
const std::optional<std::string> kNone = std::nullopt;

// Only the last component counts, ignoring a trailing "/" or "/.". A name made of a leading dot
// plus letters has no extension, but "..pdf" gives "pdf". A trailing dot gives an empty string,
// which is different from nullopt.
TEST(Paths, ExtensionIsTextAfterLastDotOfLastComponent) {
  struct Case {
    const char* path;
    std::optional<std::string> ext;
  } cases[] = {
      {"/x/a.PDF", "PDF"},        {"/x/a.pdfx", "pdfx"},  {"/x/notes", kNone},
      {"/x/.pdf", kNone},         {"/x/a.", ""},          {"/x.d/file", kNone},
      {"/x/a.tar.gz", "gz"},      {"/x/a.pdf/", "pdf"},   {"/x/a.pdf/.", "pdf"},
      {"/x/..pdf", "pdf"},        {"/x/..", kNone},       {"", kNone},
      {"report.pdf", "pdf"},      {"/", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
}

// A "%" that is not followed by two hex digits is kept as it is. In "%%41" the first "%" is stray
// and "%41" is decoded.
TEST(Paths, PercentDecodingKeepsStrayPercentSigns) {
  EXPECT_EQ(percent_decode("/a/b%20c%2Fd%2f"), "/a/b c/d/");
  EXPECT_EQ(percent_decode("%zz%4%"), "%zz%4%");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%D7%A9%D7%9C%D7%95%D7%9D.pdf"), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.pdf");
}

// Errors report the index where the faulty run starts. A run cut off at the end of the input is
// "incomplete". Overlong forms, surrogates and values past the Unicode range are rejected at their
// first byte with a length of 1. A valid prefix followed by a bad byte reports the prefix's
// length, 2 or 3.
TEST(Paths, Utf8ErrorsNameTheFaultyRun) {
  struct Case {
    const char* encoded;  // percent-encoded, decoded before the check
    std::optional<std::string> error;
  } cases[] = {
      {"/tmp/%D7%A9.pdf", kNone},
      {"%F0%9F%98%80", kNone},
      {"%E2%82", "incomplete utf-8 byte sequence from index 0"},
      {"ab%C3", "incomplete utf-8 byte sequence from index 2"},
      {"%F0%9F%98", "incomplete utf-8 byte sequence from index 0"},
      {"a%FF", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"%80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"%C0%80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"%E0%80%80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"%ED%A0%80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"%F4%90%80%80", "invalid utf-8 sequence of 1 bytes from index 0"},  // past U+10FFFF
      {"xy%E2%82A", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"%F0%9F%98A", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"%C3%A9%E2", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error(percent_decode(c.encoded)), c.error) << c.encoded;
}

// A faulty run becomes one replacement character. "\xC0\x80" gives two, because its first byte can
// never start a sequence, so each byte is a run of its own.
TEST(Paths, LossyUtf8ReplacesEachFaultyRunOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a" + fffd + "b");
  EXPECT_EQ(lossy_utf8("a\xF0\x9F\x98" "b"), "a" + fffd + "b");
  EXPECT_EQ(lossy_utf8("a\xE2\x82"), "a" + fffd);
  EXPECT_EQ(lossy_utf8("\xC0\x80"), fffd + fffd);
  EXPECT_EQ(lossy_utf8("/d/\xD7\xA9.pdf"), "/d/\xD7\xA9.pdf");
}

// Only an empty host or "localhost" (in any case) is accepted. Query and fragment are dropped, and
// a decoded NUL byte is rejected.
TEST(Paths, FileUrlsBecomeLocalPaths) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///a/b%20c.pdf", "/a/b c.pdf"},
      {"file://localhost/a.pdf", "/a.pdf"},
      {"FILE://LocalHost/a.pdf", "/a.pdf"},
      {"file:///d/%D7%90.pdf", "/d/\xD7\x90.pdf"},
      {"file:///a.pdf?x=1#y", "/a.pdf"},
      {"file://server/share/a.pdf", kNone},
      {"file://", kNone},
      {"https://localhost/a.pdf", kNone},
      {"/a/b.pdf", kNone},
      {"file:///a%00.pdf", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(file_url_to_path(c.url), c.path) << c.url;
}

// Absolute paths ignore the folder, and a trailing slash on the folder does not double the
// separator.
TEST(Paths, RelativePathsResolveAgainstTheGivenFolder) {
  EXPECT_EQ(resolve_path("a.pdf", "/home/u"), "/home/u/a.pdf");
  EXPECT_EQ(resolve_path("sub/a.pdf", "/home/u/"), "/home/u/sub/a.pdf");
  EXPECT_EQ(resolve_path("/x/a.pdf", "/home/u"), "/x/a.pdf");
  EXPECT_EQ(resolve_path("a.pdf", "/"), "/a.pdf");
}

// Only the extension is lower-cased, and a dot in a folder name is not mistaken for one.
TEST(Paths, TemporarySiblingLowerCasesTheExtension) {
  EXPECT_EQ(temporary_sibling("/a/Report.PDF"), "/a/Report.pdf.quillo-part");
  EXPECT_EQ(temporary_sibling("/x/out.PNG"), "/x/out.png.quillo-part");
  EXPECT_EQ(temporary_sibling("/a/b.c/d.Txt"), "/a/b.c/d.txt.quillo-part");
}

// An existing extension that matches one in the list, in any case, is kept. Otherwise the first
// extension in the list is appended. A trailing dot is reused, and a bare ".pdf" name counts as
// having no extension. An empty list or "*" leaves the path unchanged.
TEST(Paths, SaveNamesWithoutTheFormatsExtensionGetIt) {
  const std::vector<std::string> pdf{"pdf"};
  const std::vector<std::string> jpeg{"jpg", "jpeg"};
  struct Case {
    const char* path;
    const std::vector<std::string>& extensions;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/a/contract", pdf, "/home/a/contract.pdf"},
      {"/home/a/contract.PDF", pdf, "/home/a/contract.PDF"},
      {"/home/a/v1.2", pdf, "/home/a/v1.2.pdf"},
      {"/home/a/notes.", pdf, "/home/a/notes.pdf"},
      {"/home/a/.pdf", pdf, "/home/a/.pdf.pdf"},
      {"/home/a.b/page", jpeg, "/home/a.b/page.jpg"},
      {"/home/a/page.JPEG", jpeg, "/home/a/page.JPEG"},
      {"/home/a/\xd7\x97\xd7\x95\xd7\x96\xd7\x94", pdf, "/home/a/\xd7\x97\xd7\x95\xd7\x96\xd7\x94.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension(c.path, c.extensions), c.expected) << c.path;
  EXPECT_EQ(with_extension("/home/a/any", {}), "/home/a/any");
  EXPECT_EQ(with_extension("/home/a/any", {"*"}), "/home/a/any");
}

}  // namespace
}  // namespace quillo
