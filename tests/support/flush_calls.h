#pragma once

#include <string>

namespace vortling {

// Notes which files this process puts on the disk while it lives. The
// test program's own fsync and fdatasync (tests/support/flush_calls.cc)
// stand in front of the C library's: each makes its system call and, when
// that succeeds, notes the file's device and inode. These are the calls
// that return once the data is on the disk; one that only starts the
// writeback, such as sync_file_range, is not noted. One lives at a time.
class FlushCalls {
 public:
  FlushCalls();
  ~FlushCalls();
  FlushCalls(const FlushCalls&) = delete;
  FlushCalls& operator=(const FlushCalls&) = delete;

  // How many times the file or folder at `path` was flushed so far.
  int of(const std::string& path) const;
};

}  // namespace vortling
