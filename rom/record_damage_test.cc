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
#include <set>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "rom/finish_interrupted.h"
#include "rom/process_entry.h"
#include "rom/recovery_record.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_image_report.h"

namespace vortling {
namespace {

// Segments of 256 KiB, the conversion's chunk: each piece's copy is one
// page, so a record of three pieces is page 0 and six pages.
constexpr SegmentPlan kPlan{3, 256 * 1024, 256 * 1024};
constexpr std::size_t P = kRecordPage;
const std::string kLogLine = "GAME.N64    \t: ROM Flipped Back\r\n";

// Where the conversion is killed: before its write at an offset of the
// image (its first, and the first of its second and third segments), or
// before the image's flush or the log line's flush. The thread that writes
// the next piece of hashes may have got there or not: either is a state a
// kill leaves.
struct KillPoint {
  const char* label;
  std::uint64_t beforeWriteAt;  // or, when ~0, before this event
  const char* event;
};
constexpr std::uint64_t kNoWrite = ~std::uint64_t{0};
const KillPoint kKillPoints[] = {
    {"before_the_first_write", 0, ""},
    {"before_the_second_segment", 256 * 1024, ""},
    {"before_the_third_segment", 512 * 1024, ""},
    {"before_the_image_is_flushed", kNoWrite, "sync GAME.N64"},
    {"before_the_log_line_is_flushed", kNoWrite, "sync vortling.log"},
};

// What the kill left: the three files' bytes and identities.
struct State {
  std::map<std::string, std::pair<std::string, FileId>> files;
};

class RecordDamageCampaign : public testing::TestWithParam<KillPoint> {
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

  // The state the kill point leaves.
  State killed(const KillPoint& point) {
    FakeFileSystem files;
    files.addFile("GAME.N64", image);
    files.addFile("vortling.log", "");
    if (point.beforeWriteAt == kNoWrite) {
      files.crashBeforeFirst = point.event;
    } else {
      files.beforeImageWrite = [&](const std::string&, std::uint64_t offset, std::size_t) {
        if (offset == point.beforeWriteAt) throw SimulatedCrash{};
      };
    }
    RecordingImageReport report;
    EXPECT_THROW(runOnce(files, report), SimulatedCrash);
    files.beforeImageWrite = nullptr;
    files.restartAfterCrash(FakeFileSystem::Loss::none);
    State state;
    for (const char* name : {"GAME.N64", "vortling.log", "vortling.rec"}) {
      state.files[name] = {files.data(name), files.nodes.at(name)->id};
    }
    return state;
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
    RecordingImageReport report;
    bool failed = false;
    try {
      runOnce(files, report);
    } catch (const Failure&) {
      failed = true;
    }
    SCOPED_TRACE(label);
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

  // Two whole segments and a short third.
  const std::string image = swappedImage(2 * 256 * 1024 + 8 * 1024, 7);
  const std::string converted = goodOrder(image);
};

TEST_P(RecordDamageCampaign, NoDamageLeavesAnImageMixedConvertedWronglyOrLoggedWrongly) {
  const State state = killed(GetParam());
  const std::size_t size = state.files.at("vortling.rec").first.size();
  ASSERT_GE(size, 3 * P) << "page 0 and the first piece's two copies";
  int kept = 0, runs = 0;
  auto count = [&](bool failed) {
    ++runs;
    kept += failed;
  };
  // One byte changed, in each copy of each piece: every byte of its head
  // (fields and head check) and first hashes, a sample of the rest of its
  // hashes, and its check.
  const std::string& record = state.files.at("vortling.rec").first;
  for (std::size_t copy = P; copy < size; copy += P) {
    const std::size_t end = std::string_view(record).substr(copy, P).find_last_not_of('\0') + 1;
    for (std::size_t at = 0; at < end; at = at < 100 || at + 12 >= end ? at + 1 : at + 257) {
      count(check(state, "byte " + std::to_string(copy + at),
                  [&](std::string& r) { r[copy + at] ^= 0x04; }));
    }
  }
  // Page 0's every byte of its fields.
  for (std::size_t at = 0; at < 40; ++at) {
    count(
        check(state, "page 0, byte " + std::to_string(at), [&](std::string& r) { r[at] ^= 0x04; }));
  }
  // Cut at a sample of lengths, and at every one at and beside a page
  // boundary. (Cut to nothing, it reads as a record a crash left as it was
  // created: record_format.h.)
  std::set<std::size_t> lengths;
  for (std::size_t length = 1; length < size; length += 509) lengths.insert(length);
  for (std::size_t boundary = P; boundary < size; boundary += P) {
    lengths.insert({boundary - 1, boundary, boundary + 1});
  }
  for (std::size_t length : lengths) {
    count(check(state, "cut at " + std::to_string(length),
                [&](std::string& r) { r.resize(length); }));
  }
  // Zeros over one copy, over one piece (both copies), over page 0.
  for (std::size_t from = 0; from < size; from += P) {
    for (std::size_t pages : {1, 2}) {
      if (from + pages * P > size) continue;
      count(check(state,
                  "zeros over " + std::to_string(pages) + " pages at " + std::to_string(from),
                  [&](std::string& r) { r.replace(from, pages * P, pages * P, '\0'); }));
    }
  }
  EXPECT_GT(kept, 0) << "some damage was told";
  EXPECT_LT(kept, runs) << "some damage was harmless";
}

INSTANTIATE_TEST_SUITE_P(Killed, RecordDamageCampaign, testing::ValuesIn(kKillPoints),
                         [](const testing::TestParamInfo<KillPoint>& info) {
                           return std::string(info.param.label);
                         });

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.label; }

}  // namespace
}  // namespace vortling
