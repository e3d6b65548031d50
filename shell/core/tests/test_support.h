// Helpers shared by the core tests: scratch folders and synchronous dispatch.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "quillo/dispatcher.h"

namespace quillo::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  // The pattern ends in six X's, which mkdtemp replaces in place with a unique name, so it needs
  // the writable buffer from pattern.data(); the created folder becomes path_.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-core-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // Folders get 0755 back before removal so a test that left one read-only cannot stop
    // remove_all; errors go into ec instead of being thrown, since a destructor must not throw.
    std::error_code ec;
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
      if (entry.is_directory(ec)) chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // dir / "quillo" gives "<scratch folder>/quillo" as a std::string, ready for the file helpers
  // below.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Only direct children are listed, sorted so a test can compare them with a fixed vector
  // whatever order the directory returns.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// Binary mode keeps the bytes exactly, with no line-end translation.
inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Dispatches and waits for the answer, which may come from a worker thread.
inline Reply call(const Dispatcher& dispatcher, CommandRequest request) {
  // The promise lets a reply set on another thread reach this thread; after 10 seconds with no
  // reply, the test gets a failure reply instead of waiting forever.
  std::promise<Reply> answer;
  auto future = answer.get_future();
  dispatcher.dispatch(std::move(request), [&answer](Reply r) { answer.set_value(std::move(r)); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return Reply::failure("no answer");
  return future.get();
}

inline CommandRequest json_request(std::string name, std::string json) {
  CommandRequest r;
  r.name = std::move(name);
  r.json = std::move(json);
  return r;
}

inline CommandRequest raw_request(std::string name, std::string body,
                                  std::map<std::string, std::string> headers) {
  CommandRequest r;
  r.name = std::move(name);
  // raw_body marks the request as carrying body bytes and headers rather than json.
  r.raw_body = true;
  r.body.assign(body.begin(), body.end());
  r.headers = std::move(headers);
  return r;
}

}  // namespace quillo::testing
