// Runs a command with no shell in between and prints how long it took, in
// microseconds, from just before it was started until it had ended, and
// after it the processor time (user and system) its runs took, in
// microseconds.
//
// usage: launch [-C DIR] [-i INPUT] [-n NAMES [-e]] -- PROGRAM [ARG...]
//
//   -C DIR    run in DIR
//   -i INPUT  standard input from INPUT (else /dev/null); standard output
//             always goes to /dev/null
//   -n NAMES  a file of names, one a line, appended to the arguments
//   -e        with -n: run the command once for each name instead, in
//             order, each "{}" in the arguments replaced by the name; the
//             time is that of all the runs
//
// Fails (status 1, with a message) when a run fails or is killed.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

// The stack limit the commands run with, at least.
static const rlim_t kStack = 64 << 20;

static void die(const char* what) {
  fprintf(stderr, "launch: %s: %s\n", what, strerror(errno));
  exit(1);
}

// The lines of `path`, without their line ends; their count in `count`.
static char** readNames(const char* path, size_t* count) {
  FILE* file = fopen(path, "r");
  if (file == NULL) die(path);
  size_t size = 0, capacity = 1024;
  char** names = malloc(capacity * sizeof *names);
  char* line = NULL;
  size_t length = 0;
  ssize_t n;
  while ((n = getline(&line, &length, file)) >= 0) {
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
    if (size == capacity) names = realloc(names, (capacity *= 2) * sizeof *names);
    names[size++] = strdup(line);
  }
  free(line);
  fclose(file);
  *count = size;
  return names;
}

// `arg` with each "{}" replaced by `name`.
static char* substitute(const char* arg, const char* name) {
  size_t length = strlen(arg) + 1;
  for (const char* p = strstr(arg, "{}"); p != NULL; p = strstr(p + 2, "{}"))
    length += strlen(name);
  char* out = malloc(length);
  char* o = out;
  while (*arg != '\0') {
    if (arg[0] == '{' && arg[1] == '}') {
      o = stpcpy(o, name);
      arg += 2;
    } else {
      *o++ = *arg++;
    }
  }
  *o = '\0';
  return out;
}

static void runOnce(char** argv) {
  pid_t pid;
  int error = posix_spawnp(&pid, argv[0], NULL, NULL, argv, environ);
  if (error != 0) {
    errno = error;
    die(argv[0]);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "launch: %s ended with status %d\n", argv[0], status);
    exit(1);
  }
}

static double seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const char* dir = NULL;
  const char* input = "/dev/null";
  const char* namesPath = NULL;
  int each = 0;
  int opt;
  while ((opt = getopt(argc, argv, "+C:i:n:e")) != -1) {
    switch (opt) {
      case 'C':
        dir = optarg;
        break;
      case 'i':
        input = optarg;
        break;
      case 'n':
        namesPath = optarg;
        break;
      case 'e':
        each = 1;
        break;
      default:
        return 2;
    }
  }
  if (optind >= argc) {
    fprintf(stderr, "usage: launch [-C DIR] [-i INPUT] [-n NAMES [-e]] -- PROGRAM [ARG...]\n");
    return 2;
  }
  char** command = argv + optind;
  size_t commandLength = (size_t)(argc - optind);
  size_t nameCount = 0;
  char** names = namesPath != NULL ? readNames(namesPath, &nameCount) : NULL;

  // Everything the runs need is ready before the clock starts.
  size_t runs = each ? nameCount : 1;
  size_t width = each ? commandLength : commandLength + nameCount;
  char*** argvs = malloc(runs * sizeof *argvs);
  for (size_t r = 0; r < runs; ++r) {
    argvs[r] = malloc((width + 1) * sizeof **argvs);
    for (size_t i = 0; i < commandLength; ++i)
      argvs[r][i] = each ? substitute(command[i], names[r]) : command[i];
    if (!each)
      for (size_t i = 0; i < nameCount; ++i) argvs[r][commandLength + i] = names[i];
    argvs[r][width] = NULL;
  }
  // The arguments a command may take grow with its stack's limit: 100,000
  // names need more than the usual 8 MiB gives. A finite limit keeps the
  // usual layout of the command's memory.
  struct rlimit stack;
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
      stack.rlim_cur < kStack && (stack.rlim_max == RLIM_INFINITY || stack.rlim_max >= kStack)) {
    stack.rlim_cur = kStack;
    if (setrlimit(RLIMIT_STACK, &stack) != 0) die("setrlimit");
  }
  if (dir != NULL && chdir(dir) != 0) die(dir);
  int result = dup(STDOUT_FILENO);
  int in = open(input, O_RDONLY | O_CLOEXEC);
  int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (result < 0 || in < 0 || out < 0) die("opening the command's input and output");
  if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) die("dup2");
  if (fcntl(result, F_SETFD, FD_CLOEXEC) != 0) die("fcntl");

  double start = seconds();
  for (size_t r = 0; r < runs; ++r) runOnce(argvs[r]);
  double elapsed = seconds() - start;

  struct rusage usage;
  if (getrusage(RUSAGE_CHILDREN, &usage) != 0) die("getrusage");
  double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  dprintf(result, "%.0f %.0f\n", elapsed * 1e6, cpu * 1e6);
  return 0;
}
