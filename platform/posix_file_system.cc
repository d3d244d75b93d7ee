#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/failure.h"

namespace vortling {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

int openRetrying(const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileId fdId(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw errnoFailure(errno, "examining", name);
  return idOf(st);
}

void closeFd(int& fd, const std::string& name) {
  if (fd < 0) return;
  int result = ::close(fd);
  fd = -1;
  // Linux closes the descriptor even when close reports EINTR.
  if (result != 0 && errno != EINTR) throw errnoFailure(errno, "closing", name);
}

void writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errnoFailure(errno, "writing", name);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads at `offset` until `buffer` is full or the file ends.
std::size_t readFully(int fd, std::uint64_t offset, std::span<char> buffer,
                      const std::string& name) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n =
        ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errnoFailure(errno, "reading", name);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Whether an open with O_NOFOLLOW failed because the name is a symbolic link
// (Linux says ELOOP, FreeBSD EMLINK).
bool isLinkRefusal(int error) { return error == ELOOP || error == EMLINK; }

// Whether an open failed because the name is a directory or a socket.
bool isNotAFileRefusal(int error) { return error == EISDIR || error == ENXIO; }

constexpr std::string_view kLinkReason = "it is a symbolic link";
constexpr std::string_view kNotAFileReason = "it is not a regular file";

// Opens one of the program's own files with `flags` | O_NOFOLLOW, and never
// blocks on a FIFO; says which refusal applies when the name is a link, a
// directory or a socket.
int openOwnFile(const std::string& name, int flags, mode_t mode = 0) {
  int fd = openRetrying(name, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd >= 0) return fd;
  if (isLinkRefusal(errno)) throw refusalFailure("opening", name, kLinkReason);
  if (isNotAFileRefusal(errno)) throw refusalFailure("opening", name, kNotAFileReason);
  return fd;
}

// Examines an open own file: it must be a regular file, and when
// `forWriting`, one with a single name and some write permission bit.
// Closes `fd` before it throws.
struct stat checkedOwnFile(int fd, const std::string& name, bool forWriting) {
  struct stat st;
  std::optional<Failure> refusal;
  if (::fstat(fd, &st) != 0) {
    refusal = errnoFailure(errno, "examining", name);
  } else if (!S_ISREG(st.st_mode)) {
    refusal = refusalFailure("opening", name, kNotAFileReason);
  } else if (forWriting && st.st_nlink != 1) {
    refusal = refusalFailure("opening", name, "it has more than one name (a hard link)");
  } else if (forWriting && (st.st_mode & 0222) == 0) {
    // Write protection holds for every user, the superuser too.
    refusal = errnoFailure(EACCES, "opening", name);
  }
  if (refusal) {
    ::close(fd);
    throw *refusal;
  }
  // Reads and writes of a regular file never block; clear the flag anyway so
  // that no system treats them otherwise.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return st;
}

void syncFd(int fd, const std::string& name) {
  if (::fsync(fd) != 0) throw errnoFailure(errno, "flushing", name);
}

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string name)
      : fd_(fd), name_(std::move(name)), id_(fdId(fd_, name_)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(std::string_view text) override { writeAll(fd_, text, name_); }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readFully(fd_, offset, buffer, name_);
  }
  void truncate(std::uint64_t length) override {
    int result;
    do {
      result = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw errnoFailure(errno, "writing", name_);
  }
  void sync() override { syncFd(fd_, name_); }
  bool tryLock() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) throw errnoFailure(errno, "locking", name_);
    }
    return true;
  }
  FileId id() const override { return id_; }
  void close() override { closeFd(fd_, name_); }

 private:
  int fd_;
  std::string name_;
  FileId id_;
};

class PosixImageFile : public ImageFile {
 public:
  PosixImageFile(int fd, std::string name, bool writable, bool regular, FileId id, bool created,
                 bool ours = true)
      : fd_(fd),
        name_(std::move(name)),
        writable_(writable),
        regular_(regular),
        id_(id),
        created_(created),
        ours_(ours) {}
  ~PosixImageFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool isRegular() const override { return regular_; }
  FileId id() const override { return id_; }
  bool created() const override { return created_; }
  bool ownedByRunningUser() const override { return ours_; }

  std::uint64_t length() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw errnoFailure(errno, "examining", name_);
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readFully(fd_, offset, buffer, name_);
  }

  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    // A file opened for reading only may not be written: say so as such.
    if (!writable_) throw errnoFailure(EACCES, "writing", name_);
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n =
          ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errnoFailure(errno, "writing", name_);
      done += static_cast<std::size_t>(n);
    }
  }

  void startWriteback(std::uint64_t offset, std::uint64_t length) override {
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a hint: a failure here shows again, and is reported, at sync().
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
  }

  void sync() override { syncFd(fd_, name_); }

  void close() override { closeFd(fd_, name_); }

 private:
  int fd_;
  std::string name_;
  bool writable_;
  bool regular_;
  FileId id_;
  bool created_;
  bool ours_;
};

bool mayOnlyBeRead(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY || error == EISDIR;
}

}  // namespace

std::unique_ptr<OutputFile> PosixFileSystem::openForAppend(const std::string& name) {
  constexpr int kFlags = O_RDWR | O_APPEND;
  int fd = openOwnFile(name, kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = openOwnFile(name, kFlags | O_CREAT | O_EXCL, kNewFileMode);
    // Another process created it in that instant: open what it created.
    if (fd < 0 && errno == EEXIST) fd = openOwnFile(name, kFlags);
  }
  if (fd < 0) throw errnoFailure(errno, "opening", name);
  checkedOwnFile(fd, name, /*forWriting=*/true);
  return std::make_unique<PosixOutputFile>(fd, name);
}

std::unique_ptr<OutputFile> PosixFileSystem::createNew(const std::string& name) {
  // O_EXCL: fails on any name that exists, a symbolic link included.
  int fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
  if (fd < 0) throw errnoFailure(errno, "creating", name);
  return std::make_unique<PosixOutputFile>(fd, name);
}

std::unique_ptr<ImageFile> PosixFileSystem::openToRead(const std::string& name) {
  int fd = openOwnFile(name, O_RDONLY);
  if (fd < 0 && errno == ENOENT) return nullptr;
  if (fd < 0) throw errnoFailure(errno, "opening", name);
  struct stat st = checkedOwnFile(fd, name, /*forWriting=*/false);
  return std::make_unique<PosixImageFile>(fd, name, /*writable=*/false, /*regular=*/true, idOf(st),
                                          /*created=*/false, st.st_uid == ::geteuid());
}

namespace {

// Opens an image as openImage describes; only when `create` is set is a
// missing name created, else nullptr stands for it.
std::unique_ptr<ImageFile> openImageFile(const std::string& name, bool create) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  constexpr int kFlags = O_NONBLOCK;
  bool writable = true;
  bool created = false;
  int fd = openRetrying(name, O_RDWR | kFlags);
  if (fd < 0 && mayOnlyBeRead(errno)) {
    writable = false;
    fd = openRetrying(name, O_RDONLY | kFlags);
  }
  if (fd < 0 && errno == ENOENT) {
    if (!create) return nullptr;
    writable = true;
    created = true;
    // O_EXCL: a symbolic link to nothing is never followed to create its target.
    fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | kFlags, kNewFileMode);
  }
  if (fd < 0 && (errno == ENXIO || errno == EEXIST)) {
    // A socket has taken the name, or a link to nothing stands there, or
    // another process created the name in that instant: it is no file the
    // listing named.
    return std::make_unique<PosixImageFile>(-1, name, false, false, FileId{}, false);
  }
  if (fd < 0) throw errnoFailure(errno, "opening", name);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    throw errnoFailure(error, "examining", name);
  }
  bool regular = S_ISREG(st.st_mode);
  if (regular) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Without any write permission bit the file is write-protected, even for
  // the superuser, whom the system would let write it.
  if ((st.st_mode & 0222) == 0) writable = false;
  return std::make_unique<PosixImageFile>(fd, name, writable && regular, regular, idOf(st), created,
                                          st.st_uid == ::geteuid());
}

}  // namespace

std::unique_ptr<ImageFile> PosixFileSystem::openImage(const std::string& name) {
  return openImageFile(name, /*create=*/true);
}

std::unique_ptr<ImageFile> PosixFileSystem::openToRewrite(const std::string& name) {
  return openImageFile(name, /*create=*/false);
}

std::vector<DirectoryEntry> PosixFileSystem::listDirectory() {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) throw errnoFailure(errno, "listing", ".");
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      int error = errno;
      ::closedir(dir);
      if (error != 0) throw errnoFailure(error, "listing", ".");
      return entries;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Follows symbolic links: a link is listed as what it points to, and a
    // broken one not at all.
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    entries.push_back(DirectoryEntry{std::string(name),
                                     S_ISDIR(st.st_mode) ? EntryKind::directory : EntryKind::file,
                                     idOf(st), static_cast<std::uint64_t>(st.st_size)});
  }
}

bool PosixFileSystem::remove(const std::string& name, FileId expected) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw errnoFailure(errno, "deleting", name);
  }
  // What stands there now is another file (or a link): it is not removed.
  if (idOf(st) != expected) return false;
  if (::unlink(name.c_str()) != 0) {
    if (errno == ENOENT) return false;
    throw errnoFailure(errno, "deleting", name);
  }
  return true;
}

void PosixFileSystem::syncDirectory() {
  int fd = openRetrying(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) throw errnoFailure(errno, "opening", ".");
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  // Some file systems cannot flush a directory on its own (EINVAL); their
  // entries then reach the disk with the files' data.
  if (result != 0 && error != EINVAL) throw errnoFailure(error, "flushing", ".");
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
