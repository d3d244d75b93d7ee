#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/failure.h"
#include "platform/posix_fd.h"

namespace vortling {
namespace {

// The log, readable by all but written by its owner alone, narrowed by
// the user's umask; a file the program creates as new (the listing, the
// recovery record), its owner's alone, whatever the umask; an image name
// created empty in place of one gone, as any program creates a file.
constexpr mode_t kLogMode = 0644;
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kEmptyImageMode = 0666;

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens `name`, again after an interruption; an empty Fd, with errno set,
// when it cannot.
Fd openRetrying(const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return Fd(fd);
}

struct stat statOf(const Fd& fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw errnoFailure(errno, Operation::examining, name);
  return st;
}

// Whether the file system of the open file `fd` keeps an owner and
// permissions of each file's own. FAT, exFAT and NTFS volumes, as memory
// cards and disks shared with Windows have them, show every file with the
// owner and permissions their mount was given, and a FUSE daemon (exFAT's
// among them) gives what it likes: there neither tells who made a file or
// who may write it. Elsewhere than Linux every file system counts as one
// that keeps them.
#ifdef __linux__
bool keepsOwners(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44:      // FAT (msdos, vfat)
    case 0x2011bab0:  // exFAT
    case 0x5346544e:  // NTFS (ntfs)
    case 0x7366746e:  // NTFS (ntfs3)
    case 0x65735546:  // FUSE
      return false;
    default:
      return true;
  }
}
#endif

bool keepsOwners(int fd) {
#ifdef __linux__
  struct statfs fs;
  return ::fstatfs(fd, &fs) != 0 || keepsOwners(fs);
#else
  (void)fd;
  return true;
#endif
}

// The same for the current directory's file system.
bool folderKeepsOwners() {
#ifdef __linux__
  struct statfs fs;
  return ::statfs(".", &fs) != 0 || keepsOwners(fs);
#else
  return true;
#endif
}

// Who `uid` is, as a message names them: the user's name, else their
// number.
std::string userNameOf(uid_t uid) {
  std::string buffer(1024, '\0');
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1 << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && found != nullptr) return found->pw_name;
    return "user number " + std::to_string(uid);
  }
}

// `failure`, about the own file `name`, with the note on who owns it when
// what stands at the name now (not followed) is another user's.
Failure ownFileFailure(const Failure& failure, const std::string& name, uid_t euid) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0 || st.st_uid == euid || !folderKeepsOwners()) return failure;
  return withAnotherUsersFileNote(failure, userNameOf(st.st_uid));
}

// Whether an open with O_NOFOLLOW failed because the name is a symbolic link
// (Linux says ELOOP, FreeBSD EMLINK).
bool isLinkRefusal(int error) { return error == ELOOP || error == EMLINK; }

// Whether an open failed because the name is a directory or a socket.
bool isNotAFileRefusal(int error) { return error == EISDIR || error == ENXIO; }

// Opens one of the program's own files with `flags` | O_NOFOLLOW, and never
// blocks on a FIFO; says which refusal applies when the name is a link, a
// directory or a socket, and who owns it when that is another user.
Fd openOwnFile(const std::string& name, uid_t euid, int flags, mode_t mode = 0) {
  Fd fd = openRetrying(name, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd.valid()) return fd;
  if (isLinkRefusal(errno)) {
    throw ownFileFailure(refusalFailure(Operation::opening, name, NoteKind::symbolicLink), name,
                         euid);
  }
  if (isNotAFileRefusal(errno)) {
    throw ownFileFailure(refusalFailure(Operation::opening, name, NoteKind::notRegularFile), name,
                         euid);
  }
  return fd;
}

// The failure of opening own file `name`, whose open set errno.
Failure ownFileOpenFailure(const std::string& name, uid_t euid, Operation operation) {
  return ownFileFailure(errnoFailure(errno, operation, name), name, euid);
}

// Reads and writes of a regular file never block; the flag is cleared
// anyway so that no system treats them otherwise.
void clearNonBlocking(const Fd& fd) {
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
}

// Examines an open own file: it must be a regular file, and when
// `forWriting`, one of the running user's with a single name and some
// write permission bit. A refusal names the other user who owns it.
struct stat checkedOwnFile(const Fd& fd, const std::string& name, bool forWriting, uid_t euid) {
  struct stat st = statOf(fd, name);
  const bool another = st.st_uid != euid && keepsOwners(fd.get());
  auto refuse = [&](const Failure& failure) {
    return another ? withAnotherUsersFileNote(failure, userNameOf(st.st_uid)) : failure;
  };
  if (!S_ISREG(st.st_mode))
    throw refuse(refusalFailure(Operation::opening, name, NoteKind::notRegularFile));
  if (forWriting && st.st_nlink != 1) {
    throw refuse(refusalFailure(Operation::opening, name, NoteKind::hardLink));
  }
  // Lines another user could have put there would steer the recovery.
  if (forWriting && another)
    throw anotherUsersFileFailure(Operation::opening, name, userNameOf(st.st_uid));
  // Write protection holds for every user, the superuser too.
  if (forWriting && (st.st_mode & 0222) == 0)
    throw failureDoing(FailureKind::permissionDenied, Operation::opening, name);
  clearNonBlocking(fd);
  return st;
}

// Puts the file's data, and its length, on the disk. Where the system can,
// its other attributes (its times) are left to reach the disk later: none
// of them matters after a crash, and each would cost a journal commit.
void syncFd(const Fd& fd, const std::string& name) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  int result = ::fdatasync(fd.get());
#else
  int result = ::fsync(fd.get());
#endif
  if (result != 0) throw errnoFailure(errno, Operation::flushing, name);
}

// The log, or a file just created: the same open file, each used through
// the interface of its use.
class PosixOutputFile : public OutputFile, public NewFile {
 public:
  PosixOutputFile(Fd fd, std::string name, FileId id)
      : fd_(std::move(fd)), name_(std::move(name)), id_(id) {}
  void write(std::string_view text) override {
    writeAll(fd_.get(), text, Operation::writing, name_);
  }
  void writeAt(std::uint64_t offset, std::string_view text) override {
    writeAllAt(fd_.get(), offset, text, name_);
  }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readAllAt(fd_.get(), offset, buffer, name_);
  }
  void truncate(std::uint64_t length) override {
    int result;
    do {
      result = ::ftruncate(fd_.get(), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw errnoFailure(errno, Operation::writing, name_);
  }
  void sync() override { syncFd(fd_, name_); }
  std::uint64_t length() override { return static_cast<std::uint64_t>(statOf(fd_, name_).st_size); }
  FileId id() const override { return id_; }
  void close() override { fd_.close(name_); }

 private:
  Fd fd_;
  std::string name_;
  FileId id_;
};

// An open file read and written at offsets. An image is opened for reading
// only, as nearly every file of a folder is only read, which costs less
// than an open for writing; before its first write the name is opened again
// for writing, and that open must reach the same file, while the first
// descriptor, which holds the lock, stays open. Both opens use O_NONBLOCK
// (so that a FIFO never blocks them); a regular file's reads ignore the
// flag, and it is cleared on the descriptor written, so that no file system
// treats a conversion's writes otherwise.
// What an open of an image found, beside its descriptor.
struct OpenedImage {
  bool writable = false;            // it may be written
  bool regular = false;             // a regular file: any other kind is never read
  bool created = false;             // the open created it, the name being gone
  bool ours = true;                 // the running user owns it
  bool openForWriting = false;      // its descriptor is open for writing too
  int reopenFlags = 0;              // those of the open for writing, beside O_RDWR
  FileId id;                        // FileId{} when the name stood for no such file
  const struct stat* st = nullptr;  // its status, for owner, links and mode
};

class PosixImageFile : public ImageFile {
 public:
  PosixImageFile(Fd fd, std::string name, const OpenedImage& opened)
      : fd_(std::move(fd)),
        name_(std::move(name)),
        writable_(opened.writable),
        regular_(opened.regular),
        id_(opened.id),
        created_(opened.created),
        ours_(opened.ours),
        openForWriting_(opened.openForWriting),
        reopenFlags_(opened.reopenFlags),
        owner_(opened.st != nullptr ? opened.st->st_uid : 0),
        links_(opened.st != nullptr ? opened.st->st_nlink : 0),
        mode_(opened.st != nullptr ? opened.st->st_mode : 0) {}

  bool isRegular() const override { return regular_; }
  FileId id() const override { return id_; }
  bool created() const override { return created_; }
  bool ownedByRunningUser() const override { return ours_ || !keepsOwners(fd_.get()); }
  std::string ownerName() const override { return userNameOf(static_cast<uid_t>(owner_)); }
  std::uint64_t owner() const override { return owner_; }
  std::uint64_t linkCount() const override { return links_; }
  bool writableByOthers() const override {
    return (mode_ & (S_IWGRP | S_IWOTH)) != 0 && keepsOwners(fd_.get());
  }

  bool tryLock() override {
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) throw errnoFailure(errno, Operation::locking, name_);
    }
    return true;
  }

  std::uint64_t length() override { return static_cast<std::uint64_t>(statOf(fd_, name_).st_size); }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readAllAt(fd_.get(), offset, buffer, name_);
  }

  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    writeAllAt(writeDescriptor(), offset, std::string_view(data.data(), data.size()), name_);
  }

  void startWriteback(std::uint64_t offset, std::uint64_t length) override {
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a hint: a failure here shows again, and is reported, at sync().
    ::sync_file_range(written().get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  // A file never written is flushed through the descriptor it was read by:
  // what an earlier process wrote to it reaches the disk just the same.
  void sync() override { syncFd(written().valid() ? written() : fd_, name_); }

  void close() override {
    if (writeFd_.valid()) writeFd_.close(name_);
    fd_.close(name_);
  }

 private:
  Fd fd_;
  std::string name_;
  bool writable_;
  bool regular_;
  FileId id_;
  // The descriptor writes go to, opened and readied on the first call.
  int writeDescriptor() {
    // A file that may not be written is not: say so as such.
    if (!writable_) throw failureDoing(FailureKind::permissionDenied, Operation::writing, name_);
    if (written().valid() && !nonBlocking_) return written().get();
    if (!openForWriting_ && !writeFd_.valid()) {
      Fd fd = openRetrying(name_, O_RDWR | reopenFlags_);
      if (!fd.valid()) throw errnoFailure(errno, Operation::writing, name_);
      // The name may stand for another file by now: that one is not written.
      struct stat st = statOf(fd, name_);
      if (!S_ISREG(st.st_mode) || idOf(st) != id_) {
        throw failureDoing(FailureKind::permissionDenied, Operation::writing, name_);
      }
      writeFd_ = std::move(fd);
    }
    // O_NONBLOCK is the only flag F_SETFL changes that an image is opened
    // with, so one call that sets none clears it.
    if (::fcntl(written().get(), F_SETFL, 0) != 0) {
      throw errnoFailure(errno, Operation::writing, name_);
    }
    nonBlocking_ = false;
    return written().get();
  }
  // The descriptor that is written, once there is one.
  const Fd& written() const { return openForWriting_ ? fd_ : writeFd_; }

  Fd writeFd_;  // the open for writing, when fd_ is not one
  bool created_;
  bool ours_;
  bool openForWriting_;
  int reopenFlags_;
  bool nonBlocking_ = true;
  std::uint64_t owner_;
  std::uint64_t links_;
  mode_t mode_;
};

}  // namespace

std::unique_ptr<OutputFile> PosixFileSystem::openForAppend(const std::string& name) {
  constexpr int kFlags = O_RDWR | O_APPEND;
  Fd fd = openOwnFile(name, euid_, kFlags);
  if (!fd.valid() && errno == ENOENT) {
    fd = openOwnFile(name, euid_, kFlags | O_CREAT | O_EXCL, kLogMode);
    // Another process created it in that instant: open what it created.
    if (!fd.valid() && errno == EEXIST) fd = openOwnFile(name, euid_, kFlags);
  }
  if (!fd.valid()) throw ownFileOpenFailure(name, euid_, Operation::opening);
  FileId id = idOf(checkedOwnFile(fd, name, /*forWriting=*/true, euid_));
  return std::make_unique<PosixOutputFile>(std::move(fd), name, id);
}

std::unique_ptr<NewFile> PosixFileSystem::createNew(const std::string& name) {
  // O_EXCL: fails on any name that exists, a symbolic link included.
  Fd fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
  if (!fd.valid()) throw ownFileOpenFailure(name, euid_, Operation::creating);
  struct stat st = statOf(fd, name);
  // A umask can take the owner's own permissions away too; they are given
  // back. Where the file system keeps no permissions this fails, and the
  // file is as the system made it, never open to others.
  if ((st.st_mode & 07777) != kNewFileMode) ::fchmod(fd.get(), kNewFileMode);
  return std::make_unique<PosixOutputFile>(std::move(fd), name, idOf(st));
}

std::unique_ptr<ReadableFile> PosixFileSystem::openToRead(const std::string& name) {
  Fd fd = openOwnFile(name, euid_, O_RDONLY);
  if (!fd.valid() && errno == ENOENT) return nullptr;
  if (!fd.valid()) throw ownFileOpenFailure(name, euid_, Operation::opening);
  struct stat st = checkedOwnFile(fd, name, /*forWriting=*/false, euid_);
  return std::make_unique<PosixImageFile>(
      std::move(fd), name,
      OpenedImage{.regular = true, .ours = st.st_uid == euid_, .id = idOf(st), .st = &st});
}

namespace {

// Opens an image as openImage describes; only when `create` is set is a
// missing name created, else nullptr stands for it, and a symbolic link is
// then not followed.
std::unique_ptr<ImageFile> openImageFile(const std::string& name, bool create, uid_t euid) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int kFlags = O_NONBLOCK | (create ? 0 : O_NOFOLLOW);
  bool created = false;
  Fd fd = openRetrying(name, O_RDONLY | kFlags);
  if (!fd.valid() && errno == ENOENT) {
    if (!create) return nullptr;
    created = true;
    // O_EXCL: a symbolic link to nothing is never followed to create its target.
    fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | kFlags, kEmptyImageMode);
  }
  if (!fd.valid() && (errno == ENXIO || errno == EEXIST || (!create && isLinkRefusal(errno)))) {
    // A socket has taken the name, or a link to nothing stands there (or a
    // link at all, when links are not followed), or another process created
    // the name in that instant: it is no file the listing named.
    return std::make_unique<PosixImageFile>(Fd(), name, OpenedImage{});
  }
  if (!fd.valid()) throw errnoFailure(errno, Operation::opening, name);
  struct stat st = statOf(fd, name);
  bool regular = S_ISREG(st.st_mode);
  // Without any write permission bit the file is write-protected, even for
  // the superuser, whom the system would let write it.
  const bool writable = (st.st_mode & 0222) != 0;
  return std::make_unique<PosixImageFile>(std::move(fd), name,
                                          OpenedImage{.writable = writable && regular,
                                                      .regular = regular,
                                                      .created = created,
                                                      .ours = st.st_uid == euid,
                                                      .openForWriting = created,
                                                      .reopenFlags = kFlags,
                                                      .id = idOf(st),
                                                      .st = &st});
}

}  // namespace

std::unique_ptr<ImageFile> PosixFileSystem::openImage(const std::string& name) {
  return openImageFile(name, /*create=*/true, euid_);
}

std::unique_ptr<ImageFile> PosixFileSystem::openToRewrite(const std::string& name) {
  return openImageFile(name, /*create=*/false, euid_);
}

namespace {

// Reads every name of the open directory `dir` but "." and ".." into
// `entries`, each as a file of the inode the read gives on `device`, and
// the type the read gives for each (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN...)
// into `types`; returns the inode the read gives for ".", 0 when it gives
// none.
ino_t readNames(DIR* dir, dev_t device, std::vector<DirectoryEntry>& entries,
                std::vector<unsigned char>& types) {
  ino_t dotInode = 0;
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) throw errnoFailure(errno, Operation::listing, ".");
      return dotInode;
    }
    std::string_view name = d->d_name;
    if (name == ".") dotInode = d->d_ino;
    if (name == "." || name == "..") continue;
    entries.push_back(DirectoryEntry{
        std::string(name), EntryKind::file,
        FileId{static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(d->d_ino)}});
    types.push_back(d->d_type);
  }
}

// Whether the first regular file among `entries` is, when examined, the
// file the read gave; true when there is none.
bool readAgreesWithExamination(DIR* dir, const std::vector<DirectoryEntry>& entries,
                               const std::vector<unsigned char>& types) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (types[i] != DT_REG) continue;
    struct stat st;
    return ::fstatat(::dirfd(dir), entries[i].name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           idOf(st) == entries[i].id;
  }
  return true;
}

}  // namespace

std::vector<DirectoryEntry> PosixFileSystem::listDirectory() {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) throw errnoFailure(errno, Operation::listing, ".");
  std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, ::closedir);
  struct stat folder;
  if (::fstat(::dirfd(dir), &folder) != 0) throw errnoFailure(errno, Operation::listing, ".");
  // The names are read straight into the entries, which are then settled
  // in place: a folder of many names is held once.
  std::vector<DirectoryEntry> entries;
  std::vector<unsigned char> types;
  const ino_t dotInode = readNames(dir, folder.st_dev, entries, types);
  // Where the read gives each name's type and the inode that examining the
  // file gives, a file or directory is known without examining it, on the
  // folder's device. Whether it does is seen from the folder's own entry
  // and one regular file: file systems that make up inode numbers for the
  // read (FUSE without use_ino) or put files on devices of their own
  // (layered ones) fail one or the other, and then every name is examined,
  // as are links and names of a type the read does not give.
  bool readIsExact = dotInode == folder.st_ino && readAgreesWithExamination(dir, entries, types);
  // Whether a user other than the running one may make links here: the
  // folder's owner, or its group or everyone by its permissions.
  const bool sharedFolder = folder.st_uid != euid_ || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  std::size_t kept = 0;
  auto keep = [&](DirectoryEntry& entry, EntryKind kind, FileId id, bool foreignLink = false) {
    entry.kind = kind;
    entry.id = id;
    entry.foreignLink = foreignLink;
    if (&entries[kept] != &entry) entries[kept] = std::move(entry);
    ++kept;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DirectoryEntry& listed = entries[i];
    if (readIsExact && (types[i] == DT_REG || types[i] == DT_DIR)) {
      keep(listed, types[i] == DT_DIR ? EntryKind::directory : EntryKind::file, listed.id);
      continue;
    }
    if (readIsExact && types[i] != DT_LNK && types[i] != DT_UNKNOWN) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), listed.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // Another user's link in a folder others may write to could point
      // anywhere the running user may reach: it is not followed.
      if (sharedFolder && st.st_uid != euid_ && st.st_uid != folder.st_uid) {
        keep(listed, EntryKind::file, FileId{}, /*foreignLink=*/true);
        continue;
      }
      // Any other link is listed as what it points to, and a broken one
      // not at all.
      if (::fstatat(::dirfd(dir), listed.name.c_str(), &st, 0) != 0) continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    keep(listed, S_ISDIR(st.st_mode) ? EntryKind::directory : EntryKind::file, idOf(st));
  }
  entries.resize(kept);
  return entries;
}

bool PosixFileSystem::remove(const std::string& name, FileId expected) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw errnoFailure(errno, Operation::deleting, name);
  }
  // What stands there now is another file (or a link): it is not removed.
  if (idOf(st) != expected) return false;
  if (::unlink(name.c_str()) != 0) {
    if (errno == ENOENT) return false;
    throw errnoFailure(errno, Operation::deleting, name);
  }
  return true;
}

void PosixFileSystem::syncDirectory() {
  Fd fd = openRetrying(".", O_RDONLY | O_DIRECTORY);
  if (!fd.valid()) throw errnoFailure(errno, Operation::opening, ".");
  int result = ::fsync(fd.get());
  int error = errno;
  fd.reset();
  // Some file systems cannot flush a directory on its own (EINVAL); their
  // entries then reach the disk with the files' data.
  if (result != 0 && error != EINVAL) throw errnoFailure(error, Operation::flushing, ".");
}

bool PosixFileSystem::lockFolder(const std::string& /*lockFile*/) {
  // The directory's own descriptor: whatever happens to the names in it,
  // every run in it opens this same directory.
  Fd folder = openRetrying(".", O_RDONLY | O_DIRECTORY);
  if (!folder.valid()) throw errnoFailure(errno, Operation::opening, ".");
  while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) throw errnoFailure(errno, Operation::locking, ".");
  }
  folderLock_ = std::move(folder);
  return true;
}

std::unique_ptr<FileSystem> openFileSystem(const char* argv0) {
  return std::make_unique<PosixFileSystem>(findExecutable(argv0));
}

std::optional<FileId> findExecutable(const char* argv0) {
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) return idOf(st);
  if (argv0 == nullptr || *argv0 == '\0') return std::nullopt;
  std::string_view program = argv0;
  if (program.find('/') != std::string_view::npos) {
    if (::stat(argv0, &st) == 0) return idOf(st);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(program);
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return idOf(st);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace vortling
