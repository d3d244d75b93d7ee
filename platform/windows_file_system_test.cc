// The Windows file-system seam on real files: what only Windows names and
// attributes show, beyond the contract every platform meets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "tests/support/caught_failure.h"
#include "tests/support/folder.h"
#include "tests/support/in_folder_test.h"

namespace vortling {
namespace {

class WindowsFileSystemTest : public InFolderTest {
 protected:
  std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : files->listDirectory()) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WindowsFileSystemTest, DeviceNamesAndTrailingDotsAreOrdinaryFileNames) {
  // Without the "\\?\" form, "aux.n64" opens the serial port and "dots."
  // loses its dot. (Wine opens the device for such a name that does not
  // exist, so the files are made first.)
  const std::vector<std::string> names = {"aux.n64", "con.z64", "dots."};
  std::vector<FileId> ids;
  for (const std::string& name : names) {
    std::unique_ptr<NewFile> file = files->createNew(name);
    file->write("abcd");
    ids.push_back(file->id());
    file->close();
  }
  EXPECT_EQ(listedNames(), names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<ImageFile> image = files->openImage(names[i]);
    EXPECT_TRUE(image->isRegular()) << names[i];
    EXPECT_EQ(image->id(), ids[i]) << names[i];
    char buffer[4];
    EXPECT_EQ(image->readAt(0, buffer), 4u) << names[i];
    EXPECT_EQ(std::string(buffer, 4), "abcd") << names[i];
    image->close();
    EXPECT_TRUE(files->remove(names[i], ids[i])) << names[i];
  }
  EXPECT_TRUE(listedNames().empty());
}

TEST_F(WindowsFileSystemTest, OwnFilesAreNeverOpenedNorRemovedThroughALink) {
  // Under Wine a symbolic link looks like the file it points to, identity
  // and all; deleting through it would delete that file.
  Folder elsewhere;
  elsewhere.write("precious", "keep me");
  std::error_code error;
  std::filesystem::create_symlink(utf8Path(elsewhere.pathOf("precious")), "link", error);
  if (error) {
    GTEST_SKIP() << "no symbolic link can be made here (Wine has no call for it; the "
                    "end-to-end tests plant POSIX links for the Windows program): "
                 << error.message();
  }
  const Failure refusal = Failure(FailureKind::pathFileAccessError, Operation::opening, "link")
                              .withNote({NoteKind::symbolicLink});
  EXPECT_EQ(caughtFailure([&] { files->openForAppend("link"); }), refusal);
  EXPECT_EQ(caughtFailure([&] { files->openToRead("link"); }), refusal);
  EXPECT_EQ(caughtFailure([&] { files->createNew("link"); }),
            Failure(FailureKind::pathFileAccessError, Operation::creating, "link"));
  std::unique_ptr<ImageFile> target = files->openImage("link");  // images follow links
  FileId precious = target->id();
  target->close();
  EXPECT_FALSE(files->remove("link", precious));
  EXPECT_EQ(elsewhere.read("precious"), "keep me");
  EXPECT_TRUE(folder.exists("link"));
}

}  // namespace
}  // namespace vortling
