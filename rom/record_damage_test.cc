// What a run makes of a recovery record damaged after it reached the
// disk, from every state a conversion killed part way leaves: each byte of
// each piece changed, the record cut at many lengths, zeros over each
// copy and each piece. Whatever the damage, no run says it is done with an
// image left in both orders, and none logs an image that is not converted
// or logs one twice: a run that cannot tell what the record is about ends,
// keeping the record, and writes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/failure.h"
#include "rom/finish_interrupted.h"
#include "rom/process_entry.h"
#include "rom/recovery_record.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

// Three segments of 256 KiB, the last shorter: each piece's copy is one
// block, so the record is block 0 and six blocks.
constexpr SegmentPlan kPlan{3, 256 * 1024, 256 * 1024};
constexpr std::size_t B = kRecordBlock;
const std::string kLogLine = "GAME.N64    \t: ROM Flipped Back\r\n";

// What a crash left: the three files' bytes and identities.
struct State {
  std::string label;
  std::map<std::string, std::pair<std::string, FileId>> files;
};

class RecordDamageCampaign : public testing::Test {
 protected:
  // A run's part for the image: the recovery, then the examination.
  static void runOnce(FakeFileSystem& files, ImageReport& report) {
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    finishInterruptedConversion(files, *log, report);
    RecoveryRecord record(files, kPlan);
    processEntry(ListingEntry{"GAME.N64    ", "GAME.N64", files.nodes.at("GAME.N64")->id}, *log,
                 record, report, files);
    record.remove();
  }

  static FakeFileSystem restore(const State& state) {
    FakeFileSystem files;
    for (const auto& [name, file] : state.files) files.addFile(name, file.first).id = file.second;
    return files;
  }

  // Every state a kill during the conversion leaves with the record there.
  std::vector<State> states() {
    std::vector<State> found;
    for (std::size_t event = 0;; ++event) {
      FakeFileSystem files;
      files.addFile("GAME.N64", image);
      files.addFile("vortling.log", "");
      files.crashBeforeEvent = event;
      RecordingConsole console;
      ConsoleImageReport report(console);
      try {
        runOnce(files, report);
        break;
      } catch (const SimulatedCrash&) {
      }
      files.restartAfterCrash(FakeFileSystem::Loss::none);
      if (!files.exists("vortling.rec") || files.data("vortling.rec").size() < 7 * B) continue;
      State state{"killed before event " + std::to_string(event), {}};
      for (const char* name : {"GAME.N64", "vortling.log", "vortling.rec"}) {
        state.files[name] = {files.data(name), files.nodes.at(name)->id};
      }
      found.push_back(state);
    }
    return found;
  }

  // Runs once on `state` with its record changed by `damage`, and checks
  // the outcome; returns whether the run ended keeping the record.
  bool check(const State& state, const std::string& label,
             const std::function<void(std::string&)>& damage) {
    FakeFileSystem files = restore(state);
    std::string& record = files.nodes.at("vortling.rec")->data;
    damage(record);
    files.nodes.at("vortling.rec")->durableData = record;
    const std::string damaged = record;
    RecordingConsole console;
    ConsoleImageReport report(console);
    bool failed = false;
    try {
      runOnce(files, report);
    } catch (const Failure&) {
      failed = true;
    }
    SCOPED_TRACE(state.label + ", " + label);
    if (failed) {
      EXPECT_TRUE(files.exists("vortling.rec") && files.data("vortling.rec") == damaged)
          << "the record is kept as it was";
      EXPECT_TRUE(files.data("GAME.N64") == state.files.at("GAME.N64").first)
          << "nothing is written";
      EXPECT_EQ(files.data("vortling.log"), state.files.at("vortling.log").first);
    } else {
      EXPECT_TRUE(files.data("GAME.N64") == converted) << "left in both orders";
      EXPECT_EQ(files.data("vortling.log"), kLogLine);
      EXPECT_FALSE(files.exists("vortling.rec"));
    }
    return failed;
  }

  const std::string image = swappedImage(3 * 256 * 1024 - 64 * 1024, 7);
  const std::string converted = goodOrder(image);
};

TEST_F(RecordDamageCampaign, NoDamageLeavesAnImageMixedConvertedWronglyOrLoggedWrongly) {
  const std::vector<State> found = states();
  ASSERT_GE(found.size(), 4u) << "each segment under way, and the image flushed";
  int kept = 0, runs = 0;
  auto count = [&](bool failed) {
    ++runs;
    kept += failed;
  };
  for (const State& state : found) {
    const std::size_t size = state.files.at("vortling.rec").first.size();
    // One byte changed, in each copy of each piece: its head and check
    // whole, a sample of its keys.
    for (std::size_t copy = B; copy < size; copy += B) {
      for (std::size_t at = 0; at < 2100; at += at < 100 || at >= 2060 ? 1 : 53) {
        count(check(state, "byte " + std::to_string(copy + at),
                    [&](std::string& r) { r[copy + at] ^= 0x04; }));
      }
    }
    // Cut at many lengths, and at every one near a block boundary. (Cut
    // to nothing, it reads as a record a crash left as it was created:
    // recovery_record.h.)
    for (std::size_t length = 1; length < size;
         length += length % B < 3 || length % B > B - 3 ? 1 : 37) {
      count(check(state, "cut at " + std::to_string(length),
                  [&](std::string& r) { r.resize(length); }));
    }
    // Zeros over one copy, over one piece (both copies), over block 0.
    for (std::size_t from = 0; from < size; from += B) {
      for (std::size_t blocks : {1, 2}) {
        if (from + blocks * B > size) continue;
        count(check(state,
                    "zeros over " + std::to_string(blocks) + " blocks at " + std::to_string(from),
                    [&](std::string& r) { r.replace(from, blocks * B, blocks * B, '\0'); }));
      }
    }
  }
  EXPECT_GT(kept, 0) << "some damage was told";
  EXPECT_LT(kept, runs) << "some damage was harmless";
}

}  // namespace
}  // namespace vortling
