#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <atomic>
#include <csignal>
#include <future>
#include <algorithm>
#include <cstddef>
#include <random>
#include <regex>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quillo/dispatcher.h"
#include "quillo/file_commands.h"
#include "quillo/log.h"
#include "quillo/paths.h"
#include "quillo/worker_pool.h"
#include "test_support.h"

namespace quillo {
namespace {

using testing::call;
using testing::json_request;
using testing::raw_request;
using testing::read_text;
using testing::ScratchDir;
using testing::write_text;

class FileCommands : public ::testing::Test {
 protected:
  FileCommands()
      : log_({.file = dir_ / "log/Quillo.log", .to_stdout = false, .level = LogLevel::Info}) {
    register_file_commands(dispatcher_, pool_, log_, grants_);
  }

  Reply read_pdf(const std::string& path, const std::string& extra = "") {
    return call(dispatcher_, json_request("read_pdf", "{\"path\":" + nlohmann::json(path).dump() + extra + "}"));
  }
  // As after the user picked the path in the save dialog.
  Reply write_file(const std::string& encoded_path, const std::string& body) {
    grants_.grant(percent_decode(encoded_path));
    return ungranted_write(encoded_path, body);
  }
  Reply ungranted_write(const std::string& encoded_path, const std::string& body) {
    return call(dispatcher_, raw_request("write_file", body, {{"x-path", encoded_path}}));
  }
  std::string log_text() { return read_text(dir_ / "log/Quillo.log"); }

  ScratchDir dir_;
  WorkerPool pool_{2};
  Logger log_;
  SaveGrants grants_;
  Dispatcher dispatcher_;
};

std::string as_text(const Reply& r) { return std::string(r.data.begin(), r.data.end()); }

TEST_F(FileCommands, ReadPdfAnswersTheBytesAndLogsOnlyTheSize) {
  write_text(dir_ / "a.PDF", "%PDF-1.7");
  Reply r = read_pdf(dir_ / "a.PDF");
  ASSERT_EQ(r.kind, Reply::Kind::Bytes) << r.text;
  EXPECT_EQ(as_text(r), "%PDF-1.7");
  EXPECT_NE(log_text().find("[quillo_desktop_lib][INFO] read a PDF (8 bytes)\n"), std::string::npos);
  EXPECT_EQ(log_text().find("a.PDF"), std::string::npos);

  // A bookmark is never resolved: the path is read as if none were given.
  r = read_pdf(dir_ / "a.PDF", ",\"bookmark\":\"opaque-bookmark\"");
  EXPECT_EQ(as_text(r), "%PDF-1.7");
}

TEST_F(FileCommands, ReadPdfFailures) {
  std::filesystem::create_directory(dir_ / "d.pdf");
  write_text(dir_ / "a.pdfx", "x");
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {"{\"path\":\"" + (dir_ / "a.pdfx") + "\"}", "Only PDF files can be opened"},
      {"{\"path\":\"/x/notes\"}", "Only PDF files can be opened"},
      {"{\"path\":\"a.pdf\"}", "Not a full path"},
      {"{\"path\":\"../x/a.pdf\"}", "Not a full path"},
      {"{\"path\":\"" + (dir_ / "d.pdf") + "\"}", "Is a directory (os error 21)"},
      {"{\"path\":\"" + (dir_ / "missing.pdf") + "\"}", "No such file or directory (os error 2)"},
      {"{}", "invalid args `path` for command `read_pdf`: missing field `path`"},
      {"{\"path\":5}", "invalid args `path` for command `read_pdf`: invalid type: integer `5`, expected a string"},
      {"{\"path\":\"/x/a.pdf\",\"bookmark\":true}",
       "invalid args `bookmark` for command `read_pdf`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    Reply r = call(dispatcher_, json_request("read_pdf", c.json));
    EXPECT_EQ(r.kind, Reply::Kind::Failure) << c.json;
    EXPECT_EQ(r.text, c.error) << c.json;
  }
}

TEST_F(FileCommands, WriteFileChecksEverythingBeforeTouchingTheDisk) {
  const std::string base = dir_.path().string();
  struct Case {
    CommandRequest request;
    std::string error;
  } cases[] = {
      {json_request("write_file", "{\"path\":\"" + base + "/a.pdf\"}"), "Expected the file's bytes"},
      {raw_request("write_file", "x", {}), "No path"},
      {raw_request("write_file", "x", {{"x-path", base + "/\xD7\xA9.pdf"}}), "No path"},
      {raw_request("write_file", "x", {{"x-path", base + "/a\n.pdf"}}), "No path"},
      {raw_request("write_file", "x", {{"x-path", "%E2%82"}}), "incomplete utf-8 byte sequence from index 0"},
      {raw_request("write_file", "x", {{"x-path", base + "/%FF.pdf"}}),
       "invalid utf-8 sequence of 1 bytes from index " + std::to_string(base.size() + 1)},
      {raw_request("write_file", "x", {{"x-path", base + "/report.docx"}}), "This kind of file can't be saved"},
      {raw_request("write_file", "x", {{"x-path", base + "/report"}}), "This kind of file can't be saved"},
      {raw_request("write_file", "x", {{"x-path", base + "/.pdf"}}), "This kind of file can't be saved"},
      {raw_request("write_file", "x", {{"x-path", "a.pdf"}}), "Not a full path"},
      {raw_request("write_file", "x", {{"x-path", "./a.pdf"}}), "Not a full path"},
  };
  for (auto& c : cases) {
    // Even a granted path is checked first.
    auto header = c.request.headers.find("x-path");
    if (header != c.request.headers.end()) grants_.grant(percent_decode(header->second));
    Reply r = call(dispatcher_, std::move(c.request));
    EXPECT_EQ(r.text, c.error);
  }
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"log"});
}

// A NUL would cut the path short at the system call, past the extension check.
TEST_F(FileCommands, ANulInThePathNeverReachesTheDisk) {
  write_text(dir_ / "notes.txt", "private");
  Reply read = read_pdf((dir_ / "notes.txt") + std::string(1, '\0') + ".pdf");
  EXPECT_EQ(read.kind, Reply::Kind::Failure);
  EXPECT_EQ(read.text, "file name contained an unexpected NUL byte");

  Reply write = write_file(dir_.path().string() + "/run.sh%00.pdf", "#!/bin/sh");
  EXPECT_EQ(write.kind, Reply::Kind::Failure);
  EXPECT_EQ(write.text, "file name contained an unexpected NUL byte");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"log", "notes.txt"}));
}

TEST_F(FileCommands, WriteFileReplacesTheTargetInOneStep) {
  const std::string target = dir_ / "out.PNG";
  write_text(target, "old content");
  int old_fd = ::open(target.c_str(), O_RDONLY);
  mode_t saved_mask = ::umask(022);

  ::chmod(target.c_str(), 0600);  // a private contract stays private

  Reply r = write_file(target, "new");
  ::umask(saved_mask);
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(read_text(target), "new");
  // The old file was swapped out, not rewritten in place: a reader that had
  // it open still sees the complete old content.
  char buffer[32] = {0};
  EXPECT_EQ(::read(old_fd, buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "old content");
  ::close(old_fd);

  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"log", "out.PNG"}));
  EXPECT_NE(log_text().find("[INFO] saved a file\n"), std::string::npos);
}

TEST_F(FileCommands, WriteFileGoesOnlyWhereTheSaveDialogPointed) {
  const std::string chosen = dir_ / "chosen.pdf";
  // Never picked: refused without touching the disk.
  Reply r = ungranted_write(chosen, "x");
  EXPECT_EQ(r.text, "This file was not chosen in the save dialog");
  // One answer, one write: the grant is used up by the write it allowed.
  grants_.grant(chosen);
  EXPECT_EQ(ungranted_write(dir_ / "other.pdf", "x").text, "This file was not chosen in the save dialog");
  EXPECT_TRUE(ungranted_write(chosen, "first").ok());
  EXPECT_EQ(ungranted_write(chosen, "second").text, "This file was not chosen in the save dialog");
  EXPECT_EQ(read_text(chosen), "first");
  // Another spelling of a granted path is not the granted path.
  grants_.grant(chosen);
  EXPECT_EQ(ungranted_write(dir_.path().string() + "/./chosen.pdf", "x").text,
            "This file was not chosen in the save dialog");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"chosen.pdf", "log"}));
}

TEST_F(FileCommands, WriteFileThroughASymbolicLinkReplacesTheFileItPointsTo) {
  std::filesystem::create_directories(dir_ / "documents");
  write_text(dir_ / "documents/contract.pdf", "old");
  ::chmod((dir_ / "documents/contract.pdf").c_str(), 0600);
  // Relative link, then a link to that link.
  ASSERT_EQ(::symlink("documents/contract.pdf", (dir_ / "desk.pdf").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "desk.pdf").c_str(), (dir_ / "again.pdf").c_str()), 0);

  ASSERT_TRUE(write_file(dir_ / "desk.pdf", "signed once").ok());
  ASSERT_TRUE(write_file(dir_ / "again.pdf", "signed twice").ok());

  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "desk.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat((dir_ / "again.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_text(dir_ / "documents/contract.pdf"), "signed twice");
  ASSERT_EQ(::stat((dir_ / "documents/contract.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"again.pdf", "desk.pdf", "documents", "log"}));
  EXPECT_EQ(std::filesystem::directory_iterator(dir_ / "documents")->path().filename(), "contract.pdf");

  // A link that points nowhere yet: the save creates the file it names.
  ASSERT_EQ(::symlink("documents/new.pdf", (dir_ / "later.pdf").c_str()), 0);
  ASSERT_TRUE(write_file(dir_ / "later.pdf", "fresh").ok());
  EXPECT_EQ(read_text(dir_ / "documents/new.pdf"), "fresh");
  // A loop of links fails cleanly.
  ASSERT_EQ(::symlink("loop2.pdf", (dir_ / "loop1.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("loop1.pdf", (dir_ / "loop2.pdf").c_str()), 0);
  EXPECT_EQ(write_file(dir_ / "loop1.pdf", "x").text, "Too many levels of symbolic links (os error 40)");
}

TEST_F(FileCommands, OverlappingWritesToOneFileAllSucceedOneAfterTheOther) {
  const std::string target = dir_ / "same.pdf";
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  const std::string a(300000, 'a'), b(200000, 'b');
  for (int i = 0; i < 6; ++i) {
    writers.emplace_back([&, i] {
      if (!replace_file(target, std::vector<uint8_t>((i % 2 ? a : b).begin(), (i % 2 ? a : b).end())))
        return;
      ++failures;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  const std::string content = read_text(target);
  EXPECT_TRUE(content == a || content == b);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"log", "same.pdf"}));
}

// A linked folder is another spelling of the same file: its saves wait for
// each other too.
TEST_F(FileCommands, OverlappingWritesThroughALinkedFolderDoNotCollide) {
  std::filesystem::create_directories(dir_ / "documents");
  ASSERT_EQ(::symlink("documents", (dir_ / "desk").c_str()), 0);
  const std::string spellings[] = {dir_ / "documents/same.pdf", dir_ / "desk/same.pdf",
                                   dir_.path().string() + "/documents/./same.pdf"};
  const std::string a(300000, 'a'), b(200000, 'b');
  std::vector<std::thread> writers;
  std::mutex mutex;
  std::vector<std::string> failures;
  for (int i = 0; i < 6; ++i) {
    writers.emplace_back([&, i] {
      const std::string& content = i % 2 ? a : b;
      for (int n = 0; n < 10; ++n) {
        auto failure = replace_file(spellings[i % 3], std::vector<uint8_t>(content.begin(), content.end()));
        if (!failure) continue;
        std::lock_guard lock(mutex);
        failures.push_back(*failure);
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  const std::string content = read_text(dir_ / "documents/same.pdf");
  EXPECT_TRUE(content == a || content == b);
  EXPECT_EQ(std::filesystem::directory_iterator(dir_ / "documents")->path().filename(), "same.pdf");
}

TEST_F(FileCommands, AFifoIsRefusedAtOnceWhileOtherFilesStillLoad) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.pdf").c_str(), 0600), 0);
  write_text(dir_ / "real.pdf", "%PDF-real");
  // Both pool threads are asked for the pipe first; nobody ever writes to it.
  std::vector<std::future<Reply>> pipes;
  for (int i = 0; i < 4; ++i)
    pipes.push_back(std::async(std::launch::async, [&] { return read_pdf(dir_ / "pipe.pdf"); }));
  EXPECT_EQ(as_text(read_pdf(dir_ / "real.pdf")), "%PDF-real");
  for (auto& p : pipes) EXPECT_EQ(p.get().text, "Only PDF files can be opened");
  EXPECT_EQ(read_pdf("/dev/null.pdf").text, "No such file or directory (os error 2)");
}

TEST_F(FileCommands, WriteFileDecodesPathsWithSpacesAndHebrew) {
  // encodeURIComponent("חוזה חתום.pdf")
  const std::string encoded = "%D7%97%D7%95%D7%96%D7%94%20%D7%97%D7%AA%D7%95%D7%9D.pdf";
  Reply r = write_file(dir_.path().string() + "/" + encoded, "%PDF");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(read_text(dir_ / "\xD7\x97\xD7\x95\xD7\x96\xD7\x94 \xD7\x97\xD7\xAA\xD7\x95\xD7\x9D.pdf"), "%PDF");
}

TEST_F(FileCommands, WriteFileTruncatesAStaleTemporaryFile) {
  write_text(dir_ / "a.pdf.quillo-part", "left over from a crash, much longer");
  ASSERT_TRUE(write_file(dir_ / "a.PDF", "short").ok());
  EXPECT_EQ(read_text(dir_ / "a.PDF"), "short");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.PDF", "log"}));
}

TEST_F(FileCommands, WriteFileNeverWritesThroughALinkLeftUnderTheTemporaryName) {
  const std::vector<std::pair<const char*, std::function<void(const std::string&, const std::string&)>>> links{
      {"symbolic", [](const std::string& to, const std::string& at) { ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0); }},
      {"hard", [](const std::string& to, const std::string& at) { ASSERT_EQ(::link(to.c_str(), at.c_str()), 0); }},
  };
  for (const auto& [kind, make_link] : links) {
    SCOPED_TRACE(kind);
    std::filesystem::create_directories(dir_ / "other");
    write_text(dir_ / "other/keep.txt", "someone else's file");
    make_link(dir_ / "other/keep.txt", dir_ / "a.pdf.quillo-part");
    ASSERT_TRUE(write_file(dir_ / "a.pdf", "signed").ok());
    EXPECT_EQ(read_text(dir_ / "a.pdf"), "signed");
    EXPECT_EQ(read_text(dir_ / "other/keep.txt"), "someone else's file");
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.pdf", "log", "other"}));
    std::filesystem::remove(dir_ / "a.pdf");
  }
}

TEST_F(FileCommands, WriteFileIntoAMissingFolderLeavesNothingBehind) {
  Reply r = write_file(dir_ / "nowhere/a.pdf", "x");
  EXPECT_EQ(r.text, "No such file or directory (os error 2)");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"log"});
}

// Runs `work` in a child process (to change its user or limits without
// affecting the tests) and returns the text it produced.
std::string in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = work();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST_F(FileCommands, WriteFileIntoAReadOnlyFolderFails) {
  std::filesystem::create_directory(dir_ / "ro");
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod((dir_ / "ro").c_str(), 0555);
  const std::string target = dir_ / "ro/a.pdf";
  // Root writes anywhere: try as an ordinary user instead.
  std::string error = in_child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("setuid failed");
    return replace_file(target, {'x'}).value_or("written");
  });
  EXPECT_EQ(error, "Permission denied (os error 13)");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "ro"));
}

TEST_F(FileCommands, FailedWriteRemovesThePartialTemporaryFile) {
  const std::string target = dir_ / "big.pdf";
  write_text(target, "old");
  std::string error = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return replace_file(target, std::vector<uint8_t>(100, 'x')).value_or("written");
  });
  EXPECT_EQ(error, "File too large (os error 27)");
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"big.pdf", "log"}));
}

TEST_F(FileCommands, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty folder where the file should go: the rename is refused.
  std::filesystem::create_directories(dir_ / "a.pdf/inside");
  Reply r = write_file(dir_ / "a.pdf", "x");
  EXPECT_EQ(r.text, "Is a directory (os error 21)");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a.pdf", "log"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a.pdf/inside"));
}

TEST_F(FileCommands, BookmarkFileAnswersNullWithoutTouchingThePath) {
  EXPECT_EQ(call(dispatcher_, json_request("bookmark_file", "{\"path\":\"/no/such/file.pdf\"}")).text, "null");
  EXPECT_EQ(call(dispatcher_, json_request("bookmark_file", "{}")).text,
            "invalid args `path` for command `bookmark_file`: missing field `path`");
}

TEST(ReadWholeFile, ReadsEveryByteWhateverTheSize) {
  ScratchDir dir;
  std::string big;
  for (int i = 0; i < 150001; ++i) big.push_back(static_cast<char>(i * 31));
  for (const std::string& content : {std::string(), std::string("x"), big}) {
    write_text(dir / "f.pdf", content);
    auto result = read_whole_file(dir / "f.pdf");
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(result));
    const auto& bytes = std::get<std::vector<uint8_t>>(result);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  }
  // Devices are refused without being opened.
  auto device = read_whole_file("/dev/zero");
  ASSERT_TRUE(std::holds_alternative<std::string>(device));
  EXPECT_EQ(std::get<std::string>(device), "Only PDF files can be opened");
}

// Whatever moment a save is killed at, the target is the old file or the new
// one, whole, and no partial copy is left beside it. Only a kill in the
// instant between naming the finished copy and renaming it leaves that
// complete copy, which the next save removes.
TEST(ReplaceFile, KilledSavesLeaveTheOldOrTheNewFileAndNoPartialCopy) {
  ScratchDir dir;
  const std::string target = dir / "contract.pdf";
  const std::vector<uint8_t> first(1 << 20, 'o'), second(3 << 18, 'n');
  const std::string a(first.begin(), first.end()), b(second.begin(), second.end());
  write_text(target, a);
  std::mt19937 random(16);
  for (int i = 0; i < 50; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0;; ++n) replace_file(target, n % 2 ? first : second);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string content = read_text(target);
    EXPECT_TRUE(content == a || content == b) << "kill " << i << ": " << content.size() << " bytes";
    for (const auto& name : dir.names()) {
      if (name == "contract.pdf") continue;
      EXPECT_EQ(name, "contract.pdf.quillo-part") << "kill " << i;
      const std::string left = read_text(dir / name);
      EXPECT_TRUE(left == a || left == b) << "kill " << i << ": a partial copy of " << left.size() << " bytes";
    }
  }
  ASSERT_FALSE(replace_file(target, first));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"contract.pdf"});
}

// As on vfat, NFS or SMB: the system refuses unnamed files (O_TMPFILE) to
// this process, which then writes through named siblings.
void refuse_unnamed_files() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    ::_exit(3);
}

bool named_sibling_of(const std::string& name, const std::string& target) {
  static const std::regex shape(R"(\.[0-9a-f]{16}\.quillo-part)");
  return name.starts_with(target) && std::regex_match(name.substr(target.size()), shape);
}

TEST(ReplaceFileWithoutUnnamedFiles, KilledSavesLeaveOnlyRecognisableSiblingsThatTheNextSaveRemoves) {
  ScratchDir dir;
  const std::string target = dir / "contract.pdf";
  const std::vector<uint8_t> first(1 << 20, 'o'), second(3 << 18, 'n');
  const std::string a(first.begin(), first.end()), b(second.begin(), second.end());
  write_text(target, a);
  // Someone's own files that only look alike stay.
  const std::vector<std::string> theirs = {"contract.pdf.quillo-part.bak", "contract.pdf.notes.quillo-part",
                                           "other.pdf.0123456789abcdef.quillo-part",
                                           "contract.pdf.0123456789ABCDEF.quillo-part"};
  for (const auto& name : theirs) write_text(dir / name, "mine");
  std::mt19937 random(15);
  int left_behind = 0;
  for (int i = 0; i < 30; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      refuse_unnamed_files();
      for (int n = 0;; ++n) replace_file(target, n % 2 ? first : second);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(1000, 30000)(random));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string content = read_text(target);
    EXPECT_TRUE(content == a || content == b) << "kill " << i << ": " << content.size() << " bytes";
    for (const auto& name : dir.names()) {
      if (name == "contract.pdf" || std::find(theirs.begin(), theirs.end(), name) != theirs.end()) continue;
      EXPECT_TRUE(named_sibling_of(name, "contract.pdf")) << name;
      ++left_behind;
    }
  }
  EXPECT_GT(left_behind, 0);  // the kills did land mid-write
  std::string error = in_child([&] {
    refuse_unnamed_files();
    return replace_file(target, first).value_or("written");
  });
  EXPECT_EQ(error, "written");
  std::vector<std::string> expected = theirs;
  expected.push_back("contract.pdf");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
  EXPECT_EQ(read_text(target), a);
}

// Two computers saving one file on a share: neither may take the other's
// sibling, remove it mid-write, or rename a partial copy into place.
TEST(ReplaceFileWithoutUnnamedFiles, TwoProcessesSavingOneFileNeverCollide) {
  ScratchDir dir;
  const std::string target = dir / "shared.pdf";
  const std::string a(400000, 'a'), b(300000, 'b');
  std::vector<pid_t> writers;
  int pipes[2][2];
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(::pipe(pipes[w]), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      refuse_unnamed_files();
      const std::string& mine = w ? a : b;
      std::string failures;
      for (int n = 0; n < 25; ++n)
        if (auto failure = replace_file(target, std::vector<uint8_t>(mine.begin(), mine.end()))) failures += *failure + ";";
      (void)!::write(pipes[w][1], failures.data(), failures.size());
      ::_exit(0);
    }
    ::close(pipes[w][1]);
    writers.push_back(pid);
  }
  for (int w = 0; w < 2; ++w) {
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipes[w][0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(pipes[w][0]);
    ::waitpid(writers[w], nullptr, 0);
    EXPECT_EQ(out, "") << "writer " << w;
  }
  const std::string content = read_text(target);
  EXPECT_TRUE(content == a || content == b) << content.size() << " bytes";
  EXPECT_EQ(dir.names(), std::vector<std::string>{"shared.pdf"});
}

TEST(SystemErrorText, DescribesTheErrorAndItsNumber) {
  EXPECT_EQ(system_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillo
