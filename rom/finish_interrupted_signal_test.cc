// A request to end the program in the middle of a recovery, as POSIX
// delivers it: the recovery gets to its end first.

#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <memory>
#include <string>

#include "platform/termination.h"
#include "rom/finish_interrupted.h"
#include "rom/process_entry.h"
#include "rom/recovery_record.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_image_report.h"

namespace vortling {
namespace {

volatile std::sig_atomic_t g_taken = 0;  // signals the handler took

extern "C" void countSignal(int) { g_taken = g_taken + 1; }

// While it lives, `signal` runs countSignal instead of ending the process.
class CountedSignal {
 public:
  explicit CountedSignal(int signal) : signal_(signal) {
    g_taken = 0;
    struct sigaction counting {};
    counting.sa_handler = countSignal;
    sigemptyset(&counting.sa_mask);
    sigaction(signal_, &counting, &previous_);
  }
  ~CountedSignal() { sigaction(signal_, &previous_, nullptr); }
  CountedSignal(const CountedSignal&) = delete;
  CountedSignal& operator=(const CountedSignal&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

TEST(FinishInterruptedSignalTest, ARequestToEndArrivingMidwayTakesEffectOnceTheRecoveryIsDone) {
  const std::string image = swappedImage(300 * 1024);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    // A record of every hash of an image none of whose writes reached the
    // disk: the crash came just before the image's flush.
    FakeFileSystem files;
    files.addFile("GAME.N64", image);
    RecordingImageReport report;
    {
      std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
      RecoveryRecord record(files);
      files.crashBeforeFirst = "sync GAME.N64";
      EXPECT_THROW(
          processEntry(ListingEntry{"GAME.N64    ", "GAME.N64", files.nodes.at("GAME.N64")->id},
                       *log, record, report, files),
          SimulatedCrash);
    }
    files.restartAfterCrash(FakeFileSystem::Loss::all);
    ASSERT_TRUE(files.exists("vortling.rec"));

    CountedSignal counted(signal);
    bool raised = false;
    files.beforeImageWrite = [&](const std::string&, std::uint64_t, std::size_t) {
      if (raised) return;
      raised = true;
      ASSERT_EQ(::raise(signal), 0);
      EXPECT_EQ(g_taken, 0) << "it took effect in the middle of the recovery";
      EXPECT_TRUE(terminationPending());
    };
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    finishInterruptedConversion(files, *log, report);
    ASSERT_TRUE(raised) << "the recovery wrote the image";
    EXPECT_EQ(g_taken, 1) << "it takes effect once the recovery is done";
    EXPECT_TRUE(files.data("GAME.N64") == goodOrder(image));
    EXPECT_EQ(files.data("vortling.log"), "GAME.N64    \t: ROM Flipped Back\r\n");
    EXPECT_FALSE(files.exists("vortling.rec"));
  }
}

}  // namespace
}  // namespace vortling
