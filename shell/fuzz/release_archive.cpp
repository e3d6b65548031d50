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
  // The header of an x86_64 program, as the running program's would read.
  static const uint8_t x86_64[20] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 62, 0};
  if (program && quillo::update::program_mismatch(*program, x86_64).empty() &&
      (program->size() < 20 || (*program)[4] != 2 || (*program)[5] != 1 || (*program)[18] != 62 || (*program)[19] != 0))
    std::abort();
  return 0;
}
