// The terminal seam over the POSIX standard input and output.

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/byte_key_reader.h"
#include "console/terminal.h"
#include "platform/failure.h"
#include "platform/posix_fd.h"

namespace vortling {
namespace {

// The settings to restore, kept where a signal handler can reach them.
int g_rawInput = -1;
struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_rawActive = 0;
// The output, and the line end restoreTerminal writes there while a prompt
// waits for its key.
int g_output = -1;
const char* g_lineEnd = "\n";
std::size_t g_lineEndLength = 1;
volatile sig_atomic_t g_promptWaiting = 0;

// Whether the terminal the output is understands control sequences.
bool isSmartTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

// When the input is a terminal it is put into raw mode for the object's
// lifetime: no echo, no line editing, CR kept as CR, no flow control
// (Ctrl+S and Ctrl+Q are keys), the interrupt key an ordinary key until
// enableInterruptKey; output processing stays on. Keys typed before raw
// mode are read as typed: an Enter the line mode turned into LF is read as
// CR again. The output is smart when it is a terminal and TERM is not
// "dumb"; the cursor is moved with ANSI control sequences. Keys arrive as
// bytes and are decoded by ByteKeyReader, as a terminal sends them when
// the input is one and as a pipe or a file holds them otherwise.
class PosixTerminal : public Terminal, private ByteSource {
 public:
  PosixTerminal(int input, int output);
  ~PosixTerminal() override { restoreTerminal(); }
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool smart() const override { return smart_; }
  bool isTerminal() const override { return outputIsTerminal_; }
  bool defersWrap() const override { return true; }
  int width() override;
  std::string_view lineEnd() const override { return smart_ ? "\r\n" : "\n"; }
  void write(std::string_view bytes) override;
  void writeError(std::string_view text) override {
    writeAll(STDERR_FILENO, std::string(text) + "\n", Operation::writingErrors);
  }
  void setPromptWaiting(bool waiting) override { g_promptWaiting = waiting ? 1 : 0; }
  void clearScreen() override { write("\x1b[H\x1b[2J"); }
  void cursorUp() override { write("\x1b[A"); }
  void rewrite(int rows, std::string_view text) override {
    write("\x1b[" + std::to_string(rows) + "A\r\x1b[J" + std::string(text));
  }
  bool savesCursor() const override { return true; }
  void rewriteInPlace(int rowsUp, int room, std::string_view row) override;
  std::optional<Key> readKey() override { return keys_.readKey(); }
  void waitForKey() override { keys_.waitForKey(); }
  void enableInterruptKey() override;
  void sleep(std::chrono::milliseconds duration) override;
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool closesWithProgram() const override { return false; }

 private:
  bool readReady(std::string& into) override;
  bool waitReadable(std::chrono::milliseconds timeout) override;

  int input_;
  int output_;
  bool outputIsTerminal_;
  bool smart_;
  bool inputIsTerminal_;
  std::size_t typedAhead_ = 0;  // bytes still to read that came in before raw mode
  ByteKeyReader keys_{*this, inputIsTerminal_ ? KeySource::terminal : KeySource::stream};
};

PosixTerminal::PosixTerminal(int input, int output)
    : input_(input),
      output_(output),
      outputIsTerminal_(::isatty(output) != 0),
      smart_(outputIsTerminal_ && isSmartTerminal()),
      inputIsTerminal_(::isatty(input) != 0) {
  g_output = output;
  g_lineEnd = smart_ ? "\r\n" : "\n";
  g_lineEndLength = std::strlen(g_lineEnd);
  if (!inputIsTerminal_ || ::tcgetattr(input, &g_saved) != 0) return;
  g_raw = g_saved;
  g_raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
  // IXON off: Ctrl+S would stop the output and Ctrl+Q start it again, so
  // that the program looked frozen instead of taking them as keys.
  g_raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  g_raw.c_cc[VMIN] = 1;
  g_raw.c_cc[VTIME] = 0;
  g_rawInput = input;
  // TCSANOW, not TCSAFLUSH: a key typed while the program started stays.
  if (::tcsetattr(input, TCSANOW, &g_raw) != 0) return;
  g_rawActive = 1;
  // Keys typed before went through the terminal's line mode, which turned
  // Enter's CR into LF; they are handed on as they were typed.
  int waiting = 0;
  if ((g_saved.c_iflag & ICRNL) != 0 && ::ioctl(input, FIONREAD, &waiting) == 0 && waiting > 0)
    typedAhead_ = static_cast<std::size_t>(waiting);
}

int PosixTerminal::width() {
  struct winsize size;
  if (::ioctl(output_, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PosixTerminal::write(std::string_view bytes) {
  writeAll(output_, bytes, Operation::writingConsole);
}

void PosixTerminal::rewriteInPlace(int rowsUp, int room, std::string_view row) {
  std::string bytes;
  if (rowsUp > 0) bytes += "\x1b[" + std::to_string(rowsUp) + "A\r";
  // Line feeds scroll the screen where the row is near its bottom, so that
  // the row never scrolls it, which would move the saved place.
  if (room > 0)
    bytes +=
        std::string(static_cast<std::size_t>(room), '\n') + "\x1b[" + std::to_string(room) + "A";
  bytes +=
      "\x1b"
      "7\x1b[J";
  bytes += row;
  bytes +=
      "\x1b"
      "8";
  write(bytes);
}

bool PosixTerminal::readReady(std::string& into) {
  if (!waitReadable(std::chrono::milliseconds(0))) return true;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(input_, buffer, sizeof buffer);
    if (n > 0) {
      std::size_t count = static_cast<std::size_t>(n);
      std::size_t early = std::min(count, typedAhead_);
      std::replace(buffer, buffer + early, '\n', '\r');
      typedAhead_ -= early;
      into.append(buffer, count);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // End of file, a hung-up terminal or an unreadable input: no key will
    // ever come.
    return false;
  }
}

bool PosixTerminal::waitReadable(std::chrono::milliseconds timeout) {
  struct pollfd fd {
    input_, POLLIN, 0
  };
  for (;;) {
    int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    // An error of poll itself, or a closed descriptor, reads as ready so
    // that the read finds out what is wrong.
    return ready != 0;
  }
}

void PosixTerminal::enableInterruptKey() {
  if (g_rawActive == 0) return;
  // NOFLSH: without it the terminal throws away the output not yet drawn
  // when the key arrives, which can cut a row short of its line end, and
  // every later rewrite would then land a row too high.
  g_raw.c_lflag |= ISIG | NOFLSH;
  ::tcsetattr(g_rawInput, TCSANOW, &g_raw);
}

void PosixTerminal::sleep(std::chrono::milliseconds duration) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  struct timespec left {
    static_cast<time_t>(seconds.count()),
        static_cast<long>(std::chrono::nanoseconds(duration - seconds).count())
  };
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::unique_ptr<Terminal> openTerminal() {
  return std::make_unique<PosixTerminal>(STDIN_FILENO, STDOUT_FILENO);
}

void restoreTerminal() {
  if (g_promptWaiting != 0) {
    g_promptWaiting = 0;
    // Nothing is to be done should it fail: the program is ending.
    (void)!::write(g_output, g_lineEnd, g_lineEndLength);
  }
  if (g_rawActive == 0) return;
  g_rawActive = 0;
  ::tcsetattr(g_rawInput, TCSANOW, &g_saved);
}

}  // namespace vortling
