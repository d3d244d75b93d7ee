/*
 * Closes owned descriptors and carries reads and writes through interruptions and short transfers.
 * Both ways of closing put -1 in fd_ before the system call, so no descriptor is closed twice,
 * even when close() throws. The two writers share one loop, and failures leave as exceptions built
 * from errno, except in reset().
 */
#include "platform/posix_fd.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/failure.h"

namespace vortling {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the very descriptor it should keep.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ < 0) return;
  int saved = errno;
  ::close(std::exchange(fd_, -1));
  errno = saved;
}

void Fd::close(std::string_view file) {
  if (fd_ < 0) return;
  // Linux closes the descriptor even when close reports EINTR.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
    throw errnoFailure(errno, Operation::closing, file);
  }
}

namespace {

// Writes all of `data`, again after interruptions and partial writes: at
// `offset` when there is one, else where the descriptor's offset is.
void writeEverything(int fd, std::optional<std::uint64_t> offset, std::string_view data,
                     Operation operation, std::string_view file) {
  std::uint64_t done = 0;
  while (!data.empty()) {
    // pwrite leaves the descriptor's offset alone, so `done` must advance the position: if 4 of 10
    // bytes go out at 100, the other 6 go to 104.
    ssize_t n = offset ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(*offset + done))
                       : ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errnoFailure(errno, operation, file);
    data.remove_prefix(static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

void writeAll(int fd, std::string_view data, Operation operation, std::string_view file) {
  writeEverything(fd, std::nullopt, data, operation, file);
}

void writeAllAt(int fd, std::uint64_t offset, std::string_view data, std::string_view file) {
  writeEverything(fd, offset, data, Operation::writing, file);
}

std::size_t readAllAt(int fd, std::uint64_t offset, std::span<char> buffer, std::string_view file) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n =
        ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw errnoFailure(errno, Operation::reading, file);
    // Zero means the end of the file; looping on would never finish. Reading 8 bytes at 10 from a
    // 13-byte file returns 3.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace vortling
