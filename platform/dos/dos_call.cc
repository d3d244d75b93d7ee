// The 32-bit part's side of the stub: its start, the calls of real-mode
// interrupts, and the exit.

#include "platform/dos/dos_call.h"

#include <cstring>

extern "C" {
// The stub's own (platform/dos/stub.S): addresses in the stub's segment.
extern char stub_regs[];
extern char stub_vector[];
extern char stub_break[];
extern char stub_exit_status[];
extern char stub_critical[];
extern char stub_critical_code[];
void dos_far_call();
[[noreturn]] void dos_far_exit();
// The linker script's.
extern char __EH_FRAME_BEGIN__[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern char _end[];
// The unwinder's: the program's one table of frames.
void __register_frame_info(const void* begin, void* object);
void dos_heap_init(char* start, char* end);
void dos_run_exit_handlers();
int main(int argc, char** argv);
[[noreturn]] void dos_start(std::uint32_t block, std::uint32_t size, std::uint32_t stub,
                            std::uint32_t transfer, std::uint32_t psp);
[[noreturn]] void dos_cpu_exception(std::uint32_t vector);
}

namespace vortling::dos {
namespace {

std::uint32_t g_block = 0;     // linear address of the program's address 0
std::uint32_t g_stub = 0;      // linear address of the stub's segment
std::uint32_t g_transfer = 0;  // linear address of the transfer buffer
void (*g_onBreak)() = nullptr;
bool g_watching = false;
// The stack's share of the block's top.
constexpr std::uint32_t kStackSize = 256 * 1024;
constexpr int kMostArguments = 32;

char* inStub(const char* symbol) {
  return conventional(g_stub +
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(symbol)));
}

// The arguments: the program's path from the end of its environment, the
// words of the command tail.
int splitArguments(std::uint32_t psp, char** argv) {
  const unsigned char* prefix = reinterpret_cast<const unsigned char*>(conventional(psp));
  std::uint32_t environment = static_cast<std::uint32_t>(prefix[0x2c] | (prefix[0x2d] << 8)) << 4;
  static char path[128];
  const char* e = conventional(environment);
  while (e[0] != 0 || e[1] != 0) ++e;
  e += 4;  // the two NULs' second, and the count of strings after them
  std::size_t n = 0;
  while (e[n] != 0 && n + 1 < sizeof path) {
    path[n] = e[n];
    ++n;
  }
  path[n] = 0;
  int argc = 0;
  argv[argc++] = path;
  static char tail[128];
  std::size_t length = prefix[0x80] < 127 ? prefix[0x80] : 127;
  std::memcpy(tail, prefix + 0x81, length);
  tail[length] = 0;
  char* p = tail;
  while (argc < kMostArguments) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0 || *p == '\r') break;
    argv[argc++] = p;
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    if (*p == 0) break;
    *p++ = 0;
  }
  if (*p == '\r') *p = 0;
  argv[argc] = nullptr;
  return argc;
}

// Takes Ctrl+C from the BIOS's keyboard buffer, with the keys typed
// before it: whether it was there. The program runs with interrupts
// disabled, so the keyboard's handler cannot change the buffer meanwhile.
bool takeCtrlC() {
  auto word = [](std::uint32_t at) -> volatile std::uint16_t& {
    return *reinterpret_cast<volatile std::uint16_t*>(conventional(0x400 + at));
  };
  std::uint16_t start = word(0x80);
  std::uint16_t end = word(0x82);
  if (start == 0 || end <= start) {
    start = 0x1e;
    end = 0x3e;
  }
  std::uint16_t tail = word(0x1c);
  for (std::uint16_t at = word(0x1a); at != tail;) {
    if (at < start || at >= end) return false;  // not a buffer the BIOS keeps
    bool found = (word(at) & 0xff) == 0x03;
    at = static_cast<std::uint16_t>(at + 2 == end ? start : at + 2);
    if (found) {
      word(0x1a) = at;
      return true;
    }
  }
  return false;
}

}  // namespace

char* conventional(std::uint32_t linear) {
  // The segments wrap round at 4 GiB: the program's address of a linear
  // address below its block is that address minus the block's.
  return reinterpret_cast<char*>(static_cast<std::uintptr_t>(linear - g_block));
}

std::uint16_t transferSegment() { return static_cast<std::uint16_t>(g_transfer >> 4); }

char* transferBuffer() { return conventional(g_transfer); }

void interrupt(std::uint8_t vector, Registers& registers) {
  char* regs = inStub(stub_regs);
  std::memcpy(regs, &registers.eax, 28);
  std::memcpy(regs + 28, &registers.ds, 2);
  std::memcpy(regs + 30, &registers.es, 2);
  *inStub(stub_vector) = static_cast<char>(vector);
  dos_far_call();
  std::memcpy(&registers.eax, regs, 28);
  std::memcpy(&registers.ds, regs + 28, 2);
  std::memcpy(&registers.es, regs + 30, 2);
  std::memcpy(&registers.flags, regs + 32, 2);
  if (!g_watching) return;
  char* pressed = inStub(stub_break);
  bool ctrlC = takeCtrlC();
  if (*pressed != 0 || ctrlC) {
    *pressed = 0;
    raiseBreak();
  }
}

void onBreak(void (*handler)()) { g_onBreak = handler; }

void watchInterruptKey() { g_watching = true; }

bool takeBreak() {
  char* pressed = inStub(stub_break);
  if (*pressed == 0) return false;
  *pressed = 0;
  return true;
}

std::uint16_t criticalError() {
  char* noted = inStub(stub_critical);
  if (*noted == 0) return 83;
  *noted = 0;
  std::uint8_t code = static_cast<std::uint8_t>(*inStub(stub_critical_code));
  // Codes 0 to 12 are extended errors 19 to 31; 15 is 34.
  if (code <= 12) return static_cast<std::uint16_t>(19 + code);
  return code == 15 ? 34 : 31;
}

void raiseBreak() {
  if (g_onBreak != nullptr) g_onBreak();
}

void exit(int status) {
  *inStub(stub_exit_status) = static_cast<char>(status);
  dos_far_exit();
}

}  // namespace vortling::dos

using namespace vortling::dos;

void dos_start(std::uint32_t block, std::uint32_t size, std::uint32_t stub, std::uint32_t transfer,
               std::uint32_t psp) {
  g_block = block;
  g_stub = stub;
  g_transfer = transfer;
  dos_heap_init(_end, reinterpret_cast<char*>(size - kStackSize));
  static void* frames[16];
  __register_frame_info(__EH_FRAME_BEGIN__, frames);
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();
  static char* argv[kMostArguments + 1];
  int argc = splitArguments(psp, argv);
  int status = main(argc, argv);
  dos_run_exit_handlers();
  vortling::dos::exit(status);
}

void dos_cpu_exception(std::uint32_t vector) {
  static const char text[] = "VORTLING stopped: processor exception 00.\r\n$";
  char* out = transferBuffer();
  std::memcpy(out, text, sizeof text);
  out[sizeof text - 7] = static_cast<char>('0' + vector / 10);
  out[sizeof text - 6] = static_cast<char>('0' + vector % 10);
  Registers r;
  r.eax = 0x0900;
  r.ds = transferSegment();
  interrupt(0x21, r);
  vortling::dos::exit(3);
}
