/*
 * Checks how files the OS asks to open are queued for the window. filter_pdf_paths keeps the
 * usable PDF paths, queue_step appends them to PendingFiles, emits "open-files-pending" and raises
 * the main window, and the window later drains the queue through the "take_pending_files" command.
 * The fixture wires a PendingFiles, an Info-level Logger and a Dispatcher together, and
 * RecordingHost records what queue_step asks of the window.
 */
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "quillo/dispatcher.h"
#include "quillo/log.h"
#include "quillo/pending_files.h"
#include "test_support.h"

namespace quillo {
namespace {

using testing::call;
using testing::json_request;
using testing::read_text;
using testing::ScratchDir;
using testing::write_text;
using Paths = std::vector<std::string>;

// Records what the queue step asks of the window, and what the queue held at
// the moment the event went out.
struct RecordingHost : WindowHost {
  // Holds a reference to the fixture's queue, so pending_ must outlive this host.
  explicit RecordingHost(PendingFiles& pending) : pending(pending) {}
  // Takes the queue and puts it straight back, which snapshots it without consuming it. This shows
  // the files were already queued when the event went out.
  void emit(const std::string& event, const std::string& payload) override {
    calls.push_back("emit " + event + " " + payload);
    queued_at_emit = pending.take();
    pending.append(queued_at_emit);
  }
  void present_main() override { calls.push_back("present main"); }

  PendingFiles& pending;
  Paths calls;
  Paths queued_at_emit;
};

class PendingFilesTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_ exists before log_ builds its path. Info
  // level is needed for the "queued" and "handed" lines to be written.
  PendingFilesTest()
      : log_({.file = dir_ / "log/Quillo.log", .to_stdout = false, .level = LogLevel::Info}) {
    register_pending_files_command(dispatcher_, pending_, log_);
    std::filesystem::create_directories(dir_ / "d");
  }
  std::string d(const std::string& name) { return dir_ / ("d/" + name); }
  // Drains through the registered command, as the window would, and parses its JSON array reply.
  Paths drain() {
    Reply r = call(dispatcher_, json_request("take_pending_files", "{}"));
    EXPECT_TRUE(r.ok());
    return nlohmann::json::parse(r.text).get<Paths>();
  }
  std::string log_text() { return read_text(dir_ / "log/Quillo.log"); }

  ScratchDir dir_;
  Logger log_;
  PendingFiles pending_;
  RecordingHost host_{pending_};
  Dispatcher dispatcher_;
};

// Existing regular files with a "pdf" extension in any case are kept, and symlinks are followed.
// Folders, missing files and dangling links are dropped. An invalid UTF-8 name comes back with a
// replacement character, and duplicates and input order are kept.
TEST_F(PendingFilesTest, FilterKeepsExistingPdfFilesInOrder) {
  std::filesystem::create_directories(dir_ / "d/folder.pdf");
  write_text(d("a.pdf"), "%PDF");
  write_text(d("b.txt"), "text");
  write_text(d("C.PDF"), "%PDF");
  write_text(d("not-really.pdf.txt"), "");
  std::filesystem::create_symlink(d("a.pdf"), d("link.pdf"));
  std::filesystem::create_symlink(d("gone.pdf"), d("dangling.pdf"));
  write_text(d("bad\xFF.pdf"), "%PDF");

  Paths kept = filter_pdf_paths({d("a.pdf"), d("b.txt"), d("missing.pdf"), d("C.PDF"), d("folder.pdf"),
                                 d("not-really.pdf.txt"), d("link.pdf"), d("dangling.pdf"), d("bad\xFF.pdf"),
                                 d("a.pdf")},
                                "/");
  EXPECT_EQ(kept, (Paths{d("a.pdf"), d("C.PDF"), d("link.pdf"), d("bad\xEF\xBF\xBD.pdf"), d("a.pdf")}));
}

// Relative paths are resolved against the folder passed in, not the process's current folder, and
// "./" is kept in the result.
TEST_F(PendingFilesTest, RelativePathsAreJudgedAgainstTheLaunchFolder) {
  // The file exists only in the second launch's folder, not in ours.
  write_text(d("rel.pdf"), "%PDF");
  ASSERT_NE(std::filesystem::current_path(), dir_.path() / "d");
  EXPECT_EQ(filter_pdf_paths({"rel.pdf", "./rel.pdf"}, dir_ / "d"),
            (Paths{dir_ / "d/rel.pdf", dir_ / "d/./rel.pdf"}));
  EXPECT_EQ(filter_pdf_paths({"rel.pdf"}, dir_.path().string()), Paths{});
}

// The payload is JSON null, the event comes before the window is raised, and a drain that returns
// files logs how many.
TEST_F(PendingFilesTest, QueueStepAppendsThenSignalsThenRaisesTheWindow) {
  write_text(d("a.pdf"), "%PDF");
  write_text(d("C.PDF"), "%PDF");
  queue_step(pending_, host_, log_, {d("a.pdf"), d("b.txt"), d("missing.pdf"), d("C.PDF")}, "/");

  EXPECT_EQ(host_.calls, (Paths{"emit open-files-pending null", "present main"}));
  EXPECT_EQ(host_.queued_at_emit, (Paths{d("a.pdf"), d("C.PDF")}));
  EXPECT_NE(log_text().find("[quillo_desktop_lib][INFO] queued 2 file(s) from the OS\n"), std::string::npos);

  EXPECT_EQ(drain(), (Paths{d("a.pdf"), d("C.PDF")}));
  EXPECT_NE(log_text().find("[INFO] handed 2 file(s) to the window\n"), std::string::npos);
  const std::string before = log_text();
  EXPECT_EQ(drain(), Paths{});
  EXPECT_EQ(log_text(), before);  // an empty drain logs nothing
}

// With nothing to queue, there is no event, no window raise and no log line.
TEST_F(PendingFilesTest, NothingHappensWithoutPdfPaths) {
  queue_step(pending_, host_, log_, {}, "/");
  queue_step(pending_, host_, log_, {d("b.txt"), d("missing.pdf")}, "/");
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(drain(), Paths{});
}

TEST_F(PendingFilesTest, EventsBeforeADrainAreDeliveredTogetherInOrder) {
  for (const char* name : {"1.pdf", "2.pdf", "3.pdf"}) write_text(d(name), "%PDF");
  queue_step(pending_, host_, log_, {d("2.pdf"), d("1.pdf")}, "/");
  queue_step(pending_, host_, log_, {d("3.pdf"), d("1.pdf")}, "/");
  EXPECT_EQ(drain(), (Paths{d("2.pdf"), d("1.pdf"), d("3.pdf"), d("1.pdf")}));
  EXPECT_EQ(drain(), Paths{});
}

// Draining directly on this thread while another thread queues must account for all 200 files. The
// spin cap stops the loop from hanging if some are lost.
TEST_F(PendingFilesTest, ConcurrentQueueingAndDrainingLosesNothing) {
  write_text(d("a.pdf"), "%PDF");
  struct QuietHost : WindowHost {
    void emit(const std::string&, const std::string&) override {}
    void present_main() override {}
  } quiet;
  std::thread launcher([&] {
    for (int i = 0; i < 200; ++i) queue_step(pending_, quiet, log_, {d("a.pdf")}, "/");
  });
  std::size_t delivered = 0;
  for (int spins = 0; delivered < 200 && spins < 10000000; ++spins) delivered += pending_.take().size();
  launcher.join();
  EXPECT_EQ(delivered, 200u);
  EXPECT_TRUE(pending_.take().empty());
}

}  // namespace
}  // namespace quillo
