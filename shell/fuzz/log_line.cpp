// A record from the page becomes exactly one log line, however it is made.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillo/log.h"
#include "quillo/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto split = input.find('|');
  std::string_view location = input.substr(0, split);
  std::string_view message = split == std::string_view::npos ? input : input.substr(split + 1);
  std::string line = quillo::format_log_line(std::chrono::system_clock::time_point{}, quillo::LogLevel::Warn,
                                             location, message);
  if (line.find('\n') != line.size() - 1 || line.find('\r') != std::string::npos) std::abort();
  if (quillo::utf8_error(line)) std::abort();
  for (unsigned char c : line.substr(0, line.size() - 1))
    if (c < 0x20 || c == 0x7F) std::abort();
  // The location cannot close its brackets: the level always comes fourth.
  if (line.find("][WARN] ") != line.find("] ") - 6) std::abort();
  // Nothing that reorders or hides text on a reader's screen.
  for (std::string_view mark : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                                "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xEF\xBB\xBF"})
    if (line.find(mark) != std::string::npos) std::abort();
  return 0;
}
