// Preloaded into the program by end-to-end tests (LD_PRELOAD): the process
// stops itself with SIGSTOP at a point the test names. Once:
// - VORTLING_TEST_STOP_AFTER_CLOSING=NAME: right after it closes a file
//   named NAME;
// - VORTLING_TEST_STOP_AFTER_WRITING=NAME:COUNT: right after its COUNT-th
//   write (write or pwrite) to a file named NAME, in whatever folder;
// - VORTLING_TEST_STOP_AFTER_OPENING=NAME: right after it first opens (or
//   creates) a file named NAME (a stop of its own, besides the others).
// Again and again:
// - VORTLING_TEST_STOP_AFTER_EVERY_WRITING=NAME:COUNT: right after every
//   COUNT-th write to a file named NAME (the COUNT-th, the 2 × COUNT-th
//   and so on), so that a test can act at several points of one
//   conversion, each an exact amount of work after the one before.
// The test then looks at or changes the folder at exactly that point, as
// another user could, and lets it go on with SIGCONT: no timing is
// involved. Wine writes and closes a Windows program's files with the same
// calls, so this stops a Windows program too.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> g_stopped = false;  // after closing or writing
std::atomic<long> g_writes = 0;       // to the file VORTLING_TEST_STOP_AFTER_WRITING names
std::atomic<long> g_everyWrites = 0;  // to the file VORTLING_TEST_STOP_AFTER_EVERY_WRITING names
std::atomic<bool> g_openingStopped = false;

// Whether `fd` is open on a file of the given name (in any folder).
bool isOpenOn(int fd, const char* name) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return slash != nullptr && std::strcmp(slash + 1, name) == 0;
}

void stopOnce() {
  if (!g_stopped.exchange(true)) ::raise(SIGSTOP);
}

// Whether a write to `fd` is one that `stopPoint` (NAME:COUNT) counts;
// `count` is set to its COUNT.
bool countsFor(const char* stopPoint, int fd, long& count) {
  if (stopPoint == nullptr) return false;
  const char* colon = std::strrchr(stopPoint, ':');
  if (colon == nullptr) return false;
  count = std::atol(colon + 1);
  return count > 0 && isOpenOn(fd, std::string(stopPoint, colon).c_str());
}

// After a write of `written` bytes to `fd`: stops when it is a write the
// test named.
void afterWrite(int fd, ssize_t written) {
  if (written <= 0) return;
  long count = 0;
  if (!g_stopped && countsFor(std::getenv("VORTLING_TEST_STOP_AFTER_WRITING"), fd, count) &&
      ++g_writes == count) {
    stopOnce();
  }
  if (countsFor(std::getenv("VORTLING_TEST_STOP_AFTER_EVERY_WRITING"), fd, count) &&
      ++g_everyWrites % count == 0) {
    ::raise(SIGSTOP);
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static Close realClose = next<Close>("close");
  const char* name = std::getenv("VORTLING_TEST_STOP_AFTER_CLOSING");
  bool stop = !g_stopped && name != nullptr && isOpenOn(fd, name);
  int result = realClose(fd);
  if (stop) stopOnce();
  return result;
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write realWrite = next<Write>("write");
  ssize_t result = realWrite(fd, data, size);
  afterWrite(fd, result);
  return result;
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static Pwrite realPwrite = next<Pwrite>("pwrite");
  ssize_t result = realPwrite(fd, data, size, offset);
  afterWrite(fd, result);
  return result;
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off64_t);
  static Pwrite realPwrite = next<Pwrite>("pwrite64");
  ssize_t result = realPwrite(fd, data, size, offset);
  afterWrite(fd, result);
  return result;
}

namespace {

// After an open that gave `fd`: stops when it is the open the test named.
int afterOpen(int fd) {
  const char* name = std::getenv("VORTLING_TEST_STOP_AFTER_OPENING");
  if (fd >= 0 && name != nullptr && !g_openingStopped && isOpenOn(fd, name) &&
      !g_openingStopped.exchange(true)) {
    int error = errno;
    ::raise(SIGSTOP);
    errno = error;
  }
  return fd;
}

// The mode an open's optional argument carries, when its flags create.
mode_t modeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static Open realOpen = next<Open>("open");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return afterOpen(realOpen(path, flags, mode));
}

extern "C" int open64(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static Open realOpen = next<Open>("open64");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return afterOpen(realOpen(path, flags, mode));
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  using Openat = int (*)(int, const char*, int, ...);
  static Openat realOpenat = next<Openat>("openat");
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return afterOpen(realOpenat(folder, path, flags, mode));
}
