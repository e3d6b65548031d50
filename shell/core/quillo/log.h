// The application's one log: standard output plus "Quillo.log" in the user's
// log folder. Lines look like
//   [2024-05-01][09:30:00][quillo_desktop_lib][WARN] message
// with date and time in UTC. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Target of the shell's own records.
inline constexpr std::string_view SHELL_LOG_TARGET = "quillo_desktop_lib";
// Records sent by the page are tagged "webview:<location>", or "webview" when
// the page gives no location.
inline constexpr std::string_view WEBVIEW_LOG_TARGET = "webview";
inline constexpr std::size_t LOG_MAX_BYTES = 40000;
// A longer line is cut, so a few long page records cannot fill the file.
inline constexpr std::size_t LOG_MAX_RECORD_BYTES = 2000;

std::string_view log_level_name(LogLevel level);  // "WARN", ...
// Accepts the names in any case, and "warning".
std::optional<LogLevel> parse_log_level(std::string_view name);
// The compiled-in level (WARN unless the build says otherwise).
LogLevel shipped_log_level();

// $XDG_STATE_HOME/<APP_IDENTIFIER>, else ~/.local/state/<APP_IDENTIFIER>.
std::filesystem::path default_log_folder();
// default_log_folder() / "Quillo.log".
std::filesystem::path default_log_file();

// `text` made safe for one log line: CR, LF, tab and every other control
// character (C0, DEL, C1, the Unicode line and paragraph separators, the
// bidirectional embeddings, overrides and isolates, and the byte-order mark)
// written as an escape ("\n", "\r", "\t", "\x1b", "\u0085", "\u2028",
// "\u202e"), and bytes that are not UTF-8 replaced by U+FFFD. A page can
// therefore never start a line of its own, colour a terminal, reorder what a
// reader sees or pass for the shell.
std::string escape_log_text(std::string_view text);

// Target and message are escaped (see escape_log_text); "[" and "]" in the
// target too, so a page's location cannot close the target's brackets.
std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message);

class Logger {
 public:
  struct Options {
    std::filesystem::path file;  // empty: no file
    bool to_stdout = true;
    LogLevel level = shipped_log_level();
    std::size_t max_bytes = LOG_MAX_BYTES;
    std::size_t max_record_bytes = LOG_MAX_RECORD_BYTES;  // at most half of max_bytes is used
    std::function<std::chrono::system_clock::time_point()> clock;  // empty: system clock
  };

  // The file's folder is created when missing, the file readable by the user
  // only; a file that cannot be opened leaves only standard output. When a
  // write would take the file past `max_bytes`, the file becomes
  // "<name>.1" (replacing an older one) and a new file is begun, so the
  // records just before a burst of others survive it. The latest ERROR
  // record is never dropped: when it would go with the older file, it is
  // written again at the start of the new one.
  explicit Logger(Options options);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool enabled(LogLevel level) const { return level <= options_.level; }
  void write(LogLevel level, std::string_view target, std::string_view message);

  // The shell's own records.
  void error(std::string_view message) { write(LogLevel::Error, SHELL_LOG_TARGET, message); }
  void warn(std::string_view message) { write(LogLevel::Warn, SHELL_LOG_TARGET, message); }
  void info(std::string_view message) { write(LogLevel::Info, SHELL_LOG_TARGET, message); }

  // A record sent by the page; `location` is whatever call site it supplies.
  void page(LogLevel level, std::string_view location, std::string_view message);

 private:
  void open_file();
  void find_last_error();

  Options options_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::size_t file_size_ = 0;
  std::string last_error_;         // the latest ERROR line, as written
  bool last_error_in_file_ = false;  // in the current file, not only in "<name>.1"
};

}  // namespace quillo
