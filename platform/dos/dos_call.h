#pragma once

#include <cstddef>
#include <cstdint>

namespace vortling::dos {

// The registers a real-mode interrupt is issued with and returns, as the
// stub (platform/dos/stub.S) keeps them.
struct Registers {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  std::uint16_t ds = 0, es = 0;
  std::uint16_t flags = 0;
  bool carry() const { return (flags & 1) != 0; }
  bool zero() const { return (flags & 0x40) != 0; }
};

// Issues real-mode interrupt `vector` (DOS's 0x21, the BIOS's 0x10...)
// with `registers`, which hold what it returned afterwards. Hardware
// interrupts are taken meanwhile, and only then.
void interrupt(std::uint8_t vector, Registers& registers);

// The transfer buffer in conventional memory, through which every read
// and write of DOS goes: its real-mode segment (offset 0), where the
// program reaches it, and its size.
std::uint16_t transferSegment();
char* transferBuffer();
inline constexpr std::size_t kTransferSize = 0xF000;

// Where the program reaches conventional memory at a linear address.
char* conventional(std::uint32_t linear);

// Calls `handler` when Ctrl+C or Ctrl+Break has been pressed, once
// watchInterruptKey has been called, as soon as the call of DOS or the
// BIOS during which it was pressed has returned. Ctrl+Break is noted by
// the stub's int 1Bh (and Ctrl+C that DOS itself finds by its int 23h);
// Ctrl+C is looked for in the BIOS's keyboard buffer after every call and
// taken from it.
void onBreak(void (*handler)());
void watchInterruptKey();
// Until then a Ctrl+Break or Ctrl+C noted by the stub waits as a key: true
// once, when one is waiting.
bool takeBreak();
// Calls the handler as if Ctrl+C had been pressed: for the key read as a
// key.
void raiseBreak();

// The DOS error a call that failed with 83 ("fail on int 24h") stands for:
// the extended error of the critical error the stub's handler answered
// with Fail (19 write-protected, 21 drive not ready, 23 data error, 27
// sector not found, 31 general failure, 34 disk changed...), 83 itself
// when none was noted.
std::uint16_t criticalError();

// Ends the program with `status`, giving back its extended memory.
[[noreturn]] void exit(int status);

}  // namespace vortling::dos
