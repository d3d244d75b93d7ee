// The POSIX file-system seam on real files in a temporary folder: links,
// FIFOs and sockets, which only POSIX folders hold.

#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/failure.h"
#include "tests/support/caught_failure.h"
#include "tests/support/flush_calls.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

// Runs each test inside its own temporary folder, as the program runs.
class PosixFileSystemTest : public testing::Test {
 protected:
  // The previous directory is kept as an open descriptor, not as a path, so TearDown can go back
  // to it with fchdir whatever it is called by then. After the chdir, each relative name a test
  // passes, to the seam or to a system call, stands for an entry of folder.
  void SetUp() override {
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  }
  // Members are destroyed only after TearDown, so the process has already left folder when its
  // destructor runs.
  void TearDown() override {
    ASSERT_EQ(::fchdir(previous_), 0);
    ::close(previous_);
  }

  Folder folder;
  PosixFileSystem files{std::nullopt};

 private:
  int previous_ = -1;
};

// Binds a socket to `name` in the current folder; returns its descriptor.
int bindSocket(const char* name) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The name must fit in sun_path with its closing zero. The longest one used here has eight
  // characters, and being relative it stays short however long the temporary folder's path is.
  std::strcpy(address.sun_path, name);
  EXPECT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not take the socket's name out of the folder, so a caller that
  // needs just the directory entry may close it at once.
  return sock;
}

// The flags of this process's descriptor open at `path`, from /proc; -1
// when none is found there.
// The flags of every descriptor of this process open on `path`; none when
// there is no /proc/self/fdinfo to read them from.
std::vector<int> openFlagsOf(const std::string& path) {
  std::vector<int> flags;
  std::error_code error;
  // Where /proc is not there, the error code keeps the constructor from throwing and leaves an end
  // iterator, so the loop is skipped and the result is empty.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    // A link that cannot be read gives an empty path, which differs from the one looked for and is
    // passed over. The kernel reports resolved paths here, so `path` must be canonical to match.
    if (std::filesystem::read_symlink(fd.path(), ignored) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string word;
    while (info >> word) {
      if (word != "flags:") continue;
      std::string octal;
      info >> octal;
      // The flags are printed in octal, hence base 8: "04000" becomes 2048, not 4000.
      flags.push_back(static_cast<int>(std::stol(octal, nullptr, 8)));
    }
  }
  return flags;
}

TEST_F(PosixFileSystemTest, OpenImageOfALinkToNothingCreatesNothingAndIsNoFile) {
  // An open that was allowed to create would make target-elsewhere through this link, which is why
  // the test ends by looking for that name.
  ASSERT_EQ(::symlink("target-elsewhere", folder.pathOf("link.n64").c_str()), 0);
  std::unique_ptr<ImageFile> image = files.openImage("link.n64");
  EXPECT_FALSE(image->isRegular());
  EXPECT_FALSE(image->created());
  // A default FileId stands for no file at all, so it must not match the identity of a listed one.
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
  // The order of the listing is left open. As both entries carry the same id, entries[0] serves
  // for the link and for the file alike.
  EXPECT_EQ(files.openImage("link.n64")->id(), entries[0].id);
  EXPECT_EQ(files.openImage("game.n64")->id(), entries[0].id);
}

TEST_F(PosixFileSystemTest, OpenImageDoesNotBlockOnAFifoOrFailOnASocket) {
  ASSERT_EQ(::mkfifo("pipe.n64", 0644), 0);
  // A plain open of a FIFO for reading waits until some process opens it for writing. None does so
  // here, and a blocking open would hang the test.
  std::unique_ptr<ImageFile> fifo = files.openImage("pipe.n64");
  EXPECT_FALSE(fifo->isRegular());
  fifo->close();

  int sock = bindSocket("sock.n64");
  // A socket's name cannot be opened with open(), so that error must come back as an image that is
  // not regular, not as a Failure.
  std::unique_ptr<ImageFile> socket = files.openImage("sock.n64");
  EXPECT_FALSE(socket->isRegular());
  socket->close();
  ::close(sock);
}

TEST_F(PosixFileSystemTest, OwnFilesAreNeverOpenedThroughALinkOrAsAFifo) {
  Folder elsewhere;
  // The target lies in a second temporary folder and holds known text, so that a write through the
  // link would show there.
  elsewhere.write("precious", "keep me", 0600);
  ASSERT_EQ(::symlink(elsewhere.pathOf("precious").c_str(), "link"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  struct Case {
    std::string name;
    NoteKind why;  // the refusal of openForAppend and openToRead alike
  } cases[] = {{"link", NoteKind::symbolicLink},
               {"dangling", NoteKind::symbolicLink},
               {"fifo", NoteKind::notRegularFile}};
  for (const Case& c : cases) {
    const Failure refusal =
        Failure(FailureKind::pathFileAccessError, Operation::opening, c.name).withNote({c.why});
    EXPECT_EQ(caughtFailure([&] { files.openForAppend(c.name); }), refusal) << c.name;
    EXPECT_EQ(caughtFailure([&] { files.openToRead(c.name); }), refusal) << c.name;
    // createNew gives no note on the kind of file: it fails for a name already taken, and a link
    // counts as taken even when it leads nowhere.
    EXPECT_EQ(caughtFailure([&] { files.createNew(c.name); }),
              Failure(FailureKind::pathFileAccessError, Operation::creating, c.name))
        << c.name;
  }
  EXPECT_EQ(elsewhere.read("precious"), "keep me");
  EXPECT_FALSE(folder.exists("nowhere")) << "nothing created through the link";
}

TEST_F(PosixFileSystemTest, OpenToRewriteNeverFollowsALinkAndTellsOwnerAndNames) {
  folder.write("game.n64", "data");
  ASSERT_EQ(::symlink("game.n64", "link.n64"), 0);
  std::unique_ptr<ImageFile> link = files.openToRewrite("link.n64");
  // A link gives an object that is not regular, while null is the answer for a name that does not
  // exist, as gone.n64 shows at the end. Callers have to tell the two apart.
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(link->isRegular());
  EXPECT_THROW(link->writeAt(0, std::string_view("DATA")), Failure);
  EXPECT_EQ(folder.read("game.n64"), "data");

  ASSERT_EQ(::link("game.n64", "second.n64"), 0);
  std::unique_ptr<ImageFile> image = files.openToRewrite("game.n64");
  EXPECT_TRUE(image->isRegular());
  // The hard link second.n64 makes two names for the inode. The symbolic link has an inode of its
  // own and does not add to the count.
  EXPECT_EQ(image->linkCount(), 2u);
  EXPECT_EQ(image->owner(), ::geteuid());
  EXPECT_EQ(files.openToRewrite("gone.n64"), nullptr);
}

TEST_F(PosixFileSystemTest, RemoveNeverTakesAwayALinkForItsTarget) {
  folder.write("out.dat", "listing");
  ASSERT_EQ(::symlink("out.dat", "link"), 0);
  // This is the identity that following the link would also give. remove() has to compare the
  // entry itself, or it would find a match and delete the link.
  FileId listing = files.openToRead("out.dat")->id();
  EXPECT_FALSE(files.remove("link", listing)) << "a link to the file is another file";
  EXPECT_TRUE(folder.exists("link"));
  EXPECT_EQ(folder.read("out.dat"), "listing");
}

TEST_F(PosixFileSystemTest, ListsFilesAndDirectoriesFollowingLinksAndNothingElse) {
  folder.write("file", "12345");
  folder.makeDirectory("dir");
  ASSERT_EQ(::symlink("file", "link-to-file"), 0);
  ASSERT_EQ(::symlink("dir", "link-to-dir"), 0);
  ASSERT_EQ(::symlink("nowhere", "broken"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  ASSERT_EQ(::symlink("fifo", "link-to-fifo"), 0);
  int sock = bindSocket("socket");
  std::vector<DirectoryEntry> entries = files.listDirectory();
  ::close(sock);
  // Sorting by name makes the indexes below certain: dir, file, link-to-dir, link-to-file.
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  // Eight names were made and four are listed: broken has no target, and fifo, link-to-fifo and
  // socket end at neither a file nor a directory.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir");
  EXPECT_EQ(entries[0].kind, EntryKind::directory);
  EXPECT_EQ(entries[1].name, "file");
  EXPECT_EQ(entries[1].id, files.openImage("file")->id());
  EXPECT_EQ(entries[2].name, "link-to-dir");
  EXPECT_EQ(entries[2].kind, EntryKind::directory);
  EXPECT_EQ(entries[3].name, "link-to-file");
  EXPECT_EQ(entries[3].kind, EntryKind::file);
  EXPECT_EQ(entries[3].id, entries[1].id) << "a link is the file it points to";
}

TEST_F(PosixFileSystemTest, NameReplacedAfterTheListingOpensAsAnotherFileWithoutBlocking) {
  // What may take a listed name before the file is opened (the listed file
  // kept under another name, so that its inode is not handed on): the
  // identity the listing gave must differ from the opened file's, and a
  // FIFO or socket is not a regular file, so that it is never read.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> replace;
    bool regular;
  } cases[] = {
      {"another file", [](const std::string& name) { std::ofstream(name) << "other"; }, true},
      {"a FIFO", [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); },
       false},
      {"a link to another file",
       [](const std::string& name) {
         std::ofstream("other") << "other";
         ASSERT_EQ(::symlink("other", name.c_str()), 0);
       },
       true},
      {"a socket", [](const std::string& name) { ::close(bindSocket(name.c_str())); }, false},
  };
  for (const Case& c : cases) {
    const std::string name = "game.n64";
    // A fresh folder for each case, so that the listing holds one entry and nothing is left over
    // from the case before.
    Folder inner;
    ASSERT_EQ(::chdir(inner.path().c_str()), 0);
    inner.write(name, "listed");
    std::vector<DirectoryEntry> entries = files.listDirectory();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(::rename(name.c_str(), "moved"), 0);
    // An ASSERT that fails inside the lambda returns from the lambda alone, and the checks below
    // still run for that case.
    c.replace(name);
    std::unique_ptr<ImageFile> image = files.openImage(name);
    EXPECT_NE(image->id(), entries[0].id) << c.what;
    EXPECT_EQ(image->isRegular(), c.regular) << c.what;
    image->close();
    // Back to the outer folder before inner is destroyed at the end of this pass.
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  }
}

TEST_F(PosixFileSystemTest, ImageIsOpenedToReadNonBlockingAndAgainToWriteAtItsFirstWrite) {
  folder.write("game.n64", "data");
  std::unique_ptr<ImageFile> image = files.openImage("game.n64");
  // The links in /proc/self/fd give the resolved path, so a temporary folder reached through a
  // symbolic link would otherwise match nothing and the test would be skipped.
  const std::string path = std::filesystem::canonical(folder.pathOf("game.n64")).string();
  std::vector<int> before = openFlagsOf(path);
  if (before.empty()) GTEST_SKIP() << "no /proc/self/fdinfo to read the flags from";
  ASSERT_EQ(before.size(), 1u);
  // The access mode is a field of its own, not a single bit, and O_RDONLY is commonly 0. It has to
  // be cut out with O_ACCMODE and compared.
  EXPECT_EQ(before[0] & O_ACCMODE, O_RDONLY) << "a file only classified is only read";
  EXPECT_NE(before[0] & O_NONBLOCK, 0) << "so that a FIFO swapped in never blocks the opening";
  char head[4];
  image->readAt(0, head);
  EXPECT_EQ(openFlagsOf(path), before) << "a read costs no call";
  image->writeAt(0, std::string_view("DATA"));
  std::vector<int> after = openFlagsOf(path);
  ASSERT_EQ(after.size(), 2u) << "the first descriptor, which holds the lock, stays open";
  // /proc does not promise which descriptor comes first, so the one open for reading and writing
  // is picked. If neither is, after[1] is taken and the next check fails.
  const int written = (after[0] & O_ACCMODE) == O_RDWR ? after[0] : after[1];
  EXPECT_EQ(written & O_ACCMODE, O_RDWR);
  EXPECT_EQ(written & O_NONBLOCK, 0) << "the conversion writes in blocking mode";
  // This later write puts "TA" at offset 2, where "DATA" already has it, so the final content
  // stays the same.
  image->writeAt(2, std::string_view("TA"));
  image->sync();
  image->close();
  EXPECT_TRUE(openFlagsOf(path).empty()) << "both closed";
  EXPECT_EQ(folder.read("game.n64"), "DATA");
}

TEST_F(PosixFileSystemTest, AnImageWhoseNameStandsForAnotherFileAtItsFirstWriteIsNotWritten) {
  folder.write("game.n64", "data");
  std::unique_ptr<ImageFile> image = files.openImage("game.n64");
  // The lock belongs to the file opened above and does not follow the name. After the rename it
  // guards an inode that game.n64 no longer stands for, so it cannot protect the newcomer.
  ASSERT_TRUE(image->tryLock());
  folder.write("other", "theirs");
  ASSERT_EQ(::rename(folder.pathOf("other").c_str(), folder.pathOf("game.n64").c_str()), 0);
  // The first write opens the name again, and this is where the change must be noticed: the
  // reopened file is not the one that was locked. The refusal has to come before any byte is
  // written.
  EXPECT_EQ(caughtFailure([&] { image->writeAt(0, std::string_view("DATA")); }),
            failureDoing(FailureKind::permissionDenied, Operation::writing, "game.n64"));
  image->close();
  EXPECT_EQ(folder.read("game.n64"), "theirs");
}

TEST_F(PosixFileSystemTest, FilesItCreatesNoOtherUserMayWriteWhateverTheUmask) {
  // The record and the listing are the user's alone, even under a umask
  // that would take the user's own permissions away; the log may be read
  // by others, never written.
  struct Case {
    mode_t umask;
    mode_t log;
  } cases[] = {{0, 0644}, {002, 0644}, {022, 0644}, {077, 0600}, {0277, 0400}};
  // The log's modes follow from 0644 with the umask's bits taken away: 077 leaves 0600, and 0277
  // leaves 0400, which its owner cannot write. The record must come out as 0600 in each case,
  // though 0277 alone would cut it to 0400.
  for (const Case& c : cases) {
    Folder inner;
    ASSERT_EQ(::chdir(inner.path().c_str()), 0);
    // The umask holds for the whole process, so it is put back as soon as both files are made.
    // caughtFailure keeps a refused log from leaving the loop before that.
    mode_t previous = ::umask(c.umask);
    std::unique_ptr<NewFile> created = files.createNew("vortling.rec");
    std::optional<Failure> logFailure = caughtFailure([&] { files.openForAppend("vortling.log"); });
    ::umask(previous);
    created->close();
    struct stat st;
    ASSERT_EQ(::stat("vortling.rec", &st), 0);
    // The mask 07777 drops the file type bits that st_mode also carries and keeps the permission
    // and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << c.umask;
    ASSERT_EQ(::stat("vortling.log", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.log) << "umask " << c.umask;
    // A log its owner may not write is refused, also the one just made.
    EXPECT_EQ(logFailure, (c.log & 0200) != 0
                              ? std::nullopt
                              : std::optional(Failure(FailureKind::permissionDenied,
                                                      Operation::opening, "vortling.log")))
        << "umask " << c.umask;
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  }
}

TEST_F(PosixFileSystemTest, OpenToReadTellsWhoElseMayWriteTheFile) {
  folder.write("mine", "data", 0644);
  folder.write("group", "data", 0664);
  folder.write("everyone", "data", 0646);
  ASSERT_EQ(::link("mine", "second"), 0);
  struct Case {
    const char* name;
    bool writableByOthers;
    std::uint64_t links;
  } cases[] = {{"mine", false, 2}, {"group", true, 1}, {"everyone", true, 1}};
  // Mode 0664 has the group's write bit 020 and 0646 the others' bit 02; either one makes the file
  // writable by others. 0644 has neither. The count of 2 for mine comes from its second name.
  for (const Case& c : cases) {
    std::unique_ptr<ReadableFile> file = files.openToRead(c.name);
    EXPECT_EQ(file->writableByOthers(), c.writableByOthers) << c.name;
    EXPECT_EQ(file->linkCount(), c.links) << c.name;
    EXPECT_TRUE(file->ownedByRunningUser()) << c.name;
  }
}

TEST_F(PosixFileSystemTest, AnImagesLockKeepsOutEveryOtherOpenByWhateverName) {
  // Another run opens the file itself anew, maybe by a name in another
  // folder: the lock is on the file, not on the name or the descriptor.
  Folder other;
  folder.write("game.n64", "data");
  ASSERT_EQ(::link(folder.pathOf("game.n64").c_str(), other.pathOf("same.n64").c_str()), 0);
  std::unique_ptr<ImageFile> held = files.openImage("game.n64");
  ASSERT_TRUE(held->tryLock());
  // The second open is in the same process, so the lock must belong to the open file. A classic
  // fcntl record lock belongs to the process and would be granted again here. The temporary image
  // is closed at the end of the statement, which must not release the lock that held has.
  EXPECT_FALSE(files.openImage("game.n64")->tryLock()) << "the same name opened again";
  ASSERT_EQ(::chdir(other.path().c_str()), 0);
  EXPECT_FALSE(files.openImage("same.n64")->tryLock()) << "a hard link in another folder";
  EXPECT_FALSE(files.openToRewrite("same.n64")->tryLock()) << "opened as a recovery opens it";
  held->close();
  EXPECT_TRUE(files.openImage("same.n64")->tryLock()) << "released when the file is closed";
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
}

// The tests that need a second user: the superuser hands files to "nobody".
class AnotherUsersFilesTest : public PosixFileSystemTest {
 protected:
  void SetUp() override {
    // The base part runs first even when the test is then skipped: TearDown is still called after
    // a skip and needs previous_ to go back.
    PosixFileSystemTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand files to another user";
  }
  // The test below expects the name "nobody" for this number, so the system's user table must pair
  // the two.
  static constexpr uid_t kNobody = 65534;
};

TEST_F(AnotherUsersFilesTest, OwnFilesOfAnotherUserAreRefusedNamingTheOwnerAndWhatToDo) {
  const Note whatToDo{NoteKind::anotherUsers, "nobody"};
  auto refusal = [](Operation operation, const std::string& name, NoteKind why) {
    return Failure(FailureKind::pathFileAccessError, operation, name).withNote({why});
  };
  // Mode 0666 lets anyone write, so the refusals below can come only from who owns the file, not
  // from its permission bits.
  folder.write("vortling.log", "", 0666);
  folder.write("vortling.rec", "", 0666);
  ASSERT_EQ(::mkfifo("out.dat", 0666), 0);
  folder.makeDirectory("dir");
  ASSERT_EQ(::symlink("vortling.log", "link"), 0);
  for (const char* name : {"vortling.log", "vortling.rec", "out.dat", "dir"}) {
    ASSERT_EQ(::chown(name, kNobody, kNobody), 0) << name;
  }
  // chown would follow the link and change vortling.log instead; lchown changes the owner of the
  // link itself.
  ASSERT_EQ(::lchown("link", kNobody, kNobody), 0);
  EXPECT_EQ(caughtFailure([&] { files.openForAppend("vortling.log"); }),
            Failure(FailureKind::permissionDenied, Operation::opening, "vortling.log")
                .withNote(whatToDo));
  // The notes have an order: first what kind of file it is, then whose it is.
  EXPECT_EQ(caughtFailure([&] { files.openForAppend("dir"); }),
            refusal(Operation::opening, "dir", NoteKind::notRegularFile).withNote(whatToDo));
  EXPECT_EQ(caughtFailure([&] { files.openToRead("out.dat"); }),
            refusal(Operation::opening, "out.dat", NoteKind::notRegularFile).withNote(whatToDo));
  EXPECT_EQ(caughtFailure([&] { files.openToRead("link"); }),
            refusal(Operation::opening, "link", NoteKind::symbolicLink).withNote(whatToDo));
  EXPECT_EQ(caughtFailure([&] { files.createNew("vortling.rec"); }),
            Failure(FailureKind::pathFileAccessError, Operation::creating, "vortling.rec")
                .withNote(whatToDo));
  // Reading another user's regular file is not refused. The caller gets the file and has to ask
  // ownedByRunningUser() before relying on it.
  std::unique_ptr<ReadableFile> record = files.openToRead("vortling.rec");
  EXPECT_FALSE(record->ownedByRunningUser());
  EXPECT_EQ(record->ownerName(), "nobody");
  // A user without a name is named by number.
  ASSERT_EQ(::chown("vortling.rec", 64999, 64999), 0);
  // Checked only where the number has no entry in the user table, since some system may have given
  // it a name.
  if (::getpwuid(64999) == nullptr) {
    EXPECT_EQ(files.openToRead("vortling.rec")->ownerName(), "user number 64999");
  }
}

TEST_F(AnotherUsersFilesTest, InASharedFolderOnlyTheLinksOfTheUserAndOfTheFoldersOwnerAreFollowed) {
  // As Linux's fs.protected_symlinks has it for sticky folders anyone may
  // write to, in every folder someone else may write to.
  struct Case {
    const char* label;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  } cases[] = {
      {"sticky, anyone's: another user's link", 01777, 0, kNobody, false},
      {"anyone's: another user's link", 0777, 0, kNobody, false},
      {"the group's: another user's link", 02775, 0, kNobody, false},
      {"sticky, anyone's: the user's own link", 01777, kNobody, 0, true},
      {"sticky, anyone's: the folder owner's link", 01777, kNobody, kNobody, true},
      {"another user's folder: their link", 0755, kNobody, kNobody, true},
      {"the user's own folder: another user's link", 0755, 0, kNobody, true},
  };
  // The user here is root, number 0. With mode 01777, 0777 or 02775 others or the group may write
  // to the folder, so a link is followed only if it belongs to 0 or to the folder's owner. With
  // 0755 nobody but the owner may add names, and the link's owner no longer matters.
  for (const Case& c : cases) {
    Folder inner;
    inner.write("target.n64", "data");
    ASSERT_EQ(::symlink("target.n64", inner.pathOf("link.n64").c_str()), 0);
    ASSERT_EQ(::lchown(inner.pathOf("link.n64").c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(::chown(inner.path().c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(inner.path().c_str(), c.folderMode), 0);
    ASSERT_EQ(::chdir(inner.path().c_str()), 0);
    // The listing reads the current directory, so it is taken between the two chdir calls.
    std::vector<DirectoryEntry> entries = files.listDirectory();
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u) << c.label;
    // After sorting, link.n64 comes first and target.n64 second. A link that is not followed still
    // appears in the listing, marked as foreign and without its target's id.
    EXPECT_EQ(entries[0].foreignLink, !c.followed) << c.label;
    EXPECT_EQ(entries[0].id == entries[1].id, c.followed) << c.label;
    EXPECT_FALSE(entries[1].foreignLink) << c.label;
  }
}

TEST_F(PosixFileSystemTest, EveryFlushReturnsOnlyOnceTheDataIsOnTheDisk) {
  // A flush that only started the writeback would leave the data in the
  // cache when the power goes: each file and the folder is flushed by fsync
  // or fdatasync.
  FlushCalls flushes;
  folder.write("game.n64", "data");
  folder.write("other.n64", "data");
  struct Case {
    const char* what;
    std::string name;
    std::function<void()> flush;
  } cases[] = {
      {"the log", "vortling.log",
       [&] {
         std::unique_ptr<OutputFile> log = files.openForAppend("vortling.log");
         log->write("line");
         log->sync();
         log->close();
       }},
      {"a new file", "out.dat",
       [&] {
         std::unique_ptr<NewFile> created = files.createNew("out.dat");
         created->write("listing");
         created->sync();
         created->close();
       }},
      {"an image", "game.n64",
       [&] {
         std::unique_ptr<ImageFile> image = files.openImage("game.n64");
         // The write comes before the sync because it opens the second descriptor, the one the
         // data goes through.
         image->writeAt(0, std::string_view("DATA"));
         image->sync();
         image->close();
       }},
      {"an image rewritten by a recovery", "other.n64",
       [&] {
         std::unique_ptr<ImageFile> image = files.openToRewrite("other.n64");
         image->writeAt(0, std::string_view("DATA"));
         image->sync();
         image->close();
       }},
      {"the folder", ".", [&] { files.syncDirectory(); }},
  };
  for (const Case& c : cases) {
    c.flush();
    // Exactly one flush is expected for each path: none would leave the data in the cache, and an
    // image must not be flushed once for each of its two descriptors.
    EXPECT_EQ(flushes.of(folder.pathOf(c.name)), 1) << c.what;
  }
}

}  // namespace
}  // namespace vortling
