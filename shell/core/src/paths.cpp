/*
 * Text and path helpers: ASCII lowercasing, percent decoding, UTF-8 checking and lossy repair,
 * extension lookup, file-URL conversion and resolving relative paths against a working folder.
 * utf8_error and lossy_utf8 both step through input with decode_at, which applies the Unicode
 * ranges for each lead byte and reports how many bytes an ill-formed sequence spans. Because they
 * share it, the two agree on where input goes wrong.
 */
#include "quillo/paths.h"

#include <filesystem>

namespace quillo {

namespace {

// The last real component of a path: trailing "/" and "." components skipped.
std::string_view last_component(std::string_view path) {
  // Example: for "a/b/./" it strips the slash, sees ".", drops it and returns "b"; "." alone and
  // "/" give an empty view.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name != "." || slash == std::string_view::npos) return name == "." ? std::string_view{} : name;
    path = path.substr(0, slash);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Outcome of decoding one character at `i`: its length when valid; otherwise
// the length of the ill-formed subpart (1..3), or 0 when the input ends inside
// the character.
struct Step {
  bool valid;
  std::size_t length;
};

// i must be below s.size(). Examples: E0 80 gives {false, 1} because E0 needs A0..BF next, E2 82
// 41 gives {false, 2}, and F0 90 80 at the end gives {false, 0}. C0, C1, F5..FF and stray
// continuation bytes give {false, 1}.
Step decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) return {true, 1};
  std::size_t width = first >= 0xC2 && first <= 0xDF ? 2
                      : first >= 0xE0 && first <= 0xEF ? 3
                      : first >= 0xF0 && first <= 0xF4 ? 4
                                                       : 0;
  if (width == 0) return {false, 1};
  auto at = [&](std::size_t k) -> int { return i + k < s.size() ? byte(i + k) : -1; };
  auto continuation = [](int b) { return b >= 0x80 && b <= 0xBF; };

  int second = at(1);
  if (second < 0) return {false, 0};
  bool second_ok;
  // These second-byte limits exclude overlong forms (E0, F0), surrogates (ED) and values above
  // U+10FFFF (F4).
  switch (first) {
    case 0xE0: second_ok = second >= 0xA0 && second <= 0xBF; break;
    case 0xED: second_ok = second >= 0x80 && second <= 0x9F; break;
    case 0xF0: second_ok = second >= 0x90 && second <= 0xBF; break;
    case 0xF4: second_ok = second >= 0x80 && second <= 0x8F; break;
    default: second_ok = continuation(second);
  }
  if (!second_ok) return {false, 1};
  for (std::size_t k = 2; k < width; ++k) {
    int b = at(k);
    if (b < 0) return {false, 0};
    if (!continuation(b)) return {false, k};
  }
  return {true, width};
}

}  // namespace

std::optional<std::string> path_extension(std::string_view path) {
  std::string_view name = last_component(path);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  // "archive.tar.gz" gives "gz", ".bashrc" and "notes" give nullopt, and "a." gives an empty
  // string.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// Example with {"pdf"}: "report" and "report." become "report.pdf", and "Report.PDF" is kept. A
// "*" entry anywhere keeps the path as is.
std::string with_extension(std::string_view path, const std::vector<std::string>& extensions) {
  std::string out(path);
  if (extensions.empty() || extensions.front().empty()) return out;
  for (const std::string& e : extensions)
    if (e == "*") return out;
  if (auto ext = path_extension(path)) {
    std::string lower = ascii_lower(*ext);
    // The found extension is lowercased, but the listed ones are compared as given.
    for (const std::string& e : extensions)
      if (lower == e) return out;
  }
  if (out.empty() || out.back() != '.') out += '.';
  return out + extensions.front();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%41" decodes to "A". A '%' not followed by two hex digits, as in "%4" or "%zz", is kept
    // literally, and '+' stays '+'.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Step step = decode_at(bytes, i);
    if (step.valid) {
      i += step.length;
      continue;
    }
    if (step.length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(step.length) + " bytes from index " +
           std::to_string(i);
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Step step = decode_at(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
      i += step.length;
    } else {
      out.append("\xEF\xBF\xBD");
      // A truncated tail becomes one U+FFFD and ends the loop; every other ill-formed subpart
      // becomes one U+FFFD each.
      i = step.length == 0 ? bytes.size() : i + step.length;
    }
  }
  return out;
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  constexpr std::string_view scheme = "file:";
  if (url.size() < scheme.size() || ascii_lower(url.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, end);
    if (!host.empty() && ascii_lower(host) != "localhost") return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path = percent_decode(rest);
  // A percent-encoded NUL would cut the path short at C calls, so such URLs are refused.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// Absolute paths pass unchanged. The result is not normalised: "../a" with cwd "/w" gives
// "/w/../a".
std::string resolve_path(std::string_view path, std::string_view cwd) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string base(cwd);
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::current_path(ec).string();
  }
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base + std::string(path);
}

}  // namespace quillo
