/*
 * Formats and writes log records, each as one UTC line "[date][time][target][LEVEL] message", with
 * target and message escaped so neither can break the line structure. Logger appends lines to a
 * 0600 file and can also echo them to stdout. When the next line would push the file past
 * max_bytes, it renames the file to ".1" and starts a new one. It remembers the latest ERROR line,
 * found in the files at construction and updated on each write, and copies it into the new file
 * after a rotation. All output in write goes through one mutex.
 */
#include "quillo/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "quillo/paths.h"
#include "quillo/settings.h"

namespace quillo {

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  // Reached only for a value outside the listed enumerators.
  return "INFO";
}

std::optional<LogLevel> parse_log_level(std::string_view name) {
  std::string n = ascii_lower(name);
  if (n == "error") return LogLevel::Error;
  // Matching ignores case, and "warning" is also accepted.
  if (n == "warn" || n == "warning") return LogLevel::Warn;
  if (n == "info") return LogLevel::Info;
  if (n == "debug") return LogLevel::Debug;
  if (n == "trace") return LogLevel::Trace;
  return std::nullopt;
}

// An unrecognised built-in LOG_LEVEL name falls back to Warn.
LogLevel shipped_log_level() { return parse_log_level(LOG_LEVEL).value_or(LogLevel::Warn); }

std::filesystem::path default_log_folder() {
  // The user's state folder is the Linux home of logs; on macOS this is
  // ~/Library/Logs/<APP_IDENTIFIER>.
  std::filesystem::path base;
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored and the HOME-based folder is used.
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      // Fallback order is HOME, then the password entry's home, then "/tmp".
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::filesystem::path(home) / ".local" / "state";
  }
  return base / std::string(APP_IDENTIFIER);
}

std::filesystem::path default_log_file() {
  return default_log_folder() / (std::string(PRODUCT_NAME) + ".log");
}

namespace {

// The code point of the three-byte character at `i` when it is one a log line
// must not carry as is: U+2028, U+2029, U+202A..U+202E, U+2066..U+2069, U+FEFF.
unsigned escaped_format_character(const std::string& s, std::size_t i) {
  // All three bytes must be present. Only the lead byte is checked because escape_log_text passes
  // text already repaired by lossy_utf8. Example: E2 80 A8 gives 0x2028.
  if (i + 2 >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]),
             b2 = static_cast<unsigned char>(s[i + 2]);
  if ((b0 & 0xF0) != 0xE0) return 0;
  const unsigned code = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  if ((code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF) return code;
  return 0;
}

// Escaping the brackets keeps a target from forging or shifting the bracketed fields that
// is_error_line counts.
std::string escape_brackets(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '[') out += "\\x5b";
    else if (c == ']') out += "\\x5d";
    else out += c;
  }
  return out;
}

constexpr std::string_view kCutMark = "\xE2\x80\xA6 (cut)";

bool is_error_line(std::string_view line) {
  // The level is the fourth bracketed field; "][ERROR] " cannot appear in an
  // escaped target.
  auto pos = line.find("][ERROR] ");
  // pos + 7 is the ']' that closes "[ERROR". Requiring it to be the line's first "] " proves the
  // match is the level field and not text inside the message.
  return pos != std::string_view::npos && line.find("] ") == pos + 7;
}

}  // namespace

std::string escape_log_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Repairing first makes the output valid UTF-8 and lets the multi-byte checks below assume
  // well-formed sequences.
  const std::string valid = lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // C1 controls (U+0080..U+009F), which some terminals obey.
      const auto code = static_cast<unsigned char>(valid[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else if (auto code = escaped_format_character(valid, i)) {
      // Line and paragraph separators, bidirectional controls, the BOM.
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  std::string line;
  line.reserve(message.size() + target.size() + 40);
  // The target is text-escaped and then bracket-escaped; the message gets only text escaping.
  line.append(stamp).append("[").append(escape_brackets(escape_log_text(target))).append("][").append(log_level_name(level)).append("] ");
  line.append(escape_log_text(message)).push_back('\n');
  return line;
}

Logger::Logger(Options options) : options_(std::move(options)) {
  // open_file runs first because find_last_error marks the remembered ERROR as in the file only
  // when file_ is open.
  open_file();
  find_last_error();
}

// A later run keeps the latest ERROR of an earlier one.
void Logger::find_last_error() {
  if (options_.file.empty()) return;
  std::filesystem::path previous = options_.file;
  previous += ".1";
  // The current file is searched first, then ".1".
  for (const auto& path : {options_.file, previous}) {
    std::FILE* in = std::fopen(path.c_str(), "re");
    if (!in) continue;
    // Reads at most max_bytes + 1 bytes from the start of the file.
    std::string text(options_.max_bytes + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    std::string_view rest(text);
    std::string_view found;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      // Only newline-terminated lines count, and the last ERROR in the file wins.
      if (is_error_line(line) && line.back() == '\n') found = line;
      rest.remove_prefix(line.size());
    }
    // An ERROR longer than half of max_bytes is ignored, and the search moves on to the next file.
    if (!found.empty() && found.size() <= options_.max_bytes / 2) {
      last_error_ = found;
      last_error_in_file_ = path == options_.file && file_;
      return;
    }
  }
}

Logger::~Logger() {
  if (file_) std::fclose(file_);
}

void Logger::open_file() {
  if (options_.file.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(options_.file.parent_path(), ec);
  // O_NOFOLLOW refuses a symlink at the log path, and O_APPEND keeps every write at the end.
  int fd = ::open(options_.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // a file from an older version may have been readable by others
  file_ = ::fdopen(fd, "a");
  if (!file_) {
    ::close(fd);
    return;
  }
  // The measured size seeds file_size_, which write uses to decide rotation.
  std::fseek(file_, 0, SEEK_END);
  long size = std::ftell(file_);
  file_size_ = size > 0 ? static_cast<std::size_t>(size) : 0;
}

void Logger::write(LogLevel level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  auto now = options_.clock ? options_.clock() : std::chrono::system_clock::now();
  std::string line = format_log_line(now, level, target, message);
  // Half of max_bytes bounds a record, so a carried ERROR (also at most half) plus one record fit
  // in a fresh file.
  const std::size_t cap = std::min(options_.max_record_bytes, options_.max_bytes / 2);
  // Example with cap 100 and the 9-byte mark: keep starts at 90 and steps back while that byte is
  // a UTF-8 continuation byte. The line is cut there and gets the mark and a newline, 100 bytes at
  // most. If cap is too small for the mark, only a newline remains.
  if (line.size() > cap) {
    // Cut at a character boundary and say so.
    std::size_t keep = cap > kCutMark.size() + 1 ? cap - kCutMark.size() - 1 : 0;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    line.resize(keep);
    if (line.size() + kCutMark.size() + 1 <= cap) line.append(kCutMark);
    line.push_back('\n');
  }
  const bool error = level == LogLevel::Error;

  std::lock_guard lock(mutex_);
  if (options_.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (!file_) return;
  // An empty file never rotates, so even an oversized first record is written.
  if (file_size_ > 0 && file_size_ + line.size() > options_.max_bytes) {
    // The full file is kept once, so a burst of records cannot wipe out
    // the one that explains a crash.
    std::fclose(file_);
    file_ = nullptr;
    std::filesystem::path previous = options_.file;
    previous += ".1";
    std::error_code ec;
    // rename replaces any earlier ".1". If it fails, the current file is deleted so logging can
    // restart.
    std::filesystem::rename(options_.file, previous, ec);
    if (ec) std::filesystem::remove(options_.file, ec);
    open_file();
    if (!file_) return;
    // The older file just went; an ERROR that was only there comes along.
    const bool carry = !last_error_.empty() && !last_error_in_file_ && !error;
    // Cleared before the copy, so a failed copy leaves the ERROR marked as absent from the new
    // file.
    last_error_in_file_ = false;
    if (carry && std::fwrite(last_error_.data(), 1, last_error_.size(), file_) == last_error_.size()) {
      file_size_ += last_error_.size();
      last_error_in_file_ = true;
    }
  }
  // The size and the remembered ERROR change only after a complete write.
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) {
    file_size_ += line.size();
    if (error) {
      last_error_ = line;
      last_error_in_file_ = true;
    }
  }
  std::fflush(file_);
}

// The level is checked before the target is built. The target is WEBVIEW_LOG_TARGET, plus
// ":location" when a location is given.
void Logger::page(LogLevel level, std::string_view location, std::string_view message) {
  if (!enabled(level)) return;
  std::string target(WEBVIEW_LOG_TARGET);
  if (!location.empty()) target.append(":").append(location);
  write(level, target, message);
}

}  // namespace quillo
