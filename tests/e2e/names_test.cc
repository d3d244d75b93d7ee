// Names as collections have them, in a real terminal: bracketed names are
// files like any other, and names holding control characters or bytes that
// are not UTF-8 are shown with placeholders, never sent to the terminal,
// while the files are opened and logged by their exact bytes.

#include <gtest/gtest.h>

#include "listing/listing_format.h"
#include "rom/log_check.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

std::string logLineOf(const std::string& name) { return logLine(fieldOf(name)); }

// Runs the program in `folder` in a terminal, starts the run and returns
// the screen at its end.
std::string runToTheEnd(const Folder& folder) {
  PtyRun run(Launch{folder.path()});
  EXPECT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_EQ(run.settings(), run.initialSettings());
  return run.screenText();
}

TEST(NamesTest, ABracketedNameIsConvertedAndAFolderLikeOneIsReported) {
  Folder folder;
  const std::string bios = "[BIOS] 64DD IPL (Japan).n64";
  const std::string image = swappedImage(4 << 20, 3);
  folder.write(bios, image);
  folder.write("[bracketed]", swappedImage(1024, 4));
  folder.makeDirectory("[SAVES]");
  folder.write("[SAVES]/inside.n64", swappedImage(1024, 5));

  EXPECT_EQ(runToTheEnd(folder),
            kStartScreen +
                "\n"
                "Starting...\n"
                "\n"
                "Searching for N64 ROMs...\n"
                "[bracketed]     : Skipped (not examined: name in brackets, like a folder)\n"
                "[BIOS] 64DD IPL (Japan).n64     : Flipping ROM Back... 100.0%\n"
                "\n"
                "Completed...\n");
  EXPECT_TRUE(folder.read(bios) == goodOrder(image));
  EXPECT_EQ(folder.read("vortling.log"), logLineOf(bios));
  EXPECT_TRUE(folder.read("[bracketed]") == swappedImage(1024, 4));
  EXPECT_TRUE(folder.read("[SAVES]/inside.n64") == swappedImage(1024, 5));
}

TEST(NamesTest, ControlCharactersAndBytesThatAreNotUtf8ShowAsPlaceholders) {
  if (windowsProgram()) {
    GTEST_SKIP() << "Windows names hold neither C0 controls nor bytes that are not UTF-8 (Wine "
                    "lists such POSIX names but cannot open them); "
                    "ControlCharactersWindowsNamesMayHoldShowAsPlaceholders shows the Windows "
                    "program's placeholders";
  }
  // Written to the terminal as they are, these would clear the screen, move
  // the cursor or ring the bell; the C1 control U+009B is a CSI of its own.
  const std::string escape = "\x1b[2J\x1b[H\x1b[31mred.n64";
  const std::string c1 =
      "csi \xc2\x9b"
      "2J.n64";
  const std::string bare =
      "bare \x9b"
      "2J.n64";
  const std::string up = "bell\x07 and up\x1e.n64";
  Folder folder;
  for (const std::string& name : {escape, c1, bare, up}) folder.write(name, swappedImage(1024));
  folder.write("tab\there.n64", swappedImage(1024));

  EXPECT_EQ(runToTheEnd(folder),
            kStartScreen +
                "\n"
                "Starting...\n"
                "\n"
                "Searching for N64 ROMs...\n"
                "tab?here.n64    : Skipped (not examined: name holds a TAB, CR or LF)\n"
                "?[2J?[H?[31mred.n64     : Flipping ROM Back... 100.0%\n"
                "bare ?2J.n64    : Flipping ROM Back... 100.0%\n"
                "bell? and up?.n64       : Flipping ROM Back... 100.0%\n"
                "csi ?2J.n64     : Flipping ROM Back... 100.0%\n"
                "\n"
                "Completed...\n");
  // The files are found by their exact names, and the log keeps them.
  for (const std::string& name : {escape, c1, bare, up}) {
    EXPECT_TRUE(folder.read(name) == goodOrder(swappedImage(1024))) << name;
  }
  EXPECT_EQ(folder.read("vortling.log"),
            logLineOf(escape) + logLineOf(bare) + logLineOf(up) + logLineOf(c1));
  EXPECT_TRUE(folder.read("tab\there.n64") == swappedImage(1024));
}

TEST(NamesTest, NamesWindowsCannotOpenAreReportedAndTheRunGoesOn) {
  if (!windowsProgram()) {
    GTEST_SKIP() << "the POSIX program opens these names like any other";
  }
  // A folder written on Linux, read by the Windows program under Wine.
  const std::string names[] = {"star*.n64", "a<b>.n64",    "pipe|x.n64",      "quote\".n64",
                               "q?.n64",    "colon:x.n64", "back\\slash.n64", "ctl\x01.n64"};
  Folder folder;
  for (const std::string& name : names) folder.write(name, swappedImage(1024));
  folder.write("z.n64", swappedImage(1024));

  EXPECT_EQ(runToTheEnd(folder),
            kStartScreen +
                "\n"
                "Starting...\n"
                "\n"
                "Searching for N64 ROMs...\n"
                "a<b>.n64        : Skipped (not examined: character not allowed on Windows)\n"
                "back\\slash.n64  : Skipped (not examined: character not allowed on Windows)\n"
                "colon:x.n64     : Skipped (not examined: character not allowed on Windows)\n"
                "ctl?.n64        : Skipped (not examined: character not allowed on Windows)\n"
                "pipe|x.n64      : Skipped (not examined: character not allowed on Windows)\n"
                "q?.n64          : Skipped (not examined: character not allowed on Windows)\n"
                "quote\".n64      : Skipped (not examined: character not allowed on Windows)\n"
                "star*.n64       : Skipped (not examined: character not allowed on Windows)\n"
                "z.n64           : Flipping ROM Back... 100.0%\n"
                "\n"
                "Completed...\n");
  for (const std::string& name : names) {
    EXPECT_TRUE(folder.read(name) == swappedImage(1024)) << name << " is left alone";
  }
  EXPECT_EQ(folder.read("vortling.log"), logLineOf("z.n64"));
}

TEST(NamesTest, ControlCharactersWindowsNamesMayHoldShowAsPlaceholders) {
  if (!windowsProgram()) {
    GTEST_SKIP() << "the POSIX program's names hold every control character: "
                    "ControlCharactersAndBytesThatAreNotUtf8ShowAsPlaceholders shows them";
  }
  // DEL and the C1 controls are the controls a Windows name may hold.
  const std::string c1 =
      "csi \xc2\x9b"
      "2J.n64";
  const std::string del = "del\x7f.n64";
  Folder folder;
  for (const std::string& name : {c1, del}) folder.write(name, swappedImage(1024));

  EXPECT_EQ(runToTheEnd(folder), kStartScreen +
                                     "\n"
                                     "Starting...\n"
                                     "\n"
                                     "Searching for N64 ROMs...\n"
                                     "csi ?2J.n64     : Flipping ROM Back... 100.0%\n"
                                     "del?.n64        : Flipping ROM Back... 100.0%\n"
                                     "\n"
                                     "Completed...\n");
  for (const std::string& name : {c1, del}) {
    EXPECT_TRUE(folder.read(name) == goodOrder(swappedImage(1024))) << name;
  }
  EXPECT_EQ(folder.read("vortling.log"), logLineOf(c1) + logLineOf(del));
}

}  // namespace
}  // namespace vortling
