// The DOS tests' stop points: linked into VORTTEST.EXE only, around every
// call of DOS and the BIOS the program makes (ld --wrap of
// dos::interrupt), as tests/e2e/stop_after_close.cc is preloaded into the
// POSIX program. D:\STOP.TXT, read at the program's first call, holds one
// point a line:
//
//   write NAME COUNT ACTION [ARGUMENT...]   after the COUNT-th write to NAME
//   close NAME COUNT ACTION [ARGUMENT...]   after the COUNT-th close of NAME
//
// NAME is a file's name as the program opens it, or STDOUT (handle 1).
// The actions, each at its moment of the run:
//
//   keys TEXT       TEXT typed on the keyboard (~ for Enter)
//   ctrlc           Ctrl+C typed on the keyboard
//   ctrlbreak       Ctrl+Break pressed (the BIOS's int 1Bh)
//   fail CODE       the call itself is not made: it fails as DOS fails it
//                   once the critical-error handler answers critical error
//                   CODE (0 write-protected, 2 drive not ready...); a
//                   handler that answers anything but Fail writes
//                   D:\NOFAIL.TXT
//   remove FILE     FILE deleted, as another program would
//   rename FROM TO  FROM renamed to TO
//   hold            D:\HELD.TXT created, then the program waits until
//                   D:\GO.TXT exists (the test copies the disk or kills
//                   DOSBox meanwhile)

#include <cstring>

#include "platform/dos/dos_call.h"

// The program's dos::interrupt, and this library's, by their linker names.
extern "C" void __real__ZN8vortling3dos9interruptEhRNS0_9RegistersE(std::uint8_t,
                                                                    vortling::dos::Registers&);
extern "C" void __wrap__ZN8vortling3dos9interruptEhRNS0_9RegistersE(std::uint8_t,
                                                                    vortling::dos::Registers&);

namespace {

using vortling::dos::Registers;

void real(std::uint8_t vector, Registers& r) {
  __real__ZN8vortling3dos9interruptEhRNS0_9RegistersE(vector, r);
}

// Where the library puts its own names in the transfer buffer: past what
// one read or write of the program uses.
constexpr std::uint32_t kOwnAt = 0xE800;

struct Point {
  bool onClose = false;
  char name[16] = {};
  int count = 0;
  int seen = 0;
  char action[12] = {};
  char argument[2][64] = {};
  bool due = false;  // reached by the call under way
};

Point g_points[8];
int g_pointCount = 0;
bool g_read = false;
char g_handleNames[64][16];

// Copies `from` into `to` (room for `most` characters and the NUL); the
// program's C library has no strcpy.
void copy(char* to, const char* from, std::size_t most = 255) {
  std::size_t n = 0;
  for (; n < most && from[n] != 0; ++n) to[n] = from[n];
  to[n] = 0;
}

char* own(std::uint32_t offset = 0) { return vortling::dos::transferBuffer() + kOwnAt + offset; }

Registers dosCall(std::uint32_t ax, const char* name = nullptr) {
  Registers r;
  r.eax = ax;
  if (name != nullptr) {
    copy(own(), name);
    r.ds = vortling::dos::transferSegment();
    r.edx = kOwnAt;
  }
  real(0x21, r);
  return r;
}

void closeHandle(std::uint32_t handle) {
  Registers r;
  r.eax = 0x3e00;
  r.ebx = handle;
  real(0x21, r);
}

void upper(char* s) {
  for (; *s != 0; ++s) {
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
  }
}

int number(const char* s) {
  int n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) n = n * 10 + (*s - '0');
  return n;
}

void readPoints() {
  g_read = true;
  Registers r = dosCall(0x3d00, "D:\\STOP.TXT");
  if (r.carry()) return;
  std::uint32_t handle = r.eax & 0xffff;
  static char text[1024];
  Registers read;
  read.eax = 0x3f00;
  read.ebx = handle;
  read.ecx = sizeof text - 1;
  read.ds = vortling::dos::transferSegment();
  read.edx = kOwnAt;
  real(0x21, read);
  std::size_t length = read.carry() ? 0 : (read.eax & 0xffff);
  std::memcpy(text, own(), length);
  text[length] = 0;
  closeHandle(handle);
  char* p = text;
  while (*p != 0 && g_pointCount < 8) {
    char words[6][64] = {};
    int n = 0;
    while (*p != 0 && *p != '\n') {
      while (*p == ' ' || *p == '\r') ++p;
      if (*p == 0 || *p == '\n') break;
      std::size_t k = 0;
      while (*p != 0 && *p != ' ' && *p != '\r' && *p != '\n') {
        if (n < 6 && k < 63) words[n][k++] = *p;
        ++p;
      }
      ++n;
    }
    if (*p == '\n') ++p;
    if (n < 4) continue;
    Point& point = g_points[g_pointCount++];
    point.onClose = std::strcmp(words[0], "close") == 0;
    copy(point.name, words[1], 15);
    upper(point.name);
    point.count = number(words[2]);
    copy(point.action, words[3], 11);
    copy(point.argument[0], words[4], 63);
    copy(point.argument[1], words[5], 63);
  }
}

// The name the program opened a file by, without its drive and folders.
void noteOpen(const Registers& asked, const Registers& got) {
  if (got.carry()) return;
  std::uint32_t handle = got.eax & 0xffff;
  if (handle >= 64) return;
  const char* name = vortling::dos::transferBuffer() + (asked.edx & 0xffff);
  const char* base = name;
  for (const char* c = name; *c != 0; ++c) {
    if (*c == '\\' || *c == ':') base = c + 1;
  }
  copy(g_handleNames[handle], base, 15);
  upper(g_handleNames[handle]);
}

void typeKey(std::uint16_t key) {
  Registers r;
  r.eax = 0x0500;
  r.ecx = key;
  real(0x16, r);
}

bool exists(const char* name) {
  Registers r = dosCall(0x3d00, name);
  if (r.carry()) return false;
  closeHandle(r.eax & 0xffff);
  return true;
}

void make(const char* name) {
  Registers r = dosCall(0x3c00, name);
  if (!r.carry()) closeHandle(r.eax & 0xffff);
}

void act(const Point& point) {
  const char* a = point.action;
  if (std::strcmp(a, "keys") == 0) {
    for (const char* c = point.argument[0]; *c != 0; ++c) {
      typeKey(*c == '~' ? 0x1c0d : static_cast<std::uint16_t>(static_cast<unsigned char>(*c)));
    }
  } else if (std::strcmp(a, "ctrlc") == 0) {
    typeKey(0x2e03);
  } else if (std::strcmp(a, "ctrlbreak") == 0) {
    Registers r;
    real(0x1b, r);
  } else if (std::strcmp(a, "remove") == 0) {
    dosCall(0x4100, point.argument[0]);
  } else if (std::strcmp(a, "rename") == 0) {
    copy(own(0x100), point.argument[1]);
    copy(own(), point.argument[0]);
    Registers r;
    r.eax = 0x5600;
    r.ds = vortling::dos::transferSegment();
    r.edx = kOwnAt;
    r.es = vortling::dos::transferSegment();
    r.edi = kOwnAt + 0x100;
    real(0x21, r);
  } else if (std::strcmp(a, "hold") == 0) {
    // Everything DOS was given is written out first: a disk reset, and a
    // look into the current drive's folder, before which DOSBox writes
    // what it buffers of a disk image.
    dosCall(0x0d00);
    exists("OUT.DAT");
    make("D:\\HELD.TXT");
    while (!exists("D:\\GO.TXT")) {
      Registers wait;  // 10 ms of the BIOS's wait between looks
      wait.eax = 0x8600;
      wait.edx = 10000;
      real(0x15, wait);
    }
  }
}

// Marks the points this call of DOS reaches (a write, AH 40h, or close,
// 3Eh, of a file a point names) as due; returns the one that fails the
// call, if any.
Point* reach(std::uint8_t vector, const Registers& r) {
  if (vector != 0x21) return nullptr;
  std::uint32_t ah = (r.eax >> 8) & 0xff;
  std::uint32_t handle = r.ebx & 0xffff;
  bool write = ah == 0x40 && (r.ecx & 0xffff) != 0;
  if ((!write && ah != 0x3e) || handle >= 64) return nullptr;
  const char* name = handle == 1 ? "STDOUT" : g_handleNames[handle];
  Point* failing = nullptr;
  for (int i = 0; i < g_pointCount; ++i) {
    Point& point = g_points[i];
    if (point.onClose != (ah == 0x3e) || std::strcmp(point.name, name) != 0) continue;
    if (point.seen >= point.count || ++point.seen != point.count) continue;
    if (std::strcmp(point.action, "fail") == 0) {
      failing = &point;
    } else {
      point.due = true;
    }
  }
  return failing;
}

}  // namespace

void __wrap__ZN8vortling3dos9interruptEhRNS0_9RegistersE(std::uint8_t vector,
                                                         Registers& registers) {
  if (!g_read) readPoints();
  if (Point* failing = reach(vector, registers)) {
    // What DOS does: the critical-error handler is asked, and its Fail
    // makes the call return error 83.
    Registers critical;
    critical.eax = 0x3902;  // a write to drive C:, Fail, Retry and Ignore allowed
    critical.edi = static_cast<std::uint32_t>(number(failing->argument[0]));
    real(0x24, critical);
    if ((critical.eax & 0xff) != 3) make("D:\\NOFAIL.TXT");
    registers.eax = 83;
    registers.flags |= 1;
    return;
  }
  std::uint32_t ah = (registers.eax >> 8) & 0xff;
  Registers asked = registers;
  real(vector, registers);
  if (vector == 0x21 && (ah == 0x3d || ah == 0x3c || ah == 0x5b)) noteOpen(asked, registers);
  for (int i = 0; i < g_pointCount; ++i) {
    if (!g_points[i].due) continue;
    g_points[i].due = false;
    act(g_points[i]);
  }
}
