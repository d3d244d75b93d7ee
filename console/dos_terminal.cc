// The terminal seam on DOS: output through DOS's standard output (handle
// 1), so that it can be redirected to a file; on the screen the cursor is
// moved and rows are blanked through the BIOS (int 10h), since DOS's
// console knows no control sequences. Keys come through DOS's standard
// input: from the keyboard (int 21h function 6, which takes Ctrl+C as a
// key) or, redirected, from a file or a device. Once the interrupt key is
// on, Ctrl+C and Ctrl+Break end the run (platform/dos/dos_call.h).

#include <algorithm>
#include <cstring>
#include <string>

#include "console/byte_key_reader.h"
#include "console/terminal.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_error.h"

namespace vortling {
namespace {

using dos::Registers;

bool g_promptWaiting = false;

Registers call(std::uint8_t vector, Registers r) {
  dos::interrupt(vector, r);
  return r;
}

// IOCTL's device information for a handle: 0 for a file.
std::uint16_t deviceInformation(std::uint16_t handle) {
  Registers r = call(0x21, Registers{.eax = 0x4400, .ebx = handle});
  return r.carry() ? 0 : static_cast<std::uint16_t>(r.edx);
}

void writeHandle(std::uint16_t handle, std::string_view text, Operation doing) {
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), dos::kTransferSize);
    std::memcpy(dos::transferBuffer(), text.data(), n);
    Registers r = call(0x21, Registers{.eax = 0x4000,
                                       .ebx = handle,
                                       .ecx = static_cast<std::uint32_t>(n),
                                       .ds = dos::transferSegment()});
    if (r.carry()) throw dosFailure(static_cast<std::uint16_t>(r.eax), doing);
    if ((r.eax & 0xffff) < n) throw failureDoing(FailureKind::diskFull, doing);
    text.remove_prefix(n);
  }
}

std::uint16_t biosWord(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint16_t*>(dos::conventional(address));
}

class DosTerminal : public Terminal, private ByteSource {
 public:
  DosTerminal()
      : output_(deviceInformation(1)),
        input_(deviceInformation(0)),
        keys_(*this, inputIsKeyboard() ? KeySource::terminal : KeySource::stream) {}
  ~DosTerminal() override { restoreTerminal(); }

  // The console device (CON) is bit 7 (a device) with bit 1 (the standard
  // output device).
  bool smart() const override { return (output_ & 0x82) == 0x82; }
  bool isTerminal() const override { return smart(); }
  bool defersWrap() const override { return false; }
  int width() override { return biosWord(0x44a); }
  std::string_view lineEnd() const override { return "\r\n"; }
  void write(std::string_view text) override { writeHandle(1, text, Operation::writingConsole); }
  void writeError(std::string_view text) override {
    writeHandle(2, std::string(text) + "\r\n", Operation::writingErrors);
  }
  void setPromptWaiting(bool waiting) override { g_promptWaiting = waiting; }

  void clearScreen() override {
    blankRows(0);
    setCursor(0, 0);
  }
  void cursorUp() override {
    auto [row, column] = cursor();
    setCursor(row > 0 ? row - 1 : 0, column);
  }
  void rewrite(int rows, std::string_view text) override {
    int row = std::max(0, cursor().first - rows);
    blankRows(row);
    setCursor(row, 0);
    write(text);
  }
  bool savesCursor() const override { return false; }
  void rewriteInPlace(int rowsUp, int, std::string_view row) override { rewrite(rowsUp, row); }

  std::optional<Key> readKey() override {
    std::optional<Key> key = keys_.readKey();
    if (key && interruptKey_ && key->chars == "\x03") dos::raiseBreak();
    return key;
  }
  void waitForKey() override { keys_.waitForKey(); }
  void enableInterruptKey() override {
    interruptKey_ = true;
    dos::watchInterruptKey();
  }
  void sleep(std::chrono::milliseconds duration) override {
    // The BIOS waits, in microseconds.
    std::uint32_t micro = static_cast<std::uint32_t>(duration.count()) * 1000;
    call(0x15, Registers{.eax = 0x8600, .ecx = micro >> 16, .edx = micro & 0xffff});
  }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool closesWithProgram() const override { return false; }

 private:
  bool inputIsKeyboard() const { return (input_ & 0x81) == 0x81; }

  // Reads what has been typed, or, from a file, the next bytes.
  bool readReady(std::string& into) override {
    // Ctrl+Break (or Ctrl+C that DOS found) before the interrupt key: a key.
    if (!interruptKey_ && dos::takeBreak()) {
      into += '\x03';
      return true;
    }
    if (inputIsKeyboard()) {
      for (;;) {
        Registers r = call(0x21, Registers{.eax = 0x0600, .edx = 0xff});
        if (r.zero()) return true;
        into += static_cast<char>(r.eax & 0xff);
      }
    }
    Registers r =
        call(0x21, Registers{.eax = 0x3f00, .ebx = 0, .ecx = 256, .ds = dos::transferSegment()});
    if (r.carry() || (r.eax & 0xffff) == 0) return false;
    into.append(dos::transferBuffer(), r.eax & 0xffff);
    return true;
  }

  bool waitReadable(std::chrono::milliseconds timeout) override {
    if (!inputIsKeyboard()) return true;
    auto until = now() + timeout;
    for (;;) {
      // The BIOS's keyboard status: whether a key waits, left there.
      Registers r = call(0x16, Registers{.eax = 0x0100});
      if (!r.zero()) return true;
      if (timeout.count() >= 0 && now() >= until) return false;
      call(0x28, Registers{});  // DOS is idle
    }
  }

  std::pair<int, int> cursor() {
    Registers r = call(0x10, Registers{.eax = 0x0300, .ebx = page() << 8});
    return {static_cast<int>((r.edx >> 8) & 0xff), static_cast<int>(r.edx & 0xff)};
  }
  void setCursor(int row, int column) {
    call(0x10, Registers{.eax = 0x0200,
                         .ebx = page() << 8,
                         .edx = static_cast<std::uint32_t>((row << 8) | column)});
  }
  // Blanks the rows from `row` to the screen's last.
  void blankRows(int row) {
    std::uint32_t lastRow = *reinterpret_cast<volatile std::uint8_t*>(dos::conventional(0x484));
    if (lastRow == 0) lastRow = 24;
    std::uint32_t lastColumn = static_cast<std::uint32_t>(width() - 1);
    call(0x10, Registers{.eax = 0x0600,
                         .ebx = 0x0700,
                         .ecx = static_cast<std::uint32_t>(row) << 8,
                         .edx = (lastRow << 8) | lastColumn});
  }
  std::uint32_t page() const {
    return *reinterpret_cast<volatile std::uint8_t*>(dos::conventional(0x462));
  }

  std::uint16_t output_;
  std::uint16_t input_;
  bool interruptKey_ = false;
  ByteKeyReader keys_;
};

}  // namespace

std::unique_ptr<Terminal> openTerminal() { return std::make_unique<DosTerminal>(); }

void restoreTerminal() {
  if (!g_promptWaiting) return;
  g_promptWaiting = false;
  try {
    writeHandle(1, "\r\n", Operation::writingConsole);
  } catch (...) {
    // Nothing is to be done: the program is ending.
  }
}

}  // namespace vortling
