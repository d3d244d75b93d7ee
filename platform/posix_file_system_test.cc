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

  std::string failureOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const Failure& failure) {
      return failure.message() + " " + failure.where();
    }
    return "no failure";
  }

  Folder folder;
  PosixFileSystem files{std::nullopt};

 private:
  int previous_ = -1;
};

TEST_F(PosixFileSystemTest, OpenImageCreatesAMissingNameEmpty) {
  std::unique_ptr<ImageFile> image = files.openImage("gone.n64");
  EXPECT_TRUE(image->isRegular());
  EXPECT_EQ(image->length(), 0u);
  image->close();
  EXPECT_TRUE(folder.exists("gone.n64"));
}

TEST_F(PosixFileSystemTest, OpenImageNeverCreatesThroughADanglingLink) {
  ASSERT_EQ(::symlink("target-elsewhere", folder.pathOf("link.n64").c_str()), 0);
  EXPECT_EQ(failureOf([&] { files.openImage("link.n64"); }),
            "Path/File access error while opening \"link.n64\"");
  EXPECT_FALSE(folder.exists("target-elsewhere"));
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

TEST_F(PosixFileSystemTest, ReadOnlyImageOpensForReadingAndRefusesWrites) {
  folder.write("locked.n64", "data", 0444);
  if (::access("locked.n64", W_OK) == 0) GTEST_SKIP() << "root may write any file";
  std::unique_ptr<ImageFile> image = files.openImage("locked.n64");
  char buffer[4];
  EXPECT_EQ(image->readAt(0, buffer), 4u);
  EXPECT_EQ(failureOf([&] { image->writeAt(0, std::string_view("x")); }),
            "Permission denied while writing \"locked.n64\"");
}

TEST_F(PosixFileSystemTest, CreateAfreshReplacesALinkWithoutTouchingItsTarget) {
  Folder elsewhere;
  elsewhere.write("precious", "keep me");
  ASSERT_EQ(::symlink(elsewhere.pathOf("precious").c_str(), "out.dat"), 0);
  std::unique_ptr<OutputFile> listing = files.createAfresh("out.dat");
  listing->write("new listing");
  listing->close();
  EXPECT_EQ(elsewhere.read("precious"), "keep me");
  struct stat st;
  ASSERT_EQ(::lstat("out.dat", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(folder.read("out.dat"), "new listing");
}

TEST_F(PosixFileSystemTest, OpenForAppendKeepsContentAndRefusesAnyLink) {
  folder.write("vortling.log", "first\r\n");
  std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
  log->write("second\r\n");
  EXPECT_EQ(log->contents(), "first\r\nsecond\r\n");
  log->close();
  EXPECT_EQ(folder.read("vortling.log"), "first\r\nsecond\r\n");

  ASSERT_EQ(::symlink("nowhere.log", "dangling.log"), 0);
  EXPECT_EQ(failureOf([&] { files.openForAppend("dangling.log"); }),
            "Path not found while opening \"dangling.log\"");
  EXPECT_FALSE(folder.exists("nowhere.log"));
  ASSERT_EQ(::symlink("vortling.log", "linked.log"), 0);
  EXPECT_EQ(failureOf([&] { files.openForAppend("linked.log"); }),
            "Path not found while opening \"linked.log\"");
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
            "Path not found while opening \"link.rec\"")
      << "the record is never read through a link";
  std::unique_ptr<ImageFile> image = files.openToRewrite("game.n64");
  ASSERT_NE(image, nullptr);
  image->writeAt(0, std::string_view("DATA"));
  image->close();
  EXPECT_EQ(folder.read("game.n64"), "DATA");
}

TEST_F(PosixFileSystemTest, LinesReadWithoutTheirEnds) {
  folder.write("out.dat", "one\r\ntwo\nthree");
  std::unique_ptr<LineReader> lines = files.openLines("out.dat");
  std::vector<std::string> read;
  std::string line;
  while (lines->readLine(line)) read.push_back(line);
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(failureOf([&] { files.openLines("missing.dat"); }),
            "File not found while opening \"missing.dat\"");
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
