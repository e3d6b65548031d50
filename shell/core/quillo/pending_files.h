// PendingFiles: the queue of PDF paths handed over by the system (launch
// arguments, a second launch, file-open requests) until the page drains it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quillo {

class Dispatcher;
class Logger;

// What a queue step needs from the window side. Implemented by the host;
// failures are swallowed there (the paths stay queued for the next drain).
struct WindowHost {
  virtual ~WindowHost() = default;
  // Sends an event to the page; `json_payload` is JSON text ("null").
  virtual void emit(const std::string& event, const std::string& json_payload) = 0;
  // Un-minimizes the window `main` when it is minimized, then focuses it.
  virtual void present_main() = 0;
};

inline constexpr const char* OPEN_FILES_PENDING_EVENT = "open-files-pending";

class PendingFiles {
 public:
  void append(const std::vector<std::string>& paths);
  // Takes the whole list, leaving it empty.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;  // held only to append or swap, never while calling out
  std::vector<std::string> paths_;
};

// Keeps the candidates whose extension is "pdf" (any ASCII case) and that name
// an existing regular file (links followed), in order. A relative candidate is
// judged against `cwd` (the working folder of the launch that named it; empty
// means this process's) and kept as `cwd`/candidate, so it still names the
// same file for the running instance. Kept paths are made valid UTF-8 (U+FFFD
// for bad bytes).
std::vector<std::string> filter_pdf_paths(const std::vector<std::string>& candidates,
                                          const std::string& cwd);

// Filter; when nothing passes, nothing else happens. Otherwise: INFO
// "queued {} file(s) from the OS", append, emit "open-files-pending" (null),
// present the main window.
void queue_step(PendingFiles& pending, WindowHost& host, Logger& log,
                const std::vector<std::string>& candidates, const std::string& cwd);

// Registers take_pending_files: answers the drained list as a JSON array of
// texts; logs INFO "handed {} file(s) to the window" when it is not empty.
void register_pending_files_command(Dispatcher& dispatcher, PendingFiles& pending, Logger& log);

}  // namespace quillo
