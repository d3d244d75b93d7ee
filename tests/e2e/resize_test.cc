// A terminal resized while an image is converted: the report row is
// rewritten for the terminal's width at that moment, so no row of an
// earlier width is left behind.

#include <gtest/gtest.h>

#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

TEST(ResizeTest, ResizingDuringAConversionLeavesNoStaleRow) {
  if (windowsProgram()) {
    GTEST_SKIP() << "under Wine a console process of its own writes to the terminal, so the "
                    "program cannot be held between two lines; the rows a rewrite takes at the "
                    "Windows console's width of the moment are unit-tested";
  }
  Folder folder;
  const std::string name = "[BIOS] 64DD IPL (Japan) (Rev 1).n64";  // 35 columns
  const std::size_t size = 160 << 20;
  folder.write("A notes.txt", "not an image");
  folder.write(name, swappedImage(size));
  folder.write("z.v64", std::string("\x37\x80\x40\x12", 4) + std::string(1020, 'g'));
  PtyRun run(Launch(folder.path()));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitFor(name + "     : Flipping ROM Back..."));
  // Narrower, so that the report row wraps, then wider, then narrower again.
  for (int columns : {40, 80, 30}) {
    if (!run.resizeBetweenLines(25, columns)) {
      if (run.output().find("100.0%") != std::string::npos) FAIL() << "the image was done too soon";
      GTEST_SKIP() << "the moment to resize cannot be found here (needs /proc/PID/syscall)";
    }
  }
  EXPECT_EQ(run.waitExit(), 0);
  ASSERT_EQ(run.screen().columns(), 30);

  // The whole run as it looks when written afresh on a terminal of the last
  // width: every line once, re-wrapped, and nothing else.
  VtermScreen expected(25, 30);
  const std::string lines = kStartScreen +
                            "\n"
                            "Starting...\n"
                            "\n"
                            "Searching for N64 ROMs...\n"
                            "A notes.txt     : Skipped (doesn't appear to be a N64 ROM)\n" +
                            name + "     : Flipping ROM Back... 100.0%\n" +
                            "z.v64           : Skipped (good N64 ROM)\n"
                            "\n"
                            "Completed...\n";
  for (char c : lines) expected.feed(c == '\n' ? std::string("\r\n") : std::string(1, c));
  EXPECT_EQ(run.screenText(), expected.text());
  EXPECT_EQ(folder.read("vortling.log"), name + "\t: ROM Flipped Back\r\n");
}

}  // namespace
}  // namespace vortling
