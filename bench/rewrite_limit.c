// The same rewrite without a record, as a floor for the program: each file
// named is opened for reading and writing and its first four bytes read;
// one that starts 40 12 37 80 and whose length is a multiple of 1024 is
// rewritten in place into the order 37 80 40 12, 256 KiB at a time (pread,
// the halves of every 32-bit word exchanged, pwrite), with writeback
// started every 2 MiB and one fsync at its end. Nothing is printed, nothing
// is logged, and a crash midway leaves the file half converted.
//
// usage: rewrite_limit FILE...

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kChunk = 256 << 10, kWriteback = 2 << 20 };

static void die(const char* what, const char* name) {
  fprintf(stderr, "rewrite_limit: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void swapHalves(uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) words[i] = (words[i] >> 16) | (words[i] << 16);
}

static void rewrite(int fd, const char* name, uint64_t length, uint32_t* buffer) {
  for (uint64_t offset = 0; offset < length; offset += kChunk) {
    size_t size = length - offset < kChunk ? (size_t)(length - offset) : kChunk;
    if (pread(fd, buffer, size, (off_t)offset) != (ssize_t)size) die("reading", name);
    swapHalves(buffer, size / 4);
    if (pwrite(fd, buffer, size, (off_t)offset) != (ssize_t)size) die("writing", name);
    uint64_t done = offset + size;
    if (done % kWriteback == 0)
      sync_file_range(fd, (off_t)(done - kWriteback), kWriteback, SYNC_FILE_RANGE_WRITE);
  }
  if (fsync(fd) != 0) die("flushing", name);
}

int main(int argc, char** argv) {
  static const unsigned char kSwapped[4] = {0x40, 0x12, 0x37, 0x80};
  uint32_t* buffer;
  if (posix_memalign((void**)&buffer, 4096, kChunk) != 0) return 1;
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDWR | O_CLOEXEC);
    if (fd < 0) die("opening", argv[i]);
    unsigned char head[4] = {0};
    if (pread(fd, head, sizeof head, 0) < 0) die("reading", argv[i]);
    if (memcmp(head, kSwapped, sizeof head) == 0) {
      struct stat st;
      if (fstat(fd, &st) != 0) die("examining", argv[i]);
      if (st.st_size % 1024 == 0) rewrite(fd, argv[i], (uint64_t)st.st_size, buffer);
    }
    if (close(fd) != 0) die("closing", argv[i]);
  }
  return 0;
}
