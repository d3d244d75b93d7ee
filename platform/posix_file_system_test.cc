// The POSIX file-system seam on real files in a temporary folder: links,
// FIFOs and sockets, which only POSIX folders hold.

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

TEST_F(PosixFileSystemTest, OpenForAppendRefusesADanglingLink) {
  ASSERT_EQ(::symlink("nowhere.log", "dangling.log"), 0);
  EXPECT_EQ(failureOf([&] { files.openForAppend("dangling.log"); }),
            "Path/File access error while opening \"dangling.log\"");
  EXPECT_FALSE(folder.exists("nowhere.log"));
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
