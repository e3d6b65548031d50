// The native file commands: read_pdf, write_file and bookmark_file.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quillo {

class Dispatcher;
class WorkerPool;
class Logger;

// Paths the user picked in a save dialog during this run. write_file writes
// only to such a path, once per answer, so the page can never choose on its
// own where bytes land. Thread-safe.
class SaveGrants {
 public:
  // The save dialog answered `path`.
  void grant(const std::string& path);
  // True, and the grant used up, when `path` was granted and not yet used.
  bool take(const std::string& path);

 private:
  std::mutex mutex_;
  std::multiset<std::string> paths_;
};

// Registers the three commands. Checks run on the calling thread; file work
// runs on `pool`. `pool`, `log` and `grants` must outlive the dispatcher's use.
void register_file_commands(Dispatcher& dispatcher, WorkerPool& pool, Logger& log, SaveGrants& grants);

// "<description> (os error N)", e.g. "Permission denied (os error 13)".
std::string system_error_text(int errnum);

// The whole regular file, or a one-line failure: the system's error text, or
// "Only PDF files can be opened" for a pipe, device or socket, which is never
// opened for reading (a pipe with no writer would block forever).
std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path);

// "/a/b" -> "/a", "/a/b/" -> "/a", "/b" -> "/", "b" -> ".".
std::string parent_folder(const std::string& path);

// "/a/Report.PDF" -> "/a/Report.pdf.quillo-part"; "/a/blob" -> "/a/blob.quillo-part".
std::string temporary_sibling(const std::string& path);

// Replaces the file at `path` with `bytes` so that the target is always
// either the old file or the complete new one, even after a crash or a kill:
//  - the bytes go into an unnamed file in the target's folder, flushed to
//    disk, which is then given the temporary sibling's name and renamed over
//    the target (a file system without unnamed files gets the named sibling
//    from the start); a failure or a kill while writing leaves nothing;
//  - a symbolic link at `path` is followed: the file it points to is
//    replaced and the link stays;
//  - the new file takes the old one's permission bits, and its owner and
//    group where the process may set them;
//  - writes to the same file run one after the other.
// Returns the system's error text on failure.
std::optional<std::string> replace_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quillo
