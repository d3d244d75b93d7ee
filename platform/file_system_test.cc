// The file-system seam of the platform the tests are built for, on real
// files in a temporary folder: what every implementation must do alike.

#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/failure.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

const std::string kAccented = "Pok\xc3\xa9mon Stadium (E).n64";
const std::string kWide =
    "\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x88"
    "64.z64";
const std::string kLong = std::string(116, 'x') + ".n64";

// Runs each test inside its own temporary folder, as the program runs.
class FileSystemTest : public testing::Test {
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

  const DirectoryEntry* entryNamed(const std::vector<DirectoryEntry>& entries,
                                   const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DirectoryEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
  }

  Folder folder;
  std::unique_ptr<FileSystem> files;

 private:
  std::filesystem::path previous_;
};

TEST_F(FileSystemTest, OpenImageCreatesAMissingNameEmpty) {
  std::unique_ptr<ImageFile> image = files->openImage("gone.n64");
  EXPECT_TRUE(image->isRegular());
  EXPECT_EQ(image->length(), 0u);
  image->close();
  EXPECT_TRUE(folder.exists("gone.n64"));
}

TEST_F(FileSystemTest, ReadsAndWritesAtOffsetsAndReportsShortReadsAtTheEnd) {
  folder.write("image.n64", "0123456789");
  std::unique_ptr<ImageFile> image = files->openImage("image.n64");
  EXPECT_EQ(image->length(), 10u);
  char buffer[8];
  EXPECT_EQ(image->readAt(6, buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(image->readAt(10, buffer), 0u);
  image->writeAt(2, std::string_view("ab"));
  image->sync();
  EXPECT_EQ(image->readAt(0, buffer), 8u);
  EXPECT_EQ(std::string(buffer, 8), "01ab4567");
  image->close();
  EXPECT_EQ(folder.read("image.n64"), "01ab456789") << "written in place, nothing truncated";
}

TEST_F(FileSystemTest, ReadOnlyImageOpensForReadingAndRefusesWrites) {
  folder.write("locked.n64", "data", 0444);
  if (std::ofstream(utf8Path(folder.pathOf("locked.n64")), std::ios::app)) {
    GTEST_SKIP() << "this user may write any file (root)";
  }
  std::unique_ptr<ImageFile> image = files->openImage("locked.n64");
  char buffer[4];
  EXPECT_EQ(image->readAt(0, buffer), 4u);
  EXPECT_EQ(failureOf([&] { image->writeAt(0, std::string_view("x")); }),
            "Permission denied while writing \"locked.n64\"");
  image->close();
  EXPECT_EQ(folder.read("locked.n64"), "data");
}

TEST_F(FileSystemTest, OpenForAppendKeepsContentAndCreatesAMissingFile) {
  folder.write("vortling.log", "first\r\n");
  std::unique_ptr<OutputFile> log = files->openForAppend("vortling.log");
  log->write("second\r\n");
  log->close();
  EXPECT_EQ(folder.read("vortling.log"), "first\r\nsecond\r\n");

  std::unique_ptr<OutputFile> fresh = files->openForAppend("new.log");
  fresh->write("line\r\n");
  fresh->close();
  EXPECT_EQ(folder.read("new.log"), "line\r\n");
}

TEST_F(FileSystemTest, CreateAfreshReplacesAnOldFileWhole) {
  folder.write("out.dat", "a long stale listing from an interrupted run\r\n");
  std::unique_ptr<OutputFile> listing = files->createAfresh("out.dat");
  listing->write("new\r\n");
  listing->close();
  EXPECT_EQ(folder.read("out.dat"), "new\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.dat"}) << "nothing else left behind";
}

TEST_F(FileSystemTest, RemoveDeletesAFileItCreated) {
  std::unique_ptr<OutputFile> listing = files->createAfresh("out.dat");
  listing->close();
  files->remove("out.dat");
  EXPECT_FALSE(folder.exists("out.dat"));
  EXPECT_EQ(failureOf([&] { files->remove("out.dat"); }),
            "File not found while deleting \"out.dat\"");
}

TEST_F(FileSystemTest, LinesReadWithoutTheirEnds) {
  folder.write("out.dat", "one\r\ntwo\nthree");
  std::unique_ptr<LineReader> lines = files->openLines("out.dat");
  std::vector<std::string> read;
  std::string line;
  while (lines->readLine(line)) read.push_back(line);
  lines->close();
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(failureOf([&] { files->openLines("missing.dat"); }),
            "File not found while opening \"missing.dat\"");
}

TEST_F(FileSystemTest, ListsFilesAndDirectoriesWithTheIdsTheirOpenFilesHave) {
  folder.write("file", "12345");
  folder.makeDirectory("dir");
  std::unique_ptr<OutputFile> log = files->openForAppend("vortling.log");
  std::unique_ptr<OutputFile> listing = files->createAfresh("out.dat");
  std::vector<DirectoryEntry> entries = files->listDirectory();
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_EQ(entries[0].kind, EntryKind::directory);
  EXPECT_EQ(entries[1].name, "file");
  EXPECT_EQ(entries[1].kind, EntryKind::file);
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[2].name, "out.dat");
  EXPECT_EQ(entries[2].id, listing->id()) << "the listing can leave out the program's own files";
  EXPECT_EQ(entries[3].name, "vortling.log");
  EXPECT_EQ(entries[3].id, log->id());
  EXPECT_NE(entries[1].id, log->id());
  listing->close();
  log->close();
}

TEST_F(FileSystemTest, NonAsciiAndLongNamesAreListedAndOpenedExactly) {
  for (const std::string& name : {kAccented, kWide, kLong}) folder.write(name, name);
  std::vector<DirectoryEntry> entries = files->listDirectory();
  for (const std::string& name : {kAccented, kWide, kLong}) {
    const DirectoryEntry* entry = entryNamed(entries, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->size, name.size());
    std::unique_ptr<ImageFile> image = files->openImage(name);
    std::string content(name.size(), '\0');
    EXPECT_EQ(image->readAt(0, content), name.size());
    EXPECT_EQ(content, name);
    image->close();
  }
  EXPECT_EQ(folder.names().size(), 3u) << "no file created by the opens";
}

TEST_F(FileSystemTest, TheExecutableIsFoundWhereTheSystemCanSayWhichItIs) {
  std::optional<FileId> executable = files->executable();
  ASSERT_TRUE(executable.has_value());
  std::unique_ptr<OutputFile> log = files->openForAppend("vortling.log");
  EXPECT_NE(*executable, log->id());
  log->close();
}

}  // namespace
}  // namespace vortling
