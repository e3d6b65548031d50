// minisign texts from outside: the signature (as text and as the feed's
// Base64 field) and a public key, checked against the input itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "quillo/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo::update;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;

  // A key of the test fixtures' shape; no input can carry a signature by it.
  static const auto key = [] {
    std::string e;
    return parse_public_key(
        "untrusted comment: minisign public key BD4FEE495422165F\n"
        "RWRfFiJUSe5PvdZVpnHZkYeUwiYQtXfGGir3PiM+QXNH9xZ36J3qehZx\n",
        e);
  }();
  if (!key) std::abort();

  std::span<const uint8_t> file(data, size);
  for (bool field : {false, true}) {
    std::string why;
    auto sig = field ? parse_signature_field(input, why) : parse_signature(input, why);
    if (!sig && why.empty()) std::abort();
    if (sig && verify(*key, *sig, file).empty()) std::abort();
    if (sig && release_refusal(*key, *sig, "0.1.16", "0.1.15", "linux-x86_64").empty()) std::abort();
  }
  if (auto parsed = parse_public_key(input, error); !parsed && error.empty()) std::abort();
  (void)parse_public_key_setting(input, error);
  return 0;
}
