// Paths as the page sends them: percent-decoding, the UTF-8 check, the
// extension rule, file addresses and the temporary sibling's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillo/file_commands.h"
#include "quillo/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string decoded = quillo::percent_decode(input);
  if (decoded.size() > input.size()) std::abort();  // decoding never grows the text

  auto error = quillo::utf8_error(decoded);
  std::string lossy = quillo::lossy_utf8(decoded);
  if (quillo::utf8_error(lossy)) std::abort();         // the lossy form is always valid
  if (!error && lossy != decoded) std::abort();        // valid text passes unchanged

  if (auto ext = quillo::path_extension(decoded)) {
    if (ext->find('/') != std::string::npos) std::abort();
    std::string temp = quillo::temporary_sibling(decoded);
    if (!temp.ends_with(".quillo-part")) std::abort();
  }
  if (auto path = quillo::file_url_to_path(input)) {
    if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) std::abort();
  }
  (void)quillo::resolve_path(decoded, "/base");
  return 0;
}
