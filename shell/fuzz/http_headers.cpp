// The HTTP client's header rules: the page's request headers (a JSON record),
// the headers carried across origins, and lines of an answer's head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillo/http_scope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto headers = quillo::page_request_headers(input, error)) {
    for (const auto& [name, value] : *headers)
      if (!quillo::valid_token(name) || !quillo::valid_header_value(value)) std::abort();
    auto crossing = quillo::cross_origin_headers(*headers);
    if (crossing.size() > headers->size()) std::abort();
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  if (auto line = quillo::parse_response_header_line(input)) {
    if (!quillo::valid_token(line->first)) std::abort();
    (void)quillo::forwarded_response_header(line->first);
  }
  return 0;
}
