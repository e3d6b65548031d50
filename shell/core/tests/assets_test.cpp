/*
 * Checks the served asset table: a fixture builds a table of Brotli-compressed entries, one of
 * them cut in half, and the tests check status, decompressed body, content type and policy header
 * for each path. Lookups are exact, damaged data gives a server error, types follow the file
 * extension regardless of its case, and the policy is checked as whole "; "-separated directives.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillo/assets.h"

namespace quillo {
namespace {

std::vector<uint8_t> compress(const std::string& text) {
  // Sized to Brotli's worst case so compression never runs out of room; size goes in as the
  // capacity and comes back as the bytes written.
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

class Assets : public ::testing::Test {
 protected:
  // The members are built in declaration order, and table_ points into their buffers, so none of
  // them may be resized once the table exists.
  Assets()
      : html_(compress("<!doctype html><title>Quillo</title>")),
        big_(compress(std::string(300000, 'q'))),  // several output chunks
        worker_(compress("self.onmessage = () => {};")),
        damaged_(compress("cut short")) {
    // Halving the compressed stream before table_ takes its pointer leaves an entry that cannot
    // decompress.
    damaged_.resize(damaged_.size() / 2);
    table_ = {
        {"/index.html", html_.data(), html_.size()},
        {"/pdfjs/cmaps/H.bcmap", big_.data(), big_.size()},
        {"/broken.js", damaged_.data(), damaged_.size()},
        {"/assets/pdf.worker-abc.mjs", worker_.data(), worker_.size()},
    };
  }
  AssetResponse serve(std::string_view path) { return serve_asset(table_.data(), table_.size(), path); }

  std::vector<uint8_t> html_, big_, worker_, damaged_;
  std::vector<Asset> table_;
};

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(Assets, ServesDecompressedFilesWithTheirType) {
  AssetResponse page = serve("/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(text(page.body), "<!doctype html><title>Quillo</title>");
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.csp, content_security_policy());
  // "/" serves the same page as "/index.html".
  EXPECT_EQ(text(serve("/").body), text(page.body));
  // A query string and fragment do not affect the lookup.
  EXPECT_EQ(serve("/index.html?v=2#top").status, 200);

  AssetResponse cmap = serve("/pdfjs/cmaps/H.bcmap");
  EXPECT_EQ(cmap.status, 200);
  // 300000 bytes decompress across several output chunks and still arrive whole.
  EXPECT_EQ(cmap.body.size(), 300000u);
  EXPECT_TRUE(cmap.csp.empty());  // only pages and scripts carry the policy

  // A worker runs under its own script's policy, so scripts carry it too.
  AssetResponse worker = serve("/assets/pdf.worker-abc.mjs");
  EXPECT_EQ(worker.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(worker.csp, content_security_policy());
}

TEST_F(Assets, UnknownPathIsNotFoundAndDamagedEntryIsAnError) {
  EXPECT_EQ(serve("/missing.js").status, 404);
  // No extension is guessed, and matching is case-sensitive.
  EXPECT_EQ(serve("/index").status, 404);
  EXPECT_EQ(serve("/INDEX.HTML").status, 404);
  EXPECT_EQ(find_asset(table_.data(), table_.size(), "/nope"), nullptr);
  // A damaged entry is found but fails to decompress, giving 500 rather than 404.
  EXPECT_EQ(serve("/broken.js").status, 500);
  EXPECT_EQ(decompress_asset(table_[2]), std::nullopt);
}

TEST(AssetTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-By30rfUt.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker.min.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/sample.pdf", "application/pdf"},
      {"/assets/heebo.woff2", "font/woff2"},
      {"/assets/caveat.WOFF", "font/woff"},
      {"/pdfjs/wasm/openjpeg.wasm", "application/wasm"},
      {"/pdfjs/standard_fonts/FoxitFixed.pfb", "application/x-font-type1"},
      {"/pdfjs/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
      {"/pdfjs/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
      {"/pdfjs/cmaps/LICENSE", "application/octet-stream"},
      {"/data.json", "application/json"},
      {"/notes.txt", "text/plain; charset=utf-8"},
      {"/image.png", "image/png"},
  };
  // Extensions match regardless of case, as ".WOFF" shows; a file with no extension, like LICENSE,
  // falls back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(ContentSecurityPolicy, HasEveryDirective) {
  std::string csp = content_security_policy();
  for (const char* directive : {
           "default-src 'self' quillo://localhost",
           "connect-src 'self' quillo://localhost",
           "font-src 'self' data:",
           "img-src 'self' data: blob:",
           "script-src 'self' 'wasm-unsafe-eval'",
           "style-src 'self' 'unsafe-inline'",
           "worker-src 'self' blob:",
           "object-src 'none'",
           "base-uri 'none'",
           "form-action 'none'",
       }) {
    bool found = false;
    std::size_t start = 0;
    while (start <= csp.size()) {  // compare whole directives, not substrings
      std::size_t end = csp.find("; ", start);
      // A directive with extra sources would not equal its expected text, so it counts as missing.
      if (csp.substr(start, end - start) == directive) found = true;
      if (end == std::string::npos) break;
      start = end + 2;
    }
    EXPECT_TRUE(found) << directive << " in " << csp;
  }
}

}  // namespace
}  // namespace quillo
