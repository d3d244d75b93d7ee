#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/failure.h"

namespace vortling {

// Owns one POSIX file descriptor: closes it when it goes, moves but never
// copies. An empty Fd holds -1, and building or destroying one never
// changes errno, so a failed open can be reported after the Fd is made.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor, if any, ignoring what close says.
  void reset();
  // Closes the descriptor, if any, and throws Failure (closing `file`)
  // when close reports an error.
  void close(std::string_view file);

 private:
  int fd_ = -1;
};

// Writes all of `data` to `fd`, again after interruptions and partial
// writes. A failing write throws errnoFailure(errno, operation, file).
void writeAll(int fd, std::string_view data, Operation operation, std::string_view file = {});

// Writes all of `data` to `fd` at `offset`, as writeAll does; a failing
// write throws errnoFailure(errno, Operation::writing, file).
void writeAllAt(int fd, std::uint64_t offset, std::string_view data, std::string_view file);

// Reads from `offset` until `buffer` is full or the file ends; returns how
// much was read. A failing read throws errnoFailure(errno, Operation::reading, file).
std::size_t readAllAt(int fd, std::uint64_t offset, std::span<char> buffer, std::string_view file);

}  // namespace vortling
