// The POSIX file-system seam on real files in a temporary folder.

#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/failure.h"
#include "tests/support/failure_text.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

// Runs each test inside its own temporary folder, as the program runs.
class PosixFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::fchdir(previous_), 0);
    ::close(previous_);
  }

  Folder folder;
  PosixFileSystem files{std::nullopt};

 private:
  int previous_ = -1;
};

TEST_F(PosixFileSystemTest, OpenImageCreatesAMissingNameEmpty) {
  std::unique_ptr<ImageFile> image = files.openImage("gone.n64");
  EXPECT_TRUE(image->isRegular());
  EXPECT_TRUE(image->created());
  EXPECT_EQ(image->length(), 0u);
  image->close();
  EXPECT_TRUE(folder.exists("gone.n64"));
  EXPECT_FALSE(files.openImage("gone.n64")->created()) << "it exists now";
}

TEST_F(PosixFileSystemTest, OpenImageOfALinkToNothingCreatesNothingAndIsNoFile) {
  ASSERT_EQ(::symlink("target-elsewhere", folder.pathOf("link.n64").c_str()), 0);
  std::unique_ptr<ImageFile> image = files.openImage("link.n64");
  EXPECT_FALSE(image->isRegular());
  EXPECT_FALSE(image->created());
  EXPECT_EQ(image->id(), FileId{});
  image->close();
  EXPECT_FALSE(folder.exists("target-elsewhere"));
}

TEST_F(PosixFileSystemTest, OpenImageFollowsALinkAndSaysWhichFileItOpened) {
  folder.write("game.n64", "data");
  ASSERT_EQ(::symlink("game.n64", "link.n64"), 0);
  std::vector<DirectoryEntry> entries = files.listDirectory();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, entries[1].id) << "a link is listed as its target";
  EXPECT_EQ(files.openImage("link.n64")->id(), entries[0].id);
  EXPECT_EQ(files.openImage("game.n64")->id(), entries[0].id);
}

TEST_F(PosixFileSystemTest, OpenImageDoesNotBlockOnAFifoOrFailOnASocket) {
  ASSERT_EQ(::mkfifo("pipe.n64", 0644), 0);
  std::unique_ptr<ImageFile> fifo = files.openImage("pipe.n64");
  EXPECT_FALSE(fifo->isRegular());
  fifo->close();

  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock.n64");
  ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  std::unique_ptr<ImageFile> socket = files.openImage("sock.n64");
  EXPECT_FALSE(socket->isRegular());
  socket->close();
  ::close(sock);
}

TEST_F(PosixFileSystemTest, ReadsAndWritesAtOffsetsAndReportsShortReadsAtTheEnd) {
  folder.write("image.n64", "0123456789");
  std::unique_ptr<ImageFile> image = files.openImage("image.n64");
  char buffer[8];
  EXPECT_EQ(image->readAt(6, buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  image->writeAt(2, std::string_view("ab"));
  image->sync();
  image->close();
  EXPECT_EQ(folder.read("image.n64"), "01ab456789");
}

TEST_F(PosixFileSystemTest, WriteProtectedImageIsReadOnlyForEveryUserTheSuperuserToo) {
  folder.write("locked.n64", "data", 0444);
  folder.write("mine.n64", "data", 0644);
  std::unique_ptr<ImageFile> image = files.openImage("locked.n64");
  char buffer[4];
  EXPECT_EQ(image->readAt(0, buffer), 4u);
  EXPECT_EQ(failureOf([&] { image->writeAt(0, std::string_view("x")); }),
            "Permission denied while writing \"locked.n64\"");
  image->close();
  EXPECT_EQ(folder.read("locked.n64"), "data");
  // One write permission bit that applies is enough.
  std::unique_ptr<ImageFile> writable = files.openImage("mine.n64");
  writable->writeAt(0, std::string_view("D"));
  writable->close();
  EXPECT_EQ(folder.read("mine.n64"), "Data");
}

TEST_F(PosixFileSystemTest, OwnFilesAreNeverOpenedThroughALinkOrAsAnotherKindOfFile) {
  Folder elsewhere;
  elsewhere.write("precious", "keep me", 0600);
  ASSERT_EQ(::symlink(elsewhere.pathOf("precious").c_str(), "link"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(::link(elsewhere.pathOf("precious").c_str(), "hardlink"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  folder.makeDirectory("directory");
  folder.write("protected", "keep me", 0444);
  const std::string link = "Path/File access error while opening \"link\" - it is a symbolic link";
  const std::string dangling =
      "Path/File access error while opening \"dangling\" - it is a symbolic link";
  struct Case {
    std::string name;
    std::string append;  // openForAppend's failure
    std::string read;    // openToRead's failure
  } cases[] = {
      {"link", link, link},
      {"dangling", dangling, dangling},
      {"hardlink",
       "Path/File access error while opening \"hardlink\" - it has more than one name (a hard "
       "link)",
       "no failure"},
      {"fifo", "Path/File access error while opening \"fifo\" - it is not a regular file",
       "Path/File access error while opening \"fifo\" - it is not a regular file"},
      {"directory", "Path/File access error while opening \"directory\" - it is not a regular file",
       "Path/File access error while opening \"directory\" - it is not a regular file"},
      {"protected", "Permission denied while opening \"protected\"", "no failure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { files.openForAppend(c.name); }), c.append) << c.name;
    EXPECT_EQ(failureOf([&] { files.openToRead(c.name); }), c.read) << c.name;
    EXPECT_EQ(failureOf([&] { files.createNew(c.name); }),
              "Path/File access error while creating \"" + c.name + "\"")
        << c.name;
  }
  EXPECT_EQ(elsewhere.read("precious"), "keep me");
  EXPECT_EQ(folder.read("protected"), "keep me");
  EXPECT_FALSE(folder.exists("nowhere")) << "nothing created through the link";
  EXPECT_EQ(files.openToRead("missing"), nullptr);
}

TEST_F(PosixFileSystemTest, OpenForAppendKeepsContentReadsItBackAndCutsItShort) {
  folder.write("vortling.log", "first\r\n");
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  log->write("second\r\n");
  char buffer[32];
  EXPECT_EQ(std::string(buffer, log->readAt(0, buffer)), "first\r\nsecond\r\n");
  log->truncate(7);
  log->write("third\r\n");
  log->close();
  EXPECT_EQ(folder.read("vortling.log"), "first\r\nthird\r\n") << "appended after the cut";

  std::unique_ptr<OutputFile> created = files.openForAppend("new.log");
  EXPECT_EQ(created->readAt(0, buffer), 0u);
  created->close();
  EXPECT_TRUE(folder.exists("new.log"));
}

TEST_F(PosixFileSystemTest, LockIsExclusiveAcrossOpensAndEndsWithTheFile) {
  std::unique_ptr<OutputFile> first = files.openForAppend("vortling.log");
  std::unique_ptr<OutputFile> second = files.openForAppend("vortling.log");
  EXPECT_TRUE(first->tryLock());
  EXPECT_FALSE(second->tryLock()) << "another open of the file, as another run has";
  first->close();
  EXPECT_TRUE(second->tryLock());
}

TEST_F(PosixFileSystemTest, CreateNewNeverReplacesNorFollows) {
  std::unique_ptr<OutputFile> record = files.createNew("vortling.rec");
  record->write("abc");
  record->sync();
  record->close();
  EXPECT_EQ(failureOf([&] { files.createNew("vortling.rec"); }),
            "Path/File access error while creating \"vortling.rec\"");
  EXPECT_EQ(folder.read("vortling.rec"), "abc");
  ASSERT_EQ(::symlink("elsewhere", "link.rec"), 0);
  EXPECT_NE(failureOf([&] { files.createNew("link.rec"); }), "no failure");
  EXPECT_FALSE(folder.exists("elsewhere"));
  files.syncDirectory();
}

TEST_F(PosixFileSystemTest, OpenToReadAndToRewriteNeverCreate) {
  EXPECT_EQ(files.openToRead("absent.rec"), nullptr);
  EXPECT_EQ(files.openToRewrite("absent.n64"), nullptr);
  EXPECT_FALSE(folder.exists("absent.rec"));
  EXPECT_FALSE(folder.exists("absent.n64"));
  folder.write("game.n64", "data");
  ASSERT_EQ(::symlink("game.n64", "link.rec"), 0);
  EXPECT_EQ(failureOf([&] { files.openToRead("link.rec"); }),
            "Path/File access error while opening \"link.rec\" - it is a symbolic link")
      << "the record is never read through a link";
  std::unique_ptr<ImageFile> image = files.openToRewrite("game.n64");
  ASSERT_NE(image, nullptr);
  image->writeAt(0, std::string_view("DATA"));
  image->close();
  EXPECT_EQ(folder.read("game.n64"), "DATA");
}

TEST_F(PosixFileSystemTest, RemoveTakesAwayOnlyTheFileItWasGiven) {
  folder.write("out.dat", "listing");
  folder.write("other", "someone else's");
  ASSERT_EQ(::symlink("out.dat", "link"), 0);
  FileId listing = files.openToRead("out.dat")->id();
  FileId other = files.openToRead("other")->id();
  EXPECT_FALSE(files.remove("out.dat", other));
  EXPECT_FALSE(files.remove("link", listing)) << "a link to the file is another file";
  EXPECT_FALSE(files.remove("missing", listing));
  EXPECT_TRUE(folder.exists("out.dat"));
  EXPECT_TRUE(folder.exists("link"));
  EXPECT_TRUE(files.remove("out.dat", listing));
  EXPECT_FALSE(folder.exists("out.dat"));
  EXPECT_EQ(folder.read("other"), "someone else's");
}

TEST_F(PosixFileSystemTest, ListsFilesAndDirectoriesFollowingLinksAndNothingElse) {
  folder.write("file", "12345");
  folder.makeDirectory("dir");
  ASSERT_EQ(::symlink("file", "link-to-file"), 0);
  ASSERT_EQ(::symlink("dir", "link-to-dir"), 0);
  ASSERT_EQ(::symlink("nowhere", "broken"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  std::vector<DirectoryEntry> entries = files.listDirectory();
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_EQ(entries[0].kind, EntryKind::directory);
  EXPECT_EQ(entries[1].name, "file");
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[2].name, "link-to-dir");
  EXPECT_EQ(entries[2].kind, EntryKind::directory);
  EXPECT_EQ(entries[3].name, "link-to-file");
  EXPECT_EQ(entries[3].kind, EntryKind::file);
  EXPECT_EQ(entries[3].id, entries[1].id) << "a link is the file it points to";
}

}  // namespace
}  // namespace vortling
