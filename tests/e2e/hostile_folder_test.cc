// The built program on a folder full of awkward names and file types: each
// file gets the report it should (a file whose name the listing cannot carry
// one saying so), and nothing is created or changed that the run should not
// touch.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

// 1024 bytes that the run reports as a good N64 ROM, so a file holding them must come out byte for
// byte as it went in.
const std::string kGood = std::string("\x37\x80\x40\x12", 4) + std::string(1020, 'g');
// The run pads a name to at least 12 columns and then goes on to the next multiple of 8: these 120
// columns reach 128, hence the eight spaces before the colon in the expected line.
const std::string kLong = std::string(116, 'x') + ".n64";  // 120 characters
// Six characters of two columns each and six of one make 18, padded to 24 with six spaces. The
// literal is split before "64" because a hex escape takes in all hex digits that follow it.
const std::string kWide =
    "\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa\xe3\x82\xab\xe3\x83\xbc"
    "\xe3\x83\x88"
    "64.z64";  // マリオカート64.z64: 18 columns
// 24 bytes but 23 columns, so one space reaches column 24; padding counted in bytes would give
// eight.
const std::string kAccented = "Pok\xc3\xa9mon Stadium (E).n64";  // 23 columns

// Leaves a socket file at `path`: bind creates it and close does not remove it. `path` must be
// shorter than sun_path; the zeroed struct keeps it terminated.
void makeSocket(const std::string& path) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
}

TEST(HostileFolderTest, EveryFileGetsItsReportAndNothingElseChanges) {
  Folder folder;

  // Regular files, by name: the ones reported and the ones left out.
  std::map<std::string, std::string> files = {
      {"Super Mario 64 (USA).n64", swappedImage(2048, 1)},
      {kWide, swappedImage(1024, 2)},
      {kAccented, kGood},
      {"ABCDEFGH.N64", kGood},
      {kLong, "not an image"},
      {"empty", ""},
      {"one", "\x40"},
      {"two", "\x40\x12"},
      {"three", "\x40\x12\x37"},
      {"tab\there.n64", swappedImage(1024, 3)},
      {"cr\rhere.n64", swappedImage(1024, 4)},
      {"lf\nhere.n64", swappedImage(1024, 5)},
      {" leading.n64", swappedImage(1024, 6)},
      {"trailing.n64 ", swappedImage(1024, 7)},
      {"[bracket].n64", swappedImage(1024, 8)},
      {"[bracketed]", swappedImage(1024, 10)},
      {"saves/inside.n64", swappedImage(1024, 9)},
  };
  // Made before the loop, which writes saves/inside.n64 into it. Neither the folder nor that image
  // gets a report line.
  folder.makeDirectory("saves");
  for (const auto& [name, bytes] : files) folder.write(name, bytes);
  // Link targets are relative to the link's own folder. This one leads to a regular file and is
  // reported under the link's name; the three below get no line.
  ASSERT_EQ(::symlink("ABCDEFGH.N64", folder.pathOf("link-to-good.z64").c_str()), 0);
  ASSERT_EQ(::symlink("saves", folder.pathOf("link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("missing.n64", folder.pathOf("broken.n64").c_str()), 0);
  // Dangling for now, but the run opens its log before it searches, so by then the link leads to a
  // real file.
  ASSERT_EQ(::symlink("vortling.log", folder.pathOf("log-link").c_str()), 0);
  // The program runs from a copy in the folder, which it must leave out.
  const std::string copy = windowsProgram() ? "vortling.exe" : "vortling";
  std::filesystem::copy_file(VORTLING_BINARY, folder.pathOf(copy));
  ::chmod(folder.pathOf(copy).c_str(), 0755);
  const std::string program = folder.read(copy);
  // Taken once everything is in place, so that links and the program's copy count as names that
  // must stay.
  std::vector<std::string> namesBefore = folder.names();

  Launch launch(folder.path());
  launch.program = folder.pathOf(copy);
  TranscriptRun run = runTranscript(launch, "\n");

  EXPECT_EQ(run.status, 0);
  const std::string mario = "Super Mario 64 (USA).n64        : Flipping ROM Back...";
  const std::string bracket = "[bracket].n64   : Flipping ROM Back...";
  const std::string wide = kWide + "      : Flipping ROM Back...";
  // Names the listing cannot carry come first, then the listed ones, each group in byte order, so
  // "[" sorts after capitals and before small letters. "[bracketed]" is refused because brackets
  // enclose the whole name; "[bracket].n64" ends outside them and is converted.
  EXPECT_EQ(
      run.output.substr(run.output.find("Searching")),
      transcript("Searching for N64 ROMs...\n"
                 " leading.n64    : Skipped (not examined: name begins or ends with a space)\n"
                 "[bracketed]     : Skipped (not examined: name in brackets, like a folder)\n"
                 "cr?here.n64     : Skipped (not examined: name holds a TAB, CR or LF)\n"
                 "lf?here.n64     : Skipped (not examined: name holds a TAB, CR or LF)\n"
                 "tab?here.n64    : Skipped (not examined: name holds a TAB, CR or LF)\n"
                 "trailing.n64    : Skipped (not examined: name begins or ends with a space)\n"
                 "ABCDEFGH.N64    : Skipped (good N64 ROM)\n" +
                 kAccented + " : Skipped (good N64 ROM)\n" + mario + "\n" + mario + "   0.0%\n" +
                 mario + " 100.0%\n" + bracket + "\n" + bracket + "   0.0%\n" + bracket +
                 " 100.0%\n" +
                 "empty           : Skipped (doesn't appear to be a N64 ROM)\n"
                 "link-to-good.z64        : Skipped (good N64 ROM)\n"
                 "one             : Skipped (doesn't appear to be a N64 ROM)\n"
                 "three           : Skipped (doesn't appear to be a N64 ROM)\n"
                 "two             : Skipped (doesn't appear to be a N64 ROM)\n" +
                 kLong + "        : Skipped (doesn't appear to be a N64 ROM)\n" + wide + "\n" +
                 wide + "   0.0%\n" + wide + " 100.0%\n" +
                 "\n"
                 "Completed...\n"
                 "\n"));

  // The log is new; the listing is gone with the run.
  std::vector<std::string> namesAfter = namesBefore;
  namesAfter.push_back("vortling.log");
  // The copy's name and the log's share a beginning, so sorting puts the log where names() has it.
  std::sort(namesAfter.begin(), namesAfter.end());
  EXPECT_EQ(folder.names(), namesAfter);
  EXPECT_FALSE(folder.exists("missing.n64")) << "nothing created through the broken link";

  for (const auto& [name, bytes] : files) {
    // Seven other files hold swapped images too, but their names or their place in "saves" keep
    // them from being examined, so their bytes must not change.
    bool converts = name == "Super Mario 64 (USA).n64" || name == kWide || name == "[bracket].n64";
    EXPECT_TRUE(folder.read(name) == (converts ? goodOrder(bytes) : bytes)) << name;
  }
  EXPECT_TRUE(folder.read(copy) == program);
  // Only conversions are logged, in the order they were made. Names of 12 columns or more get no
  // padding before the TAB.
  EXPECT_EQ(folder.read("vortling.log"),
            "Super Mario 64 (USA).n64\t: ROM Flipped Back\r\n"
            "[bracket].n64\t: ROM Flipped Back\r\n" +
                kWide + "\t: ROM Flipped Back\r\n");
}

TEST(HostileFolderTest, FifoAndSocketAreLeftOutAndNeverOpened) {
  if (windowsProgram()) {
    GTEST_SKIP() << "Windows folders hold no FIFOs or sockets (Wine shows them as files, and "
                    "opening a socket fails)";
  }
  Folder folder;
  folder.write("good.z64", kGood);
  // Both special files are named like images, so only their type can keep them out of the report.
  ASSERT_EQ(::mkfifo(folder.pathOf("fifo.n64").c_str(), 0644), 0);
  makeSocket(folder.pathOf("socket.n64"));
  // A reader of the FIFO would wait for a writer: the run must not.
  TranscriptRun run = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.substr(run.output.find("Searching")),
            "Searching for N64 ROMs...\n"
            "good.z64        : Skipped (good N64 ROM)\n"
            "\n"
            "Completed...\n"
            "\n");
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"fifo.n64", "good.z64", "socket.n64", "vortling.log"}));
}

// Relies on a.n64 being handled before b.txt: the listing already names b.txt when the run is
// held, and the run reaches it only after going on.
TEST(HostileFolderTest, NameRemovedAfterTheListingIsCreatedEmptyAndReported) {
  Folder folder;
  folder.write("a.n64", swappedImage(4 << 20));
  folder.write("b.txt", "removed while a.n64 is converted");
  // Held while it converts a.n64, after its first chunk.
  PtyRun run(Launch(folder.path()).stoppingAfterWriting("a.n64", 1));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitStopped()) << run.screenText();
  ASSERT_EQ(::unlink(folder.pathOf("b.txt").c_str()), 0);
  run.resume();
  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_NE(run.screenText().find("b.txt           : Skipped (doesn't appear to be a N64 ROM)\n"),
            std::string::npos)
      << run.screenText();
  EXPECT_TRUE(folder.exists("b.txt"));
  // The file was written with text in it, so empty content shows a newly created file and not the
  // removed one.
  EXPECT_EQ(folder.read("b.txt"), "");
}

}  // namespace
}  // namespace vortling
