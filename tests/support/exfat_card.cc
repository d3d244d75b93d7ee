#include "tests/support/exfat_card.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/mounts.h"
#include "tests/support/proc_file.h"
#include "tests/support/scratch.h"
#include "tests/support/shell.h"
#include "tests/support/wait_until.h"

namespace vortling {
namespace {

using namespace std::chrono_literals;

constexpr off_t kCardBytes = 16 << 20;
// How long a step of the system's (a mount, an unmount, a process's end)
// may take before it counts as failed: far longer than any takes, on a
// loaded machine too.
constexpr auto kPatience = 60s;

// The name goes into the shell command unquoted, so it must be a plain word.
bool hasTool(const std::string& name) {
  return shell("command -v " + name + " >/dev/null 2>&1 || test -x /usr/sbin/" + name +
               " || test -x /sbin/" + name) == 0;
}

// Whether the process `pid` has ended: gone, or a zombie none of whose
// threads runs on (each let go of the files they share as it ended).
bool hasEnded(pid_t pid) {
  std::string text = readProcFile("/proc/" + std::to_string(pid) + "/status");
  if (text.empty()) return true;
  return text.find("\nState:\tZ") != std::string::npos &&
         text.find("\nThreads:\t1\n") != std::string::npos;
}

}  // namespace

std::unique_ptr<ExfatCard> ExfatCard::make(std::string& whyNot) {
  if (::geteuid() != 0) {
    whyNot = "a loop device and a mount need the superuser";
    return nullptr;
  }
  for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) {
    if (!hasTool(tool)) {
      whyNot = std::string(tool) + " is missing (apt-get install exfatprogs exfat-fuse fuse3)";
      return nullptr;
    }
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = "no FUSE device (/dev/fuse)";
    return nullptr;
  }
  std::unique_ptr<ExfatCard> card(new ExfatCard);
  const std::string folder = makeScratchFolder("card");
  card->image_ = folder + ".img";
  card->mountPoint_ = folder;
  int fd = ::open(card->image_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ::ftruncate(fd, kCardBytes) != 0) {
    if (fd >= 0) ::close(fd);
    whyNot = "cannot create the card's image file";
    return nullptr;
  }
  ::close(fd);
  if (firstLineOf("losetup -f 2>/dev/null").empty()) {
    whyNot = "no loop device is free or can be made (losetup -f)";
    return nullptr;
  }
  // Several tests may look for a free loop device at once: try again when
  // another took the one found.
  waitUntil(
      [&] {
        card->device_ = firstLineOf("losetup -f --show '" + card->image_ + "' 2>/dev/null");
        return !card->device_.empty();
      },
      kPatience, 100ms);
  if (card->device_.empty()) {
    whyNot = "no loop device could be attached (losetup -f)";
    return nullptr;
  }
  if (shell("mkfs.exfat '" + card->device_ + "' >/dev/null 2>&1") != 0) {
    whyNot = "mkfs.exfat failed on " + card->device_;
    return nullptr;
  }
  if (!card->mount(whyNot, /*again=*/false)) return nullptr;
  return card;
}

bool ExfatCard::mount(std::string& whyNot, bool again) {
  auto mountIt = [&] {
    return shell("mount.exfat-fuse '" + device_ + "' '" + mountPoint_ + "' >/dev/null 2>&1") == 0;
  };
  // Just after an unmount the device may still be held for a moment, and
  // longer on a loaded machine; a first mount that fails shows FUSE unusable.
  mounted_ = (again ? waitUntil(mountIt, kPatience, 100ms) : mountIt()) &&
             waitUntil([&] { return isMounted(mountPoint_); }, kPatience);
  if (!mounted_) whyNot = "mount.exfat-fuse could not mount " + device_ + " (FUSE unusable here?)";
  return mounted_;
}

void ExfatCard::unmount() {
  if (!mounted_) return;
  if (shell("umount '" + mountPoint_ + "' 2>/dev/null") == 0 ||
      shell("fusermount -u '" + mountPoint_ + "' 2>/dev/null") == 0) {
    waitUntil([&] { return !isMounted(mountPoint_); }, kPatience);
  }
  mounted_ = isMounted(mountPoint_);
}

// The process id of the FUSE daemon serving `device` at `mountPoint`, or 0.
static pid_t daemonOf(const std::string& device, const std::string& mountPoint) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at.
    std::string cmdline = readProcFile(entry.path() / "cmdline");
    if (cmdline.find("exfat") != std::string::npos &&
        cmdline.find(device + '\0') != std::string::npos &&
        cmdline.find(mountPoint) != std::string::npos) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

bool ExfatCard::pullOut(std::string& whyNot) {
  pid_t daemon = daemonOf(device_, mountPoint_);
  if (daemon == 0) {
    whyNot = "the card's FUSE daemon was not found";
    return false;
  }
  ::kill(daemon, SIGKILL);
  // Gone, or ended and not yet reaped (what a daemon holds is let go once
  // it has ended): the card is out.
  if (!waitUntil([&] { return hasEnded(daemon); }, kPatience)) {
    whyNot = "the card's FUSE daemon did not end when killed";
    return false;
  }
  return true;
}

bool ExfatCard::putBack(std::string& whyNot) {
  // The mount of a dead daemon only goes lazily.
  if (shell("umount -l '" + mountPoint_ + "' 2>/dev/null || fusermount -u -z '" + mountPoint_ +
            "' 2>/dev/null") == 0) {
    waitUntil([&] { return !isMounted(mountPoint_); }, kPatience);
  }
  mounted_ = isMounted(mountPoint_);
  if (mounted_) {
    whyNot = "the pulled-out card could not be unmounted";
    return false;
  }
  return mount(whyNot, /*again=*/true);
}

bool ExfatCard::remount(std::string& whyNot) {
  unmount();
  if (mounted_) {
    whyNot = "the card could not be unmounted";
    return false;
  }
  return mount(whyNot, /*again=*/true);
}

ExfatCard::~ExfatCard() {
  unmount();
  // A card pulled out and not put back (its test failed in between) has a
  // mount whose daemon is dead, which goes only lazily.
  if (mounted_) mounted_ = !unmountEvenIfInUse(mountPoint_);
  if (!device_.empty()) detachLoopDevice(device_);
  std::error_code ignored;
  if (!mounted_ && !mountPoint_.empty()) std::filesystem::remove(mountPoint_, ignored);
  if (!image_.empty()) std::filesystem::remove(image_, ignored);
}

}  // namespace vortling
