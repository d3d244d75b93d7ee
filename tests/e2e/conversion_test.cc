// Conversions of real files by the built program: refused writes.

#include <gtest/gtest.h>
#include <unistd.h>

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
  // Keys typed during the report's short pause are discarded: the key is
  // typed until one comes after it.
  EXPECT_EQ(run.typeUntilExit("x"), 1);
  std::string screen = run.screenText();
  EXPECT_NE(screen.find("locked.n64      : Flipping ROM Back...\n"
                        "\n"
                        "Permission denied while writing \"locked.n64\" - \"locked.n64\" is left "
                        "as it was, n\n"  // wrapped at 80 columns
                        "ot converted\n"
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

}  // namespace
}  // namespace vortling
