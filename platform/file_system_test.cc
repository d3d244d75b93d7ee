// The file-system seam: what every implementation must do alike. Each case
// runs on the platform the tests are built for, on real files in a
// temporary folder, and on the in-memory fake the other tests use, so that
// the fake cannot drift from what it stands for.

#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/failure.h"
#include "tests/support/caught_failure.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/in_folder_test.h"

namespace vortling {
namespace {

// UTF-8 bytes are spelled out as escapes, so the name does not depend on the encoding the compiler
// assumes for this source.
const std::string kAccented = "Pok\xc3\xa9mon Stadium (E).n64";
// The literal is split before "64" because a hex escape takes in every hex digit after it: joined,
// the last escape would swallow the 6 and the 4. The name is 18 bytes of three-byte characters and
// 6 of ASCII.
const std::string kWide =
    "\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa\xe3\x82\xab\xe3\x83\xbc\xe3\x83\x88"
    "64.z64";
// 116 + 4 = 120 bytes, all ASCII, so its length is the same in bytes and in characters.
const std::string kLong = std::string(116, 'x') + ".n64";

// The folder a case runs in, as the test sets it up and looks at it.
class TestFolder {
 public:
  // The fixture owns either folder through a pointer to this base, so destruction has to be
  // virtual.
  virtual ~TestFolder() = default;
  virtual FileSystem& files() = 0;
  // `mode` is a POSIX mode; without a write permission bit the file is
  // write protected.
  virtual void write(const std::string& name, const std::string& bytes, unsigned mode = 0644) = 0;
  virtual std::string read(const std::string& name) = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual void makeDirectory(const std::string& name) = 0;
  virtual std::vector<std::string> names() = 0;
  // Makes `name` a second name of a file elsewhere holding `bytes`.
  virtual void writeHardLink(const std::string& name, const std::string& bytes) = 0;
  // Why a case cannot run here; empty when it can.
  virtual std::string whyNoSecondRun() = 0;
};

// Real files in the temporary folder the test runs in.
class PlatformFolder : public TestFolder {
 public:
  // Both arguments are kept by reference and must outlive this object, which is why the fixture
  // destroys it before its base tears down.
  PlatformFolder(Folder& folder, FileSystem& files) : folder_(folder), files_(files) {}
  FileSystem& files() override { return files_; }
  // The default mode stands only in TestFolder's declaration. Default arguments follow the static
  // type, so calls through the fixture's `here` get 0644, while a call on this class itself would
  // have to name a mode.
  void write(const std::string& name, const std::string& bytes, unsigned mode) override {
    folder_.write(name, bytes, mode);
  }
  std::string read(const std::string& name) override { return folder_.read(name); }
  bool exists(const std::string& name) override { return folder_.exists(name); }
  void makeDirectory(const std::string& name) override { folder_.makeDirectory(name); }
  std::vector<std::string> names() override { return folder_.names(); }
  void writeHardLink(const std::string& name, const std::string& bytes) override {
    elsewhere_.write("precious", bytes, 0600);
    // The new name is relative, so it lands in the current directory, while the first name stays
    // in the other folder. A hard link cannot cross volumes, so both folders have to be on the
    // same one.
    std::filesystem::create_hard_link(utf8Path(elsewhere_.pathOf("precious")), utf8Path(name));
  }
  std::string whyNoSecondRun() override { return {}; }

 private:
  Folder& folder_;
  FileSystem& files_;
  Folder elsewhere_;
};

// The in-memory fake.
class FakeFolder : public TestFolder {
 public:
  // The executable case requires an id to be present and to differ from the log's, so the fake is
  // given one here.
  FakeFolder() { fake_.executableId = FileId{2, 1}; }
  FileSystem& files() override { return fake_; }
  void write(const std::string& name, const std::string& bytes, unsigned mode) override {
    // The fake keeps only whether a file is writable. Any of the three write bits is enough: 0644
    // & 0222 is 0200, so writable; 0444 & 0222 is 0, so protected.
    fake_.addFile(name, bytes, (mode & 0222) != 0);
  }
  std::string read(const std::string& name) override { return fake_.data(name); }
  bool exists(const std::string& name) override { return fake_.exists(name); }
  void makeDirectory(const std::string& name) override { fake_.addDirectory(name); }
  std::vector<std::string> names() override {
    std::vector<std::string> names;
    for (const auto& [name, node] : fake_.nodes) names.push_back(name);
    return names;
  }
  void writeHardLink(const std::string& name, const std::string& bytes) override {
    // Only the link count is raised; no second name exists in the fake. That is enough for
    // openForAppend, which has to refuse a file with more than one name.
    fake_.addFile(name, bytes).links = 2;
  }
  std::string whyNoSecondRun() override {
    return "the fake is one process's view of the folder: another run holding its lock is "
           "FakeFileSystem::folderLockedElsewhere";
  }

 private:
  FakeFileSystem fake_;
};

enum class Implementation { platform, fake };

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the enum's namespace.
void PrintTo(Implementation implementation, std::ostream* out) {
  *out << (implementation == Implementation::platform ? "the platform's" : "the fake");
}

// Runs each case once per implementation. Cases work through `here` to arrange and inspect the
// folder and through `files` to call the code under test, so the same body serves both. The base's
// own `files` is hidden and has to be written InFolderTest::files.
class FileSystemTest : public InFolderTest, public testing::WithParamInterface<Implementation> {
 protected:
  void SetUp() override {
    // The base goes first: PlatformFolder binds to the folder and file system that must exist by
    // then.
    InFolderTest::SetUp();
    if (GetParam() == Implementation::platform) {
      test_ = std::make_unique<PlatformFolder>(folder, *InFolderTest::files);
    } else {
      test_ = std::make_unique<FakeFolder>();
    }
    here = test_.get();
    files = &here->files();
  }
  void TearDown() override {
    // Released before the base tears down, since PlatformFolder refers to the base's objects.
    // `here` and `files` dangle from this point on.
    test_.reset();
    InFolderTest::TearDown();
  }

  // The pointer leads into `entries`, so it is valid only while that vector lives and is not
  // changed; nullptr when no entry has the name.
  const DirectoryEntry* entryNamed(const std::vector<DirectoryEntry>& entries,
                                   const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DirectoryEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
  }

  std::unique_ptr<TestFolder> test_;
  TestFolder* here = nullptr;
  FileSystem* files = nullptr;  // hides the platform's: the implementation under test
};

TEST_P(FileSystemTest, OpenImageCreatesAMissingNameEmpty) {
  std::unique_ptr<ImageFile> image = files->openImage("gone.n64");
  EXPECT_TRUE(image->isRegular());
  EXPECT_TRUE(image->created());
  EXPECT_EQ(image->length(), 0u);
  image->close();
  EXPECT_TRUE(here->exists("gone.n64"));
  std::unique_ptr<ImageFile> again = files->openImage("gone.n64");
  EXPECT_FALSE(again->created()) << "it exists now";
  again->close();
}

TEST_P(FileSystemTest, ReadsAndWritesAtOffsetsAndReportsShortReadsAtTheEnd) {
  here->write("image.n64", "0123456789");
  std::unique_ptr<ImageFile> image = files->openImage("image.n64");
  EXPECT_EQ(image->length(), 10u);
  char buffer[8];
  // The buffer holds 8 bytes but only 10 - 6 = 4 are left, so the read comes back short. Reading
  // exactly at the end, as below, gives 0 and no failure.
  EXPECT_EQ(image->readAt(6, buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(image->readAt(10, buffer), 0u);
  // The string_view keeps the terminator out: the bare literal would convert to a span of three
  // characters and write a zero byte at offset 4.
  image->writeAt(2, std::string_view("ab"));
  image->startWriteback(0, 10);
  image->sync();
  // The read goes through the same object as the write. An implementation that opens the name a
  // second time for writing must still show the new bytes here.
  EXPECT_EQ(image->readAt(0, buffer), 8u);
  EXPECT_EQ(std::string(buffer, 8), "01ab4567");
  image->close();
  EXPECT_EQ(here->read("image.n64"), "01ab456789") << "written in place, nothing truncated";
}

TEST_P(FileSystemTest, WriteProtectedImageIsReadOnlyForEveryUserTheSuperuserToo) {
  here->write("locked.n64", "data", 0444);
  here->write("mine.n64", "data", 0644);
  // Opening a protected image has to succeed, because reading it is allowed; the refusal comes
  // only at the first write.
  std::unique_ptr<ImageFile> image = files->openImage("locked.n64");
  char buffer[4];
  EXPECT_EQ(image->readAt(0, buffer), 4u);
  EXPECT_EQ(caughtFailure([&] { image->writeAt(0, std::string_view("x")); }),
            Failure(FailureKind::permissionDenied, Operation::writing, "locked.n64"));
  image->close();
  EXPECT_EQ(here->read("locked.n64"), "data");
  // One write permission that applies is enough.
  std::unique_ptr<ImageFile> writable = files->openImage("mine.n64");
  writable->writeAt(0, std::string_view("D"));
  writable->close();
  EXPECT_EQ(here->read("mine.n64"), "Data");
}

TEST_P(FileSystemTest, OwnFilesAreNeverOpenedAsAnotherKindOfFileNorWrittenWhenProtected) {
  here->writeHardLink("hardlink", "keep me");
  here->makeDirectory("directory");
  here->write("protected", "keep me", 0444);
  // A directory is refused in the same way for appending and for reading, so one expected value
  // serves both columns below.
  const Failure directory =
      Failure(FailureKind::pathFileAccessError, Operation::opening, "directory")
          .withNote({NoteKind::notRegularFile});
  // An empty optional means the call must succeed. A hard link and a protected file may be read
  // but not appended to, since only writing could harm them.
  struct Case {
    std::string name;
    std::optional<Failure> append;  // openForAppend's failure
    std::optional<Failure> read;    // openToRead's failure
  } cases[] = {
      {"hardlink",
       Failure(FailureKind::pathFileAccessError, Operation::opening, "hardlink")
           .withNote({NoteKind::hardLink}),
       std::nullopt},
      {"directory", directory, directory},
      {"protected", Failure(FailureKind::permissionDenied, Operation::opening, "protected"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caughtFailure([&] { files->openForAppend(c.name); }), c.append) << c.name;
    EXPECT_EQ(caughtFailure([&] { files->openToRead(c.name); }), c.read) << c.name;
    // createNew fails for whatever stands at the name. Failures compare their notes too, so this
    // also demands that none is added.
    EXPECT_EQ(caughtFailure([&] { files->createNew(c.name); }),
              Failure(FailureKind::pathFileAccessError, Operation::creating, c.name))
        << c.name;
  }
  EXPECT_EQ(here->read("hardlink"), "keep me");
  EXPECT_EQ(here->read("protected"), "keep me");
  EXPECT_EQ(files->openToRead("missing"), nullptr);
}

TEST_P(FileSystemTest, OpenForAppendKeepsContentReadsItBackAndCutsItShort) {
  here->write("vortling.log", "first\r\n");
  std::unique_ptr<OutputFile> log = files->openForAppend("vortling.log");
  log->write("second\r\n");
  char buffer[32];
  // readAt fills the buffer and returns the count before the string is built from them, so both
  // arguments belong to the same read.
  EXPECT_EQ(std::string(buffer, log->readAt(0, buffer)), "first\r\nsecond\r\n");
  // "first\r\n" is 7 bytes, so the cut removes exactly the second line. The next write must land
  // at offset 7, not at the earlier end of 15, which would leave a gap.
  log->truncate(7);
  log->write("third\r\n");
  log->sync();
  log->close();
  EXPECT_EQ(here->read("vortling.log"), "first\r\nthird\r\n") << "appended after the cut";

  std::unique_ptr<OutputFile> created = files->openForAppend("new.log");
  EXPECT_EQ(created->readAt(0, buffer), 0u);
  created->write("line\r\n");
  created->close();
  EXPECT_EQ(here->read("new.log"), "line\r\n");
}

TEST_P(FileSystemTest, FolderLockKeepsOthersOutWhateverHappensToTheFilesAndEndsWithItsHolder) {
  if (std::string why = here->whyNoSecondRun(); !why.empty()) GTEST_SKIP() << why;
  // The second file system lives in the same process, so the lock has to exclude by object and not
  // merely by process.
  std::unique_ptr<FileSystem> second = openFileSystem(nullptr);  // as another run has
  folder.write("vortling.log", "");
  ASSERT_TRUE(InFolderTest::files->lockFolder("vortling.log"));
  EXPECT_FALSE(second->lockFolder("vortling.log"));
  // Renaming or deleting the log, or putting another file in its place,
  // lets no one in. (Windows refuses to rename or delete the open lock file
  // at all.)
  const std::filesystem::path log = utf8Path(folder.pathOf("vortling.log"));
  // The error_code overloads do not throw, so a refused rename or removal can be checked per
  // platform further down.
  std::error_code renamed;
  std::filesystem::rename(log, utf8Path(folder.pathOf("moved.log")), renamed);
  EXPECT_FALSE(second->lockFolder("vortling.log")) << "log renamed away";
  std::error_code removed;
  std::filesystem::remove(log, removed);
  EXPECT_FALSE(second->lockFolder("vortling.log")) << "log deleted";
#ifdef _WIN32
  EXPECT_TRUE(renamed) << "the lock file was renamed while held";
  EXPECT_TRUE(removed) << "the lock file was deleted while held";
#else
  EXPECT_FALSE(renamed) << renamed.message();
#endif
  // Destroying the file system is what releases the lock here. The fixture's `files` and the
  // folder behind `here` still refer to it, so neither may reach the file system after this line.
  InFolderTest::files.reset();
  EXPECT_TRUE(second->lockFolder("vortling.log")) << "released with its holder";
}

TEST_P(FileSystemTest, CreateNewNeverReplaces) {
  std::unique_ptr<NewFile> record = files->createNew("vortling.rec");
  // Two writes in a row show that the second continues after the first: "ab" and "c" must read
  // back as "abc", also after the refused second creation.
  record->write("ab");
  record->write("c");
  record->sync();
  record->close();
  files->syncDirectory();
  EXPECT_EQ(caughtFailure([&] { files->createNew("vortling.rec"); }),
            Failure(FailureKind::pathFileAccessError, Operation::creating, "vortling.rec"));
  EXPECT_EQ(here->read("vortling.rec"), "abc");
}

TEST_P(FileSystemTest, OpenToReadAndToRewriteNeverCreate) {
  // A missing name is an expected answer, nullptr, and not a Failure; the checks below make sure
  // that asking did not create it.
  EXPECT_EQ(files->openToRead("absent.rec"), nullptr);
  EXPECT_EQ(files->openToRewrite("absent.n64"), nullptr);
  EXPECT_FALSE(here->exists("absent.rec"));
  EXPECT_FALSE(here->exists("absent.n64"));
  here->write("game.n64", "data");
  std::unique_ptr<ReadableFile> read = files->openToRead("game.n64");
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->ownedByRunningUser()) << "the tests made it";
  EXPECT_EQ(read->length(), 4u);
  char buffer[8];
  EXPECT_EQ(std::string(buffer, read->readAt(0, buffer)), "data");
  read->close();
  std::unique_ptr<ImageFile> image = files->openToRewrite("game.n64");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->isRegular());
  EXPECT_FALSE(image->created());
  image->writeAt(0, std::string_view("DATA"));
  image->close();
  EXPECT_EQ(here->read("game.n64"), "DATA");
}

TEST_P(FileSystemTest, RemoveTakesAwayOnlyTheFileItWasGiven) {
  here->write("out.dat", "listing");
  here->write("other", "someone else's");
  // The file closes at the end of the statement, but its id is a plain value and stays usable for
  // the removals below.
  FileId listing = files->openToRead("out.dat")->id();
  FileId other = files->openToRead("other")->id();
  EXPECT_NE(listing, other);
  // The name exists but is another file than expected, so nothing may be removed. This keeps a
  // file swapped in under the name from being deleted by mistake.
  EXPECT_FALSE(files->remove("out.dat", other));
  EXPECT_FALSE(files->remove("missing", listing));
  EXPECT_TRUE(here->exists("out.dat"));
  EXPECT_TRUE(files->remove("out.dat", listing));
  EXPECT_FALSE(here->exists("out.dat"));
  EXPECT_FALSE(files->remove("out.dat", listing)) << "gone already";
  EXPECT_EQ(here->read("other"), "someone else's");
}

TEST_P(FileSystemTest, AFileStillOpenForReadingMayBeRemovedAndItsNameMadeAgain) {
  // As the program replaces the listing of an earlier run: read, removed
  // while still open, closed, then created anew.
  here->write("out.dat", "old listing");
  std::unique_ptr<ReadableFile> earlier = files->openToRead("out.dat");
  EXPECT_TRUE(files->remove("out.dat", earlier->id()));
  // Closed before the name is made again: on Windows a removed file can keep its name taken until
  // its last handle closes, and createNew refuses a taken name.
  earlier->close();
  std::unique_ptr<NewFile> fresh = files->createNew("out.dat");
  fresh->write("new listing");
  fresh->close();
  EXPECT_EQ(here->read("out.dat"), "new listing");
}

TEST_P(FileSystemTest, ListsFilesAndDirectoriesWithTheIdsTheirOpenFilesHave) {
  here->write("file", "12345");
  here->makeDirectory("dir");
  std::unique_ptr<OutputFile> log = files->openForAppend("vortling.log");
  std::unique_ptr<NewFile> listing = files->createNew("out.dat");
  std::vector<DirectoryEntry> entries = files->listDirectory();
  // listDirectory promises no order, so the entries are sorted by name to let the checks below use
  // fixed positions.
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  // An ASSERT, since the indexing below needs four entries. It also shows that the directory's own
  // "." and ".." are not listed.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_EQ(entries[0].kind, EntryKind::directory);
  EXPECT_EQ(entries[1].name, "file");
  EXPECT_EQ(entries[1].kind, EntryKind::file);
  std::unique_ptr<ImageFile> file = files->openImage("file");
  EXPECT_EQ(entries[1].id, file->id()) << "the listing names the file opening it reaches";
  file->close();
  EXPECT_EQ(entries[2].name, "out.dat");
  EXPECT_EQ(entries[2].id, listing->id()) << "the listing can leave out the program's own files";
  EXPECT_EQ(entries[3].name, "vortling.log");
  EXPECT_EQ(entries[3].id, log->id());
  EXPECT_NE(entries[1].id, log->id());
  listing->close();
  log->close();
}

TEST_P(FileSystemTest, NonAsciiAndLongNamesAreListedAndOpenedExactly) {
  // Each file holds its own name as content, so reading it back proves that the open reached this
  // file and not another.
  for (const std::string& name : {kAccented, kWide, kLong}) here->write(name, name);
  std::vector<DirectoryEntry> entries = files->listDirectory();
  for (const std::string& name : {kAccented, kWide, kLong}) {
    const DirectoryEntry* entry = entryNamed(entries, name);
    ASSERT_NE(entry, nullptr) << name;
    std::unique_ptr<ImageFile> image = files->openImage(name);
    EXPECT_EQ(image->id(), entry->id);
    std::string content(name.size(), '\0');
    EXPECT_EQ(image->readAt(0, content), name.size());
    EXPECT_EQ(content, name);
    image->close();
  }
  // openImage creates a missing name, so a name altered on the way would appear as a fourth file
  // instead of failing the open.
  EXPECT_EQ(here->names().size(), 3u) << "no file created by the opens";
}

TEST_P(FileSystemTest, TheExecutableIsFoundWhereTheSystemCanSayWhichItIs) {
  std::optional<FileId> executable = files->executable();
  // Stops the case here when there is no id, because the comparison below dereferences it.
  ASSERT_TRUE(executable.has_value());
  std::unique_ptr<OutputFile> log = files->openForAppend("vortling.log");
  EXPECT_NE(*executable, log->id());
  log->close();
}

// The prefix is empty because the suite is instantiated once. The generator gives plain words
// since test names may hold only letters, digits and underscores, which rules out PrintTo's texts.
INSTANTIATE_TEST_SUITE_P(, FileSystemTest,
                         testing::Values(Implementation::platform, Implementation::fake),
                         [](const testing::TestParamInfo<Implementation>& info) {
                           return info.param == Implementation::platform ? "Platform" : "Fake";
                         });

}  // namespace
}  // namespace vortling
