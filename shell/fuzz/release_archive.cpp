// The release archive (gzip-compressed tar) the program is taken from.
//
// Mutating the compressed bytes almost always breaks the gzip stream, so the
// fuzzer would never get past it: the mutator below unpacks the input,
// mutates the tar inside, mostly mends the header checksums it broke, and
// packs it again. Inputs that do not unpack are mutated as they are.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "quillo/update.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr size_t kMaxTar = 1 << 20;

bool gunzip(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  out.resize(kMaxTar);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

size_t gzip(const std::vector<uint8_t>& in, uint8_t* out, size_t max_size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(max_size);
  const int rc = deflate(&z, Z_FINISH);
  const size_t written = max_size - z.avail_out;
  deflateEnd(&z);
  return rc == Z_STREAM_END ? written : 0;
}

// Walks the headers the way the reader does and writes a correct checksum
// into each.
void mend_checksums(std::vector<uint8_t>& tar) {
  size_t at = 0;
  while (at + 512 <= tar.size()) {
    uint8_t* h = tar.data() + at;
    if (std::all_of(h, h + 512, [](uint8_t b) { return b == 0; })) return;
    unsigned sum = 8 * ' ';
    for (size_t i = 0; i < 512; ++i)
      if (i < 148 || i >= 156) sum += h[i];
    char field[9];
    std::snprintf(field, sizeof field, "%06o", sum & 0777777);
    std::memcpy(h + 148, field, 6);
    h[154] = 0;
    h[155] = ' ';
    uint64_t size = 0;
    for (size_t i = 124; i < 136 && h[i] >= '0' && h[i] <= '7'; ++i) size = size * 8 + (h[i] - '0');
    if (size > tar.size()) return;
    at += 512 + ((size + 511) / 512) * 512;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  std::vector<uint8_t> tar;
  if (seed % 16 == 0 || !gunzip(data, size, tar)) return LLVMFuzzerMutate(data, size, max_size);
  const size_t used = tar.size();
  tar.resize(std::min(kMaxTar, std::max<size_t>(used * 2, 2048)));
  tar.resize(LLVMFuzzerMutate(tar.data(), used, tar.size()));
  // Now and then a damaged checksum stays, so that refusal is reached too.
  if (seed % 8 != 1) mend_checksums(tar);
  const size_t packed = gzip(tar, data, max_size);
  return packed > 0 ? packed : LLVMFuzzerMutate(data, size, max_size);
}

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
