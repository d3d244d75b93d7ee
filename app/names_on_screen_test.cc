// Every message that shows a file's name, with names that hold terminal
// control sequences, a C1 control and bytes that are not UTF-8: nothing the
// name holds may reach the screen as a control byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/command_line.h"
#include "app/run.h"
#include "listing/listing_format.h"
#include "platform/utf8.h"
#include "report/console_image_report.h"
#include "rom/process_entry.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

using testing::HasSubstr;

// A name that holds every C0 control a listed file's name can (not NUL,
// which ends a name, nor TAB, CR and LF, which keep it out of the
// listing), DEL and every C1 control.
std::string everyControlName() {
  std::string name = "ctl";
  for (char32_t c = 1; c <= 0x9f; c = c == 0x1f ? 0x7f : c + 1) {
    if (c != '\t' && c != '\r' && c != '\n') appendUtf8(name, c);
  }
  return name + ".n64";
}

// Names that would retitle the terminal and clear it, start a control
// sequence with the one-byte C1 introducer, carry bytes of no character,
// or every control there is.
const std::string kHostileNames[] = {
    "\x1b]0;owned\x07\x1b[2J.n64",
    "c1\xc2\x9b"
    "2J.n64",
    "bad\xff\xfe\xc0\xaf.n64",
    "del\x7f\x1b[H.n64",
    everyControlName(),
};

// The first byte of `text` that is a control the program did not write
// itself (its own are TAB, the cursor-up code and, in the recording, the
// line end "\n"), or of no valid UTF-8 character; npos when none.
std::size_t firstForeignControl(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::string_view rest = text.substr(at);
    Utf8Char c = decodeUtf8(rest);
    bool own = c.codePoint == '\t' || c.codePoint == '\n' ||
               c.codePoint == static_cast<unsigned char>(kCursorUp);
    bool control = c.codePoint < 0x20 || (c.codePoint >= 0x7f && c.codePoint <= 0x9f);
    if (!c.valid || (control && !own)) return at;
    at += c.length;
  }
  return std::string_view::npos;
}

// Leaves a recovery record of `name`, an image not yet written, in `files`
// by a crash just after the record reached the disk.
void leaveRecordOf(FakeFileSystem& files, const std::string& name) {
  files.addFile(name, swappedImage(4096));
  files.crashBeforeFirst = "write " + name;
  RecordingConsole console;
  console.keys.push_back(Key{"\r"});
  EXPECT_THROW(run(console, files), SimulatedCrash);
  files.restartAfterCrash(FakeFileSystem::Loss::none);
  ASSERT_TRUE(files.exists("vortling.rec"));
}

struct Case {
  const char* path;
  // Readies the folder for a run about a file named `name`.
  std::function<void(FakeFileSystem&, const std::string& name)> folder;
  std::string message;  // what shows the path ran
};

const Case kCases[] = {
    {"a good image",
     [](FakeFileSystem& f, const std::string& n) { f.addFile(n, goodOrder(swappedImage(4096))); },
     ": Skipped (good N64 ROM)"},
    {"a converted image and its progress rows",
     [](FakeFileSystem& f, const std::string& n) { f.addFile(n, swappedImage(300 * 1024)); },
     ": Flipping ROM Back... 100.0%"},
    {"not an image", [](FakeFileSystem& f, const std::string& n) { f.addFile(n, "text"); },
     ": Skipped (doesn't appear to be a N64 ROM)"},
    {"a name the listing cannot hold",
     [](FakeFileSystem& f, const std::string& n) { f.addFile(" " + n, "text"); },
     ": Skipped (not examined: name begins or ends with a space)"},
    {"a failure naming the file",
     [](FakeFileSystem& f, const std::string& n) {
       FakeFileSystem::Node& node = f.addFile(n, swappedImage(4096));
       node.failReadAt = 0;
     },
     "Hit any key to return to system"},
    {"a conversion that fails and puts the image back",
     [](FakeFileSystem& f, const std::string& n) {
       FakeFileSystem::Node& node = f.addFile(n, swappedImage(300 * 1024));
       node.failWriteAt = 4096;
     },
     "\" is left as it was, not converted"},
    {"a record finished", [](FakeFileSystem& f, const std::string& n) { leaveRecordOf(f, n); },
     ": ROM Flipped Back (finished after a crash)"},
    {"a record whose image is gone",
     [](FakeFileSystem& f, const std::string& n) {
       leaveRecordOf(f, n);
       f.nodes.erase(n);
     },
     " - it is gone; it may be left partly converted, and vortling.rec is kept"},
    {"another user's link",
     [](FakeFileSystem& f, const std::string& n) { f.addFile(n, "text").foreignLink = true; },
     ": Skipped (not examined: another user's link in a shared folder)"},
    {"a file another run holds",
     [](FakeFileSystem& f, const std::string& n) {
       f.addFile(n, swappedImage(4096)).lockedElsewhere = true;
     },
     "\" - another process holds it"},
    {"an own file of another user, named as the system names them",
     [](FakeFileSystem& f, const std::string& n) {
       FakeFileSystem::Node& log = f.addFile("vortling.log", "");
       log.ownedByAnother = true;
       log.ownerName = n;
     },
     "): they or an administrator can remove it"},
    {"a record whose image has a sector in neither order",
     [](FakeFileSystem& f, const std::string& n) {
       leaveRecordOf(f, n);
       f.nodes.at(n)->data[1024 + 100] ^= 4;
     },
     "\" - the sector at byte 1024 is in neither order; vortling.rec is kept"},
};

TEST(NamesOnScreenTest, EveryMessageShowsANameWithoutItsControlBytes) {
  for (const Case& c : kCases) {
    for (const std::string& name : kHostileNames) {
      FakeFileSystem files;
      c.folder(files, name);
      RecordingConsole console;
      console.keys = {Key{"\r"}, Key{"x"}};
      run(console, files);
      const std::string label = std::string(c.path) + ", name " + testing::PrintToString(name);
      EXPECT_THAT(console.transcript, HasSubstr(c.message)) << label;
      EXPECT_EQ(firstForeignControl(console.transcript), std::string_view::npos)
          << label << ": " << testing::PrintToString(console.transcript);
    }
  }
}

TEST(NamesOnScreenTest, AFileChangedSinceTheListingIsShownWithoutItsControlBytes) {
  for (const std::string& name : kHostileNames) {
    FakeFileSystem files;
    RecoveryRecord record{files};
    files.addFile(name, swappedImage(4096));
    std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
    RecordingConsole console;
    // The listing named another file than the one there now.
    ConsoleImageReport report(console);
    processEntry(ListingEntry{fieldOf(name), name, FileId{}}, *log, record, report, files);
    EXPECT_THAT(console.transcript, HasSubstr(": Skipped (changed since the listing)"));
    EXPECT_EQ(firstForeignControl(console.transcript), std::string_view::npos)
        << testing::PrintToString(console.transcript);
  }
}

TEST(NamesOnScreenTest, ARefusedArgumentIsShownWithoutItsControlBytes) {
  for (const std::string& name : kHostileNames) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
    ASSERT_TRUE(err);
    answerCommandLine({CommandLineAction::kRefuse, name}, stdout, err.get());
    std::rewind(err.get());
    std::string text;
    for (int c; (c = std::fgetc(err.get())) != EOF;) text += static_cast<char>(c);
    EXPECT_THAT(text, HasSubstr("unexpected argument"));
    EXPECT_EQ(firstForeignControl(text), std::string_view::npos) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vortling
