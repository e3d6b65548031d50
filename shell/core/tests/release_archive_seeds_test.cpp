// The release-archive fuzz target starts from its seed corpus; seeds that
// reach only one or two of the unpacker's outcomes leave the fuzzer stuck at
// the gzip layer. Every outcome must be reached by some seed, and the program
// by several layouts of members (folders, links, long names, pax records).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "quillo/update.h"
#include "test_support.h"

namespace quillo {
namespace {

TEST(ReleaseArchiveSeeds, ReachEveryOutcomeOfTheUnpacker) {
  const std::filesystem::path corpus = std::filesystem::path(QUILLO_FUZZ_CORPUS) / "release_archive";
  const std::vector<std::string> outcomes = {"program",    "not a complete gzip file", "damaged", "cut short",
                                             "holds no",   "not a program"};
  std::map<std::string, int> reached;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string bytes = testing::read_text(entry.path());
    std::string error;
    auto program = update::extract_executable(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "quillo", error);
    if (program) {
      ++reached["program"];
      continue;
    }
    for (const auto& outcome : outcomes)
      if (error.find(outcome) != std::string::npos) ++reached[outcome];
  }
  for (const auto& outcome : outcomes) EXPECT_GE(reached[outcome], 1) << outcome;
  EXPECT_GE(reached["program"], 6);
}

}  // namespace
}  // namespace quillo
