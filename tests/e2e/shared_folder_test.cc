// The built program, run as the superuser, in a folder another user may
// write to: that user changes the folder at the worst moments (the process
// stops itself at an exact point, so nothing depends on timing) and plants
// links and files where the program's own files belong. Nothing outside the
// folder, and nothing in it that is not the program's, may change.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>

#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

// Every name of `folder` with what it holds: a link's target, or a file's bytes.
std::map<std::string, std::string> contentsOf(const Folder& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : folder.names()) {
    std::string path = folder.pathOf(name);
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    contents[name] =
        n >= 0 ? "-> " + std::string(target, static_cast<std::size_t>(n)) : folder.read(name);
  }
  return contents;
}

// A folder only its owner may enter, holding a swapped image: the private
// files of another user.
struct PrivateFolder {
  PrivateFolder() {
    folder.write("secret.z64", image, 0600);
    ::chmod(folder.path().c_str(), 0700);
  }
  std::string secretPath() const { return folder.pathOf("secret.z64"); }
  bool untouched() const {
    return contentsOf(folder) == std::map<std::string, std::string>{{"secret.z64", image}};
  }
  Folder folder;
  const std::string image = swappedImage(2048, 99);
};

// Starts the program in `folder`, stopped right after it has written and
// closed the listing file, before it examines any file.
void startAndStopAfterTheListing(PtyRun& run) {
  ASSERT_TRUE(run.waitFor("any other key")) << run.screenText();
  run.send("\r");
  ASSERT_TRUE(run.waitStopped()) << run.screenText();
}

TEST(SharedFolderTest, ListingFileRenamedOverOnceWrittenIsNeverRead) {
  Folder folder;
  PrivateFolder other;
  Folder attacker;
  folder.write("a.n64", swappedImage(1024, 1));
  std::string reachOut = "../" + std::filesystem::path(other.folder.path()).filename().string();
  const std::string forged = " Directory of .\r\n\r\n" + reachOut + "/secret.z64\t" +
                             other.secretPath() + "\t..\t.\tghost.n64   \r\n" +
                             "        5 file(s)    0 bytes\r\n        0 dir(s)\r\n";
  attacker.write("forged", forged, 0666);

  PtyRun run(Launch(folder.path()).stoppingAfterClosing("out.dat"));
  startAndStopAfterTheListing(run);
  EXPECT_NE(folder.read("out.dat").find("a.n64       \r\n"), std::string::npos)
      << "the listing is there for the user to see";
  ASSERT_EQ(::rename(attacker.pathOf("forged").c_str(), folder.pathOf("out.dat").c_str()), 0);
  run.resume();

  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_NE(run.screenText().find("Searching for N64 ROMs...\n"
                                  "a.n64           : Flipping ROM Back... 100.0%\n"
                                  "\n"
                                  "Completed...\n"),
            std::string::npos)
      << run.screenText();
  EXPECT_TRUE(other.untouched()) << "another user's private file changed";
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.n64", "out.dat", "vortling.log"}));
  EXPECT_EQ(folder.read("out.dat"), forged) << "not the run's listing: not deleted";
  EXPECT_EQ(folder.read("vortling.log"), "a.n64       \t: ROM Flipped Back\r\n");
}

TEST(SharedFolderTest, NameThatIsAnotherFileByItsTurnIsReportedAndLeftAlone) {
  Folder folder;
  PrivateFolder other;
  Folder attacker;
  const std::string a = swappedImage(1024, 1);
  const std::string theirs = swappedImage(1024, 3);
  folder.write("a.n64", a);
  folder.write("b.n64", swappedImage(1024, 2));
  folder.write("c.n64", swappedImage(1024, 4));
  folder.write("d.txt", "removed after the listing");
  // A link there when the listing is taken is the file it points to.
  ASSERT_EQ(::symlink("a.n64", folder.pathOf("link.n64").c_str()), 0);
  attacker.write("theirs.n64", theirs);

  PtyRun run(Launch(folder.path()).stoppingAfterClosing("out.dat"));
  startAndStopAfterTheListing(run);
  ASSERT_EQ(::unlink(folder.pathOf("b.n64").c_str()), 0);
  ASSERT_EQ(::symlink(other.secretPath().c_str(), folder.pathOf("b.n64").c_str()), 0);
  ASSERT_EQ(::rename(attacker.pathOf("theirs.n64").c_str(), folder.pathOf("c.n64").c_str()), 0);
  ASSERT_EQ(::unlink(folder.pathOf("d.txt").c_str()), 0);
  run.resume();

  EXPECT_EQ(run.waitExit(), 0);
  EXPECT_NE(run.screenText().find("Searching for N64 ROMs...\n"
                                  "a.n64           : Flipping ROM Back... 100.0%\n"
                                  "b.n64           : Skipped (changed since the listing)\n"
                                  "c.n64           : Skipped (changed since the listing)\n"
                                  "d.txt           : Skipped (doesn't appear to be a N64 ROM)\n"
                                  "link.n64        : Skipped (good N64 ROM)\n"
                                  "\n"
                                  "Completed...\n"),
            std::string::npos)
      << run.screenText();
  EXPECT_TRUE(other.untouched()) << "another user's private file changed";
  EXPECT_TRUE(folder.read("a.n64") == goodOrder(a));
  EXPECT_TRUE(folder.read("c.n64") == theirs);
  EXPECT_EQ(folder.read("d.txt"), "") << "a name gone is created empty";
  EXPECT_EQ(folder.read("vortling.log"), "a.n64       \t: ROM Flipped Back\r\n");
}

TEST(SharedFolderTest, OwnFileThatIsNotTheProgramsEndsTheRunAndNothingChanges) {
  struct Case {
    const char* label;
    void (*plant)(const Folder& folder, const PrivateFolder& other);
    std::string failure;
  } cases[] = {
      {"log as a link to a file only its owner may read",
       [](const Folder& f, const PrivateFolder& o) {
         ASSERT_EQ(::symlink(o.secretPath().c_str(), f.pathOf("vortling.log").c_str()), 0);
       },
       "Path/File access error while opening \"vortling.log\" - it is a symbolic link"},
      {"log as a second name of another file",
       [](const Folder& f, const PrivateFolder& o) {
         o.folder.write("crontab", "", 0600);
         ASSERT_EQ(::link(o.folder.pathOf("crontab").c_str(), f.pathOf("vortling.log").c_str()), 0);
       },
       "Path/File access error while opening \"vortling.log\" - it has more than one name (a hard "
       "link)"},
      {"log holding a user's text",
       [](const Folder& f, const PrivateFolder&) { f.write("vortling.log", "my notes\r\n"); },
       "Path/File access error while opening \"vortling.log\" - it holds more than log lines"},
      {"listing file as a link",
       [](const Folder& f, const PrivateFolder& o) {
         ASSERT_EQ(::symlink(o.secretPath().c_str(), f.pathOf("out.dat").c_str()), 0);
       },
       "Path/File access error while opening \"out.dat\" - it is a symbolic link"},
      {"listing file holding a user's text",
       [](const Folder& f, const PrivateFolder&) { f.write("out.dat", "my notes\r\n"); },
       "Path/File access error while replacing \"out.dat\" - it is not a listing of this "
       "program"},
  };
  for (const Case& c : cases) {
    Folder folder;
    PrivateFolder other;
    folder.write("game.n64", swappedImage(1024));
    c.plant(folder, other);
    std::map<std::string, std::string> before = contentsOf(folder);
    std::map<std::string, std::string> otherBefore = contentsOf(other.folder);
    bool logWasThere = before.count("vortling.log") != 0;

    TranscriptRun run = runTranscript(Launch(folder.path()), "\n");
    EXPECT_EQ(run.status, 1) << c.label;
    // The log is opened before "Searching for N64 ROMs...", the listing after.
    bool aboutTheListing = c.failure.find("\"out.dat\"") != std::string::npos;
    std::string searching = aboutTheListing ? "Searching for N64 ROMs...\n" : "";
    EXPECT_EQ(run.output, transcript(kStartScreen + "\nStarting...\n\n" + searching + "\n" +
                                     c.failure + "\n\nHit any key to return to system\n"))
        << c.label;
    // The log is the one file a run that starts may create.
    if (!logWasThere) before["vortling.log"] = "";
    EXPECT_TRUE(contentsOf(folder) == before) << c.label << ": the folder changed";
    EXPECT_TRUE(contentsOf(other.folder) == otherBefore)
        << c.label << ": the private folder changed";
  }
}

}  // namespace
}  // namespace vortling
