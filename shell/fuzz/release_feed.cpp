// The release feed's answer: the release record, the versions it compares and
// its publication date. The input's first line also serves as a version
// compared with its second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillo/http_scope.h"
#include "quillo/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo::update;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  for (const char* feed : {"https://releases.example/desktop/linux-x86_64/latest.json",
                           "http://127.0.0.1:4000/linux-x86_64/latest.json"}) {
    FeedAnswer answer = read_feed(200, input, "0.1.15", feed, "linux-x86_64");
    if (answer.kind == FeedAnswer::Kind::Offer) {
      auto offered = parse_version(answer.release.version);
      // Only a newer version, with somewhere allowed to fetch it from and a signature, is offered.
      if (!offered || compare(*offered, *parse_version("0.1.15")) <= 0) std::abort();
      if (!quillo::http_allowed(answer.release.url) || answer.release.signature.empty()) std::abort();
      // A feed elsewhere never sends the download into this computer.
      if (!quillo::local_address(feed) && quillo::local_address(answer.release.url)) std::abort();
      if (!answer.release.date.empty() && !valid_pub_date(answer.release.date)) std::abort();
    }
    if (answer.kind == FeedAnswer::Kind::Failure && answer.error.empty()) std::abort();
  }

  auto newline = input.find('\n');
  std::string_view first = input.substr(0, newline);
  std::string_view second = newline == std::string_view::npos ? first : input.substr(newline + 1);
  auto a = parse_version(first);
  auto b = parse_version(second);
  if (a && compare(*a, *a) != 0) std::abort();
  if (a && b && compare(*a, *b) != -compare(*b, *a)) std::abort();
  (void)valid_pub_date(first);
  return 0;
}
