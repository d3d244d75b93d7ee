#pragma once

#include <chrono>
#include <thread>

namespace vortling {

// Polls `done` until it holds: true then, false once `limit` has passed
// without it. Tests wait so for a state that another process or the
// system brings about (a mount, a process's end, a device at rest), which
// no notification announces; `limit` only bounds a failure, and is
// generous.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace vortling
