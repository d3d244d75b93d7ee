// The built program run as the superuser in a folder another local user
// ("nobody") may write to, with and without the sticky bit, while that user
// does what she may to the folder at exact points of the run (the process
// stops itself there): truncate her own image and put a link in its place,
// delete or rename the log and start a run of her own, move the record away
// and put it back. None of it may change a file outside the folder, convert
// an image twice, log a conversion twice or let two runs work at once.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `act` in a child process as "nobody"; whether it returned true.
bool asNobody(const std::function<bool()>& act) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    ::_exit(act() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last part of `path`.
std::string baseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The mode of the folder the program runs in: writable by all, sticky or not.
struct FolderMode {
  const char* name;
  mode_t mode;
};

void PrintTo(const FolderMode& mode, std::ostream* out) { *out << mode.name; }

class SecondUserTest : public testing::TestWithParam<FolderMode> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as the superuser and as nobody";
    if (windowsProgram())
      GTEST_SKIP()
          << "the run is held where it flushes the folder, which the Windows program never does";
    ASSERT_EQ(::chmod(folder.path().c_str(), GetParam().mode), 0);
  }

  // A run of the program as root, stopped right after its first flush of
  // the folder: the record of the first image is whole at its name, and
  // no byte of the image is written yet.
  std::unique_ptr<PtyRun> startAndStopAtTheRecord() {
    auto run = std::make_unique<PtyRun>(
        Launch(folder.path()).stoppingAfterClosing(baseName(folder.path())));
    EXPECT_TRUE(run->waitFor("any other key")) << run->screenText();
    run->send("\r");
    EXPECT_TRUE(run->waitStopped()) << run->screenText();
    EXPECT_TRUE(folder.exists("vortling.rec"));
    return run;
  }

  bool sticky() const { return (GetParam().mode & S_ISVTX) != 0; }

  Folder folder;
};

TEST_P(SecondUserTest, AnImageCutShortThenReplacedByALinkNeverGetsAByteWrittenOutsideTheFolder) {
  // Root's private file of the same length, in the good order, and a file
  // of hers elsewhere.
  Folder privateFolder;
  const std::string secret = goodOrder(swappedImage(1 << 20, 7));
  privateFolder.write("secret.z64", secret, 0600);
  ASSERT_EQ(::chmod(privateFolder.path().c_str(), 0700), 0);
  Folder hers;
  const std::string other = swappedImage(1 << 20, 8);
  hers.write("other.n64", other);
  ASSERT_EQ(::chown(hers.pathOf("other.n64").c_str(), kNobody, kNobody), 0);

  const std::string image = swappedImage(1 << 20, 9);
  folder.write("her.n64", image);
  ASSERT_EQ(::chown(folder.pathOf("her.n64").c_str(), kNobody, kNobody), 0);
  const std::string imagePath = folder.pathOf("her.n64");

  std::unique_ptr<PtyRun> run = startAndStopAtTheRecord();
  ASSERT_TRUE(asNobody([&] { return ::truncate(imagePath.c_str(), 512 * 1024) == 0; }));
  run->resume();
  EXPECT_TRUE(run->waitFor("Hit any key to return to system")) << run->screenText();
  EXPECT_NE(run->output().find("its length changed during the conversion"), std::string::npos)
      << run->screenText();
  // Keys typed during the report's short pause are discarded: the key is
  // typed until one comes after it.
  EXPECT_EQ(run->typeUntilExit("x"), 1);
  ASSERT_TRUE(folder.exists("vortling.rec")) << "the record of a half-converted image stays";

  struct Case {
    const char* label;
    std::string target;
    bool hardLink;
    std::string why;
  } cases[] = {
      {"a symbolic link to root's file", privateFolder.pathOf("secret.z64"), false,
       "it is a symbolic link or not a regular file now"},
      {"a hard link to a file of hers", hers.pathOf("other.n64"), true,
       "it has another number of names (hard links) now"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(asNobody([&] {
      return ::unlink(imagePath.c_str()) == 0 &&
             (c.hardLink ? ::link(c.target.c_str(), imagePath.c_str())
                         : ::symlink(c.target.c_str(), imagePath.c_str())) == 0;
    })) << c.label;
    TranscriptRun again = runTranscript(Launch(folder.path()), "\n");
    EXPECT_EQ(again.status, 1) << c.label << again.output;
    EXPECT_NE(again.output.find("while finishing the conversion of \"her.n64\""), std::string::npos)
        << c.label << again.output;
    EXPECT_NE(again.output.find("vortling.rec is kept"), std::string::npos) << again.output;
    EXPECT_TRUE(folder.exists("vortling.rec")) << c.label;
    EXPECT_EQ(folder.read("vortling.log"), "") << c.label;
  }
  EXPECT_TRUE(hers.read("other.n64") == other) << "her file elsewhere was written";
  ASSERT_EQ(::chmod(privateFolder.path().c_str(), 0755), 0);
  EXPECT_TRUE(privateFolder.read("secret.z64") == secret) << "root's private file was written";
}

TEST_P(SecondUserTest, DeletingOrRenamingTheLogNeverLetsASecondRunIn) {
  const std::string image = swappedImage(1 << 20, 3);
  folder.write("game.n64", image);
  for (bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "log renamed" : "log deleted");
    folder.write("game.n64", image);
    std::filesystem::remove(folder.pathOf("vortling.log"));
    std::unique_ptr<PtyRun> first = startAndStopAtTheRecord();
    const std::string log = folder.pathOf("vortling.log");
    const std::string moved = folder.pathOf("moved.log");
    bool changed = asNobody([&] {
      return rename ? ::rename(log.c_str(), moved.c_str()) == 0 : ::unlink(log.c_str()) == 0;
    });
    // The sticky bit keeps her from taking root's log away at all.
    EXPECT_EQ(changed, !sticky());

    TranscriptRun second = runTranscript(Launch(folder.path()).asNobody(), "\n");
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(
        second.output.find("Permission denied while locking the folder - another process holds it"),
        std::string::npos)
        << second.output;
    EXPECT_EQ(folder.exists("vortling.log"), sticky()) << "the second run created a log";

    first->resume();
    EXPECT_EQ(first->waitExit(), 0) << first->screenText();
    EXPECT_TRUE(folder.read("game.n64") == goodOrder(image));
    EXPECT_FALSE(folder.exists("vortling.rec"));
    std::filesystem::remove(moved);
  }
}

TEST_P(SecondUserTest, ARecordMovedAwayAndPutBackAfterTheRunIsNeverLoggedTwice) {
  const std::string image = swappedImage(1 << 20, 5);
  folder.write("game.n64", image);
  folder.write("vortling.log", "");
  std::unique_ptr<PtyRun> run = startAndStopAtTheRecord();
  const std::string record = folder.pathOf("vortling.rec");
  const std::string stash = folder.pathOf("stash");
  bool moved = asNobody([&] { return ::rename(record.c_str(), stash.c_str()) == 0; });
  EXPECT_EQ(moved, !sticky()) << "the sticky bit keeps root's record where it is";
  run->resume();
  EXPECT_EQ(run->waitExit(), 0) << run->screenText();
  const std::string line = "game.n64    \t: ROM Flipped Back\r\n";
  EXPECT_EQ(folder.read("vortling.log"), line);
  if (moved) {
    ASSERT_TRUE(asNobody([&] { return ::rename(stash.c_str(), record.c_str()) == 0; }));
  }

  // A later image is converted and logged after it; then the record's run.
  const std::string later = swappedImage(64 * 1024, 6);
  folder.write("later.n64", later);
  TranscriptRun again = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(again.status, 0) << again.output;
  TranscriptRun third = runTranscript(Launch(folder.path()), "\n");
  EXPECT_EQ(third.status, 0) << third.output;
  EXPECT_EQ(folder.read("vortling.log"), line + "later.n64   \t: ROM Flipped Back\r\n");
  EXPECT_TRUE(folder.read("game.n64") == goodOrder(image));
  EXPECT_FALSE(folder.exists("vortling.rec"));
}

INSTANTIATE_TEST_SUITE_P(, SecondUserTest,
                         testing::Values(FolderMode{"Sticky", 01777},
                                         FolderMode{"WritableByAll", 0777}),
                         [](const testing::TestParamInfo<FolderMode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vortling
