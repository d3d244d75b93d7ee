#include "tests/support/flush_calls.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vortling {
namespace {

std::mutex g_mutex;
// The device and inode of each file flushed, while a FlushCalls lives.
std::vector<std::pair<dev_t, ino_t>>* g_flushed = nullptr;

// Makes the system call `number` on `fd` and notes the file when it worked.
int flushNoting(long number, int fd) {
  int result = static_cast<int>(::syscall(number, fd));
  struct stat st;
  if (result == 0 && ::fstat(fd, &st) == 0) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_flushed != nullptr) g_flushed->emplace_back(st.st_dev, st.st_ino);
  }
  return result;
}

}  // namespace

FlushCalls::FlushCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_flushed = new std::vector<std::pair<dev_t, ino_t>>();
}

FlushCalls::~FlushCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete std::exchange(g_flushed, nullptr);
}

int FlushCalls::of(const std::string& path) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(
      std::count(g_flushed->begin(), g_flushed->end(), std::make_pair(st.st_dev, st.st_ino)));
}

}  // namespace vortling

// In front of the C library's, for every call this program makes.
extern "C" int fsync(int fd) { return vortling::flushNoting(SYS_fsync, fd); }
extern "C" int fdatasync(int fd) { return vortling::flushNoting(SYS_fdatasync, fd); }
