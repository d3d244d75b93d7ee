// The little of a C library the program and its C++ runtime call, for
// DOS: memory and strings, the heap, the standard output and error, the
// clock, the exit handlers, the 64-bit arithmetic the compiler leaves to
// a library, and a POSIX threads interface with no threads: a thread
// cannot be created (EAGAIN), and the program does that work itself.
//
// None of the C library's headers is included, so that these definitions
// stand on their own; the declarations the program sees are the C
// library's, and agree with them.

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_call.h"

using std::size_t;
using std::uint32_t;
using std::uint64_t;

namespace {

int g_errno = 0;

struct Timespec {
  long seconds;
  long nanoseconds;
};

// The heap: blocks in address order, each after a header; free ones on a
// list in address order, merged with their free neighbours.
struct Block {
  size_t size;  // bytes after the header
  Block* next;  // the next free block, while free
  void* start;  // the block an aligned allocation was cut from, or null
  size_t magic;
};
constexpr size_t kUsed = 0x55534544;
constexpr size_t kAligned = 0x414c474e;
Block* g_free = nullptr;

size_t roundUp(size_t n) { return (n + 15) & ~size_t{15}; }

void* allocate(size_t size) {
  size = roundUp(size == 0 ? 1 : size);
  for (Block** link = &g_free; *link != nullptr; link = &(*link)->next) {
    Block* b = *link;
    if (b->size < size) continue;
    if (b->size >= size + sizeof(Block) + 64) {
      Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b + 1) + size);
      rest->size = b->size - size - sizeof(Block);
      rest->next = b->next;
      b->size = size;
      *link = rest;
    } else {
      *link = b->next;
    }
    b->start = nullptr;
    b->magic = kUsed;
    return b + 1;
  }
  g_errno = 12;  // ENOMEM
  return nullptr;
}

void release(Block* b) {
  Block** link = &g_free;
  while (*link != nullptr && *link < b) link = &(*link)->next;
  b->next = *link;
  b->magic = 0;
  *link = b;
  if (b->next != nullptr &&
      reinterpret_cast<char*>(b + 1) + b->size == reinterpret_cast<char*>(b->next)) {
    b->size += sizeof(Block) + b->next->size;
    b->next = b->next->next;
  }
  if (link != &g_free) {
    Block* before = reinterpret_cast<Block*>(reinterpret_cast<char*>(link) - offsetof(Block, next));
    if (reinterpret_cast<char*>(before + 1) + before->size == reinterpret_cast<char*>(b)) {
      before->size += sizeof(Block) + b->size;
      before->next = b->next;
    }
  }
}

Block* headerOf(void* p) { return static_cast<Block*>(p) - 1; }

// The exit handlers, run in reverse by exit.
struct ExitHandler {
  void (*function)(void*);
  void* argument;
};
ExitHandler g_exitHandlers[64];
int g_exitHandlerCount = 0;

void writeHandle(int handle, const char* data, size_t size) {
  while (size > 0) {
    size_t n = size < vortling::dos::kTransferSize ? size : vortling::dos::kTransferSize;
    char* buffer = vortling::dos::transferBuffer();
    for (size_t i = 0; i < n; ++i) buffer[i] = data[i];
    vortling::dos::Registers r;
    r.eax = 0x4000;
    r.ebx = static_cast<uint32_t>(handle);
    r.ecx = static_cast<uint32_t>(n);
    r.ds = vortling::dos::transferSegment();
    vortling::dos::interrupt(0x21, r);
    if (r.carry() || (r.eax & 0xffff) == 0) return;
    data += (r.eax & 0xffff);
    size -= (r.eax & 0xffff);
  }
}

// Unsigned 64-bit division by shifts and subtractions, in 32-bit steps
// the processor has.
uint64_t divide(uint64_t n, uint64_t d, uint64_t* remainder) {
  if (d == 0) {
    if (remainder != nullptr) *remainder = 0;
    return ~uint64_t{0};
  }
  if ((d >> 32) == 0 && (n >> 32) == 0) {
    uint32_t q = static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
    if (remainder != nullptr) *remainder = static_cast<uint32_t>(n) % static_cast<uint32_t>(d);
    return q;
  }
  uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t{1} << i;
    }
  }
  if (remainder != nullptr) *remainder = r;
  return q;
}

// The BIOS's tick count (about 18.2 a second), which goes on while the
// program takes hardware interrupts, and its wraps at midnight.
uint64_t ticksNow() {
  static uint32_t last = 0;
  static uint64_t days = 0;
  uint32_t ticks = *reinterpret_cast<volatile uint32_t*>(vortling::dos::conventional(0x46c));
  if (ticks < last) days += 0x1800b0;
  last = ticks;
  return days + ticks;
}

}  // namespace

extern "C" {

void dos_heap_init(char* start, char* end) {
  char* first = reinterpret_cast<char*>(roundUp(reinterpret_cast<size_t>(start)));
  g_free = reinterpret_cast<Block*>(first);
  g_free->size = static_cast<size_t>(end - first) - sizeof(Block);
  g_free->next = nullptr;
}

void dos_run_exit_handlers() {
  while (g_exitHandlerCount > 0) {
    ExitHandler& h = g_exitHandlers[--g_exitHandlerCount];
    h.function(h.argument);
  }
}

void* memcpy(void* to, const void* from, size_t n) {
  char* t = static_cast<char*>(to);
  const char* f = static_cast<const char*>(from);
  if (((reinterpret_cast<size_t>(t) | reinterpret_cast<size_t>(f)) & 3) == 0) {
    size_t words = n / 4;
    asm volatile("rep movsl" : "+D"(t), "+S"(f), "+c"(words) : : "memory");
    n &= 3;
  }
  asm volatile("rep movsb" : "+D"(t), "+S"(f), "+c"(n) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  char* t = static_cast<char*>(to);
  const char* f = static_cast<const char*>(from);
  if (t <= f || t >= f + n) return memcpy(to, from, n);
  for (size_t i = n; i > 0; --i) t[i - 1] = f[i - 1];
  return to;
}

void* memset(void* to, int value, size_t n) {
  char* t = static_cast<char*>(to);
  asm volatile("rep stosb" : "+D"(t), "+c"(n) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* s, int c, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p + i);
  }
  return nullptr;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

size_t strnlen(const char* s, size_t most) {
  size_t n = 0;
  while (n < most && s[n] != 0) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

char* strerror(int) { return const_cast<char*>("error"); }
char* gettext(const char* text) { return const_cast<char*>(text); }
char* getenv(const char*) { return nullptr; }

void* malloc(size_t size) { return allocate(size); }

void free(void* p) {
  if (p == nullptr) return;
  Block* b = headerOf(p);
  if (b->magic == kAligned) b = headerOf(b->start);
  if (b->magic != kUsed) return;
  release(b);
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > ~size_t{0} / size) return nullptr;
  void* p = allocate(count * size);
  if (p != nullptr) memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t size) {
  if (p == nullptr) return allocate(size);
  Block* b = headerOf(p);
  size_t old = b->magic == kAligned ? size : b->size;
  if (b->magic == kUsed && old >= size) return p;
  void* q = allocate(size);
  if (q == nullptr) return nullptr;
  memcpy(q, p, old < size ? old : size);
  free(p);
  return q;
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (alignment <= 16) return allocate(size);
  char* start = static_cast<char*>(allocate(size + alignment + sizeof(Block)));
  if (start == nullptr) return nullptr;
  size_t at = reinterpret_cast<size_t>(start) + sizeof(Block);
  at = (at + alignment - 1) & ~(alignment - 1);
  Block* h = headerOf(reinterpret_cast<void*>(at));
  h->start = start;
  h->magic = kAligned;
  return reinterpret_cast<void*>(at);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = aligned_alloc(alignment, size);
  return *out == nullptr ? 12 : 0;
}

int* __errno_location() { return &g_errno; }

[[noreturn]] void exit(int status) {
  dos_run_exit_handlers();
  vortling::dos::exit(status);
}

[[noreturn]] void _exit(int status) { vortling::dos::exit(status); }

namespace {
[[noreturn]] void stop() {
  static const char text[] = "VORTLING stopped: an internal error.\r\n";
  writeHandle(2, text, sizeof text - 1);
  vortling::dos::exit(3);
}
}  // namespace

[[noreturn]] void abort() { stop(); }

int __cxa_atexit(void (*function)(void*), void* argument, void*) {
  if (g_exitHandlerCount == 64) return -1;
  g_exitHandlers[g_exitHandlerCount++] = ExitHandler{function, argument};
  return 0;
}

int __cxa_thread_atexit_impl(void (*function)(void*), void* argument, void* dso) {
  return __cxa_atexit(function, argument, dso);
}

int atexit(void (*function)()) {
  return __cxa_atexit(reinterpret_cast<void (*)(void*)>(function), nullptr, nullptr);
}

void* __dso_handle = nullptr;
char __libc_single_threaded = 1;

// The standard output and error, by their DOS handles.
int g_stdoutHandle = 1;
int g_stderrHandle = 2;
void* stdout = &g_stdoutHandle;
void* stderr = &g_stderrHandle;

size_t fwrite(const void* data, size_t size, size_t count, void* stream) {
  writeHandle(*static_cast<int*>(stream), static_cast<const char*>(data), size * count);
  return count;
}

int fputs(const char* text, void* stream) {
  writeHandle(*static_cast<int*>(stream), text, strlen(text));
  return 0;
}

int fflush(void*) { return 0; }

int write(int handle, const void* data, size_t size) {
  writeHandle(handle, static_cast<const char*>(data), size);
  return static_cast<int>(size);
}

int clock_gettime(int, Timespec* time) {
  // 0x1800b0 ticks a day: 54925439 ns each.
  uint64_t ns = ticksNow() * uint64_t{54925439};
  uint64_t rest = 0;
  time->seconds = static_cast<long>(divide(ns, 1000000000, &rest));
  time->nanoseconds = static_cast<long>(rest);
  return 0;
}

// No threads: none can be made, and every lock is free.
int pthread_create(void*, const void*, void* (*)(void*), void*) { return 11; }  // EAGAIN
int pthread_join(unsigned long, void**) { return 3; }                           // ESRCH
int pthread_detach(unsigned long) { return 3; }
unsigned long pthread_self() { return 1; }
int get_nprocs() { return 1; }
int nanosleep(const Timespec*, Timespec*) { return 0; }
int pthread_mutex_lock(void*) { return 0; }
int pthread_mutex_unlock(void*) { return 0; }
int pthread_mutex_trylock(void*) { return 0; }
int pthread_cond_broadcast(void*) { return 0; }
int pthread_cond_signal(void*) { return 0; }
int pthread_cond_destroy(void*) { return 0; }
int pthread_cond_wait(void*, void*) { return 1; }  // EPERM: nobody could wake it
int pthread_once(int* once, void (*function)()) {
  if (*once == 0) {
    *once = 1;
    function();
  }
  return 0;
}
namespace {
void* g_specific[8];
unsigned g_keys = 0;
}  // namespace
int pthread_key_create(unsigned* key, void (*)(void*)) {
  if (g_keys == 8) return 11;
  *key = g_keys++;
  return 0;
}
int pthread_key_delete(unsigned) { return 0; }
void* pthread_getspecific(unsigned key) { return key < 8 ? g_specific[key] : nullptr; }
int pthread_setspecific(unsigned key, const void* value) {
  if (key >= 8) return 22;
  g_specific[key] = const_cast<void*>(value);
  return 0;
}

// What the compiler calls for 64-bit division and for the atomics a 386
// has no instructions for; the program runs on one processor and is never
// interrupted in its protected mode, so that plain accesses are atomic.
uint64_t udivmoddi4(uint64_t n, uint64_t d, uint64_t* r) __asm__("__udivmoddi4");
uint64_t udivmoddi4(uint64_t n, uint64_t d, uint64_t* r) { return divide(n, d, r); }
uint64_t udivdi3(uint64_t n, uint64_t d) __asm__("__udivdi3");
uint64_t udivdi3(uint64_t n, uint64_t d) { return divide(n, d, nullptr); }
uint64_t umoddi3(uint64_t n, uint64_t d) __asm__("__umoddi3");
uint64_t umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  divide(n, d, &r);
  return r;
}
int64_t divmoddi4(int64_t n, int64_t d, int64_t* r) __asm__("__divmoddi4");
int64_t divmoddi4(int64_t n, int64_t d, int64_t* r) {
  uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  uint64_t ur;
  uint64_t uq = divide(un, ud, &ur);
  int64_t q = (n < 0) != (d < 0) ? -static_cast<int64_t>(uq) : static_cast<int64_t>(uq);
  if (r != nullptr) *r = n < 0 ? -static_cast<int64_t>(ur) : static_cast<int64_t>(ur);
  return q;
}
int64_t divdi3(int64_t n, int64_t d) __asm__("__divdi3");
int64_t divdi3(int64_t n, int64_t d) { return divmoddi4(n, d, nullptr); }
int64_t moddi3(int64_t n, int64_t d) __asm__("__moddi3");
int64_t moddi3(int64_t n, int64_t d) {
  int64_t r;
  divmoddi4(n, d, &r);
  return r;
}
int popcountsi2(uint32_t x) __asm__("__popcountsi2");
int popcountsi2(uint32_t x) {
  static const unsigned char kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  int n = 0;
  for (int i = 0; i < 8; ++i) n += kBits[(x >> (4 * i)) & 15];
  return n;
}
uint32_t atomicFetchAdd4(volatile void* p, uint32_t v, int) __asm__("__atomic_fetch_add_4");
uint32_t atomicFetchAdd4(volatile void* p, uint32_t v, int) {
  volatile uint32_t* x = static_cast<volatile uint32_t*>(p);
  uint32_t old = *x;
  *x = old + v;
  return old;
}
uint64_t atomicFetchAdd8(volatile void* p, uint64_t v, int) __asm__("__atomic_fetch_add_8");
uint64_t atomicFetchAdd8(volatile void* p, uint64_t v, int) {
  volatile uint64_t* x = static_cast<volatile uint64_t*>(p);
  uint64_t old = *x;
  *x = old + v;
  return old;
}
uint64_t atomicLoad8(const volatile void* p, int) __asm__("__atomic_load_8");
uint64_t atomicLoad8(const volatile void* p, int) {
  return *static_cast<const volatile uint64_t*>(p);
}
void atomicStore8(volatile void* p, uint64_t v, int) __asm__("__atomic_store_8");
void atomicStore8(volatile void* p, uint64_t v, int) { *static_cast<volatile uint64_t*>(p) = v; }
uint64_t atomicExchange8(volatile void* p, uint64_t v, int) __asm__("__atomic_exchange_8");
uint64_t atomicExchange8(volatile void* p, uint64_t v, int) {
  volatile uint64_t* x = static_cast<volatile uint64_t*>(p);
  uint64_t old = *x;
  *x = v;
  return old;
}
bool atomicCompareExchange8(volatile void* p, void* expected, uint64_t desired, bool, int,
                            int) __asm__("__atomic_compare_exchange_8");
bool atomicCompareExchange8(volatile void* p, void* expected, uint64_t desired, bool, int, int) {
  volatile uint64_t* x = static_cast<volatile uint64_t*>(p);
  uint64_t* e = static_cast<uint64_t*>(expected);
  if (*x == *e) {
    *x = desired;
    return true;
  }
  *e = *x;
  return false;
}

}  // extern "C"

// What the C++ runtime calls when an exception escapes: the program ends
// with a line on the standard error.
namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() { stop(); }
}  // namespace __gnu_cxx
