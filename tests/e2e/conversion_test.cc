// Conversions of real files by the built program: refused writes and
// termination in the middle of a run.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

// A write-protected image that needs conversion, run as `launch` says: the
// run ends with "Permission denied" and the image is unchanged.
void expectReadOnlyImageEndsTheRunUnchanged(Launch launch) {
  Folder folder;
  const std::string image = swappedImage(4 * 1024);
  folder.write("locked.n64", image, 0444);
  launch.directory = folder.path();
  PtyRun run(launch);
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitFor("Hit any key to return to system")) << run.screenText();
  // Keys typed during the report's short pause are discarded.
  std::this_thread::sleep_for(1s);
  run.send("x");
  EXPECT_EQ(run.waitExit(), 1);
  std::string screen = run.screenText();
  EXPECT_NE(screen.find("locked.n64      : Flipping ROM Back...\n"
                        "\n"
                        "Permission denied while writing \"locked.n64\"\n"
                        "\n"
                        "Hit any key to return to system\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Completed..."), std::string::npos);
  EXPECT_EQ(folder.read("locked.n64"), image);
  EXPECT_EQ(folder.read("vortling.log"), "");
  EXPECT_TRUE(folder.exists("out.dat")) << "kept after a failure";
  EXPECT_EQ(run.settings(), run.initialSettings());
}

TEST(ConversionTest, ReadOnlyImageNeedingConversionEndsTheRunUnchanged) {
  expectReadOnlyImageEndsTheRunUnchanged(Launch("").asNobody());
}

TEST(ConversionTest, ReadOnlyImageIsReadOnlyForTheSuperuserToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser, whom the system lets write any file";
  expectReadOnlyImageEndsTheRunUnchanged(Launch(""));
}

TEST(ConversionTest, TerminationLeavesEveryImageWholeOrUntouchedAndTheLogAgrees) {
  Folder folder;
  const std::vector<std::string> names = {"a.n64", "b.n64", "c.n64", "d.n64"};
  const std::size_t size = 32 << 20;
  for (std::size_t i = 0; i < names.size(); ++i) {
    folder.write(names[i], swappedImage(size, static_cast<unsigned>(i + 1)));
  }
  PtyRun run(Launch{folder.path()});
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  // Strike while the second image is being converted. Wine ends its process
  // at once on SIGTERM; its Ctrl+C, from SIGINT, is what a Windows program sees.
  const int signal = windowsProgram() ? SIGINT : SIGTERM;
  // A percentage on the row (after "Back... ") shows its conversion has begun.
  ASSERT_TRUE(run.waitFor("b.n64           : Flipping ROM Back... ")) << run.screenText();
  ::kill(run.pid(), signal);
  EXPECT_EQ(run.waitExit(), 128 + signal);
  EXPECT_EQ(run.settings(), run.initialSettings());

  std::string expectedLog;
  int convertedCount = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string original = swappedImage(size, static_cast<unsigned>(i + 1));
    std::string now = folder.read(names[i]);
    bool converted = now == goodOrder(original);
    EXPECT_TRUE(converted || now == original) << names[i] << " is partly converted";
    if (converted) {
      ++convertedCount;
      std::string field = names[i];
      field.resize(12, ' ');
      expectedLog += field + "\t: ROM Flipped Back\r\n";
    }
  }
  EXPECT_GE(convertedCount, 2) << "the image under way when the signal came is finished";
  EXPECT_LT(convertedCount, 4) << "the run ended early";
  EXPECT_EQ(folder.read("vortling.log"), expectedLog);
}

}  // namespace
}  // namespace vortling
