#include "quillo/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "quillo/dispatcher.h"
#include "quillo/log.h"
#include "quillo/paths.h"
#include "quillo/worker_pool.h"

namespace quillo {

namespace {

// The system call would see only the part before it, past the extension check.
constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

constexpr const char* kNotAFile = "Only PDF files can be opened";
constexpr const char* kNotFullPath = "Not a full path";
constexpr const char* kClosing = "The application is closing";
constexpr const char* kNotGranted = "This file was not chosen in the save dialog";

constexpr const char* kSavableExtensions[] = {"pdf", "png", "jpg", "jpeg", "zip", "txt"};

// strerror_r comes in a GNU flavour (returns the text) and a POSIX one
// (fills the buffer); accept either.
[[maybe_unused]] const char* error_text_from(char* result, const char*) { return result; }
[[maybe_unused]] const char* error_text_from(int, const char* buffer) { return buffer; }

bool savable(const std::string& ext) {
  std::string lower = ascii_lower(ext);
  for (const char* allowed : kSavableExtensions)
    if (lower == allowed) return true;
  return false;
}

// Header values travel as visible ASCII (the page percent-encodes the path).
bool visible_ascii(const std::string& value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}

// Drops trailing "/" and "/." so the last component is at the end.
std::string_view trim_trailing(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    return path;
  }
}

}  // namespace

std::string parent_folder(const std::string& path) {
  std::string_view p = trim_trailing(path);
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

namespace {

bool write_all(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename already happened; a failed flush changes nothing for the caller
  ::close(fd);
}

// Follows symbolic links at the last component, so a save replaces the file
// the user's link points to instead of the link itself. Links in the folders
// above need no care: the rename goes through them.
std::optional<std::string> follow_links(std::string path, std::string& out) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = std::move(path);
      return std::nullopt;
    }
    std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return system_error_text(errno);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) return system_error_text(ENOENT);
    path = target.front() == '/' ? target : parent_folder(path) + "/" + target;
  }
  return system_error_text(ELOOP);
}

// The same file whatever spelling reaches it: the folder's device and inode
// and the last component. A folder that cannot be looked up is named by its
// text; the save then fails anyway.
std::string file_identity(const std::string& path) {
  struct stat st {};
  const std::string folder = parent_folder(path);
  std::string_view name = trim_trailing(path);
  name.remove_prefix(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  if (::stat(folder.c_str(), &st) != 0) return path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + std::string(name);
}

// Writes to one file wait for each other instead of sharing its temporary
// sibling.
class TargetLock {
 public:
  explicit TargetLock(std::string path) : path_(std::move(path)) {
    std::unique_lock lock(mutex());
    released().wait(lock, [&] { return busy().count(path_) == 0; });
    busy().insert(path_);
  }
  ~TargetLock() {
    {
      std::lock_guard lock(mutex());
      busy().erase(path_);
    }
    released().notify_all();
  }
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& released() {
    static std::condition_variable cv;
    return cv;
  }
  static std::set<std::string>& busy() {
    static std::set<std::string> paths;
    return paths;
  }
  std::string path_;
};

// Gives an unnamed file (O_TMPFILE) the name `name`.
bool link_unnamed(int fd, const std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  // No /proc: the direct form, which needs a capability most processes lack.
  int first = errno;
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  errno = first;
  return false;
}

// Where the file system has no unnamed files (vfat, NFS, SMB), the bytes go
// into a named sibling "<name>.<16 hex digits>.quillo-part", held under an
// exclusive lock while it is written. A kill leaves it behind; the next save
// of the same target removes every such sibling nobody holds. The random
// part keeps two writers (two computers on one share) out of each other's
// files.
constexpr std::size_t kTagDigits = 16;

std::string last_component(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for a name `stem` + "." + 16 lower-case hex digits + ".quillo-part",
// where `stem` is the target's temporary name without ".quillo-part".
bool leftover_of(const std::string& name, const std::string& stem) {
  static constexpr std::string_view kSuffix = ".quillo-part";
  if (name.size() != stem.size() + 1 + kTagDigits + kSuffix.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') return false;
  for (std::size_t i = stem.size() + 1; i < stem.size() + 1 + kTagDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  return name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Removes the named siblings earlier saves of this target left behind and
// that no writer holds. Anything else in the folder is left alone.
void remove_leftovers(const std::string& folder, const std::string& stem) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* entry = ::readdir(dir))
    if (leftover_of(entry->d_name, stem)) found.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const auto& name : found) {
    const std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // A file system without locks cannot say whether a writer holds it: an
    // unlucky writer's save then fails cleanly at its rename.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (free && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

std::string random_tag() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string tag;
  for (std::size_t i = 0; i < kTagDigits; ++i) tag += kHex[random() & 15];
  return tag;
}

// Creates and locks a new named sibling; -1 with errno on failure.
int create_named_sibling(const std::string& folder, const std::string& stem, std::string& name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = folder + "/" + stem + "." + random_tag() + ".quillo-part";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // Another save's clean-up may have taken it in the instant before the lock.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
      return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void SaveGrants::grant(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

bool SaveGrants::take(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = paths_.find(path);
  if (it == paths_.end()) return false;
  paths_.erase(it);
  return true;
}

std::string system_error_text(int errnum) {
  char buffer[256] = {0};
  const char* text = error_text_from(strerror_r(errnum, buffer, sizeof buffer), buffer);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::string(kNulInPath);
  // Decide on the kind of file before opening it: opening a device can have
  // effects of its own, and reading a pipe can wait forever.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_error_text(errno);
  if (S_ISDIR(st.st_mode)) return system_error_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::string(kNotAFile);
  // Non-blocking, and checked again once open, in case the name was swapped
  // for a pipe in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return system_error_text(errno);
  std::vector<uint8_t> bytes;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::string(S_ISDIR(st.st_mode) ? system_error_text(EISDIR) : kNotAFile);
  }
  std::size_t expected = static_cast<std::size_t>(st.st_size);
  try {
    // Read straight into a buffer of the file's size; grow if it is still growing.
    bytes.resize(expected > 0 ? expected : 1 << 16);
    std::size_t filled = 0;
    uint8_t probe[4096];
    for (;;) {
      // When the buffer is full, probe for more before growing it, so a file
      // of the expected size never costs a second, larger buffer.
      bool full = filled == bytes.size();
      ssize_t n = full ? ::read(fd, probe, sizeof probe) : ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return system_error_text(err);
      }
      if (n == 0) break;
      if (full) {
        bytes.resize(bytes.size() * 2);
        std::copy(probe, probe + n, bytes.data() + filled);
      }
      filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return system_error_text(ENOMEM);
  }
  ::close(fd);
  return bytes;
}

std::string temporary_sibling(const std::string& path) {
  // The extension is the text after the last dot of the last component.
  std::string_view p = trim_trailing(path);
  auto ext = path_extension(p);
  if (!ext) return std::string(p) + ".quillo-part";
  return std::string(p.substr(0, p.size() - ext->size())) + ascii_lower(*ext) + ".quillo-part";
}

std::optional<std::string> replace_file(const std::string& requested, const std::vector<uint8_t>& bytes) {
  if (requested.find('\0') != std::string::npos) return std::string(kNulInPath);
  std::string path;
  if (auto failure = follow_links(requested, path)) return failure;
  TargetLock serialised(file_identity(path));

  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::string folder = parent_folder(path);
  std::string temp = temporary_sibling(path);
  const std::string stem = last_component(temp.substr(0, temp.size() - std::string_view(".quillo-part").size()));

  // A leftover under the temporary name is removed, never written through:
  // a link planted there must not redirect the bytes into another file.
  ::unlink(temp.c_str());
  // An unnamed file disappears by itself when the process dies mid-write.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_error_text(errno);
    remove_leftovers(folder, stem);
    fd = create_named_sibling(folder, stem, temp);
    if (fd < 0) return system_error_text(errno);
  }

  if (replacing) {
    // Owner and group first: changing them clears the permission bits'
    // special flags. Only root may give a file away; a failure keeps ours.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 0777);
  }

  // Flush the bytes before the rename: otherwise a crash soon after could
  // leave an empty or partial file under the target's name.
  bool ok = write_all(fd, bytes.data(), bytes.size());
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  int err = ok ? 0 : errno;
  auto fail = [&](int e) {
    ::close(fd);
    if (!unnamed) ::unlink(temp.c_str());  // a partial copy is of no use to anyone
    return system_error_text(e);
  };
  if (!ok) return fail(err);

  if (unnamed) {
    // A new file can take its name directly; it exists only once complete.
    if (!replacing && ::access(path.c_str(), F_OK) != 0 && link_unnamed(fd, path)) {
      ::close(fd);
      sync_folder(folder);
      return std::nullopt;
    }
    // Named only for the instant before the rename; a kill right then
    // leaves a complete copy under the temporary name, removed by the next
    // save to this file.
    if (!link_unnamed(fd, temp)) return fail(errno);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::close(fd);  // first: on NFS, removing an open file only renames it
    ::unlink(temp.c_str());
    return system_error_text(err);
  }
  ::close(fd);  // flushed already: nothing left to report
  sync_folder(folder);
  return std::nullopt;
}

void register_file_commands(Dispatcher& dispatcher, WorkerPool& pool, Logger& log, SaveGrants& grants) {
  dispatcher.add("read_pdf", [&pool, &log](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    std::string error;
    auto path = args.text("path", error);
    if (!path) return respond(Reply::failure(error));
    args.optional_text("bookmark", error);  // never resolved; only its type is checked
    if (!error.empty()) return respond(Reply::failure(error));

    auto ext = path_extension(*path);
    if (!ext || ascii_lower(*ext) != "pdf") return respond(Reply::failure("Only PDF files can be opened"));
    if (path->empty() || path->front() != '/') return respond(Reply::failure(kNotFullPath));

    bool taken = pool.post([&log, path = std::move(*path), respond] {
      auto result = read_whole_file(path);
      if (auto* text = std::get_if<std::string>(&result)) return respond(Reply::failure(*text));
      auto& bytes = std::get<std::vector<uint8_t>>(result);
      log.info("read a PDF (" + std::to_string(bytes.size()) + " bytes)");
      respond(Reply::bytes(std::move(bytes)));
    });
    if (!taken) respond(Reply::failure(kClosing));
  });

  dispatcher.add("write_file", [&pool, &log, &grants](CommandRequest request, Respond respond) {
    if (!request.raw_body) return respond(Reply::failure("Expected the file's bytes"));
    auto header = request.headers.find("x-path");
    if (header == request.headers.end() || !visible_ascii(header->second))
      return respond(Reply::failure("No path"));
    std::string path = percent_decode(header->second);
    if (auto bad = utf8_error(path)) return respond(Reply::failure(*bad));
    if (path.empty() || path.front() != '/') return respond(Reply::failure(kNotFullPath));
    if (path.find('\0') != std::string::npos) return respond(Reply::failure(kNulInPath));
    auto ext = path_extension(path);
    if (!ext || !savable(*ext)) return respond(Reply::failure("This kind of file can't be saved"));
    if (!grants.take(path)) return respond(Reply::failure(kNotGranted));

    bool taken = pool.post([&log, path = std::move(path), bytes = std::move(request.body), respond] {
      if (auto failure = replace_file(path, bytes)) return respond(Reply::failure(*failure));
      log.info("saved a file");
      respond(Reply::null());
    });
    if (!taken) respond(Reply::failure(kClosing));
  });

  dispatcher.add("bookmark_file", [&pool](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    std::string error;
    if (!args.text("path", error)) return respond(Reply::failure(error));
    // This edition keeps no bookmarks.
    if (!pool.post([respond] { respond(Reply::null()); })) respond(Reply::failure(kClosing));
  });
}

}  // namespace quillo
