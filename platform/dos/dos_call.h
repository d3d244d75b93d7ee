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

// Calls `handler` when Ctrl+C or Ctrl+Break has been pressed, as soon as
// the DOS call that noticed it has returned (DOS notices them while it
// writes to the console).
void onBreak(void (*handler)());
// Calls the handler as if Ctrl+C had been pressed: for the key read as a
// key.
void raiseBreak();

// Ends the program with `status`, giving back its extended memory.
[[noreturn]] void exit(int status);

}  // namespace vortling::dos
