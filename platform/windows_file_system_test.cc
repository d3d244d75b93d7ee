// The Windows file-system seam on real files: what only Windows names and
// attributes show, beyond the contract every platform meets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

class WindowsFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(utf8Path(folder.path()));
    files = openFileSystem(nullptr);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string failureOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const Failure& failure) {
      return failure.message() + " " + failure.where();
    }
    return "no failure";
  }

  std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : files->listDirectory()) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  Folder folder;
  std::unique_ptr<FileSystem> files;

 private:
  std::filesystem::path previous_;
};

TEST_F(WindowsFileSystemTest, ReadOnlyAttributeHoldsEvenWhereTheSystemWouldAllowTheWrite) {
  // Wine lets root open a read-only file for writing; the program does not.
  folder.write("locked.n64", "data", 0444);
  folder.write("vortling.log", "kept\r\n", 0444);
  std::unique_ptr<ImageFile> image = files->openImage("locked.n64");
  char buffer[4];
  EXPECT_EQ(image->readAt(0, buffer), 4u);
  EXPECT_EQ(failureOf([&] { image->writeAt(0, std::string_view("x")); }),
            "Permission denied while writing \"locked.n64\"");
  image->close();
  EXPECT_EQ(failureOf([&] { files->openForAppend("vortling.log"); }),
            "Permission denied while opening \"vortling.log\"");
  EXPECT_EQ(folder.read("locked.n64"), "data");
  EXPECT_EQ(folder.read("vortling.log"), "kept\r\n");
}

TEST_F(WindowsFileSystemTest, DeviceNamesAndTrailingDotsAreOrdinaryFileNames) {
  // Without the "\\?\" form, "aux.n64" opens the serial port and "dots."
  // loses its dot. (Wine opens the device for such a name that does not
  // exist, so the files are made first.)
  const std::vector<std::string> names = {"aux.n64", "con.z64", "dots."};
  for (const std::string& name : names) {
    std::unique_ptr<OutputFile> file = files->createAfresh(name);
    file->write("abcd");
    file->close();
  }
  EXPECT_EQ(listedNames(), names);
  for (const std::string& name : names) {
    std::unique_ptr<ImageFile> image = files->openImage(name);
    EXPECT_TRUE(image->isRegular()) << name;
    char buffer[4];
    EXPECT_EQ(image->readAt(0, buffer), 4u) << name;
    EXPECT_EQ(std::string(buffer, 4), "abcd") << name;
    image->close();
    files->remove(name);
  }
  EXPECT_TRUE(listedNames().empty());
}

TEST_F(WindowsFileSystemTest, RemoveLeavesAFileItDidNotCreate) {
  // Under Wine a symbolic link looks like the file it points to: deleting
  // a name the program did not create could delete that file.
  folder.write("out.dat", "someone else's");
  EXPECT_EQ(failureOf([&] { files->remove("out.dat"); }),
            "Permission denied while deleting \"out.dat\"");
  EXPECT_EQ(folder.read("out.dat"), "someone else's");
}

TEST_F(WindowsFileSystemTest, ReplacedListingHasTheIdItIsListedWithAndMayBeRemoved) {
  // Wine forgets the volume of a handle whose file was renamed.
  folder.write("out.dat", "stale");
  std::unique_ptr<OutputFile> listing = files->createAfresh("out.dat");
  std::vector<DirectoryEntry> entries = files->listDirectory();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, listing->id());
  listing->close();
  files->remove("out.dat");
  EXPECT_TRUE(folder.names().empty());
}

TEST_F(WindowsFileSystemTest, ReplacingAReadOnlyFileFailsAndLeavesNothingBehind) {
  folder.write("out.dat", "read-only listing", 0444);
  EXPECT_EQ(failureOf([&] { files->createAfresh("out.dat"); }),
            "Permission denied while replacing \"out.dat\"");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.dat"});
  EXPECT_EQ(folder.read("out.dat"), "read-only listing");
}

}  // namespace
}  // namespace vortling
