#pragma once

#include <string>
#include <vector>

namespace vortling {

// Where a test process keeps everything it makes on the disk: one folder of
// its own, made on first use and removed, with whatever is mounted or
// running in it, when the process exits.
//
// On POSIX it is ${TMPDIR:-/tmp}/vortling-test-PID-START, named for the
// process and the moment it started, so that a folder whose process has
// ended is known for a leftover: one killed mid-test (by ctest's time
// limit, say) cannot remove its own. Each test process, on making its
// folder, first removes such leftovers (see sweepEndedScratch). Anyone may
// read and enter it, so that the program can run in it as another user.
//
// On Windows it is the system's temporary folder (under Wine, inside the
// Wine prefix), and the rest of this header is not there.
const std::string& scratchRoot();

// A new, empty folder in scratchRoot() whose name begins with `stem`,
// readable by its owner only.
std::string makeScratchFolder(const std::string& stem);

// Removes the folders of test processes that have ended, and with each:
// the tmux servers whose sockets are in it, the processes working in it,
// what is mounted in it (lazily, as a dead FUSE daemon's mount needs) and
// the loop devices whose backing files are in it. Returns one line for
// each folder removed, and one starting "left: " for anything that could
// not be.
std::vector<std::string> sweepEndedScratch();

}  // namespace vortling
