// The interface's files compiled into the executable, Brotli-compressed, and
// how they are served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct Asset {
  const char* path;  // absolute, e.g. "/index.html", "/pdfjs/cmaps/H.bcmap"
  const unsigned char* data;  // Brotli stream
  std::size_t size;
};

// Defined by the generated table (entries in any order).
extern const Asset kAssets[];
extern const std::size_t kAssetCount;

// nullptr when `path` is not in the table. The query and fragment must already
// be stripped; "/" means "/index.html".
const Asset* find_asset(const Asset* table, std::size_t count, std::string_view path);

// nullopt when the stream is damaged.
std::optional<std::vector<uint8_t>> decompress_asset(const Asset& asset);

// By extension, e.g. "text/html; charset=utf-8", "application/wasm";
// application/octet-stream when unknown.
std::string_view content_type_for(std::string_view path);

// Value of the Content-Security-Policy header sent with HTML and script answers.
std::string content_security_policy();

struct AssetResponse {
  int status = 404;  // 200, 404, or 500 for a damaged entry
  std::string content_type;
  std::vector<uint8_t> body;
  std::string csp;  // non-empty for HTML and script answers
};

// Lookup, decompression, content type and policy in one step.
AssetResponse serve_asset(const Asset* table, std::size_t count, std::string_view path);

}  // namespace quillo
