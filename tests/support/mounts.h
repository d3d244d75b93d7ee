#pragma once

#include <string>
#include <vector>

namespace vortling {

// Mounts and loop devices as the tests make them (as the superuser), seen
// through /proc and /sys so that a mount whose FUSE daemon is dead, which
// stat() cannot look at, is still found.

// Whether a file system is mounted at `path` (an absolute path).
bool isMounted(const std::string& path);
// The mount points at `path` or below it, the deepest first.
std::vector<std::string> mountsBelow(const std::string& path);
// Unmounts `path`: at once when nothing uses it, else lazily (umount -l,
// then fusermount3 -uz), which also takes a mount whose FUSE daemon is
// dead. True when it is no longer mounted.
bool unmountEvenIfInUse(const std::string& path);

// The loop devices ("/dev/loopN") whose backing file is `path` or lies
// below it.
std::vector<std::string> loopDevicesBacking(const std::string& path);
// Detaches `device`; one still in use (by a lazy unmount not yet done) is
// detached by the system as soon as it is free. True when it is detached
// or marked so.
bool detachLoopDevice(const std::string& device);

}  // namespace vortling
