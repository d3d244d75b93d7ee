/*
 * Drives run() from the start screen to the exit status with a scripted console and an in-memory
 * folder, then checks the screen text, the files left and the status. Keys are queued before the
 * call, faults are armed on the folder or on single files, and hooks change the folder in mid-run.
 * A simulated crash leaves run() as an exception; the test then applies the chosen loss and calls
 * run() again with a new console, as a later start would. The folder outlives a run within a test,
 * so loops clear or replace it before each case.
 */
#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kStartScreen =
    "<clear>"
    "         VORTLING - v1.0 - By: The Vortling Team - https://vortling.example\n"
    "                             USE AT YOUR OWN RISK!\n"
    "\n"
    "Hit <ENTER> to start, or any other key to quit...\n"
    "\n";

// GoogleTest builds a new fixture for each TEST_F, so state passes only between runs inside one
// test. The loops below either assign new objects or clear the nodes and the transcript; clearing
// alone keeps the console's other settings and any keys still queued.
class RunTest : public testing::Test {
 protected:
  // The key goes to the back of the queue, so keys left over from an earlier run would be read
  // before it. With nothing queued behind it, a failure report meets the end of input on its first
  // poll and returns without a further key, which is why failing runs can use this helper too.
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
    // startAndScan returns before it calls scan, which is where the lock is taken and the log and
    // the listing file are made; even an empty log here would mean that this order was changed.
    EXPECT_TRUE(files.nodes.empty());
  }
}

TEST_F(RunTest, FolderOfOwnFilesAndDirectoriesGivesNoReports) {
  files.addDirectory("saves");
  // takeListing leaves the executable out by this id, as it does the log and the listing file. The
  // literal is in two pieces because a hex escape takes in all the hex digits that follow it, and
  // the E of ELF is one.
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
  // This passes createListingFile's check as a whole listing, so it is removed and a new one is
  // written. old.n64 stands only in this earlier listing, and no row for it may appear.
  files.addFile("out.dat",
                " Directory of .\r\n\r\n"
                "old.n64     \tb.txt       \r\n"
                "        2 file(s)    2052 bytes\r\n"
                "        0 dir(s)\r\n");  // left by an interrupted run
  files.addDirectory("[weird]");
  // Only the first part of the name is in brackets, so the listing can hold it, unlike a file
  // named just [x]. It is examined first because '[' is 0x5b and 'a' is 0x61.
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
  // reportUnlisted runs before forEachEntry, so b.txt comes last, after four names that are in
  // byte order among themselves: space 0x20, V 0x56, [ 0x5b, t 0x74. The TAB in the fourth name is
  // shown as a question mark.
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

TEST_F(RunTest, HeldBackOutputThatCannotBeWrittenAtTheEndFailsTheRun) {
  // An output that is not a terminal gets its lines when the run ends: a
  // closed one must not let the run report success.
  files.addFile("a.txt", "text");
  // With no image to convert, the flush at the end of run() is the one that fails, after
  // startAndScan has already returned success; the Failure it throws turns that into the failing
  // status.
  console.flushFails = true;
  EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
  EXPECT_THAT(console.transcript, HasSubstr("Completed...\n\n\n"));
  EXPECT_THAT(console.transcript, HasSubstr("Hit any key to return to system"));
}

TEST_F(RunTest, AFailureBetweenImagesTakesAwayTheRecordItsImagesNeedNoMore) {
  const std::string swapped = swappedImage(4096);
  files.addFile("a.n64", swapped);
  // a.n64 is examined first, so its conversion is finished and logged when this read fails.
  // settleRecord then finds the record no longer needed and removes it before the failure goes on
  // to the report.
  files.addFile("b.txt", "text").failReadAt = 0;
  EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
  EXPECT_THAT(console.transcript, HasSubstr("\nDevice I/O error while reading \"b.txt\"\n"));
  EXPECT_EQ(files.data("a.n64"), goodOrder(swapped));
  EXPECT_EQ(files.data("vortling.log"), "a.n64       \t: ROM Flipped Back\r\n");
  EXPECT_FALSE(files.exists("vortling.rec")) << "its one image is converted and logged";
  EXPECT_TRUE(files.exists("out.dat"));
}

TEST_F(RunTest, AReportTheScreenCannotTakeGoesToTheStandardErrorWithWhatTheRunLeaves) {
  const std::string swapped = swappedImage(1 << 20);
  const std::string listingKept =
      "vortling: out.dat is kept: it lists the files the run was to examine, and the next run "
      "replaces it\n";
  // flushesThatWork places the moment the screen fails: after two flushes a.n64 is already logged,
  // after one it is not, so its bytes are put back. In the third case the image's own failure
  // comes first, and the screen then refuses the report of it.
  struct Case {
    const char* label;
    int flushesThatWork;
    bool imageWriteFails;
    std::string errors;
    bool converted;
    bool recordKept;
  } cases[] = {
      {"the output gone between images", 2, false,
       "vortling: Device I/O error while writing to the console\n" + listingKept, true, false},
      {"the output gone before an image is logged", 1, false,
       "vortling: Device I/O error while writing to the console - \"a.n64\" is left as it was, "
       "not converted\n" +
           listingKept,
       false, false},
      {"an image that cannot be put back", 1, true,
       "vortling: Device I/O error while writing \"a.n64\" - the file is left partly converted\n" +
           listingKept +
           "vortling: vortling.rec is kept: the next run deals with the image it records before "
           "anything else\n",
       false, true},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    console = RecordingConsole();
    files.addFile("a.n64", swapped);
    files.addFile("b.n64", swapped);
    if (c.imageWriteFails) {
      files.nodes.at("a.n64")->failWriteAt = 1024;
      // A failure that lasts defeats the writes that would put the image back, too, so the record
      // is still needed and settleRecord reports it as kept.
      files.nodes.at("a.n64")->persistent = true;
    }
    console.flushFails = true;
    console.flushesThatWork = c.flushesThatWork;
    EXPECT_EQ(runWith(Key{"\r"}), kExitFailure) << c.label;
    // writeFailureToErrors gets what scan noted in LeftInFolder: left.listing is set from
    // takeListing on, and left.record only when settleRecord finds the record still needed, hence
    // the last line in the third case alone.
    EXPECT_EQ(console.errors, c.errors) << c.label;
    EXPECT_EQ(files.exists("vortling.rec"), c.recordKept) << c.label;
    EXPECT_EQ(files.data("vortling.log"), c.converted ? "a.n64       \t: ROM Flipped Back\r\n" : "")
        << c.label;
    // Partly converted is what the failure says of the image that cannot be
    // put back; the others are whole, one way or the other.
    if (!c.imageWriteFails) {
      EXPECT_EQ(files.data("a.n64"), c.converted ? goodOrder(swapped) : swapped) << c.label;
    }
    EXPECT_EQ(files.data("b.n64"), swapped) << c.label;
  }
  // A report the screen takes goes nowhere else.
  files = FakeFileSystem();
  console = RecordingConsole();
  files.addFile("a.n64", swapped).failReadAt = 0;
  EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
  EXPECT_THAT(console.transcript, HasSubstr("Device I/O error while reading \"a.n64\""));
  EXPECT_EQ(console.errors, "");
}

TEST_F(RunTest, InAWindowOfItsOwnTheReportWaitsForANewKeyBeforeTheWindowCloses) {
  console.ownWindow = true;
  console.recordsInput = true;
  files.addFile("a.txt", "text");
  // Keys pressed during the run would close the window unread.
  console.keys = {Key{"\r"}, Key{"x"}, Key{"\r"}};
  // The keys queued above count as typed ahead: x and Enter are polled and dropped. y comes only
  // once the console is waiting and is the answer; z must be left.
  console.laterKeys = {Key{"y"}, Key{"z"}};
  // Another run may start in the folder while the report waits.
  bool lockedWhileWaiting = true;
  // scan unlocks the folder before it returns, so the lock is already free when the prompt waits.
  // The flag starts as true so that a wait that never came would fail the test as well.
  console.whileWaiting = [&] { lockedWhileWaiting = files.folderLocked; };
  EXPECT_EQ(run(console, files), kExitSuccess);
  EXPECT_FALSE(lockedWhileWaiting);
  EXPECT_THAT(console.transcript,
              testing::EndsWith("a.txt       \t: Skipped (doesn't appear to be a N64 ROM)\n"
                                "\nCompleted...\n\n"
                                "Hit any key to close this window<prompt waiting>"
                                "<pause 300 ms><key x><key \r><no key><no key><wait><key y>"
                                "<prompt answered>\n"));
  EXPECT_EQ(console.laterKeys.size(), 1u) << "one new key taken";
  EXPECT_FALSE(files.exists("out.dat"));
}

TEST_F(RunTest, InAWindowOfItsOwnTheEndOfInputClosesItAtOnce) {
  console.ownWindow = true;
  console.recordsInput = true;
  // Enter uses up the last key, so the first poll after the pause meets the end of input and
  // awaitKey returns before it calls waitForKey; the transcript therefore has no wait mark.
  console.keys = {Key{"\r"}};
  EXPECT_EQ(run(console, files), kExitSuccess);
  EXPECT_THAT(console.transcript, testing::EndsWith("\nCompleted...\n\n"
                                                    "Hit any key to close this window"
                                                    "<prompt waiting><pause 300 ms><end of input>"
                                                    "<prompt answered>\n"));
}

TEST_F(RunTest, InAWindowOfItsOwnQuittingAndTheFailureReportWaitNoFurther) {
  console.ownWindow = true;
  EXPECT_EQ(runWith(Key{"q"}), kExitSuccess);
  EXPECT_EQ(console.transcript, kStartScreen + "Quitting...\n\n") << "the user chose to quit";

  console = RecordingConsole();
  console.ownWindow = true;
  files.addFile("vortling.log", "", /*writable=*/false);
  console.keys = {Key{"\r"}};
  console.laterKeys = {Key{"y"}, Key{"z"}};
  EXPECT_EQ(run(console, files), kExitFailure);
  EXPECT_THAT(console.transcript, testing::EndsWith("Hit any key to return to system\n"));
  EXPECT_THAT(console.transcript, Not(HasSubstr("close this window")));
  EXPECT_EQ(console.laterKeys.size(), 1u) << "the report's one key ends the run";
}

TEST_F(RunTest, FailureAfterTheListingKeepsItAndStopsExamining) {
  files.addFile("a.txt", "text");
  files.addFile("b.txt", "text").failReadAt = 0;
  files.addFile("c.txt", "text");
  EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
  EXPECT_THAT(console.transcript, HasSubstr("a.txt"));
  EXPECT_THAT(console.transcript, HasSubstr("\nDevice I/O error while reading \"b.txt\"\n\n"
                                            "Hit any key to return to system\n"));
  EXPECT_THAT(console.transcript, Not(HasSubstr("c.txt")));
  EXPECT_THAT(console.transcript, Not(HasSubstr("Completed...")));
  EXPECT_TRUE(files.exists("out.dat"));
}

TEST_F(RunTest, ASecondRunInTheFolderEndsAtOnceAndChangesNothing) {
  const std::string image = swappedImage(4096);
  files.addFile("game.n64", image);
  files.addFile("vortling.log", "earlier line\r\n");
  // openLog asks for the folder's lock before it opens or creates anything. The unchanged log and
  // image, and the absence of out.dat and vortling.rec, show that nothing was done after the
  // refusal.
  files.folderLockedElsewhere = true;
  EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
  EXPECT_EQ(console.transcript,
            kStartScreen +
                "Starting...\n\n"
                "\n"
                "Permission denied while locking the folder - another process holds it\n"
                "\n"
                "Hit any key to return to system\n");
  EXPECT_EQ(files.data("game.n64"), image);
  EXPECT_EQ(files.data("vortling.log"), "earlier line\r\n");
  EXPECT_FALSE(files.exists("out.dat"));
  EXPECT_FALSE(files.exists("vortling.rec"));
}

TEST_F(RunTest, AConversionCutOffByACrashIsFinishedBeforeTheFolderIsExamined) {
  const std::string image = swappedImage(4096);
  files.addFile("game.n64", image);
  // The crash comes as the image is first written: its record is on the disk.
  files.crashBeforeFirst = "write game.n64";
  // SimulatedCrash gets through run() only because it is none of the types caught there: were it a
  // Failure, a bad_alloc or a std::exception, the run would show a failure report and return
  // instead of stopping where it was.
  EXPECT_THROW(runWith(Key{"\r"}), SimulatedCrash);
  files.restartAfterCrash(FakeFileSystem::Loss::none);
  ASSERT_TRUE(files.exists("vortling.rec")) << testing::PrintToString(files.events);

  console = RecordingConsole();
  EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess);
  // The recovery comes before the search, and its row alone mentions the crash. The listing taken
  // after it names the finished image, which is then reported as good and not converted a second
  // time; its log line is the ordinary one.
  EXPECT_EQ(console.transcript, kStartScreen +
                                    "Starting...\n\n"
                                    "game.n64    \t: ROM Flipped Back (finished after a crash)\n"
                                    "Searching for N64 ROMs...\n"
                                    "game.n64    \t: Skipped (good N64 ROM)\n"
                                    "\nCompleted...\n\n");
  EXPECT_EQ(files.data("game.n64"), goodOrder(image));
  EXPECT_EQ(files.data("vortling.log"), "game.n64    \t: ROM Flipped Back\r\n");
  EXPECT_FALSE(files.exists("vortling.rec"));
}

// A 1024-byte image whose first four bytes are 37 80 40 12 with the two halves exchanged. The rest
// is one repeated letter, which reads the same in either order, so a conversion changes only the
// first four bytes.
const std::string kSwapped = std::string("\x40\x12\x37\x80", 4) + std::string(1020, 's');

// How many times `log` holds `line`.
int countOf(const std::string& log, const std::string& line) {
  int count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(RunTest, APowerCutAtAnyStepOfARunOrOfItsRecoveryLosesNothingAndLogsOnce) {
  // Two images, so that the second one's entry is written over the first
  // one's; a power cut keeps only what was flushed, sector by sector, and
  // each name change on its own.
  const std::string a = swappedImage(8 * 1024, 1);
  const std::string b = swappedImage(6 * 1024, 2);
  const std::string lineA = "a.n64       \t: ROM Flipped Back\r\n";
  const std::string lineB = "b.n64       \t: ROM Flipped Back\r\n";
  int trials = 0, kept = 0, listingKept = 0;
  // Tears at multiples of 4 bytes keep a 4-byte group whole, in one order or the other, so the
  // recovery can finish; tears at any byte can split a group and leave it in neither.
  for (std::size_t tearStep : {std::size_t{4}, std::size_t{1}}) {
    // The number of events is not known beforehand, so the bound grows as the loop goes: a cut
    // before event 5 sets it to 7, which allows event 6. If the run then gets to its end, the
    // bound stays at 7 and the loop stops.
    for (std::size_t first = 0, events = 1; first < events; ++first) {
      for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("tears every " + std::to_string(tearStep) + " bytes, cut before event " +
                     std::to_string(first) + ", seed " + std::to_string(seed));
        // A run cut off before event `first`; then a recovery cut off
        // before event `first` again (when it gets that far); then a whole
        // run.
        files = FakeFileSystem();
        files.tearStep = tearStep;
        files.addFile("a.n64", a);
        files.addFile("b.n64", b);
        files.crashBeforeEvent = first;
        console = RecordingConsole();
        try {
          runWith(Key{"\r"});
          // This leaves only the seed loop, as the remaining seeds would meet no cut either; the
          // outer loop then ends because its bound was not raised.
          break;  // the run got to its end: every step has been cut
        } catch (const SimulatedCrash&) {
        }
        events = std::max(events, first + 2);
        ++trials;
        files.restartAfterCrash(FakeFileSystem::Loss::powerCut, seed + 100 * first);
        // What the cut left: the log names an image only when it is
        // converted on the disk.
        std::string log = files.exists("vortling.log") ? files.data("vortling.log") : "";
        // This holds only if an image is flushed before its log line is written. The cut may also
        // have come before the log was created, which leaves the text empty and nothing to check.
        if (countOf(log, lineA) > 0) {
          EXPECT_TRUE(files.data("a.n64") == goodOrder(a));
        }
        if (countOf(log, lineB) > 0) {
          EXPECT_TRUE(files.data("b.n64") == goodOrder(b));
        }
        files.crashBeforeEvent = first;
        try {
          console = RecordingConsole();
          runWith(Key{"\r"});
        } catch (const SimulatedCrash&) {
          files.restartAfterCrash(FakeFileSystem::Loss::powerCut, seed + 7);
        }
        files.crashBeforeEvent.reset();
        console = RecordingConsole();
        int status = runWith(Key{"\r"});
        log = files.data("vortling.log");
        if (status == kExitSuccess) {
          EXPECT_TRUE(files.data("a.n64") == goodOrder(a));
          EXPECT_TRUE(files.data("b.n64") == goodOrder(b));
          // Exactly one is required, since the recovery may find the image converted but its line
          // lost, or the line already there: it has to add the first and must not repeat the
          // second.
          EXPECT_EQ(countOf(log, lineA), 1);
          EXPECT_EQ(countOf(log, lineB), 1);
          EXPECT_FALSE(files.exists("vortling.rec"));
        } else if (console.transcript.find("replacing \"out.dat\"") != std::string::npos) {
          // A sector of the listing torn the other way round (lost before
          // the tear, kept after it) leaves a file that does not begin as
          // a listing of this program: it is kept, and nothing changes.
          ++listingKept;
          const std::string& listing = files.data("out.dat");
          // holdsListingACrashLeft takes a file that begins with NUL only when it is NUL to the
          // end, so a file that meets both of these conditions is one it refuses.
          EXPECT_TRUE(listing.starts_with('\0') &&
                      listing.find_first_not_of('\0') != std::string::npos)
              << testing::PrintToString(listing);
          EXPECT_LE(countOf(log, lineA), 1);
          EXPECT_LE(countOf(log, lineB), 1);
        } else {
          // Only a tear inside a 4-byte group stops the run, naming the
          // sector, and everything stays for the user.
          ++kept;
          EXPECT_EQ(tearStep, 1u) << console.transcript;
          EXPECT_THAT(console.transcript, HasSubstr("is in neither order; vortling.rec is kept"));
          EXPECT_TRUE(files.exists("vortling.rec"));
          bool aDone = files.data("a.n64") == goodOrder(a);
          bool bDone = files.data("b.n64") == goodOrder(b);
          EXPECT_TRUE(!aDone || !bDone) << "a record kept for images all converted";
          EXPECT_LE(countOf(log, lineA), 1);
          EXPECT_LE(countOf(log, lineB), 1);
        }
      }
    }
  }
  // A cut point gives four trials, so more than 100 takes at least 26 cut points over the two tear
  // steps; a loop that ended early would fail here.
  EXPECT_GT(trials, 100) << "every step cut";
  EXPECT_GT(kept, 0) << "no tear inside a group was met: the model tears nothing";
  EXPECT_LT(listingKept, trials / 10);
}

TEST_F(RunTest, OwnFileHoldingSomethingElseEndsTheRunAndIsLeftAsItWas) {
  const std::string listing =
      " Directory of .\r\n\r\na.n64       \r\n        1 file(s)    1024 bytes\r\n        0 "
      "dir(s)\r\n";
  // The log cases fail in openLog and the listing cases in createListingFile, both before an image
  // is examined. The string with leading NUL bytes is given its length, 4 plus 7, because a
  // literal passed without one ends at its first NUL; it is refused since a file that starts with
  // NUL must be NUL throughout.
  struct Case {
    std::string name;
    std::string data;
    std::string failure;
  } cases[] = {
      {"vortling.log", "my notes\r\n", "opening \"vortling.log\" - it holds more than log lines"},
      {"vortling.log", kSwapped, "opening \"vortling.log\" - it holds more than log lines"},
      {"vortling.log", "A.N64       \t: ROM Flipped Back\r\nA.N64 is fine\r\n",
       "opening \"vortling.log\" - it holds more than log lines"},
      {"out.dat", "my notes\r\n", "replacing \"out.dat\" - it is not a listing of this program"},
      {"out.dat", kSwapped, "replacing \"out.dat\" - it is not a listing of this program"},
      {"out.dat", std::string("\0\0\0\0my data", 11),
       "replacing \"out.dat\" - it is not a listing of this program"},
      {"out.dat", listing + "and more\r\n",
       "replacing \"out.dat\" - it is not a listing of this program"},
  };
  for (const Case& c : cases) {
    files.nodes.clear();
    console.transcript.clear();
    files.addFile("a.n64", kSwapped);
    files.addFile(c.name, c.data);
    EXPECT_EQ(runWith(Key{"\r"}), kExitFailure) << c.name << ": " << c.data;
    EXPECT_THAT(console.transcript, HasSubstr("\nPath/File access error while " + c.failure + "\n"))
        << console.transcript;
    EXPECT_EQ(files.data(c.name), c.data);
    EXPECT_EQ(files.data("a.n64"), kSwapped) << "no file examined";
    EXPECT_EQ(files.exists("out.dat"), c.name == "out.dat") << "no listing taken";
  }
}

TEST_F(RunTest, AnotherUsersFileAtAnOwnFilesNameEndsTheRunSayingWhoOwnsItAndWhatToDo) {
  // In a folder where anyone may make files but only their owner may
  // remove them, one that stands at an own file's name would stop every
  // run: the failure says who owns it and what can be done.
  const std::string whatToDo =
      " - it belongs to another user (mallory): they or an administrator can remove it, or the "
      "run can be started in a folder only you can write to";
  const std::string notAFile = " - it is not a regular file" + whatToDo;
  // The empty file matters because one of the user's own would pass as a log, or as a listing cut
  // short to nothing; the owner has to be checked whatever the file holds.
  enum class Kind { junk, empty, fifo, directory };
  // A regular file at out.dat is opened and then refused by createListingFile, which says
  // replacing; a fifo or a directory is already refused by the opening, and the message says so.
  // The log and the record are refused at opening for all four kinds.
  struct Case {
    std::string name;
    Kind kind;
    std::string failure;
  } cases[] = {
      {"vortling.log", Kind::junk, "Permission denied while opening \"vortling.log\"" + whatToDo},
      {"vortling.log", Kind::empty, "Permission denied while opening \"vortling.log\"" + whatToDo},
      {"vortling.log", Kind::fifo,
       "Path/File access error while opening \"vortling.log\"" + notAFile},
      {"vortling.log", Kind::directory,
       "Path/File access error while opening \"vortling.log\"" + notAFile},
      {"vortling.rec", Kind::junk, "Permission denied while opening \"vortling.rec\"" + whatToDo},
      {"vortling.rec", Kind::empty, "Permission denied while opening \"vortling.rec\"" + whatToDo},
      {"vortling.rec", Kind::fifo,
       "Path/File access error while opening \"vortling.rec\"" + notAFile},
      {"vortling.rec", Kind::directory,
       "Path/File access error while opening \"vortling.rec\"" + notAFile},
      {"out.dat", Kind::junk, "Permission denied while replacing \"out.dat\"" + whatToDo},
      {"out.dat", Kind::empty, "Permission denied while replacing \"out.dat\"" + whatToDo},
      {"out.dat", Kind::fifo, "Path/File access error while opening \"out.dat\"" + notAFile},
      {"out.dat", Kind::directory, "Path/File access error while opening \"out.dat\"" + notAFile},
  };
  for (const Case& c : cases) {
    files = FakeFileSystem();
    console = RecordingConsole();
    files.addFile("a.n64", kSwapped);
    FakeFileSystem::Node& theirs = c.kind == Kind::fifo        ? files.addFifo(c.name)
                                   : c.kind == Kind::directory ? files.addDirectory(c.name)
                                                               : files.addFile(c.name, "");
    if (c.kind == Kind::junk) theirs.data = theirs.durableData = "VORTREC4 and more\r\n";
    theirs.ownedByAnother = true;
    theirs.ownerName = "mallory";
    const std::string data = theirs.data;
    EXPECT_EQ(runWith(Key{"\r"}), kExitFailure) << c.failure;
    EXPECT_THAT(console.transcript, HasSubstr("\n" + c.failure + "\n")) << console.transcript;
    EXPECT_EQ(files.data(c.name), data) << c.failure;
    EXPECT_EQ(files.data("a.n64"), kSwapped) << c.failure;
    // The log is the one file such a run may make, empty.
    if (c.name != "vortling.log") {
      // scan opens the log first, then looks for a record, then makes the listing, so a failure at
      // either of the later names leaves an empty log behind.
      EXPECT_EQ(files.data("vortling.log"), "") << c.failure;
    }
    EXPECT_FALSE(files.exists("out.dat") && c.name != "out.dat") << c.failure;
  }
}

TEST_F(RunTest, ListingLeftByAnInterruptedRunIsReplacedWholeOrCutShort) {
  const std::string listing =
      " Directory of .\r\n\r\n[saves]     \tb.txt       \r\n"
      "        1 file(s)    4 bytes\r\n        1 dir(s)\r\n";
  // Every cut a full disk can leave, the empty file among them, and every
  // cut followed by the NUL bytes a crash leaves where data was lost.
  for (std::size_t length = 0; length <= 2 * listing.size() + 1; ++length) {
    files.nodes.clear();
    console.transcript.clear();
    files.addFile("b.txt", "text");
    // The cuts are walked twice. With a listing of S bytes, lengths 0 to S cut it there and add
    // nothing; S + 1 gives cut 0 again, now with 600 NUL bytes added, and 2S + 1 gives the whole
    // listing with them. Cut 0 thus covers both the empty file and a file of NUL bytes alone.
    std::size_t cut = length % (listing.size() + 1);
    files.addFile("out.dat",
                  listing.substr(0, cut) + std::string(length > listing.size() ? 600 : 0, '\0'));
    EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess) << length << ": " << console.transcript;
    EXPECT_FALSE(files.exists("out.dat"));
  }
}

TEST_F(RunTest, WhatACrashOrAFullDiskLeavesAfterTheLastLogLineGoesAndTheLogGrowsWhole) {
  const std::string lines =
      "A.N64       \t: ROM Flipped Back\r\n"
      "Super Mario 64 (USA).n64\t: ROM Flipped Back\r\n";
  const std::string nuls(3000, '\0');
  // NUL bytes at the end are counted by nulTailOf, and 64 * 1024 is still within its limit. A file
  // that ends in text goes to tornAppendOf: 20 NUL bytes plus the 12 bytes of the line's end,
  // right after a whole line, make 32 bytes to remove. With NUL bytes back to the start of the
  // file, the whole log goes.
  struct Case {
    const char* label;
    std::string log;
    std::string kept;
  } cases[] = {
      {"a line cut short", lines + "B.N64       \t: ROM Fl", lines},
      {"NUL bytes", lines + nuls, lines},
      {"a line cut short, then NUL bytes", lines + "B.N64   " + nuls, lines},
      {"nothing but NUL bytes", nuls, ""},
      {"the first line cut short, then NUL bytes", "B.N64       \t: R" + nuls, ""},
      {"the most NUL bytes a crash leaves", lines + std::string(64 * 1024, '\0'), lines},
      // An append whose later part reached the disk and its earlier part
      // did not, across a sector's end.
      {"NUL bytes, then a line's end", lines + std::string(20, '\0') + "ipped Back\r\n", lines},
      {"NUL bytes, then a line's end with a part of its name",
       lines + std::string(4, '\0') + "64       \t: ROM Flipped Back\r\n", lines},
      {"only NUL bytes and a line's end", std::string(21, '\0') + "ipped Back\r\n", ""},
  };
  for (const Case& c : cases) {
    files.nodes.clear();
    console.transcript.clear();
    files.addFile("vortling.log", c.log);
    files.addFile("C.N64", kSwapped);
    EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess) << c.label << ": " << console.transcript;
    EXPECT_EQ(files.data("vortling.log"), c.kept + "C.N64       \t: ROM Flipped Back\r\n")
        << c.label;
  }
}

TEST_F(RunTest, ALogAppendTornAcrossASectorsEndIsLoggedOnceByTheNextRun) {
  // The log's line crosses a sector's end; a power cut before its flush
  // keeps each of its two sectors or not: the later one alone among them.
  const std::string before = "A.N64       \t: ROM Flipped Back\r\n";
  // Lines of 33 bytes are added while the total stays under 500, which gives 15 lines and 495
  // bytes. The next line then covers bytes 495 to 527 and crosses byte 512, with 17 bytes before
  // it and 16 after.
  std::string earlier;
  while (earlier.size() + before.size() < 500) earlier += before;
  const std::string line = "C.N64       \t: ROM Flipped Back\r\n";
  int laterSectorOnly = 0;
  for (unsigned seed = 1; seed <= 64; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    files = FakeFileSystem();
    files.addFile("vortling.log", earlier);
    files.addFile("C.N64", kSwapped);
    // The line has been appended but not flushed, so the cut may keep any of its sectors. The
    // image's record is still there, which lets the next run log the conversion again.
    files.crashBeforeFirst = "sync vortling.log";
    console = RecordingConsole();
    EXPECT_THROW(runWith(Key{"\r"}), SimulatedCrash);
    files.restartAfterCrash(FakeFileSystem::Loss::powerCut, seed);
    // The listing the cut tore is not this test's matter.
    files.nodes.erase("out.dat");
    const std::string& torn = files.data("vortling.log");
    // The full length, with a NUL where the line begins and a line end at the close, is the later
    // sector alone: the last 16 bytes arrived and the first 17 did not.
    if (torn.size() == earlier.size() + line.size() && torn[earlier.size()] == '\0' &&
        torn.back() == '\n') {
      ++laterSectorOnly;
    }
    console = RecordingConsole();
    EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess) << console.transcript;
    EXPECT_EQ(files.data("vortling.log"), earlier + line);
    EXPECT_EQ(files.data("C.N64"), goodOrder(kSwapped));
  }
  EXPECT_GT(laterSectorOnly, 0) << "no power cut kept only the later sector";
}

TEST_F(RunTest, ALogWhoseTailNoCrashLeavesIsRefusedAndLeftAsItWas) {
  const std::string line = "A.N64       \t: ROM Flipped Back\r\n";
  // These logs are close to ones that are repaired. A first line cut short is accepted only with
  // NUL bytes after it. One NUL byte beyond 64 * 1024 makes nulTailOf return 0, so none are cut
  // off. Where NUL bytes follow B.N, the byte before them is N and not a line end, so tornAppendOf
  // returns 0 as well.
  struct Case {
    const char* label;
    std::string log;
  } cases[] = {
      {"a piece of a line with nothing before it", "A.N64       \t: ROM Fl"},
      {"NUL bytes before a line", std::string(10, '\0') + line},
      {"NUL bytes inside a line",
       line + std::string("B.N64\0\0\0    \t: ROM Flipped Back\r\n", 33)},
      {"a line of text, then NUL bytes", line + "my notes\r\n" + std::string(10, '\0')},
      {"more NUL bytes than a crash leaves", line + std::string(64 * 1024 + 1, '\0')},
      {"NUL bytes after a piece of a line, then a line's end",
       line + "B.N" + std::string(10, '\0') + "ipped Back\r\n"},
      {"NUL bytes, then something else", line + std::string(10, '\0') + "my notes\r\n"},
  };
  for (const Case& c : cases) {
    files.nodes.clear();
    console.transcript.clear();
    files.addFile("vortling.log", c.log);
    files.addFile("C.N64", kSwapped);
    EXPECT_EQ(runWith(Key{"\r"}), kExitFailure) << c.label;
    EXPECT_THAT(console.transcript, HasSubstr("Path/File access error while opening "
                                              "\"vortling.log\" - it holds more than log lines"))
        << c.label;
    EXPECT_TRUE(files.data("vortling.log") == c.log) << c.label;
    EXPECT_EQ(files.data("C.N64"), kSwapped) << c.label;
  }
}

TEST_F(RunTest, NameThatIsNotOneOfTheFoldersIsRefusedBeforeAnyFileIsExamined) {
  // A file system could give such names; the run opens none of them.
  for (std::string name :
       {"../private/secret.z64", "/etc/secret.z64", "z/../../x.n64", "..", "."}) {
    files.nodes.clear();
    console.transcript.clear();
    files.addFile("a.n64", kSwapped);
    files.addFile(name, kSwapped);
    EXPECT_EQ(runWith(Key{"\r"}), kExitFailure) << name;
    EXPECT_THAT(console.transcript, HasSubstr("\nBad file name while reading the listing - \"" +
                                              name + "\" is not a name of this folder\n"))
        << console.transcript;
    // a.n64 sorts before a name such as z/../../x.n64, so its absence shows that the names are
    // checked as a whole before the first file is examined, not one by one on the way.
    EXPECT_THAT(console.transcript, Not(HasSubstr("a.n64"))) << name;
    EXPECT_EQ(files.data("a.n64"), kSwapped);
    EXPECT_EQ(files.data(name), kSwapped);
  }
}

TEST_F(RunTest, FolderChangedAfterTheListingLeavesEveryOtherFileAlone) {
  files.addFile("a.n64", kSwapped);
  files.addFile("b.n64", kSwapped);
  files.addFile("c.txt", "removed after the listing");
  // It begins as a swapped image does, so judged by its bytes it would be converted; only its new
  // identity tells it from the file that was listed.
  const std::string elsewhere = kSwapped + "another user's";
  files.afterListing = [&] {
    files.addFile("b.n64", elsewhere);  // another file under the listed name
    files.nodes.erase("c.txt");
    // The listing file is taken away and another put in its place.
    files.addFile("out.dat", "someone else's");
  };
  EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess);
  EXPECT_THAT(console.transcript, HasSubstr("Searching for N64 ROMs...\n"
                                            "a.n64       \t: Flipping ROM Back...\n"))
      << console.transcript;
  EXPECT_THAT(console.transcript,
              HasSubstr("\nb.n64       \t: Skipped (changed since the listing)\n"
                        "c.txt       \t: Skipped (doesn't appear to be a N64 ROM)\n"
                        "\nCompleted..."))
      << console.transcript;
  EXPECT_EQ(files.data("b.n64"), elsewhere);
  EXPECT_EQ(files.data("c.txt"), "") << "a name gone is created empty";
  EXPECT_EQ(files.data("out.dat"), "someone else's") << "only the run's own listing is deleted";
  EXPECT_EQ(files.data("vortling.log"), "a.n64       \t: ROM Flipped Back\r\n");
}

TEST_F(RunTest, AnotherUsersLinkInASharedFolderIsReportedAndNeverOpened) {
  files.addFile("a.n64", kSwapped);
  // Where it points is another user's choice: it is neither followed nor
  // opened (a read or a write of it would fail the run).
  FakeFileSystem::Node& link = files.addFile("evil.n64", kSwapped);
  link.foreignLink = true;
  link.failReadAt = 0;
  link.failWriteAt = 0;
  EXPECT_EQ(runWith(Key{"\r"}), kExitSuccess) << console.transcript;
  // The link's row comes before that of a.n64, although its name sorts after it, because it is
  // reported with the names the listing leaves out and has no entry to examine.
  EXPECT_THAT(console.transcript,
              HasSubstr("Searching for N64 ROMs...\n"
                        "evil.n64    \t: Skipped (not examined: another user's link in a shared "
                        "folder)\n"
                        "a.n64       \t: Flipping ROM Back...\n"));
  EXPECT_EQ(files.data("evil.n64"), kSwapped);
  EXPECT_EQ(files.data("vortling.log"), "a.n64       \t: ROM Flipped Back\r\n");
}

TEST_F(RunTest, AFileAtTheRecordsNameAfterTheRecoveryIsNeverTakenForTheRunsOwnRecord) {
  // Someone makes a file at the record's name once the recovery has found
  // none: it is not examined (examined, the name would be made anew, empty,
  // once it is gone, before the image after it in the listing is converted). Gone by the first
  // conversion, it changes nothing; still there, it stops the run before any image byte is written,
  // and the next run says whose it is, never that a crash left it.
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed after the listing" : "left there");
    files = FakeFileSystem();
    console = RecordingConsole();
    files.addFile("z.n64", kSwapped);
    files.beforeListing = [&] {
      FakeFileSystem::Node& theirs = files.addFile("vortling.rec", "");
      theirs.ownedByAnother = true;
      theirs.ownerName = "mallory";
    };
    // Gone or not, the file has already been left out of the listing; what differs is whether the
    // first conversion finds the name free when it makes its record.
    files.afterListing = [&] {
      if (removed) files.nodes.erase("vortling.rec");
    };
    const std::string whatToDo =
        " - it belongs to another user (mallory): they or an administrator can remove it, or the "
        "run can be started in a folder only you can write to";
    EXPECT_EQ(runWith(Key{"\r"}), removed ? kExitSuccess : kExitFailure);
    EXPECT_THAT(console.transcript,
                HasSubstr("Searching for N64 ROMs...\n"
                          "vortling.rec\t: Skipped (not examined: name kept for the program's own "
                          "files)\n"
                          "z.n64       \t: Flipping ROM Back...\n"));
    files.beforeListing = nullptr;
    files.afterListing = nullptr;
    if (removed) {
      EXPECT_EQ(files.data("z.n64"), goodOrder(kSwapped));
      EXPECT_EQ(files.data("vortling.log"), "z.n64       \t: ROM Flipped Back\r\n");
      EXPECT_FALSE(files.exists("vortling.rec"));
      continue;
    }
    EXPECT_THAT(console.transcript,
                HasSubstr("\nPath/File access error while creating \"vortling.rec\"" + whatToDo +
                          " - \"z.n64\" is left as it was, not converted\n"));
    // The record has to be created before the image is written, so the refusal at that name comes
    // while the image is whole and nothing has been logged.
    EXPECT_EQ(files.data("z.n64"), kSwapped);
    EXPECT_EQ(files.data("vortling.log"), "");
    console = RecordingConsole();
    // Now the file is there from the start, so the recovery meets it: the failure changes from
    // creating to opening, and the run stops before the search.
    EXPECT_EQ(runWith(Key{"\r"}), kExitFailure);
    EXPECT_THAT(console.transcript,
                HasSubstr("\nPermission denied while opening \"vortling.rec\"" + whatToDo + "\n"));
    EXPECT_THAT(console.transcript, Not(HasSubstr("left by a crash")));
    EXPECT_TRUE(files.exists("vortling.rec"));
  }
}

}  // namespace
}  // namespace vortling
