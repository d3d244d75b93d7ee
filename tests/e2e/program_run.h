#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace vortling {

using namespace std::chrono_literals;

// A local user a program or a test's own act runs as, when the tests run
// as the superuser.
struct TestUser {
  const char* name;  // as the system names them
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // supplementary
};
inline const TestUser kNobodyUser{"nobody", 65534, 65534, {}};

// Runs `act` in a child process as `user` with `umask`; whether it returned
// true.
bool asUser(const TestUser& user, const std::function<bool()>& act, mode_t umask = 022);

// The exit status as a shell reports it: the code, or 128 + the signal.
int shellStatus(int waitStatus);

// Whether the program under test is the Windows one, run under Wine.
inline bool windowsProgram() { return std::string_view(VORTLING_PROGRAM_PLATFORM) == "windows"; }

// `text`, written with "\n" line ends, as a transcript of the program
// holds it: the Windows program ends its lines with CR LF, as Windows text
// files do.
std::string transcript(const std::string& text);

// How to start the program.
struct Launch {
  explicit Launch(std::string where) : directory(std::move(where)) {}
  Launch& throughShell(std::string command) {
    shellCommand = std::move(command);
    return *this;
  }
  Launch& asNobody() {
    unprivileged = true;
    return *this;
  }
  // Runs the program as `who` when the tests run as the superuser.
  Launch& as(TestUser who) {
    user = std::move(who);
    return *this;
  }
  Launch& withUmask(mode_t mask) {
    umask = mask;
    return *this;
  }
  Launch& withArguments(std::vector<std::string> given) {
    arguments = std::move(given);
    return *this;
  }
  Launch& withColumns(int count) {
    columns = count;
    return *this;
  }
  // Keys the user typed before the program started (a pseudo-terminal run
  // only): they wait in the terminal's input, as the line discipline keeps
  // them. They must end in a line end, which is how the harness knows they
  // have arrived there.
  Launch& typedAhead(std::string keys) {
    typeAhead = std::move(keys);
    return *this;
  }
  // The program stops itself (SIGSTOP) right after it first closes a file
  // named `name`; see PtyRun::waitStopped.
  Launch& stoppingAfterClosing(std::string name) {
    stopAfterClosing = std::move(name);
    return *this;
  }
  // The program stops itself right after it first opens (or creates) a
  // file named `name`; see PtyRun::waitStopped. It stops there once, and at
  // any stop after closing a file as well.
  Launch& stoppingAfterOpening(std::string name) {
    stopAfterOpening = std::move(name);
    return *this;
  }
  // The program stops itself right after its `count`-th write to a file
  // named `name` (a conversion writes an image a chunk at a time, and
  // appends to the recovery record a segment's hashes at a time); see
  // PtyRun::waitStopped.
  Launch& stoppingAfterWriting(const std::string& name, int count) {
    stopAfterWriting = name + ":" + std::to_string(count);
    return *this;
  }
  // The program stops itself right after every `count`-th write to a file
  // named `name`: the `count`-th, the 2 × `count`-th and so on, each time
  // until resumed; see PtyRun::waitStopped.
  Launch& stoppingAfterEveryWriting(const std::string& name, int count) {
    stopAfterEveryWriting = name + ":" + std::to_string(count);
    return *this;
  }
  // The program's standard error goes to the file `path`, made anew, not
  // where its standard output goes.
  Launch& errorsTo(std::string path) {
    errorFile = std::move(path);
    return *this;
  }

  std::string directory;  // where it runs
  std::string program = VORTLING_BINARY;
  std::vector<std::string> arguments;  // given to the program
  // When set, run through /bin/sh -c; "$@" runs the program (through Wine
  // for the Windows program).
  std::string shellCommand;
  bool unprivileged = false;          // drop to user and group "nobody" when running as root
  std::optional<TestUser> user;       // when set, drop to this user when running as root
  std::optional<mode_t> umask;        // when set, the program's umask
  std::string stopAfterClosing;       // when set, through the preloaded stop_after_close library
  std::string stopAfterWriting;       // NAME:COUNT, likewise
  std::string stopAfterEveryWriting;  // NAME:COUNT, likewise
  std::string stopAfterOpening;       // NAME, likewise
  std::string errorFile;              // when set, where the standard error goes
  int rows = 25;
  int columns = 80;
  std::string typeAhead;
};

// The built program running in a real pseudo-terminal, its output rendered
// by libvterm as a user would see it.
class PtyRun {
 public:
  explicit PtyRun(const Launch& launch);
  ~PtyRun();

  // Types `bytes` once the program has set the terminal for single keys
  // (no echo, no line editing), or after 20 s, when it never does: Wine
  // does so from a thread of its own a moment after the program asks for
  // it, and a key typed before is echoed by the terminal.
  void send(std::string_view bytes);
  // Types `bytes` now, whatever the terminal's settings.
  void sendAtOnce(std::string_view bytes);
  // Resizes the terminal to `rows` by `columns` as a user resizing its
  // window does: the screen changes as `kind` says, and the program is told
  // (TIOCSWINSZ, SIGWINCH). What the program wrote before and the test has
  // not read yet reaches the screen after the change, as with a terminal
  // that is behind.
  void resize(int rows, int columns, VtermScreen::Resize kind = VtermScreen::Resize::rewrap);
  // Reads output for `duration`.
  void readFor(std::chrono::milliseconds duration);
  // Closes the terminal as closing its window does: the program gets
  // SIGHUP, and its reads and writes on the terminal fail.
  void hangUp();
  // Reads output until the screen shows `text`; false on time-out or exit.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 20s);
  // Reads output until none has come for `quiet`.
  void settle(std::chrono::milliseconds quiet = 200ms);
  // The same for the bytes written, which hold what has scrolled off.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout = 20s);
  // Reads output until `done` holds for all the bytes written so far; false
  // on time-out or exit.
  bool waitForOutput(const std::function<bool(std::string_view)>& done,
                     std::chrono::milliseconds timeout = 20s);
  // Reads the rest of the output and waits for the exit; returns shellStatus,
  // or -1 when it has not ended within `timeout` (then it is killed).
  int waitExit(std::chrono::milliseconds timeout = 30s);
  // Types `key` again and again until the program ends, as a user does
  // whose first press fell in a pause that throws keys away (the one
  // before the closing key); returns as waitExit.
  int typeUntilExit(std::string_view key, std::chrono::milliseconds timeout = 30s);
  // Reads output until no process but the one started holds the terminal
  // open: under Wine the program's console process ends a moment after
  // the program, and reads what is typed until then. False on time-out.
  bool waitTerminalLeftToShell(std::chrono::milliseconds timeout = 20s);
  // Reads output until the program has stopped itself (see
  // Launch::stoppingAfterClosing) since it last went on; false on time-out
  // or exit (then the output it wrote before it ended has been read).
  bool waitStopped(std::chrono::milliseconds timeout = 20s);
  // Waits until `signal` waits to be taken by the stopped program (sent to
  // it, or to one of its threads); false on time-out. Reads no output
  // meanwhile: what the program wrote stays in the terminal, as in a
  // terminal that lags behind.
  bool waitPending(int signal, std::chrono::milliseconds timeout = 20s);
  // Lets a stopped program go on.
  void resume();
  // Output so far as the screen shows it.
  const VtermScreen& screen() const { return screen_; }
  std::string screenText() const { return screen_.text(); }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  // The terminal's settings now, and before the program started.
  std::string settings() const;
  const std::string& initialSettings() const { return initialSettings_; }

 private:
  // Writes `keys` to the terminal's input and waits until they are there;
  // false when they do not arrive.
  bool typeAhead(int slave, std::string_view keys);
  // Reads what arrives within `timeout`: the number of bytes, 0 for none,
  // -1 once the terminal is closed.
  int pump(std::chrono::milliseconds timeout);
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Takes the program's end, `waitStatus`, and reads what it wrote before.
  void ended(int waitStatus);

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  VtermScreen screen_;
  std::string output_;
  std::string initialSettings_;
};

// The program with standard input from a pipe that is closed after
// `input`, and standard output (and error) into a pipe the test reads and
// may close while the program runs.
class PipeRun {
 public:
  PipeRun(const Launch& launch, const std::string& input);
  ~PipeRun();
  // Reads output until it holds `text`; false on time-out or end of output.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 20s);
  // Closes the reading end: the program's next write fails with EPIPE.
  void closeOutput();
  // As PtyRun::waitStopped.
  bool waitStopped(std::chrono::milliseconds timeout = 20s);
  void resume() { ::kill(pid_, SIGCONT); }
  // As PtyRun::waitExit.
  int waitExit(std::chrono::milliseconds timeout = 30s);
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  // As PtyRun's; -1 also once the test has closed the pipe.
  int pump(std::chrono::milliseconds timeout);

  int output_fd_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string output_;
};

// The program run with standard input from `input` and standard output
// (and error) to a file: a transcript. A run that has not ended after 100 s
// is killed, and its status is -1.
struct TranscriptRun {
  std::string output;
  int status = -1;
};
TranscriptRun runTranscript(const Launch& launch, const std::string& input);

}  // namespace vortling
