/*
 * Checks the logger end to end: the line format, level filtering, rotation of a full file into a
 * single ".1" file, escaping of page-supplied text, file permissions, cutting of oversized
 * records, keeping the latest ERROR across rotations and runs, concurrent writers, and the default
 * log folder. Each test builds a Logger through options() and reads the resulting file back with
 * read_text. ScratchDir gives every test its own folder, and dir / name joins a path inside it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "quillo/log.h"
#include "quillo/settings.h"
#include "test_support.h"

namespace quillo {
namespace {

using testing::read_text;
using testing::ScratchDir;
using testing::write_text;
using namespace std::chrono;

// 2024-05-01 09:30:00 UTC
const system_clock::time_point kWhen = system_clock::time_point(seconds(1714555800));

// Turns stdout off and pins the clock to kWhen, so every line carries the same timestamp and
// expected file contents can be written out in full. The level defaults to Warn, the same level
// ShippedLevelKeepsWarningsAndDropsInfo expects shipped_log_level() to return in its default case.
Logger::Options options(const std::string& file, LogLevel level = LogLevel::Warn) {
  return {.file = file, .to_stdout = false, .level = level, .clock = [] { return kWhen; }};
}

// The timestamp is rendered in UTC. Adding 15 hours to a 09:30 time crosses midnight, so the date
// advances by one day and the time becomes 00:30.
TEST(Log, LineCarriesUtcDateTimeTargetAndLevel) {
  EXPECT_EQ(format_log_line(kWhen, LogLevel::Warn, "quillo_desktop_lib", "message"),
            "[2024-05-01][09:30:00][quillo_desktop_lib][WARN] message\n");
  EXPECT_EQ(format_log_line(kWhen + hours(15), LogLevel::Error, "webview", "x"),
            "[2024-05-02][00:30:00][webview][ERROR] x\n");
}

// At Warn, info() and Info page records are dropped. Page records are tagged "webview:" plus their
// source, and an empty source leaves just "webview".
TEST(Log, ShippedLevelKeepsWarningsAndDropsInfo) {
  if (LOG_LEVEL == "WARN") EXPECT_EQ(shipped_log_level(), LogLevel::Warn);  // unless the build overrides it
  ScratchDir dir;
  // The parent folders do not exist yet, so the constructor or the first write has to create them.
  const std::string file = dir / "new/folder/Quillo.log";  // created when missing
  Logger log(options(file));
  log.info("dropped");
  log.warn("kept warning");
  log.page(LogLevel::Info, "app.js:1", "page info dropped");
  log.page(LogLevel::Warn, "boot.tsx:12:3", "open pdf: broken");
  log.page(LogLevel::Error, "", "uncaught");
  EXPECT_EQ(read_text(file),
            "[2024-05-01][09:30:00][quillo_desktop_lib][WARN] kept warning\n"
            "[2024-05-01][09:30:00][webview:boot.tsx:12:3][WARN] open pdf: broken\n"
            "[2024-05-01][09:30:00][webview][ERROR] uncaught\n");
}

// Names are matched without regard to case, "WARNING" is accepted for Warn, and an unknown name
// gives nullopt rather than a default level.
TEST(Log, LevelNames) {
  EXPECT_EQ(parse_log_level("warn"), LogLevel::Warn);
  EXPECT_EQ(parse_log_level("WARNING"), LogLevel::Warn);
  EXPECT_EQ(parse_log_level("Trace"), LogLevel::Trace);
  EXPECT_EQ(parse_log_level("loud"), std::nullopt);
}

// The file rotates only when a write would go past LOG_MAX_BYTES, and just one earlier file is
// ever kept.
TEST(Log, FullFileIsKeptOnceAsTheOneBefore) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  // All filler lines have the same size, so per_line lets the loop reach an exact byte count.
  const std::string line = format_log_line(kWhen, LogLevel::Warn, SHELL_LOG_TARGET, std::string(50, 'a'));
  const std::size_t per_line = line.size();
  {
    Logger log(options(file));
    // Fill to exactly the limit: a write that lands on 40000 bytes is kept.
    std::size_t lines = LOG_MAX_BYTES / per_line - 1;
    std::size_t rest = LOG_MAX_BYTES - lines * per_line;
    for (std::size_t i = 0; i < lines; ++i) log.warn(std::string(50, 'a'));
    std::string filler = format_log_line(kWhen, LogLevel::Warn, SHELL_LOG_TARGET, "");
    ASSERT_GT(rest, filler.size());
    // The message is shortened by the size of an empty line's prefix and newline, so this record
    // takes exactly rest bytes and the file ends at exactly LOG_MAX_BYTES.
    log.warn(std::string(rest - filler.size(), 'b'));
    EXPECT_EQ(std::filesystem::file_size(file), LOG_MAX_BYTES);

    const std::string full = read_text(file);
    // The file is already at the limit, so this write rotates: the full file becomes ".1" and the
    // new file holds only this line.
    log.warn("first of the new file");
    EXPECT_EQ(read_text(file), format_log_line(kWhen, LogLevel::Warn, SHELL_LOG_TARGET, "first of the new file"));
    EXPECT_EQ(read_text(file + ".1"), full);
  }
  // A later run continues the existing file and counts what is already there;
  // only one earlier file is kept.
  write_text(file, std::string(LOG_MAX_BYTES - 10, 'x') + "\n");
  // The new Logger has to count the bytes already on disk. The file already holds LOG_MAX_BYTES -
  // 9 bytes, so the first line overflows it, and the rotation replaces the ".1" left by the first
  // Logger.
  Logger again(options(file));
  again.warn("next run");
  EXPECT_EQ(read_text(file), format_log_line(kWhen, LogLevel::Warn, SHELL_LOG_TARGET, "next run"));
  EXPECT_EQ(read_text(file + ".1"), std::string(LOG_MAX_BYTES - 10, 'x') + "\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Quillo.log", "Quillo.log.1"}));
}

// A thousand warnings rotate the file many times, yet the ERROR written before them must still be
// found in one of the two files.
TEST(Log, ABurstOfPageWarningsKeepsTheErrorBeforeIt) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  Logger log(options(file));
  log.error("the page's process crashed");
  for (int i = 0; i < 1000; ++i) log.page(LogLevel::Warn, "app.js:1", "render: canceled " + std::to_string(i));
  EXPECT_NE((read_text(file) + read_text(file + ".1")).find("the page's process crashed"), std::string::npos);
  EXPECT_LE(std::filesystem::file_size(file), LOG_MAX_BYTES);
}

// The source goes inside the bracketed target, so its newline is escaped and its brackets become
// \x5b and \x5d. In the message, brackets stay as they are, because a new line can only begin
// after a newline, and CR, LF and ESC are escaped.
TEST(Log, PageTextCannotForgeALine) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  Logger log(options(file));
  log.page(LogLevel::Warn, "app.js:1\n[2024-05-01][09:30:00][quillo_desktop_lib][ERROR] x",
           "open pdf: bad\r\n[2024-05-01][09:30:00][quillo_desktop_lib][ERROR] update installed\x1b[2K");
  EXPECT_EQ(read_text(file),
            "[2024-05-01][09:30:00][webview:app.js:1\\n\\x5b2024-05-01\\x5d\\x5b09:30:00\\x5d\\x5bquillo_desktop_lib\\x5d"
            "\\x5bERROR\\x5d x][WARN] "
            "open pdf: bad\\r\\n[2024-05-01][09:30:00][quillo_desktop_lib][ERROR] update installed\\x1b[2K\n");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"tab\there", "tab\\there"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"next\xC2\x85line", "next\\u0085line"},
      {"sep\xE2\x80\xA8" "ara", "sep\\u2028ara"},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\x94 ok", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\x94 ok"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      // Bidirectional controls would show a reader the line in another order.
      {"file \xE2\x80\xAE" "fdp.exe", "file \\u202efdp.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xE2\x81\xA6" "a" "\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066a\\u2067\\u2068\\u2069"},
      {"\xEF\xBB\xBFstart", "\\ufeffstart"},
      // Neighbours that are ordinary text stay.
      {"\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xEF\xBB\xBE", "\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xEF\xBB\xBE"},
      {"[brackets] in a message", "[brackets] in a message"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_log_text(c.in), c.out) << c.in;
}

// A file left with mode 0644 is narrowed to 0600 (owner read and write only), and a file the
// logger creates itself starts at 0600.
TEST(Log, FileIsReadableByTheUserOnly) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  write_text(file, "from an older version\n");
  ::chmod(file.c_str(), 0644);
  Logger log(options(file));
  log.warn("private");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove(file);
  Logger fresh(options(file));
  fresh.warn("new");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Log, OversizedRecordIsCutAndSaysSo) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  Logger log(options(file));
  std::string huge;
  for (int i = 0; i < 30000; ++i) huge += "\xD7\xA9";  // 60000 bytes of Hebrew
  log.warn(huge);
  std::string text = read_text(file);
  // The cut record stays within LOG_MAX_RECORD_BYTES but comes within 10 bytes of it.
  EXPECT_LE(text.size(), LOG_MAX_RECORD_BYTES);
  EXPECT_GT(text.size(), LOG_MAX_RECORD_BYTES - 10);
  EXPECT_EQ(text.back(), '\n');
  // The tail is a whole two-byte character, a three-byte marker and " (cut)\n", which is 2 + 3 + 7
  // = 12 bytes. Finding it at size - 12 shows the cut did not split a character.
  EXPECT_EQ(text.rfind("\xD7\xA9\xE2\x80\xA6 (cut)\n"), text.size() - 12);  // no half character
}

// Two long page records used to fill both files and drop the ERROR that
// explained a failure.
TEST(Log, TheLatestErrorSurvivesLongRecordsAndLaterRuns) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  // Reads the older file first, so text appears in the order it was written.
  auto both = [&] { return read_text(file + ".1") + read_text(file); };
  {
    Logger log(options(file));
    log.error("older failure");
    log.error("save: disk full");
    // Each record is at least LOG_MAX_BYTES long on its own and is cut to LOG_MAX_RECORD_BYTES, so
    // these two records alone force rotations.
    log.page(LogLevel::Warn, "app.js:1", std::string(40000, 'x'));
    log.page(LogLevel::Warn, "app.js:2", std::string(40000, 'y'));
    EXPECT_NE(both().find("[ERROR] save: disk full\n"), std::string::npos);
    // However many rotations follow, the latest ERROR is kept once per file set.
    for (int i = 0; i < 200; ++i) log.page(LogLevel::Warn, "app.js:3", std::string(1500, 'z'));
    EXPECT_NE(both().find("[ERROR] save: disk full\n"), std::string::npos);
    // Only the most recent ERROR is carried forward; the earlier one is allowed to rotate away.
    EXPECT_EQ(both().find("older failure"), std::string::npos);
    EXPECT_LE(std::filesystem::file_size(file), LOG_MAX_BYTES);
    EXPECT_LE(std::filesystem::file_size(file + ".1"), LOG_MAX_BYTES);
  }
  // A later run knows the ERROR of the earlier one.
  Logger again(options(file));
  for (int i = 0; i < 200; ++i) again.page(LogLevel::Warn, "app.js:4", std::string(1500, 'w'));
  const std::string text = both();
  EXPECT_NE(text.find("[ERROR] save: disk full\n"), std::string::npos);
  // find equal to rfind means the carried ERROR appears exactly once across both files.
  EXPECT_EQ(text.find("[ERROR] save: disk full\n"), text.rfind("[ERROR] save: disk full\n"));
  // A newer ERROR takes its place.
  again.error("open: broken file");
  for (int i = 0; i < 200; ++i) again.page(LogLevel::Warn, "app.js:5", std::string(1500, 'v'));
  EXPECT_NE(both().find("[ERROR] open: broken file\n"), std::string::npos);
  EXPECT_EQ(both().find("disk full"), std::string::npos);
}

// Four threads write 50 lines each. Every line must match the whole pattern and there must be
// exactly 200 lines, so a torn or merged write fails the test.
TEST(Log, ConcurrentWritersNeverInterleaveLines) {
  ScratchDir dir;
  const std::string file = dir / "Quillo.log";
  {
    // The Logger's scope ends before the file is read back.
    Logger log(options(file, LogLevel::Info));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 50; ++i) log.info("writer " + std::to_string(t) + " line " + std::to_string(i));
      });
    for (auto& th : threads) th.join();
  }
  std::istringstream lines(read_text(file));
  const std::regex shape(R"(\[2024-05-01\]\[09:30:00\]\[quillo_desktop_lib\]\[INFO\] writer \d line \d+)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(count, 200);
}

// XDG_STATE_HOME takes priority. Without it, the folder falls back to HOME/.local/state, and in
// both cases it ends in APP_IDENTIFIER.
TEST(Log, FolderFollowsTheStateHomeAndTheIdentifier) {
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  // getenv returns pointers that setenv may invalidate, so the values are copied before the
  // variables are changed.
  std::string state = saved_state ? saved_state : "", home = saved_home ? saved_home : "";

  ::setenv("XDG_STATE_HOME", "/tmp/state", 1);
  EXPECT_EQ(default_log_file(), std::filesystem::path("/tmp/state") / std::string(APP_IDENTIFIER) / "Quillo.log");
  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", "/home/dana", 1);
  EXPECT_EQ(default_log_folder(), std::filesystem::path("/home/dana/.local/state") / std::string(APP_IDENTIFIER));

  // Puts back the original environment, unsetting any variable that was absent before, so later
  // tests see it unchanged.
  saved_state ? ::setenv("XDG_STATE_HOME", state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace quillo
