// The release archive (gzip-compressed tar) the program is taken from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "quillo/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto program = quillo::update::extract_executable(std::span<const uint8_t>(data, size), "quillo", error);
  if (program && (program->size() < 4 || std::memcmp(program->data(), "\x7f" "ELF", 4) != 0)) std::abort();
  if (!program && error.empty()) std::abort();
  return 0;
}
