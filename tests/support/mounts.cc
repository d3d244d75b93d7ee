/*
 * Finds mounts and loop devices by reading the kernel's tables as text, and takes them down with
 * system commands run through the shell. The tables are read afresh on each call, which lets
 * unmounting judge its progress by what is still listed. Paths are compared as plain text, so they
 * must be written as the kernel writes them: absolute, with links resolved and no slash at the
 * end.
 */
#include "tests/support/mounts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/shell.h"

namespace vortling {
namespace {

// `path` at or below `root`.
bool isWithin(const std::string& path, const std::string& root) {
  // The slash test keeps siblings out: for the root "/tmp/a", "/tmp/a/b" is within, but "/tmp/ab"
  // has 'b' at index 6 and is not.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// A mount point as /proc/self/mountinfo writes it, its blanks, TABs,
// line ends and backslashes as octal escapes, read back.
std::string unescaped(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // In "a\040b" the digits 040 are octal for 32, a blank; skipping 3 more characters leads on to
    // 'b'.
    if (field[i] == '\\' && i + 3 < field.size()) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<std::string> mountPoints() {
  std::vector<std::string> points;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The mount point is the fifth field, and it is unescaped only after the split, so that a
    // blank in it cannot divide it.
    if (fields >> id >> parent >> device >> root >> point) points.push_back(unescaped(point));
  }
  return points;
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  // A quote closes the string, adds an escaped quote and opens it again: o'k becomes 'o'\''k'.
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

}  // namespace

bool isMounted(const std::string& path) {
  std::vector<std::string> points = mountPoints();
  return std::find(points.begin(), points.end(), path) != points.end();
}

std::vector<std::string> mountsBelow(const std::string& path) {
  std::vector<std::string> below;
  for (const std::string& point : mountPoints()) {
    if (isWithin(point, path) && std::find(below.begin(), below.end(), point) == below.end()) {
      below.push_back(point);
    }
  }
  // A mount inside another has the longer path, so going through the list in order frees the inner
  // one first.
  std::sort(below.begin(), below.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return below;
}

bool unmountEvenIfInUse(const std::string& path) {
  const std::string target = quoted(path);
  // Each step looks again, so a stronger command runs only if the path is still listed, and a path
  // that was never mounted gives true at once.
  if (isMounted(path)) shell("umount " + target + " 2>/dev/null");
  if (isMounted(path)) shell("umount -l " + target + " 2>/dev/null");
  if (isMounted(path)) {
    shell("fusermount3 -uz " + target + " 2>/dev/null || fusermount -uz " + target +
          " 2>/dev/null");
  }
  return !isMounted(path);
}

std::vector<std::string> loopDevicesBacking(const std::string& path) {
  std::vector<std::string> devices;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    std::ifstream file(entry.path() / "loop" / "backing_file");
    std::string backing;
    // A loop device with nothing attached has no such file to read.
    if (!std::getline(file, backing)) continue;
    // A removed backing file reads "PATH (deleted)".
    const std::string deleted = " (deleted)";
    if (backing.size() > deleted.size() &&
        backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0) {
      // Without this, a removed file would not match when `path` names the file itself.
      backing.erase(backing.size() - deleted.size());
    }
    if (isWithin(backing, path)) devices.push_back("/dev/" + name);
  }
  return devices;
}

bool detachLoopDevice(const std::string& device) {
  return shell("losetup -d " + quoted(device) + " 2>/dev/null") == 0;
}

}  // namespace vortling
