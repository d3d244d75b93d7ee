/*
 * Runs WritebackStarter against a fake image that records each writeback asked of it, and checks
 * order, joining, failure and shutdown. Switches on the image slow a call down, hold it at a gate
 * or make it throw, to steer how the worker and the test's thread interleave. They are set before
 * the first startUpTo, since the worker reads them without a lock. The records are read once
 * finish() has ended or the starter is gone.
 */
#include "rom/writeback_starter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/termination.h"

namespace vortling {
namespace {

using Writeback = std::pair<std::uint64_t, std::uint64_t>;

// An image that only notes the writeback asked of it: the writebacks, the
// thread that asked, and whether that thread held termination signals back.
class NotingImage : public ImageFile {
 public:
  // The starter calls startWriteback alone, so the rest of the interface gives fixed answers.
  bool isRegular() const override { return true; }
  FileId id() const override { return {}; }
  bool created() const override { return false; }
  bool ownedByRunningUser() const override { return true; }
  std::uint64_t owner() const override { return 0; }
  std::string ownerName() const override { return "me"; }
  std::uint64_t linkCount() const override { return 1; }
  bool writableByOthers() const override { return false; }
  bool tryLock() override { return true; }
  std::uint64_t length() override { return 0; }
  std::size_t readAt(std::uint64_t, std::span<char>) override { return 0; }
  void writeAt(std::uint64_t, std::span<const char>) override {}
  void sync() override {}
  void close() override {}

  void startWriteback(std::uint64_t offset, std::uint64_t length) override {
    if (entered) entered->set_value();
    // Dropped after the first call: a second set_value on the same promise would throw.
    entered.reset();
    if (gate) gate->wait();
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(mutex);
    writebacks.emplace_back(offset, length);
    threads.push_back(std::this_thread::get_id());
    signalsHeld.push_back(terminationHeldBackHere());
    // The call is noted before it throws, so a failing first call still leaves one entry.
    if (failAfter && writebacks.size() == *failAfter) throw std::runtime_error("no writeback");
  }

  std::mutex mutex;
  std::vector<Writeback> writebacks;
  std::vector<std::thread::id> threads;
  std::vector<bool> signalsHeld;
  std::optional<std::promise<void>> entered;     // set when the first call begins
  std::optional<std::shared_future<void>> gate;  // calls wait until it is set
  bool slow = false;
  std::optional<std::size_t> failAfter;  // this call throws
};

TEST(WritebackStarterTest, HandsOnEveryByteOnceInOrderFromAThreadThatTakesNoSignal) {
  NotingImage image;
  image.slow = true;  // requests pile up while one is handed on
  {
    // Must come before the starter, whose thread inherits the signal state in force when it is
    // made.
    DeferredTermination holdSignals;
    WritebackStarter writeback(image);
    for (std::uint64_t end = 2; end <= 20; end += 2) writeback.startUpTo(end);
    writeback.finish();
    // finish() returns only when everything asked for was handed on.
    std::lock_guard<std::mutex> lock(image.mutex);
    ASSERT_FALSE(image.writebacks.empty());
    EXPECT_EQ(image.writebacks.back().first + image.writebacks.back().second, 20u);
  }
  std::uint64_t next = 0;
  for (const Writeback& s : image.writebacks) {
    EXPECT_EQ(s.first, next) << "no gap, no overlap";
    EXPECT_GT(s.second, 0u);
    next = s.first + s.second;
  }
  for (std::size_t i = 0; i < image.threads.size(); ++i) {
    EXPECT_NE(image.threads[i], std::this_thread::get_id()) << "the caller never waits for it";
    EXPECT_TRUE(image.signalsHeld[i]) << "a signal must never end the program from there";
  }
}

TEST(WritebackStarterTest, RequestsMadeMeanwhileAreJoinedIntoOneWriteback) {
  NotingImage image;
  std::promise<void> entered;
  std::future<void> firstBegun = entered.get_future();
  std::promise<void> open;
  image.entered = std::move(entered);
  image.gate = open.get_future().share();
  WritebackStarter writeback(image);
  writeback.startUpTo(4096);
  // By now the worker has fixed 4096 as its first end; without this wait the later requests could
  // join that window.
  firstBegun.wait();
  for (std::uint64_t end : {8192u, 12288u, 16384u}) writeback.startUpTo(end);
  open.set_value();
  writeback.finish();
  // The three later ends collapse into the highest: 4096 to 16384 is one window of 12288 bytes.
  EXPECT_EQ(image.writebacks, (std::vector<Writeback>{{0, 4096}, {4096, 12288}}));
}

TEST(WritebackStarterTest, AFailureIsThrownToTheCallerAndEndsTheHandingOn) {
  NotingImage image;
  image.failAfter = 1;
  WritebackStarter writeback(image);
  writeback.startUpTo(4096);
  EXPECT_THROW(writeback.finish(), std::runtime_error);
  // Thrown on entry, before requested_ is raised, so 8192 never reaches the image.
  EXPECT_THROW(writeback.startUpTo(8192), std::runtime_error);
  EXPECT_EQ(image.writebacks.size(), 1u);
}

TEST(WritebackStarterTest, LeftWithoutFinishingItEndsItsThreadAndNeverThrows) {
  // A conversion that fails leaves the scope that owns it: the destructor
  // must end the thread, whatever is still asked for or has failed.
  NotingImage image;
  image.slow = true;
  {
    WritebackStarter writeback(image);
    // With 20 ms a call, the destructor can find a call under way: it waits for that one and drops
    // what is still pending, so the records may end short of 100.
    for (std::uint64_t end = 1; end <= 100; ++end) writeback.startUpTo(end);
  }
  std::uint64_t next = 0;
  for (const Writeback& s : image.writebacks) {
    EXPECT_EQ(s.first, next);
    next = s.first + s.second;
  }
  EXPECT_LE(next, 100u) << "nothing beyond what was asked for";

  NotingImage failing;
  failing.failAfter = 1;
  // Whether or not the worker reaches the window before it is stopped, the exception stays in
  // failure_ and the destructor does not rethrow it.
  EXPECT_NO_THROW({
    WritebackStarter writeback(failing);
    writeback.startUpTo(4096);
  });
}

}  // namespace
}  // namespace vortling
