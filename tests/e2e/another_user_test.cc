// The built program in a folder it shares with a second local user, who
// attacks it: what she plants before the run and changes at exact points
// of it (the program stops itself there) must never steer the run. The
// victim runs as the superuser and as an ordinary user, in a folder anyone
// may write to with and without the sticky bit, and in a group's folder
// (set-group-ID, umask 002) the attacker's group shares. Every file of the
// victim is left byte for byte as it was, or converted and logged once;
// every refusal names the other user and says what can be done.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "listing/listing_format.h"
#include "rom/log_check.h"
#include "tests/e2e/program_run.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

// The group a group's folder belongs to: victim and attacker are in it.
constexpr gid_t kSharedGroup = 100;

struct Setting {
  const char* name;
  mode_t folderMode;
  bool groupFolder;  // the folder belongs to the victim and the shared group; umask 002
  bool victimIsRoot;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

// Who owns a file, as the program names them: the user's name, else their
// number.
std::string nameOf(uid_t uid) {
  const struct passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "user number " + std::to_string(uid);
}

// What every refusal of a file another user owns says after its reason.
std::string whatToDo(const TestUser& owner) {
  return "it belongs to another user (" + nameOf(owner.uid) +
         "): they or an administrator can remove it, or the run can be started in a folder only "
         "you can write to";
}

class AnotherUserTest : public testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users";
    if (windowsProgram()) {
      GTEST_SKIP() << "the attacks are made with POSIX owners, permissions and links, which "
                      "the Windows program sees only as Wine maps them";
    }
    const Setting& s = GetParam();
    std::vector<gid_t> groups;
    if (s.groupFolder) groups.push_back(kSharedGroup);
    victim =
        s.victimIsRoot ? TestUser{"root", 0, 0, groups} : TestUser{"nobody", 65534, 65534, groups};
    // The attacker is never the victim, nor the folder's owner.
    attacker = s.victimIsRoot ? TestUser{"nobody", 65534, 65534, groups}
                              : TestUser{"daemon", 1, 1, groups};
    umask = s.groupFolder ? 002 : 022;
    // A folder anyone may write to is root's, as /tmp is; a group's folder
    // is the victim's.
    const uid_t owner = s.groupFolder ? victim.uid : 0;
    const gid_t group = s.groupFolder ? kSharedGroup : 0;
    ASSERT_EQ(::chown(folder.path().c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), s.folderMode), 0);
  }

  // A run of the victim's in the folder.
  Launch victimRun() const {
    Launch launch(folder.path());
    if (!GetParam().victimIsRoot) launch.as(victim);
    return launch.withUmask(umask);
  }
  TranscriptRun runAsVictim() const { return runTranscript(victimRun(), "\n"); }

  // Writes a file of the victim's, in the group's folder with its group.
  void writeVictims(const Folder& where, const std::string& name, const std::string& bytes,
                    mode_t mode = 0644) const {
    where.write(name, bytes, mode);
    ASSERT_EQ(::chown(where.pathOf(name).c_str(), victim.uid,
                      GetParam().groupFolder ? kSharedGroup : victim.gid),
              0);
  }

  bool asAttacker(const std::function<bool()>& act) const { return asUser(attacker, act, umask); }

  // The names of the folder with what they hold: a file's bytes, a link's
  // target, or what else stands there (never opened).
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : folder.names()) {
      const std::filesystem::path path = folder.pathOf(name);
      std::filesystem::file_status status = std::filesystem::symlink_status(path);
      if (std::filesystem::is_symlink(status)) {
        files[name] = "-> " + std::filesystem::read_symlink(path).string();
      } else if (std::filesystem::is_regular_file(status)) {
        files[name] = folder.read(name);
      } else {
        files[name] = "<not a file>";
      }
    }
    return files;
  }

  // Checks that each of the victim's files `before` is as it was, or an
  // image now converted that the log names once; and that the log names
  // nothing else. What stands at `hers` is the attacker's, not looked at.
  void expectIntactOrConvertedOnce(const std::map<std::string, std::string>& before,
                                   const std::string& label, const std::string& hers = "") const {
    std::map<std::string, std::string> after = contents();
    after.erase(hers);
    const std::string log = after.count("vortling.log") ? after.at("vortling.log") : "";
    std::string expectedLog;
    for (const auto& [name, bytes] : before) {
      if (name == "vortling.log") continue;
      std::string now = after.count(name) ? after.at(name) : "<gone>";
      if (now == bytes) continue;
      EXPECT_TRUE(now == goodOrder(bytes)) << label << ": " << name << " changed";
      expectedLog += logLine(fieldOf(name));
    }
    EXPECT_EQ(log,
              before.count("vortling.log") ? before.at("vortling.log") + expectedLog : expectedLog)
        << label;
  }

  Folder folder;
  TestUser victim{"", 0, 0, {}};
  TestUser attacker{"", 0, 0, {}};
  mode_t umask = 022;
};

INSTANTIATE_TEST_SUITE_P(, AnotherUserTest,
                         testing::Values(Setting{"StickyRootVictim", 01777, false, true},
                                         Setting{"StickyUserVictim", 01777, false, false},
                                         Setting{"WritableByAllRootVictim", 0777, false, true},
                                         Setting{"WritableByAllUserVictim", 0777, false, false},
                                         Setting{"GroupsRootVictim", 02775, true, true},
                                         Setting{"GroupsUserVictim", 02775, true, false}),
                         [](const testing::TestParamInfo<Setting>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(AnotherUserTest, ALogSheMadeBeforeTheFirstRunIsRefused) {
  const std::string image = swappedImage(64 * 1024, 1);
  writeVictims(folder, "a.n64", image);
  const std::string log = folder.pathOf("vortling.log");
  ASSERT_TRUE(asAttacker([&] {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
  }));
  std::map<std::string, std::string> before = contents();
  TranscriptRun run = runAsVictim();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Permission denied while opening \"vortling.log\" - " +
                            whatToDo(attacker) + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(contents() == before) << "the folder changed";
}

TEST_P(AnotherUserTest, AnImagesLineSheWritesInTheLogAfterACrashDoesNotPassForItsConversion) {
  // A log she may write, as earlier versions made it (0666 under umask 000,
  // 0664 under 002 in a group's folder): after a crash mid-image she writes
  // the image's line where the record says it goes.
  const std::string image = swappedImage(1 << 20, 2);
  writeVictims(folder, "a.n64", image);
  writeVictims(folder, "vortling.log", "", GetParam().groupFolder ? 0664 : 0666);
  {
    PtyRun crashed(victimRun().stoppingAfterWriting("a.n64", 1));
    ASSERT_TRUE(crashed.waitFor("any other key")) << crashed.screenText();
    crashed.send("\r");
    ASSERT_TRUE(crashed.waitStopped()) << crashed.screenText();
    ::kill(crashed.pid(), SIGKILL);
    crashed.resume();
    crashed.waitExit();
  }
  ASSERT_TRUE(folder.exists("vortling.rec"));
  ASSERT_FALSE(folder.read("a.n64") == image) << "the crash came before the image was written";
  const std::string logPath = folder.pathOf("vortling.log");
  const std::string line = logLine(fieldOf("a.n64"));
  ASSERT_TRUE(asAttacker([&] {
    int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND);
    return fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
           ::close(fd) == 0;
  }));
  TranscriptRun again = runAsVictim();
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("a.n64           : ROM Flipped Back (finished after a crash)"),
            std::string::npos)
      << again.output;
  EXPECT_TRUE(folder.read("a.n64") == goodOrder(image)) << "the image is left mixed";
  EXPECT_EQ(folder.read("vortling.log"), line) << "logged once";
  EXPECT_FALSE(folder.exists("vortling.rec"));
}

TEST_P(AnotherUserTest, TheRecordIsTheVictimsAloneAndOneOthersCouldHaveWrittenIsRefusedAndKept) {
  const std::string image = swappedImage(1 << 20, 3);
  const std::string notes = "the victim's notes, readable by all\n";
  writeVictims(folder, "a.n64", image);
  writeVictims(folder, "notes.bin", notes);
  {
    // Held once the record and its name are on the disk: only the victim
    // may read or write it, whatever the umask, so she can neither change
    // it nor (where fs.protected_hardlinks is on) give it a name of hers.
    PtyRun held(
        victimRun().stoppingAfterClosing(std::filesystem::path(folder.path()).filename().string()));
    ASSERT_TRUE(held.waitFor("any other key")) << held.screenText();
    held.send("\r");
    ASSERT_TRUE(held.waitStopped()) << held.screenText();
    struct stat st;
    ASSERT_EQ(::stat(folder.pathOf("vortling.rec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string record = folder.pathOf("vortling.rec");
    EXPECT_FALSE(asAttacker([&] { return ::open(record.c_str(), O_RDWR) >= 0; }));
    held.resume();
    EXPECT_EQ(held.waitExit(), 0) << held.screenText();
  }
  EXPECT_TRUE(folder.read("a.n64") == goodOrder(image));
  EXPECT_EQ(folder.read("notes.bin"), notes);

  // A record left by a crash that others could have written since: with a
  // second name (made here as she could where fs.protected_hardlinks is
  // off) or write permission for its group, as earlier versions made it.
  struct Case {
    const char* label;
    std::function<void(const std::string& record)> expose;
  } cases[] = {
      {"a second name",
       [&](const std::string& record) {
         ASSERT_EQ(::link(record.c_str(), folder.pathOf("stash").c_str()), 0);
       }},
      {"group write permission",
       [&](const std::string& record) { ASSERT_EQ(::chmod(record.c_str(), 0660), 0); }},
  };
  for (const Case& c : cases) {
    writeVictims(folder, "b.n64", image);
    {
      PtyRun crashed(victimRun().stoppingAfterWriting("b.n64", 1));
      ASSERT_TRUE(crashed.waitFor("any other key")) << c.label << crashed.screenText();
      crashed.send("\r");
      ASSERT_TRUE(crashed.waitStopped()) << c.label << crashed.screenText();
      ::kill(crashed.pid(), SIGKILL);
      crashed.resume();
      crashed.waitExit();
    }
    c.expose(folder.pathOf("vortling.rec"));
    std::map<std::string, std::string> before = contents();
    TranscriptRun run = runAsVictim();
    EXPECT_EQ(run.status, 1) << c.label << run.output;
    EXPECT_NE(run.output.find("Permission denied while opening \"vortling.rec\" - others could "
                              "have written it"),
              std::string::npos)
        << c.label << run.output;
    EXPECT_TRUE(contents() == before) << c.label << ": the folder changed";
    std::filesystem::remove(folder.pathOf("stash"));
    std::filesystem::remove(folder.pathOf("vortling.rec"));
  }
}

TEST_P(AnotherUserTest, ALinkSheMadeToAFileOnlyTheVictimMayReadIsNeverFollowed) {
  Folder privateFolder;
  const std::string secret = swappedImage(64 * 1024, 4);
  writeVictims(privateFolder, "secret.n64", secret, 0600);
  ASSERT_EQ(::chown(privateFolder.path().c_str(), victim.uid, victim.gid), 0);
  ASSERT_EQ(::chmod(privateFolder.path().c_str(), 0700), 0);
  const std::string image = swappedImage(64 * 1024, 5);
  writeVictims(folder, "a.n64", image);
  const std::string link = folder.pathOf("evil.n64");
  const std::string target = privateFolder.pathOf("secret.n64");
  ASSERT_TRUE(asAttacker([&] { return ::symlink(target.c_str(), link.c_str()) == 0; }));
  // The victim's own link is followed, as ever.
  ASSERT_EQ(::symlink("a.n64", folder.pathOf("mine.n64").c_str()), 0);
  ASSERT_EQ(::lchown(folder.pathOf("mine.n64").c_str(), victim.uid, victim.gid), 0);
  std::map<std::string, std::string> before = contents();
  before.erase("evil.n64");
  TranscriptRun run = runAsVictim();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("evil.n64        : Skipped (not examined: another user's link in a "
                            "shared folder)\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("mine.n64        : Skipped (good N64 ROM)\n"), std::string::npos)
      << run.output;
  ASSERT_EQ(::chmod(privateFolder.path().c_str(), 0755), 0);
  EXPECT_TRUE(privateFolder.read("secret.n64") == secret) << "the private file was written";
  expectIntactOrConvertedOnce(before, "the folder");
}

TEST_P(AnotherUserTest, HerRunInAFolderOfHersNeverWritesAnImageTheVictimsRunHolds) {
  // The same file in her folder as a hard link: her run, held off by the
  // image's lock, writes nothing, and the victim's converts it once.
  const std::string image = swappedImage(1 << 20, 6);
  writeVictims(folder, "a.n64", image, 0666);
  Folder hers;
  ASSERT_EQ(::chown(hers.path().c_str(), attacker.uid, attacker.gid), 0);
  ASSERT_EQ(::chmod(hers.path().c_str(), 0755), 0);
  const std::string original = folder.pathOf("a.n64");
  const std::string linked = hers.pathOf("a.n64");
  ASSERT_TRUE(asAttacker([&] { return ::link(original.c_str(), linked.c_str()) == 0; }));
  std::map<std::string, std::string> before = contents();
  // Held where it flushes the folder: the record is on the disk, the image
  // open and locked, and none of its bytes written yet.
  PtyRun held(
      victimRun().stoppingAfterClosing(std::filesystem::path(folder.path()).filename().string()));
  ASSERT_TRUE(held.waitFor("any other key")) << held.screenText();
  held.send("\r");
  ASSERT_TRUE(held.waitStopped()) << held.screenText();
  TranscriptRun herRun = runTranscript(Launch(hers.path()).as(attacker), "\n");
  EXPECT_EQ(herRun.status, 1) << herRun.output;
  EXPECT_NE(
      herRun.output.find("Permission denied while locking \"a.n64\" - another process holds it\n"),
      std::string::npos)
      << herRun.output;
  EXPECT_TRUE(folder.read("a.n64") == image) << "her run wrote the image";
  held.resume();
  EXPECT_EQ(held.waitExit(), 0) << held.screenText();
  EXPECT_TRUE(folder.read("a.n64") == goodOrder(image));
  EXPECT_EQ(hers.read("vortling.log"), "") << "her run logged a conversion";
  EXPECT_FALSE(hers.exists("vortling.rec"));
  expectIntactOrConvertedOnce(before, "the victim's folder");
}

TEST_P(AnotherUserTest, ARecordSheMakesAfterTheRecoveryNeverPassesForOneACrashLeft) {
  // Her file at the record's name comes after the recovery found none and
  // stands while the folder is listed; then she removes it, or leaves it.
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed after the listing" : "left there");
    const std::string image = swappedImage(64 * 1024, 7);
    writeVictims(folder, "z.n64", image);
    std::map<std::string, std::string> before = contents();
    const std::string record = folder.pathOf("vortling.rec");
    // Held once the listing file is made, after the recovery and before the
    // folder is listed, and once it is written and closed, after. Its input
    // ends after Enter: a failure report's key wait ends at once.
    PipeRun run(victimRun().stoppingAfterOpening("out.dat").stoppingAfterClosing("out.dat"), "\n");
    ASSERT_TRUE(run.waitStopped()) << run.output();
    ASSERT_TRUE(asAttacker([&] {
      int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      return fd >= 0 && ::close(fd) == 0;
    }));
    run.resume();
    ASSERT_TRUE(run.waitStopped()) << run.output();
    if (removed) {
      ASSERT_TRUE(asAttacker([&] { return ::unlink(record.c_str()) == 0; }));
    }
    run.resume();
    EXPECT_EQ(run.waitExit(), removed ? 0 : 1) << run.output();
    EXPECT_NE(run.output().find("vortling.rec    : Skipped (not examined: name kept for the "
                                "program's own files)\nz.n64           : Flipping ROM Back...\n"),
              std::string::npos)
        << run.output();
    if (!removed) {
      EXPECT_NE(
          run.output().find("Path/File access error while creating \"vortling.rec\" - " +
                            whatToDo(attacker) + " - \"z.n64\" is left as it was, not converted\n"),
          std::string::npos)
          << run.output();
    }
    TranscriptRun next = runAsVictim();
    EXPECT_EQ(next.output.find("left by a crash"), std::string::npos) << next.output;
    EXPECT_EQ(next.status, removed ? 0 : 1) << next.output;
    if (!removed) {
      EXPECT_NE(next.output.find("Permission denied while opening \"vortling.rec\" - " +
                                 whatToDo(attacker) + "\n"),
                std::string::npos)
          << next.output;
      ASSERT_TRUE(asAttacker([&] { return ::unlink(record.c_str()) == 0; }));
    }
    expectIntactOrConvertedOnce(before, removed ? "removed" : "left there");
    std::filesystem::remove(folder.pathOf("out.dat"));
    std::filesystem::remove(folder.pathOf("vortling.log"));
  }
}

TEST_P(AnotherUserTest, AFileOfHersAtAnOwnFilesNameStopsTheRunSayingWhatCanBeDone) {
  enum class Kind { junk, empty, fifo, directory };
  struct Case {
    const char* name;
    Kind kind;
  } cases[] = {
      {"vortling.rec", Kind::junk}, {"vortling.rec", Kind::empty},
      {"vortling.rec", Kind::fifo}, {"vortling.rec", Kind::directory},
      {"vortling.log", Kind::junk}, {"vortling.log", Kind::empty},
      {"vortling.log", Kind::fifo}, {"vortling.log", Kind::directory},
      {"out.dat", Kind::junk},      {"out.dat", Kind::empty},
      {"out.dat", Kind::fifo},      {"out.dat", Kind::directory},
  };
  const std::string image = swappedImage(64 * 1024, 8);
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " " + std::to_string(static_cast<int>(c.kind));
    writeVictims(folder, "a.n64", image);
    const std::string path = folder.pathOf(c.name);
    ASSERT_TRUE(asAttacker([&] {
      switch (c.kind) {
        case Kind::junk: {
          int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          return fd >= 0 && ::write(fd, "VORTREC4 junk\r\n", 15) == 15 && ::close(fd) == 0;
        }
        case Kind::empty: {
          int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          return fd >= 0 && ::close(fd) == 0;
        }
        case Kind::fifo:
          return ::mkfifo(path.c_str(), 0644) == 0;
        case Kind::directory:
          return ::mkdir(path.c_str(), 0755) == 0;
      }
      return false;
    })) << label;
    std::map<std::string, std::string> before = contents();
    before.erase(c.name);
    TranscriptRun run = runAsVictim();
    EXPECT_EQ(run.status, 1) << label << run.output;
    EXPECT_NE(run.output.find(whatToDo(attacker) + "\n"), std::string::npos) << label << run.output;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << label;
    EXPECT_EQ(st.st_uid, attacker.uid) << label << ": hers is still there";
    expectIntactOrConvertedOnce(before, label, c.name);
    if (std::string(c.name) != "out.dat") {
      EXPECT_FALSE(folder.exists("out.dat")) << label << ": no listing taken";
    }
    ASSERT_TRUE(asAttacker([&] { return std::filesystem::remove(path); })) << label;
    std::filesystem::remove(folder.pathOf("vortling.log"));
  }
}

}  // namespace
}  // namespace vortling
