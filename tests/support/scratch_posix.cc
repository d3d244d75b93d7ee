#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/mounts.h"
#include "tests/support/proc_file.h"
#include "tests/support/scratch.h"
#include "tests/support/shell.h"

namespace vortling {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "vortling-test-";

std::string temporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::error_code ignored;
  fs::path canonical = fs::canonical(base, ignored);
  return canonical.empty() ? base : canonical.string();
}

// When the process `pid` started (clock ticks after boot, field 22 of its
// /proc stat), or "" when there is no such process or it has ended (a
// zombie, which its parent has not waited for yet).
std::string startOf(pid_t pid) {
  std::string text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end = text.rfind(')');
  if (end == std::string::npos) return "";
  std::istringstream fields(text.substr(end + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 3 && (field == "Z" || field == "X")) return "";
    if (number == 22) return field;
  }
  return "";
}

// Whether the folder named `name` (kPrefix PID-START) belongs to a process
// that has ended; false for every other name.
bool hasEnded(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return false;
  std::string process = name.substr(kPrefix.size());
  std::size_t dash = process.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 9 || dash + 1 == process.size() ||
      process.find_first_not_of("0123456789-") != std::string::npos) {
    return false;
  }
  pid_t pid = static_cast<pid_t>(std::stol(process.substr(0, dash)));
  return startOf(pid) != process.substr(dash + 1);
}

bool isWithin(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// Ends what lives in `root` and removes it; the lines say what could not be.
std::vector<std::string> release(const std::string& root) {
  std::vector<std::string> left;
  std::error_code ignored;
  // First the processes working in the folder: the program a killed test
  // left running (stopped, perhaps, where the test held it) and the
  // commands tmux ran for it. Their folders are known only while the mount
  // they work in is still in place.
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::string cwd = fs::read_symlink(entry.path() / "cwd", ignored).string();
    if (cwd == root || isWithin(cwd, root)) ::kill(pid, SIGKILL);
  }
  // Then the mounts, before anything looks inside the folder: a dead FUSE
  // mount ends every walk that reaches it.
  for (const std::string& point : mountsBelow(root)) {
    if (!unmountEvenIfInUse(point)) left.push_back("left: the mount at " + point);
  }
  // A tmux server outlives the test that started it; its socket names it.
  for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
    if (entry.is_socket(ignored)) {
      shell("tmux -S '" + entry.path().string() + "' kill-server >/dev/null 2>&1");
    }
  }
  for (const std::string& device : loopDevicesBacking(root)) {
    if (!detachLoopDevice(device)) left.push_back("left: the loop device " + device);
  }
  // Read-only entries must not keep their folder.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(root, ignored)) {
    if (!entry.is_symlink(ignored) && entry.is_directory(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root, ignored);
  if (fs::exists(fs::symlink_status(root, ignored))) left.push_back("left: the folder " + root);
  return left;
}

void releaseOwnRoot();

// This process's folder, made once.
struct OwnRoot {
  OwnRoot() {
    sweepEndedScratch();
    const pid_t pid = ::getpid();
    path = temporaryFolder() + "/" + kPrefix + std::to_string(pid) + "-" + startOf(pid);
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot make the tests' folder " + path);
    }
    ::chmod(path.c_str(), 0755);
    owner = pid;
    std::atexit(releaseOwnRoot);
  }
  std::string path;
  pid_t owner = 0;
};

// Never destroyed: the handler at exit, registered while it is made, runs
// after the destructors of objects made later.
OwnRoot& ownRoot() {
  static OwnRoot* root = new OwnRoot;
  return *root;
}

// At exit, in the process that made the folder only (a forked child that
// calls exit() must not take its parent's folder).
void releaseOwnRoot() {
  if (::getpid() == ownRoot().owner) release(ownRoot().path);
}

}  // namespace

const std::string& scratchRoot() { return ownRoot().path; }

std::string makeScratchFolder(const std::string& stem) {
  std::string pattern = scratchRoot() + "/" + stem + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder in " + scratchRoot());
  }
  return pattern;
}

std::vector<std::string> sweepEndedScratch() {
  std::vector<std::string> lines;
  const std::string base = temporaryFolder();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!hasEnded(name) || !entry.is_directory(ignored) || entry.is_symlink(ignored)) continue;
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    // Another user's leftovers are theirs to remove.
    if (::geteuid() != 0 && info.st_uid != ::geteuid()) continue;
    // Test processes that start together sweep one at a time.
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::vector<std::string> left = release(entry.path().string());
      lines.push_back("swept " + entry.path().string() + ", left by a test process that ended");
      lines.insert(lines.end(), left.begin(), left.end());
    }
    ::close(fd);
  }
  return lines;
}

}  // namespace vortling
