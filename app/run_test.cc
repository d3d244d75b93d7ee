#include "app/run.h"

#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

const std::string kStartScreen =
    "<clear>"
    "         VORTLING - v1.0 - By: The Vortling Team - https://vortling.example\n"
    "                             USE AT YOUR OWN RISK!\n"
    "\n"
    "Hit <ENTER> to start, or any other key to quit...\n"
    "\n";

class RunTest : public testing::Test {
 protected:
  int runWith(Key key) {
    console.keys.push_back(std::move(key));
    return run(console, files);
  }

  RecordingConsole console;
  FakeFileSystem files;
};

TEST_F(RunTest, AnyKeyButEnterQuitsWithoutTouchingAFile) {
  for (Key key :
       {Key{"q"}, Key{std::string{'\0', '\x3b'}}, Key{"\x03"}, Key{"\x1b"}, Key::endOfInputKey()}) {
    console.transcript.clear();
    EXPECT_EQ(runWith(key), kExitSuccess);
    EXPECT_EQ(console.transcript, kStartScreen + "Quitting...\n\n");
    EXPECT_TRUE(files.nodes.empty());
  }
}

TEST_F(RunTest, FolderOfOwnFilesAndDirectoriesGivesNoReports) {
  files.addDirectory("saves");
  files.executableId = files
                           .addFile("vortling",
                                    "\x7f"
                                    "ELF")
                           .id;
  EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess);
  EXPECT_EQ(console.transcript, kStartScreen +
                                    "Starting...\n\n"
                                    "Searching for N64 ROMs...\n"
                                    "\nCompleted...\n\n");
  EXPECT_TRUE(console.interruptKeyEnabled);
  EXPECT_TRUE(files.exists("vortling.log")) << "created empty";
  EXPECT_EQ(files.data("vortling.log"), "");
  EXPECT_FALSE(files.exists("out.dat")) << "deleted at the end";
}

TEST_F(RunTest, ExaminesEveryListedFileInNameOrderOneAtATime) {
  files.addFile("b.txt", "text");
  files.addFile("a.z64", std::string("\x37\x80\x40\x12", 4) + std::string(2044, '\0'));
  files.addFile("out.dat", "stale listing from an interrupted run\r\n");
  files.addDirectory("[weird]");
  files.addFile("[BIOS] 64DD IPL (Japan).n64", "not an image");
  EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess);
  EXPECT_EQ(console.transcript,
            kStartScreen +
                "Starting...\n\n"
                "Searching for N64 ROMs...\n"
                "[BIOS] 64DD IPL (Japan).n64\t: Skipped (doesn't appear to be a N64 ROM)\n"
                "a.z64       \t: Skipped (good N64 ROM)\n"
                "b.txt       \t: Skipped (doesn't appear to be a N64 ROM)\n"
                "\nCompleted...\n\n");
  EXPECT_EQ(files.maxOpenImages, 1);
  EXPECT_FALSE(files.exists("out.dat"));
}

TEST_F(RunTest, FilesTheListingCannotNameAreReportedFirstWithWhyAndLeftAlone) {
  files.addFile("b.txt", "text");
  files.addFile("tab\there.n64", "swapped?");
  files.addFile(" lead", "");
  files.addFile("[x]", "");
  files.addFile("VORTLING.LOG", "an upper-case name the listing drops");
  EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess);
  EXPECT_EQ(console.transcript,
            kStartScreen +
                "Starting...\n\n"
                "Searching for N64 ROMs...\n"
                " lead       \t: Skipped (not examined: name begins or ends with a space)\n"
                "VORTLING.LOG\t: Skipped (not examined: name kept for the program's own files)\n"
                "[x]         \t: Skipped (not examined: name in brackets, like a folder)\n"
                "tab?here.n64\t: Skipped (not examined: name holds a TAB, CR or LF)\n"
                "b.txt       \t: Skipped (doesn't appear to be a N64 ROM)\n"
                "\nCompleted...\n\n");
  EXPECT_EQ(files.data("tab\there.n64"), "swapped?");
}

TEST_F(RunTest, FailureEndsTheRunWithTheReportAndAFailingStatus) {
  files.addFile("a.txt", "text");
  files.addFile("vortling.log", "earlier line\r\n", /*writable=*/false);
  console.keys = {Key{"\r"}, Key{"x"}, Key{"y"}};
  EXPECT_EQ(run(console, files), kExitFailure);
  EXPECT_EQ(console.transcript, kStartScreen +
                                    "Starting...\n\n"
                                    "\n"
                                    "Permission denied while opening \"vortling.log\"\n"
                                    "\n"
                                    "Hit any key to return to system\n");
  EXPECT_TRUE(console.keys.empty()) << "typed-ahead key discarded, then one key taken";
  EXPECT_EQ(files.data("vortling.log"), "earlier line\r\n");
  EXPECT_FALSE(files.exists("out.dat"));
}

TEST_F(RunTest, FailureAfterTheListingKeepsItAndStopsExamining) {
  files.addFile("a.txt", "text");
  files.addFile("b.txt", "text").failReadAt = 0;
  files.addFile("c.txt", "text");
  EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
  EXPECT_NE(console.transcript.find("a.txt"), std::string::npos);
  EXPECT_NE(console.transcript.find("\nDevice I/O error while reading \"b.txt\"\n\n"
                                    "Hit any key to return to system\n"),
            std::string::npos);
  EXPECT_EQ(console.transcript.find("c.txt"), std::string::npos);
  EXPECT_EQ(console.transcript.find("Completed..."), std::string::npos);
  EXPECT_TRUE(files.exists("out.dat"));
}

}  // namespace
}  // namespace vortling
