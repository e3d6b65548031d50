/*
 * Serves the page's built-in files from a table of brotli-compressed entries. serve_asset strips
 * any query or fragment, finds the entry by exact path, decompresses it whole and picks a content
 * type from its extension. A missing entry answers 404 and an undecodable one 500, both as plain
 * text. HTML and JavaScript answers also carry a content security policy that names the page's own
 * origin and ORIGIN for default and connect sources.
 */
#include "quillo/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cstring>
#include <utility>

#include "quillo/paths.h"
#include "quillo/settings.h"

namespace quillo {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kContentTypes{
    ContentType{"html", "text/html; charset=utf-8"},
    ContentType{"htm", "text/html; charset=utf-8"},
    ContentType{"js", "text/javascript; charset=utf-8"},
    ContentType{"mjs", "text/javascript; charset=utf-8"},
    ContentType{"css", "text/css; charset=utf-8"},
    ContentType{"json", "application/json"},
    ContentType{"map", "application/json"},
    ContentType{"webmanifest", "application/manifest+json"},
    ContentType{"txt", "text/plain; charset=utf-8"},
    ContentType{"svg", "image/svg+xml"},
    ContentType{"png", "image/png"},
    ContentType{"jpg", "image/jpeg"},
    ContentType{"jpeg", "image/jpeg"},
    ContentType{"gif", "image/gif"},
    ContentType{"webp", "image/webp"},
    ContentType{"ico", "image/x-icon"},
    ContentType{"pdf", "application/pdf"},
    ContentType{"wasm", "application/wasm"},
    ContentType{"woff", "font/woff"},
    ContentType{"woff2", "font/woff2"},
    ContentType{"ttf", "font/ttf"},
    ContentType{"otf", "font/otf"},
    ContentType{"pfb", "application/x-font-type1"},
    ContentType{"bcmap", "application/octet-stream"},
    ContentType{"icc", "application/vnd.iccprofile"},
};

constexpr std::string_view kDefaultType = "application/octet-stream";

}  // namespace

// Linear scan comparing whole paths, so "/index.html" and "/INDEX.html" are different entries; an
// empty path or "/" looks up "/index.html" instead.
const Asset* find_asset(const Asset* table, std::size_t count, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (std::size_t i = 0; i < count; ++i)
    if (path == table[i].path) return &table[i];
  return nullptr;
}

// Drains the decoder in 64 KiB chunks for as long as it reports it needs more output. For example,
// a 150 KiB file takes three passes of 64, 64 and 22 KiB. Succeeds only when the stream ended and
// every input byte was consumed, so bytes trailing the stream also count as damage.
std::optional<std::vector<uint8_t>> decompress_asset(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  std::size_t available_in = asset.size;
  const uint8_t* next_in = asset.data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 1 << 16> chunk;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out,
                                           nullptr);
    out.insert(out.end(), chunk.data(), next_out);
  }
  // NEEDS_MORE_INPUT here means the stream was cut short.
  bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // Destroyed on success and failure alike, before either return.
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

// The extension is compared lower-cased, so "Guide.PDF" gets "application/pdf"; a path without an
// extension or with an unlisted one gets kDefaultType.
std::string_view content_type_for(std::string_view path) {
  auto ext = path_extension(path);
  if (!ext) return kDefaultType;
  std::string lower = ascii_lower(*ext);
  for (const auto& entry : kContentTypes)
    if (entry.extension == lower) return entry.type;
  return kDefaultType;
}

std::string content_security_policy() {
  const std::string bridge = "'self' " + std::string(ORIGIN);
  return "default-src " + bridge +
         "; connect-src " + bridge +
         "; font-src 'self' data:"
         "; img-src 'self' data: blob:"
         "; script-src 'self' 'wasm-unsafe-eval'"
         "; style-src 'self' 'unsafe-inline'"
         "; worker-src 'self' blob:"
         "; object-src 'none'"
         "; base-uri 'none'"
         "; form-action 'none'";
}

AssetResponse serve_asset(const Asset* table, std::size_t count, std::string_view path) {
  // "/app.js?v=2" becomes "/app.js"; with neither character present, find_first_of gives npos and
  // the whole path stays.
  path = path.substr(0, path.find_first_of("?#"));
  AssetResponse response;
  const Asset* asset = find_asset(table, count, path);
  if (!asset) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    std::string text = "not found";
    response.body.assign(text.begin(), text.end());
    return response;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    std::string text = "damaged asset";
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.status = 200;
  // Typed by the table entry's path, not the request, so "/" gets the type of "/index.html".
  response.content_type = std::string(content_type_for(asset->path));
  response.body = std::move(*bytes);
  // Scripts carry the policy too: a worker runs under its own script's.
  if (response.content_type.starts_with("text/html") || response.content_type.starts_with("text/javascript"))
    response.csp = content_security_policy();
  return response;
}

}  // namespace quillo
