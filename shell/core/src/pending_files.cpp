/*
 * Queues PDF paths handed over by the OS until the page asks for them. queue_step filters the
 * paths, appends them, emits OPEN_FILES_PENDING_EVENT and raises the main window. The
 * take_pending_files command then drains the queue under the same mutex.
 */
#include "quillo/pending_files.h"

#include <sys/stat.h>

#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "quillo/dispatcher.h"
#include "quillo/json_text.h"
#include "quillo/log.h"
#include "quillo/paths.h"

namespace quillo {

void PendingFiles::append(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> PendingFiles::take() {
  std::vector<std::string> taken;
  std::lock_guard lock(mutex_);
  // Swapping under the lock hands over every queued path and leaves the queue empty.
  taken.swap(paths_);
  return taken;
}

std::vector<std::string> filter_pdf_paths(const std::vector<std::string>& candidates,
                                          const std::string& cwd) {
  std::vector<std::string> kept;
  for (const auto& candidate : candidates) {
    auto ext = path_extension(candidate);
    // The extension match ignores case. stat follows symlinks, and only regular files are kept.
    if (!ext || ascii_lower(*ext) != "pdf") continue;
    // A second launch names files relative to its own folder, not ours.
    std::string path = resolve_path(candidate, cwd);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // lossy_utf8 keeps the later JSON reply valid text.
    kept.push_back(lossy_utf8(path));
  }
  return kept;
}

void queue_step(PendingFiles& pending, WindowHost& host, Logger& log,
                const std::vector<std::string>& candidates, const std::string& cwd) {
  auto kept = filter_pdf_paths(candidates, cwd);
  if (kept.empty()) return;
  log.info("queued " + std::to_string(kept.size()) + " file(s) from the OS");
  // Appended before the event, so a page that drains on it finds the paths.
  pending.append(kept);
  host.emit(OPEN_FILES_PENDING_EVENT, "null");
  host.present_main();
}

void register_pending_files_command(Dispatcher& dispatcher, PendingFiles& pending, Logger& log) {
  dispatcher.add("take_pending_files", [&pending, &log](CommandRequest, Respond respond) {
    auto paths = pending.take();
    if (!paths.empty()) log.info("handed " + std::to_string(paths.size()) + " file(s) to the window");
    // Replies with a JSON array, which is empty when nothing is queued.
    respond(Reply::json(json_text(paths)));
  });
}

}  // namespace quillo
