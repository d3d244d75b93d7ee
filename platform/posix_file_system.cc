#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// Opens an existing `name` with `flags`, or creates it when there is no such
// name at all. O_EXCL makes the creation fail on a dangling symbolic link
// instead of creating the file it points to.
int openOrCreate(const std::string& name, int flags) {
  int fd = openRetrying(name, flags);
  if (fd < 0 && errno == ENOENT) fd = openRetrying(name, flags | O_CREAT | O_EXCL, kNewFileMode);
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

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string name)
      : fd_(fd), name_(std::move(name)), id_(fdId(fd_, name_)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(std::string_view text) override { writeAll(fd_, text, name_); }
  FileId id() const override { return id_; }
  void close() override { closeFd(fd_, name_); }

 private:
  int fd_;
  std::string name_;
  FileId id_;
};

class PosixLineReader : public LineReader {
 public:
  PosixLineReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixLineReader() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool readLine(std::string& line) override {
    for (;;) {
      std::size_t end = buffer_.find('\n', start_);
      if (end != std::string::npos) {
        take(line, end);
        start_ = end + 1;
        return true;
      }
      if (ended_) {
        if (start_ == buffer_.size()) return false;
        take(line, buffer_.size());
        start_ = buffer_.size();
        return true;
      }
      fill();
    }
  }

  void close() override { closeFd(fd_, name_); }

 private:
  void take(std::string& line, std::size_t end) {
    line.assign(buffer_, start_, end - start_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }

  void fill() {
    buffer_.erase(0, start_);
    start_ = 0;
    char chunk[16384];
    for (;;) {
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errnoFailure(errno, "reading", name_);
      if (n == 0) ended_ = true;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return;
    }
  }

  int fd_;
  std::string name_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
};

class PosixImageFile : public ImageFile {
 public:
  PosixImageFile(int fd, std::string name, bool writable, bool regular)
      : fd_(fd), name_(std::move(name)), writable_(writable), regular_(regular) {}
  ~PosixImageFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool isRegular() const override { return regular_; }

  std::uint64_t length() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw errnoFailure(errno, "examining", name_);
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errnoFailure(errno, "reading", name_);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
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

  void sync() override {
    if (::fsync(fd_) != 0) throw errnoFailure(errno, "flushing", name_);
  }

  void close() override { closeFd(fd_, name_); }

 private:
  int fd_;
  std::string name_;
  bool writable_;
  bool regular_;
};

bool mayOnlyBeRead(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY || error == EISDIR;
}

}  // namespace

std::unique_ptr<OutputFile> PosixFileSystem::openForAppend(const std::string& name) {
  int fd = openOrCreate(name, O_WRONLY | O_APPEND);
  if (fd < 0) throw errnoFailure(errno, "opening", name);
  return std::make_unique<PosixOutputFile>(fd, name);
}

std::unique_ptr<OutputFile> PosixFileSystem::createAfresh(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) throw errnoFailure(errno, "replacing", name);
  int fd = openRetrying(name, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
  if (fd < 0) throw errnoFailure(errno, "creating", name);
  return std::make_unique<PosixOutputFile>(fd, name);
}

std::unique_ptr<LineReader> PosixFileSystem::openLines(const std::string& name) {
  int fd = openRetrying(name, O_RDONLY);
  if (fd < 0) throw errnoFailure(errno, "opening", name);
  return std::make_unique<PosixLineReader>(fd, name);
}

std::unique_ptr<ImageFile> PosixFileSystem::openImage(const std::string& name) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  constexpr int kFlags = O_NONBLOCK;
  bool writable = true;
  int fd = openRetrying(name, O_RDWR | kFlags);
  if (fd < 0 && mayOnlyBeRead(errno)) {
    writable = false;
    fd = openRetrying(name, O_RDONLY | kFlags);
  }
  if (fd < 0 && errno == ENOENT) {
    writable = true;
    fd = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | kFlags, kNewFileMode);
  }
  if (fd < 0 && errno == ENXIO) {
    // A socket (or a device without a driver) has taken the name since the
    // listing: it exists but is no file to examine.
    return std::make_unique<PosixImageFile>(-1, name, false, false);
  }
  if (fd < 0) throw errnoFailure(errno, "opening", name);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    throw errnoFailure(error, "examining", name);
  }
  bool regular = S_ISREG(st.st_mode);
  // Reads and writes of a regular file never block; clear the flag anyway so
  // that no system treats them otherwise.
  if (regular) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixImageFile>(fd, name, writable && regular, regular);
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

void PosixFileSystem::remove(const std::string& name) {
  if (::unlink(name.c_str()) != 0) throw errnoFailure(errno, "deleting", name);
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
