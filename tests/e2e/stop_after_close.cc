// Preloaded into the program by end-to-end tests (LD_PRELOAD): right after
// the program closes the file whose name is in VORTLING_TEST_STOP_AFTER_CLOSING,
// the process stops itself with SIGSTOP, once. The test then changes the
// folder at exactly that point, as another user could, and lets it go on
// with SIGCONT: no timing is involved.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool g_stopped = false;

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

}  // namespace

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static Close realClose = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  const char* name = std::getenv("VORTLING_TEST_STOP_AFTER_CLOSING");
  bool stop = !g_stopped && name != nullptr && isOpenOn(fd, name);
  int result = realClose(fd);
  if (stop) {
    g_stopped = true;
    ::raise(SIGSTOP);
  }
  return result;
}
