// The native file commands: read_pdf, write_file and bookmark_file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillo {

class Dispatcher;
class WorkerPool;
class Logger;

// Registers the three commands. Checks run on the calling thread; file work
// runs on `pool`. `pool` and `log` must outlive the dispatcher's use.
void register_file_commands(Dispatcher& dispatcher, WorkerPool& pool, Logger& log);

// "<description> (os error N)", e.g. "Permission denied (os error 13)".
std::string system_error_text(int errnum);

// The whole file, or the system's error text.
std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path);

// "/a/Report.PDF" -> "/a/Report.pdf.quillo-part". `path` must have an extension.
std::string temporary_sibling(const std::string& path);

// Writes `bytes` to the temporary sibling, flushes it to disk, renames it over
// `path` and flushes the folder, so the target is either the old file or the
// complete new one, even after a crash. Returns the system's error text on
// failure; no temporary file is left behind.
std::optional<std::string> replace_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quillo
