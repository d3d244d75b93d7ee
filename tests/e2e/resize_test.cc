// A terminal resized while an image is converted, once in a while and every
// 50 ms: the report row stays one row, with nothing of an earlier width
// left behind, on terminals that re-wrap their lines when resized, on
// terminals that cut them, and in tmux as it really behaves.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "tests/e2e/program_run.h"
#include "tests/e2e/start_screen.h"
#include "tests/support/folder.h"
#include "tests/support/proc_file.h"
#include "tests/support/scratch.h"
#include "tests/support/shell.h"

namespace vortling {
namespace {

const std::string kName = "[BIOS] 64DD IPL (Japan) (Rev 1).n64";  // 35 columns
constexpr std::size_t kImageSize = 32 << 20;
// The program stops itself after every this many writes to the image (a
// chunk each), each resize is made while it is held, and the image has
// chunks enough for more holds than any schedule has resizes: every resize
// comes while the image is converted, however fast or slow the machine.
constexpr int kChunksBetweenResizes = 4;

void fillFolder(const Folder& folder) {
  folder.write("A notes.txt", "not an image");
  folder.write(kName, swappedImage(kImageSize));
  folder.write("z.v64", std::string("\x37\x80\x40\x12", 4) + std::string(1020, 'g'));
}

// The lines of the run from the report of the image on.
const std::string kLastLines = kName +
                               "     : Flipping ROM Back... 100.0%\n"
                               "z.v64           : Skipped (good N64 ROM)\n"
                               "\n"
                               "Completed...\n";
// Every line of the run.
const std::string kAllLines = kStartScreen +
                              "\n"
                              "Starting...\n"
                              "\n"
                              "Searching for N64 ROMs...\n"
                              "A notes.txt     : Skipped (doesn't appear to be a N64 ROM)\n" +
                              kLastLines;

// A process not a child of this one (the one a tmux window runs) that
// stops itself again and again (Launch::stoppingAfterEveryWriting), seen
// through /proc.
class HeldProcess {
 public:
  explicit HeldProcess(pid_t pid) : pid_(pid) {}
  // A test that fails while the process is held leaves nothing running.
  ~HeldProcess() {
    if (!ended_) ::kill(pid_, SIGKILL);
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  // Whether it has stopped again since it was last let go on; false once
  // it has ended, or when it has done neither within `timeout`. A stop is
  // told apart from the one before by the writes it made since.
  bool waitStopped(std::chrono::milliseconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // Its writes first: stopped after them, it has stopped again.
      long writes = writeCalls();
      char state = this->state();
      if (state == '\0' || state == 'Z') {
        ended_ = true;
        return false;
      }
      if (state == 'T' && writes != writesAtLastStop_.value_or(-2)) {
        writesAtLastStop_ = writes;
        return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  void resume() { ::kill(pid_, SIGCONT); }

 private:
  // The state /proc gives (R, S, T, Z...); '\0' once the process is gone.
  char state() const {
    std::string text = readProcFile("/proc/" + std::to_string(pid_) + "/stat");
    std::size_t end = text.rfind(") ");
    return end == std::string::npos || end + 2 >= text.size() ? '\0' : text[end + 2];
  }
  // How many write calls it has made, all its threads together.
  long writeCalls() const {
    std::string text = readProcFile("/proc/" + std::to_string(pid_) + "/io");
    std::size_t at = text.find("syscw: ");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 7);
  }

  pid_t pid_;
  std::optional<long> writesAtLastStop_;
  bool ended_ = false;
};

// Whether `output` ends where one of the program's writes to the terminal
// ends: a rewrite, which returns to the place it saved (ESC 8), or a line,
// whose CR LF the terminal hands on as CR CR LF. A rewrite's own line
// feeds, which make room below its row, come as a single CR LF.
bool endsAWrite(std::string_view output) {
  return output.ends_with("\x1b\x38") || output.ends_with("\r\r\n");
}

// `lines` written afresh on a terminal `columns` wide.
std::string writtenAt(int columns, const std::string& lines) {
  VtermScreen screen(25, columns);
  for (char c : lines) screen.feed(c == '\n' ? std::string("\r\n") : std::string(1, c));
  return screen.text();
}

// The widths the terminal is given, one after the other, and the time
// between two of them.
struct Schedule {
  const char* name;
  std::vector<int> widths;
  std::chrono::milliseconds between;
};

const Schedule kSchedules[] = {
    {"now and then", {40, 80, 30}, 300ms},
    {"every 50 ms", {40, 80, 40, 80, 40, 80, 40, 80, 40, 80, 40, 80, 40, 80, 40, 80, 40, 30}, 50ms},
};

struct Kind {
  const char* name;
  VtermScreen::Resize resize;
};

// Test names and failures name the cases.
void PrintTo(const Schedule& schedule, std::ostream* out) { *out << schedule.name; }
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class ResizeTest : public testing::TestWithParam<std::tuple<Kind, Schedule>> {};

TEST_P(ResizeTest, LeavesNoStaleRow) {
  if (windowsProgram()) {
    GTEST_SKIP() << "under Wine a console process of its own draws the screen, and the "
                    "program's rewrites are counted in rows at the console's width; the rows "
                    "they take are unit-tested";
  }
  const auto& [kind, schedule] = GetParam();
  Folder folder;
  fillFolder(folder);
  PtyRun run(Launch(folder.path()).stoppingAfterEveryWriting(kName, kChunksBetweenResizes));
  ASSERT_TRUE(run.waitFor("any other key"));
  run.send("\r");
  ASSERT_TRUE(run.waitStopped(60s)) << run.screenText();
  // The first percentage is placed from below the report line by the rows
  // that line takes at the width of the moment; the resizes come after it
  // is drawn. The program wrote it before it stopped.
  ASSERT_TRUE(run.waitFor(kName + "     : Flipping ROM Back... ", 60s)) << run.screenText();
  for (int columns : schedule.widths) {
    // Held, the program may have rows on their way, drawn only after the
    // resize; but the screen is resized between two of the program's
    // writes, never inside one, which the terminal may hand on in pieces:
    // a resize between a rewrite's line feeds and its move back up, say,
    // puts the row where the lines above have gone (see the README's
    // limits).
    ASSERT_TRUE(run.waitForOutput(endsAWrite)) << run.screenText();
    // It stays held at the new width for the schedule's time at
    // least, and then goes on to its next stop, rewriting the row on the
    // way: every schedule's time is longer than the spacing of rewrites
    // (kRewriteInterval), so the first after the pause is never held back.
    run.resize(25, columns, kind.resize);
    run.readFor(schedule.between);
    run.resume();
    ASSERT_TRUE(run.waitStopped(60s)) << "no stop after the resize to " << columns << "\n"
                                      << run.screenText();
  }
  // The rest of the image, through its remaining stops.
  do {
    run.resume();
  } while (run.waitStopped(60s));
  EXPECT_EQ(run.waitExit(60s), 0);
  ASSERT_EQ(run.screen().columns(), schedule.widths.back());
  const int last = schedule.widths.back();
  std::string screen = run.screenText();
  if (kind.resize == VtermScreen::Resize::rewrap) {
    // The whole run as it looks when written afresh at the last width:
    // every line once, re-wrapped, and nothing else.
    EXPECT_EQ(screen, writtenAt(last, kAllLines));
  } else {
    // Lines drawn before are cut, not re-wrapped; the image's row and what
    // follows it stand right below the line before, whole.
    std::string before = "A notes.txt     : Skipped (doesn't appear to be a N64 ROM)";
    std::size_t at = screen.find(before.substr(0, 20));
    ASSERT_NE(at, std::string::npos) << screen;
    std::size_t next = screen.find('\n', at) + 1;
    EXPECT_EQ(screen.substr(next), writtenAt(last, kLastLines)) << screen;
  }
  EXPECT_EQ(folder.read("vortling.log"), kName + "\t: ROM Flipped Back\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ResizeTest,
    testing::Combine(testing::Values(Kind{"rewrapping", VtermScreen::Resize::rewrap},
                                     Kind{"cutting", VtermScreen::Resize::cut}),
                     testing::ValuesIn(kSchedules)),
    [](const testing::TestParamInfo<ResizeTest::ParamType>& info) {
      std::string name =
          std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// A tmux server of the test's own, with one window running a command; its
// socket in the test's own folder (see scratch.h), which the server leaves
// behind when it ends.
class Tmux {
 public:
  explicit Tmux(const std::string& command) : socket_(scratchRoot() + "/tmux") {
    run("-f /dev/null new-session -d -x 80 -y 25 " + quoted(command) +
        " \\; set-option -g history-limit 10000 \\; set-option -g remain-on-exit on");
  }
  ~Tmux() {
    run("kill-server");
    ::unlink(socket_.c_str());
    ::unlink(statusFile().c_str());
  }

  std::string run(const std::string& arguments) {
    return shellOutput("tmux -S " + socket_ + " " + arguments + " 2>/dev/null");
  }
  // The pane's lines, history included, each wrapped line joined whole.
  std::string lines() {
    std::string text = run("capture-pane -p -J -S -");
    // Trailing blanks of each line, then of the whole.
    std::string trimmed;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      line.erase(line.find_last_not_of(' ') + 1);
      trimmed += line + "\n";
      start = end + 1;
    }
    while (trimmed.size() >= 2 && trimmed.compare(trimmed.size() - 2, 2, "\n\n") == 0) {
      trimmed.pop_back();
    }
    return trimmed;
  }
  // The process the window's shell runs.
  pid_t pid() {
    std::string shell = run("display-message -p '#{pane_pid}'");
    if (shell.empty()) return -1;
    shell.pop_back();
    std::istringstream children(readProcFile("/proc/" + shell + "/task/" + shell + "/children"));
    pid_t child = -1;
    children >> child;
    return child;
  }
  // The exit status the window's command wrote to statusFile() once it
  // ended; -1 when it has not within `timeout`. (Asking tmux whether the
  // pane is dead can go unanswered for long on a loaded machine.)
  int waitExit(std::chrono::milliseconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(statusFile());
      int status = -1;
      if (file >> status) return status;
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }
  // Where the window's command writes its exit status (see exitStatusTo).
  static std::string statusFile() { return scratchRoot() + "/tmux.status"; }
  // What follows a command to write its exit status where waitExit finds it.
  static std::string exitStatusTo() {
    return "; status=$?; echo $status >" + statusFile() + ".new && mv " + statusFile() + ".new " +
           statusFile() + "; exit $status";
  }
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (lines().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
  }
  std::string socket_;
};

class TmuxResizeTest : public testing::TestWithParam<Schedule> {};

TEST_P(TmuxResizeTest, LeavesNoStaleRow) {
  if (windowsProgram()) {
    GTEST_SKIP() << "the Windows program draws with the console's calls, which Wine's console "
                    "process turns into its own output; the libvterm tests cover it";
  }
  if (shellOutput("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  Folder folder;
  fillFolder(folder);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Through a shell that waits for it: tmux continues a process of its
  // own that stops.
  Tmux tmux("cd " + folder.path() + " && VORTLING_TEST_STOP_AFTER_EVERY_WRITING='" + kName +
            "':" + std::to_string(kChunksBetweenResizes) + " " + "LD_PRELOAD=" +
            VORTLING_STOP_AFTER_CLOSE + " ASAN_OPTIONS=" + (asan != nullptr ? asan : "") +
            ":verify_asan_link_order=0 " + VORTLING_BINARY + Tmux::exitStatusTo());
  ASSERT_TRUE(tmux.waitFor("any other key")) << tmux.lines();
  const pid_t pid = tmux.pid();
  // Never -1: signals sent to it would reach every process.
  ASSERT_GT(pid, 0) << tmux.lines();
  HeldProcess program(pid);
  tmux.run("send-keys Enter");
  ASSERT_TRUE(program.waitStopped()) << tmux.lines();
  ASSERT_TRUE(tmux.waitFor(kName + "     : Flipping ROM Back... ")) << tmux.lines();
  const Schedule& schedule = GetParam();
  for (int columns : schedule.widths) {
    tmux.run("resize-window -x " + std::to_string(columns) + " -y 25");
    std::this_thread::sleep_for(schedule.between);
    program.resume();
    ASSERT_TRUE(program.waitStopped()) << "no stop after the resize to " << columns << "\n"
                                       << tmux.lines();
  }
  // The rest of the image, through its remaining stops.
  do {
    program.resume();
  } while (program.waitStopped());
  EXPECT_EQ(tmux.waitExit(), 0) << tmux.lines();
  // Every line once, and nothing else: in tmux's own lines, wrapped lines
  // joined.
  std::string lines = tmux.lines();
  std::string run = lines.substr(0, lines.find("Pane is dead"));
  run.erase(run.find_last_not_of('\n') + 1);
  EXPECT_EQ(run + "\n", kAllLines) << lines;
  EXPECT_EQ(folder.read("vortling.log"), kName + "\t: ROM Flipped Back\r\n");
}

INSTANTIATE_TEST_SUITE_P(Schedules, TmuxResizeTest, testing::ValuesIn(kSchedules),
                         [](const testing::TestParamInfo<Schedule>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vortling
