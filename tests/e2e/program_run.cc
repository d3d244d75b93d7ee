#include "tests/e2e/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#include <utmp.h>
#endif
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/proc_file.h"
#include "tests/support/wait_until.h"

namespace vortling {
namespace {

constexpr uid_t kNobody = 65534;

// The build tree may sit where "nobody" cannot reach (under /root, say): an
// unprivileged run uses a copy of the program in a folder anyone may read.
char g_copyFolder[] = "/tmp/vortling-program-XXXXXX";

// Runs at exit, where an exception would end the process, so errors go into a code that is
// dropped.
void removeCopyFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_copyFolder, ignored);
}

// The static is filled on the first call, so one copy serves the whole test process and the
// argument of later calls is not looked at.
std::string reachableCopy(const std::string& program) {
  static const std::string copy = [&] {
    if (::mkdtemp(g_copyFolder) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Registered only once mkdtemp has put the real name into g_copyFolder, and before the
    // copying, so the folder is also removed when the copy fails.
    std::atexit(removeCopyFolder);
    ::chmod(g_copyFolder, 0755);
    std::string path =
        std::string(g_copyFolder) + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, path);
    ::chmod(path.c_str(), 0755);
    return path;
  }();
  return copy;
}

// What the child runs: the launch as given, or with a program "nobody" can run.
Launch resolved(const Launch& launch) {
  Launch result = launch;
  // Must run in the parent: a copy made after the fork would be made anew by each child, and a
  // child leaves through exec or _exit, which run no exit handlers.
  if (launch.unprivileged && ::geteuid() == 0) result.program = reachableCopy(launch.program);
  return result;
}

// In the child: become `launch`'s user, go to its directory and run it.
[[noreturn]] void execute(const Launch& launch) {
  if (launch.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(126);
    }
  }
  if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
  ::setenv("TERM", "xterm", 1);
  std::string_view runner = VORTLING_RUNNER;
  if (!runner.empty()) {
    // Wine's own messages would land on the screen.
    ::setenv("WINEDEBUG", "-all", 1);
    // Wine needs a prefix of the user's own.
    const char* nobodyPrefix = std::getenv("VORTLING_NOBODY_WINEPREFIX");
    if (launch.unprivileged && nobodyPrefix != nullptr) ::setenv("WINEPREFIX", nobodyPrefix, 1);
  }
  if (!launch.stopAfterClosing.empty() || !launch.stopAfterWriting.empty() ||
      !launch.stopAfterEveryWriting.empty()) {
    ::setenv("LD_PRELOAD", VORTLING_STOP_AFTER_CLOSE, 1);
    if (!launch.stopAfterClosing.empty())
      ::setenv("VORTLING_TEST_STOP_AFTER_CLOSING", launch.stopAfterClosing.c_str(), 1);
    if (!launch.stopAfterWriting.empty())
      ::setenv("VORTLING_TEST_STOP_AFTER_WRITING", launch.stopAfterWriting.c_str(), 1);
    if (!launch.stopAfterEveryWriting.empty()) {
      ::setenv("VORTLING_TEST_STOP_AFTER_EVERY_WRITING", launch.stopAfterEveryWriting.c_str(), 1);
    }
    // A sanitizer build wants its run-time library loaded first; the
    // preloaded library uses none of it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  // The child starts with the default dispositions a shell would give it.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<const char*> args;
  if (!launch.shellCommand.empty()) args = {"/bin/sh", "-c", launch.shellCommand.c_str(), "sh"};
  if (!runner.empty()) args.push_back(VORTLING_RUNNER);
  args.push_back(launch.program.c_str());
  for (const std::string& argument : launch.arguments) args.push_back(argument.c_str());
  args.push_back(nullptr);
  ::execvp(args[0], const_cast<char* const*>(args.data()));
  ::_exit(127);
}

// Starts the program with standard input from a pipe that carries `input`
// and then ends, and standard output and error to `output`, without a
// controlling terminal. Returns its process id.
pid_t spawnWithInput(const Launch& launch, const std::string& input, int output) {
  Launch child = resolved(launch);
  int in[2];
  if (::pipe(in) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(output);
    ::setsid();
    execute(child);
  }
  ::close(in[0]);
  ::signal(SIGPIPE, SIG_IGN);
  // Written before anyone waits for the child, so the input has to be short enough for the pipe's
  // buffer or be read by the program. A child that has already ended makes the write fail
  // harmlessly, as SIGPIPE is ignored; its status tells the story.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  return pid;
}

// Gives the settings as text so that two states can be compared and a mismatch printed readably.
std::string describeSettings(int fd) {
  struct termios t;
  if (::tcgetattr(fd, &t) != 0) return "unknown";
  char text[160];
  std::snprintf(text, sizeof text, "iflag=%x oflag=%x cflag=%x lflag=%x min=%d time=%d", t.c_iflag,
                t.c_oflag, t.c_cflag, t.c_lflag, t.c_cc[VMIN], t.c_cc[VTIME]);
  return text;
}

// Whether `signal` is pending for the process `pid`: for the whole
// process, or for any one of its threads.
bool isPending(pid_t pid, int signal) {
  const unsigned long long bit = 1ULL << (signal - 1);
  std::error_code error;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::istringstream status(readProcFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
        if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string transcript(const std::string& text) {
  if (!windowsProgram()) return text;
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

// Exit status 1 gives 1 and death by SIGINT, signal 2, gives 130. A program that itself exits with
// 130 looks the same.
int shellStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

PtyRun::PtyRun(const Launch& launch) : screen_(launch.rows, launch.columns) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Taken before the fork, while the program cannot have changed anything yet.
  initialSettings_ = describeSettings(slave);
  if (!launch.typeAhead.empty() && !typeAhead(slave, launch.typeAhead)) {
    ::close(slave);
    ::close(master_);
    throw std::runtime_error("keys typed ahead never reached the terminal's input");
  }
  Launch child = resolved(launch);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Each process keeps one side only. If the parent held the slave open too, pump() would never
  // see the terminal close.
  if (pid_ == 0) {
    ::close(master_);
    // Starts a new session with the terminal as its controlling one, so that Ctrl+C and a hang-up
    // reach the program as signals.
    if (::login_tty(slave) != 0) ::_exit(126);
    execute(child);
  }
  ::close(slave);
}

PtyRun::~PtyRun() {
  // Once a child has been reaped its number may belong to another process, so only an unreaped one
  // is killed.
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtyRun::typeAhead(int slave, std::string_view keys) {
  sendAtOnce(keys);
  // The terminal is in its usual line mode: the keys are echoed and, once
  // their line end has been taken in, readable on the program's side.
  struct pollfd fd {
    slave, POLLIN, 0
  };
  // In line mode only a whole line counts as readable: keys without a line end run into the
  // 5-second limit and give false.
  return ::poll(&fd, 1, 5000) == 1;
}

void PtyRun::send(std::string_view bytes) {
  waitUntil(
      [&] {
        struct termios t;
        return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0;
      },
      20s);
  sendAtOnce(bytes);
}

void PtyRun::sendAtOnce(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Returns the number of bytes read, 0 when nothing came in time, and -1 once the terminal is
// closed. The same bytes go to output_, which keeps them raw, and to screen_, which shows what
// they draw.
int PtyRun::pump(std::chrono::milliseconds timeout) {
  if (master_ < 0) return -1;
  struct pollfd fd {
    master_, POLLIN, 0
  };
  int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready == 0) return 0;
  char buffer[65536];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return -1;  // EIO: the terminal's other side is closed everywhere
  output_.append(buffer, static_cast<std::size_t>(n));
  screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  return static_cast<int>(n);
}

void PtyRun::resize(int rows, int columns, VtermScreen::Resize kind) {
  // The emulated screen changes first, so whatever the program redraws on the size signal is drawn
  // at the new size.
  screen_.resize(rows, columns, kind);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtyRun::readFor(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    // A pump ends at the first output, so the loop asks again for the time that is left.
    if (pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)) < 0) return;
  }
}

// Closing the master makes the kernel send SIGHUP to the child, the leader of the terminal's
// session. The -1 makes later pumps fail at once and keeps the destructor from closing twice.
void PtyRun::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool PtyRun::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checked before reading, so what has already arrived counts at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (pump(100ms) < 0) return done();
  }
  return true;
}

bool PtyRun::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  // Searches the screen as drawn, where text may have scrolled away or be broken across rows;
  // waitForOutput() searches the raw bytes instead.
  return waitUntil([&] { return screen_.text().find(text) != std::string::npos; }, timeout);
}

void PtyRun::settle(std::chrono::milliseconds quiet) {
  // Every piece of output starts the quiet period afresh.
  while (pump(quiet) > 0) {
  }
}

bool PtyRun::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  return waitUntil([&] { return output_.find(text) != std::string::npos; }, timeout);
}

bool PtyRun::waitForOutput(const std::function<bool(std::string_view)>& done,
                           std::chrono::milliseconds timeout) {
  return waitUntil([&] { return done(output_); }, timeout);
}

void PtyRun::ended(int waitStatus) {
  exited_ = true;
  status_ = waitStatus;
  // What it wrote before it ended is still to be read, and under Wine its
  // console process may still be writing it: the output is whole once the
  // terminal is closed on that side everywhere. A process that keeps it
  // open longer (one the program left running) is not waited for.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline && pump(100ms) >= 0) {
  }
}

int PtyRun::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      exited_ = true;
      return -1;
    }
    if (pump(20ms) < 0) std::this_thread::sleep_for(5ms);
  }
  return shellStatus(status_);
}

int PtyRun::typeUntilExit(std::string_view key, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_ && std::chrono::steady_clock::now() < deadline) {
    sendAtOnce(key);
    // Then, for a while, whether that key ended it.
    auto next = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < next) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended(status);
        break;
      }
      if (pump(20ms) < 0) std::this_thread::sleep_for(5ms);
    }
  }
  return waitExit(0ms);
}

bool PtyRun::waitTerminalLeftToShell(std::chrono::milliseconds timeout) {
  const char* name = ::ptsname(master_);
  if (name == nullptr) return false;
  const std::string terminal = name;
  // Whether a process other than the one started has the terminal open.
  auto othersHoldIt = [&] {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
      std::string pid = process.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(pid_))
        continue;
      std::error_code unreadable;
      for (const auto& fd :
           std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(fd.path(), gone) == terminal) return true;
      }
    }
    return false;
  };
  return waitUntil([&] { return !othersHoldIt(); }, timeout);
}

bool PtyRun::waitStopped(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) {
      if (WIFSTOPPED(status)) return true;
      ended(status);
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (pump(20ms) < 0) std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool PtyRun::waitPending(int signal, std::chrono::milliseconds timeout) {
  return vortling::waitUntil([&] { return isPending(pid_, signal); }, timeout);
}

void PtyRun::resume() { ::kill(pid_, SIGCONT); }

std::string PtyRun::settings() const { return describeSettings(master_); }

PipeRun::PipeRun(const Launch& launch, const std::string& input) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  // The reading end stays with the test only.
  ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
  // A copy of the reading end in the child would leave the pipe with a reader after closeOutput(),
  // and the program's writes would not fail.
  pid_ = spawnWithInput(launch, input, out[1]);
  ::close(out[1]);
  output_fd_ = out[0];
}

PipeRun::~PipeRun() {
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closeOutput();
}

int PipeRun::pump(std::chrono::milliseconds timeout) {
  if (output_fd_ < 0) return -1;
  struct pollfd fd {
    output_fd_, POLLIN, 0
  };
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) == 0) return 0;
  char buffer[4096];
  ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
  if (n <= 0) return -1;
  output_.append(buffer, static_cast<std::size_t>(n));
  return static_cast<int>(n);
}

bool PipeRun::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The whole output is searched each time, so text split between two reads is still found.
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || pump(100ms) < 0) return false;
  }
  return true;
}

void PipeRun::closeOutput() {
  if (output_fd_ >= 0) ::close(output_fd_);
  output_fd_ = -1;
}

bool PipeRun::waitStopped(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) return WIFSTOPPED(status);
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (pump(20ms) < 0) std::this_thread::sleep_for(5ms);
  }
}

int PipeRun::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // Keep the pipe drained while it is open, so the program never waits on it.
    bool outputEnded = pump(20ms) < 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      exited_ = true;
      return -1;
    }
    if (outputEnded) std::this_thread::sleep_for(10ms);
  }
  exited_ = true;
  return shellStatus(status);
}

TranscriptRun runTranscript(const Launch& launch, const std::string& input) {
  char outputPath[] = "/tmp/vortling-transcript-XXXXXX";
  int outputFd = ::mkstemp(outputPath);
  if (outputFd < 0) throw std::runtime_error("no transcript file");
  pid_t pid = spawnWithInput(launch, input, outputFd);
  int status = 0;
  TranscriptRun run;
  // A run that never ends is ended, with everything it started (its own
  // session), while the test can still say so: its status is then -1.
  if (vortling::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 100s)) {
    run.status = shellStatus(status);
  } else {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    run.status = -1;
  }
  char buffer[65536];
  ssize_t n;
  ::lseek(outputFd, 0, SEEK_SET);
  while ((n = ::read(outputFd, buffer, sizeof buffer)) > 0)
    run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(outputFd);
  ::unlink(outputPath);
  return run;
}

}  // namespace vortling
