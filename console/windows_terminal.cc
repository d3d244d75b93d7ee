// The terminal seam over the Windows console. The cursor is moved with the
// console's own calls, not with control sequences, which not every console
// understands. Keys come from the console's keyboard events, mapped by
// ConsoleKeyMapper; standard input from a pipe or a file is read as bytes
// by a thread of its own (a pipe cannot be polled everywhere) and decoded
// by ByteKeyReader. Output to a file or a pipe is UTF-8 with CR LF line ends.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "console/byte_key_reader.h"
#include "console/console_key_mapper.h"
#include "console/console_window.h"
#include "console/terminal.h"
#include "platform/windows_error.h"
#include "platform/windows_text.h"

namespace vortling {
namespace {

// The console modes to restore, kept where a control handler can reach them.
HANDLE g_input = nullptr;
HANDLE g_output = nullptr;
DWORD g_savedInputMode = 0;
DWORD g_savedOutputMode = 0;
std::atomic<bool> g_inputModeSet{false};
std::atomic<bool> g_outputModeSet{false};
std::atomic<bool> g_interruptKeyEnabled{false};
// The output, and whether it is the console, where restoreTerminal ends
// the line of a prompt waiting for its key.
HANDLE g_lineOutput = nullptr;
bool g_lineOutputIsConsole = false;
std::atomic<bool> g_promptWaiting{false};

// Writes UTF-8 `text` to `handle`: as UTF-16 to a console, as it is to
// anything else. False when a write fails.
bool writeTo(HANDLE handle, bool console, std::string_view text) {
  if (console) {
    std::wstring wide = toWide(text);
    std::wstring_view left = wide;
    while (!left.empty()) {
      DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
      DWORD written = 0;
      if (!::WriteConsoleW(handle, left.data(), piece, &written, nullptr) || written == 0) {
        return false;
      }
      left.remove_prefix(written);
    }
    return true;
  }
  while (!text.empty()) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), piece, &written, nullptr)) return false;
    text.remove_prefix(written);
  }
  return true;
}

// The console modes the program runs with: single keys, no echo, and Ctrl+C
// a key, not a control event, until enableInterruptKey; output processed
// and wrapped at the row's end, without control sequences.
constexpr DWORD kInputModesCleared = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                     ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
                                     ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr DWORD kOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

// Before the interrupt key is enabled, Ctrl+C and Ctrl+Break are keys. The
// console reports Ctrl+Break, and under Wine Ctrl+C too, as a control event
// whatever the input mode: this handler, which runs before the termination
// handler, puts the key into the keyboard's queue instead.
BOOL WINAPI keyFromControlEvent(DWORD event) {
  if (g_interruptKeyEnabled) return FALSE;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.dwControlKeyState = LEFT_CTRL_PRESSED;
  if (event == CTRL_C_EVENT) {
    key.wVirtualKeyCode = 'C';
    key.wVirtualScanCode = 0x2e;
    key.uChar.UnicodeChar = 3;
  } else {
    key.wVirtualKeyCode = VK_CANCEL;  // DOS reported Ctrl+Break as 0 and 0
  }
  DWORD written = 0;
  ::WriteConsoleInputW(g_input, &record, 1, &written);
  return TRUE;
}

// Whether `window` is visible. The window functions are loaded only when
// asked: loading them costs every start of the program tens of
// milliseconds under Wine.
bool isVisible(HWND window) {
  HMODULE user32 = ::LoadLibraryW(L"user32.dll");
  FARPROC function = user32 != nullptr ? ::GetProcAddress(user32, "IsWindowVisible") : nullptr;
  if (function == nullptr) return false;
  // Through the function type that casts to any other without a warning.
  auto isWindowVisible =
      reinterpret_cast<BOOL(WINAPI*)(HWND)>(reinterpret_cast<void (*)()>(function));
  return isWindowVisible(window) != FALSE;
}

// What the console says about its window, asked when the program starts:
// a process that attaches to the console later changes nothing. Whether
// the window is visible matters under Wine only.
ConsoleWindowFacts consoleWindowFacts(bool consoleInput, bool consoleOutput) {
  ConsoleWindowFacts facts;
  facts.consoleInput = consoleInput;
  facts.consoleOutput = consoleOutput;
  DWORD processes[2];
  facts.processes = ::GetConsoleProcessList(processes, 2);
  HWND window = ::GetConsoleWindow();
  facts.window = window != nullptr;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  facts.wine = ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  if (facts.wine && facts.window && facts.processes == 1) facts.windowVisible = isVisible(window);
  return facts;
}

// Standard input that is no console, read by a thread that blocks in
// ReadFile; what it has read waits here.
class InputThread : public ByteSource {
 public:
  explicit InputThread(HANDLE input) : state_(std::make_shared<State>()) {
    // The thread may outlive this object; it keeps the state alive.
    std::thread([state = state_, input] { state->readAll(input); }).detach();
  }

  bool readReady(std::string& into) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    into += state_->bytes;
    state_->bytes.clear();
    return !state_->ended;
  }

  bool waitReadable(std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto ready = [&] { return !state_->bytes.empty() || state_->ended; };
    if (timeout.count() < 0) {
      state_->changed.wait(lock, ready);
      return true;
    }
    return state_->changed.wait_for(lock, timeout, ready);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool ended = false;

    void readAll(HANDLE input) {
      char buffer[4096];
      for (;;) {
        DWORD read = 0;
        // End of file, a closed pipe or an unreadable input: no key will
        // ever come.
        bool ok = ::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0;
        std::lock_guard<std::mutex> lock(mutex);
        if (ok) {
          bytes.append(buffer, read);
        } else {
          ended = true;
        }
        changed.notify_all();
        if (!ok) return;
      }
    }
  };

  std::shared_ptr<State> state_;
};

class WindowsTerminal : public Terminal {
 public:
  WindowsTerminal();
  ~WindowsTerminal() override { restoreTerminal(); }
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  bool smart() const override { return consoleOutput_; }
  bool isTerminal() const override { return consoleOutput_; }
  bool defersWrap() const override { return false; }
  int width() override;
  std::string_view lineEnd() const override { return "\r\n"; }
  void write(std::string_view text) override;
  void writeError(std::string_view text) override;
  void setPromptWaiting(bool waiting) override { g_promptWaiting = waiting; }
  void clearScreen() override;
  void cursorUp() override;
  void rewrite(int rows, std::string_view text) override;
  // The rows a rewrite replaces are counted instead (see rewrite).
  bool savesCursor() const override { return false; }
  void rewriteInPlace(int rowsUp, int room, std::string_view row) override;
  std::optional<Key> readKey() override;
  void waitForKey() override;
  void enableInterruptKey() override;
  void sleep(std::chrono::milliseconds duration) override {
    ::Sleep(static_cast<DWORD>(duration.count()));
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool closesWithProgram() const override { return closesWithProgram_; }

 private:
  CONSOLE_SCREEN_BUFFER_INFO screen();
  void moveTo(SHORT row);
  std::optional<Key> readConsoleKey();

  HANDLE input_;
  HANDLE output_;
  bool consoleInput_ = false;
  bool consoleOutput_ = false;
  bool inputEnded_ = false;
  bool closesWithProgram_ = false;
  ConsoleKeyMapper mapper_;
  std::deque<Key> keys_;  // mapped but not yet handed out
  std::unique_ptr<InputThread> inputThread_;
  std::unique_ptr<ByteKeyReader> byteKeys_;
};

WindowsTerminal::WindowsTerminal()
    : input_(::GetStdHandle(STD_INPUT_HANDLE)), output_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
  DWORD mode = 0;
  // The input first: Wine sets its terminal to raw mode only once the
  // program waits for the console's input, and a key typed before that is
  // echoed (and Enter arrives as LF).
  if (input_ != nullptr && input_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(input_, &mode)) {
    consoleInput_ = true;
    g_input = input_;
    g_savedInputMode = mode;
    if (::SetConsoleMode(input_, (mode & ~kInputModesCleared) | ENABLE_EXTENDED_FLAGS)) {
      g_inputModeSet = true;
    }
    // Looking at the waiting events is what makes Wine set raw mode (merely
    // counting them is not), and the answer comes after it is set.
    INPUT_RECORD record;
    DWORD seen = 0;
    ::PeekConsoleInputW(input_, &record, 1, &seen);
    ::SetConsoleCtrlHandler(keyFromControlEvent, TRUE);
  } else if (input_ != nullptr && input_ != INVALID_HANDLE_VALUE) {
    inputThread_ = std::make_unique<InputThread>(input_);
    byteKeys_ = std::make_unique<ByteKeyReader>(*inputThread_, KeySource::stream);
  } else {
    inputEnded_ = true;
  }
  if (output_ != nullptr && output_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(output_, &mode)) {
    consoleOutput_ = true;
    g_output = output_;
    g_savedOutputMode = mode;
    if (::SetConsoleMode(output_, kOutputMode)) g_outputModeSet = true;
  }
  closesWithProgram_ =
      vortling::closesWithProgram(consoleWindowFacts(consoleInput_, consoleOutput_));
  g_lineOutput = output_;
  g_lineOutputIsConsole = consoleOutput_;
}

CONSOLE_SCREEN_BUFFER_INFO WindowsTerminal::screen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(output_, &info)) {
    throw lastErrorFailure(Operation::writingConsole);
  }
  return info;
}

int WindowsTerminal::width() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!consoleOutput_ || !::GetConsoleScreenBufferInfo(output_, &info)) return 0;
  return info.dwSize.X;
}

void WindowsTerminal::write(std::string_view text) {
  if (!writeTo(output_, consoleOutput_, text)) throw lastErrorFailure(Operation::writingConsole);
}

void WindowsTerminal::writeError(std::string_view text) {
  HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  bool console =
      errors != nullptr && errors != INVALID_HANDLE_VALUE && ::GetConsoleMode(errors, &mode);
  if (!writeTo(errors, console, std::string(text) + "\r\n")) {
    throw lastErrorFailure(Operation::writingErrors);
  }
}

// Puts the cursor at the start of row `top`.
void WindowsTerminal::moveTo(SHORT top) {
  if (!::SetConsoleCursorPosition(output_, COORD{0, top})) {
    throw lastErrorFailure(Operation::writingConsole);
  }
}

void WindowsTerminal::clearScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info = screen();
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  if (!::FillConsoleOutputCharacterW(output_, L' ', cells, COORD{0, 0}, &done) ||
      !::FillConsoleOutputAttribute(output_, info.wAttributes, cells, COORD{0, 0}, &done)) {
    throw lastErrorFailure(Operation::writingConsole);
  }
  moveTo(0);
}

void WindowsTerminal::cursorUp() {
  CONSOLE_SCREEN_BUFFER_INFO info = screen();
  COORD position = info.dwCursorPosition;
  if (position.Y > 0) --position.Y;
  if (!::SetConsoleCursorPosition(output_, position)) {
    throw lastErrorFailure(Operation::writingConsole);
  }
}

void WindowsTerminal::rewrite(int rows, std::string_view text) {
  CONSOLE_SCREEN_BUFFER_INFO info = screen();
  const SHORT last = info.dwCursorPosition.Y;  // the last row to replace
  const SHORT width = info.dwSize.X;
  moveTo(static_cast<SHORT>(std::max(0, last - rows)));
  // The new text goes over the old in one write, and only what it leaves
  // of the old is blanked after it: the rows never show blank.
  std::string_view end = lineEnd();
  bool ended = text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
  write(ended ? text.substr(0, text.size() - end.size()) : text);
  COORD after = screen().dwCursorPosition;
  if (after.Y <= last && after.X < width) {
    DWORD cells = static_cast<DWORD>(last - after.Y) * static_cast<DWORD>(width) +
                  static_cast<DWORD>(width - after.X);
    DWORD done = 0;
    if (!::FillConsoleOutputCharacterW(output_, L' ', cells, after, &done) ||
        !::FillConsoleOutputAttribute(output_, info.wAttributes, cells, after, &done)) {
      throw lastErrorFailure(Operation::writingConsole);
    }
  }
  if (ended) write(end);
}

void WindowsTerminal::rewriteInPlace(int rowsUp, int /*room*/, std::string_view row) {
  // The screen buffer reaches far below the window: nothing scrolls.
  SHORT top = static_cast<SHORT>(std::max(0, screen().dwCursorPosition.Y - rowsUp));
  CONSOLE_SCREEN_BUFFER_INFO info = screen();
  DWORD below = static_cast<DWORD>(info.dwSize.Y - top) * static_cast<DWORD>(info.dwSize.X);
  moveTo(top);
  write(row);
  COORD after = screen().dwCursorPosition;
  DWORD cells = below - (static_cast<DWORD>(after.Y - top) * static_cast<DWORD>(info.dwSize.X) +
                         static_cast<DWORD>(after.X));
  DWORD done = 0;
  if (!::FillConsoleOutputCharacterW(output_, L' ', cells, after, &done) ||
      !::FillConsoleOutputAttribute(output_, info.wAttributes, cells, after, &done)) {
    throw lastErrorFailure(Operation::writingConsole);
  }
  moveTo(top);
}

std::optional<Key> WindowsTerminal::readConsoleKey() {
  while (keys_.empty()) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(input_, &waiting)) {
      inputEnded_ = true;
      break;
    }
    if (waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD read = 0;
    DWORD wanted = std::min<DWORD>(waiting, 64);
    if (!::ReadConsoleInputW(input_, records, wanted, &read)) {
      inputEnded_ = true;
      break;
    }
    for (DWORD i = 0; i < read; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;  // mouse, focus, size, menu
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      for (Key& mapped : mapper_.map(ConsoleKeyEvent{
               key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode, key.wVirtualScanCode,
               static_cast<char16_t>(key.uChar.UnicodeChar)})) {
        keys_.push_back(std::move(mapped));
      }
    }
  }
  if (!keys_.empty()) {
    Key key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  if (inputEnded_) return Key::endOfInputKey();
  return std::nullopt;
}

std::optional<Key> WindowsTerminal::readKey() {
  if (byteKeys_) return byteKeys_->readKey();
  if (!consoleInput_) return Key::endOfInputKey();
  return readConsoleKey();
}

void WindowsTerminal::waitForKey() {
  if (byteKeys_) {
    byteKeys_->waitForKey();
    return;
  }
  if (!consoleInput_ || inputEnded_ || !keys_.empty()) return;
  // Signalled while any event waits; readKey takes those that are no keys.
  ::WaitForSingleObject(input_, INFINITE);
}

void WindowsTerminal::enableInterruptKey() {
  g_interruptKeyEnabled = true;
  DWORD mode = 0;
  if (consoleInput_ && ::GetConsoleMode(input_, &mode)) {
    ::SetConsoleMode(input_, mode | ENABLE_PROCESSED_INPUT);
  }
}

}  // namespace

std::unique_ptr<Terminal> openTerminal() { return std::make_unique<WindowsTerminal>(); }

void restoreTerminal() {
  // Nothing is to be done should it fail: the program is ending.
  if (g_promptWaiting.exchange(false)) writeTo(g_lineOutput, g_lineOutputIsConsole, "\r\n");
  if (g_inputModeSet.exchange(false)) ::SetConsoleMode(g_input, g_savedInputMode);
  if (g_outputModeSet.exchange(false)) ::SetConsoleMode(g_output, g_savedOutputMode);
}

}  // namespace vortling
