#include "quillo/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "quillo/dispatcher.h"
#include "quillo/log.h"
#include "quillo/paths.h"
#include "quillo/worker_pool.h"

namespace quillo {

namespace {

// The system call would see only the part before it, past the extension check.
constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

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

std::string parent_folder(const std::string& path) {
  std::string_view p = trim_trailing(path);
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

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

}  // namespace

std::string system_error_text(int errnum) {
  char buffer[256] = {0};
  const char* text = error_text_from(strerror_r(errnum, buffer, sizeof buffer), buffer);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::string(kNulInPath);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error_text(errno);
  std::vector<uint8_t> bytes;
  struct stat st {};
  std::size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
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
  auto dot = p.rfind('.');
  return std::string(p.substr(0, dot)) + "." + ascii_lower(p.substr(dot + 1)) + ".quillo-part";
}

std::optional<std::string> replace_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.find('\0') != std::string::npos) return std::string(kNulInPath);
  const std::string temp = temporary_sibling(path);
  // A leftover under the temporary name is replaced, never written through:
  // a link planted there must not redirect the bytes into another file.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return system_error_text(errno);

  // Flush the bytes before the rename: otherwise a crash soon after could
  // leave an empty or partial file under the target's name.
  bool ok = write_all(fd, bytes.data(), bytes.size());
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());  // a partial copy is of no use to anyone
    return system_error_text(err);
  }

  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return system_error_text(err);
  }
  sync_folder(parent_folder(path));
  return std::nullopt;
}

void register_file_commands(Dispatcher& dispatcher, WorkerPool& pool, Logger& log) {
  dispatcher.add("read_pdf", [&pool, &log](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    std::string error;
    auto path = args.text("path", error);
    if (!path) return respond(Reply::failure(error));
    args.optional_text("bookmark", error);  // never resolved; only its type is checked
    if (!error.empty()) return respond(Reply::failure(error));

    auto ext = path_extension(*path);
    if (!ext || ascii_lower(*ext) != "pdf") return respond(Reply::failure("Only PDF files can be opened"));

    pool.post([&log, path = std::move(*path), respond = std::move(respond)] {
      auto result = read_whole_file(path);
      if (auto* text = std::get_if<std::string>(&result)) return respond(Reply::failure(*text));
      auto& bytes = std::get<std::vector<uint8_t>>(result);
      log.info("read a PDF (" + std::to_string(bytes.size()) + " bytes)");
      respond(Reply::bytes(std::move(bytes)));
    });
  });

  dispatcher.add("write_file", [&pool, &log](CommandRequest request, Respond respond) {
    if (!request.raw_body) return respond(Reply::failure("Expected the file's bytes"));
    auto header = request.headers.find("x-path");
    if (header == request.headers.end() || !visible_ascii(header->second))
      return respond(Reply::failure("No path"));
    std::string path = percent_decode(header->second);
    if (auto bad = utf8_error(path)) return respond(Reply::failure(*bad));
    auto ext = path_extension(path);
    if (!ext || !savable(*ext)) return respond(Reply::failure("This kind of file can't be saved"));

    pool.post([&log, path = std::move(path), bytes = std::move(request.body),
               respond = std::move(respond)] {
      if (auto failure = replace_file(path, bytes)) return respond(Reply::failure(*failure));
      log.info("saved a file");
      respond(Reply::null());
    });
  });

  dispatcher.add("bookmark_file", [&pool](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    std::string error;
    if (!args.text("path", error)) return respond(Reply::failure(error));
    // This edition keeps no bookmarks.
    pool.post([respond = std::move(respond)] { respond(Reply::null()); });
  });
}

}  // namespace quillo
