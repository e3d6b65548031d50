// The interface's files as the web view asks for them: any request path
// against a small table, and damaged compressed entries.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quillo/assets.h"

namespace {

std::vector<uint8_t> compress(const std::string& text) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

struct Table {
  std::vector<uint8_t> html = compress("<!doctype html><title>Quillo</title>");
  std::vector<uint8_t> script = compress("export const x = 1;");
  std::vector<uint8_t> font = compress(std::string(5000, 'f'));
  std::vector<quillo::Asset> entries{
      {"/index.html", html.data(), html.size()},
      {"/assets/index-abc.js", script.data(), script.size()},
      {"/pdfjs/standard_fonts/FoxitSans.pfb", font.data(), font.size()},
  };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Table table;
  if (size == 0) return 0;
  if (data[0] & 1) {
    // A request path.
    std::string_view path(reinterpret_cast<const char*>(data) + 1, size - 1);
    quillo::AssetResponse r = quillo::serve_asset(table.entries.data(), table.entries.size(), path);
    if (r.status != 200 && r.status != 404) std::abort();
    if (r.status == 200 && r.body.empty()) std::abort();
    (void)quillo::content_type_for(path);
  } else {
    // A compressed entry as it could be if the table were damaged.
    quillo::Asset damaged{"/x.bin", data + 1, size - 1};
    (void)quillo::decompress_asset(damaged);
  }
  return 0;
}
