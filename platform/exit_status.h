#pragma once

namespace vortling {

// The program's exit statuses: a run that completes or that the user quits,
// a run that ends through the failure report (or cannot write its own help),
// and a command line the program refuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace vortling
