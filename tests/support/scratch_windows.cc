#include <filesystem>

#include "tests/support/scratch.h"

namespace vortling {

// Under Wine the temporary folder is the prefix's own, which the test run
// keeps: nothing made there lands on the machine outside it.
const std::string& scratchRoot() {
  static const std::string root = [] {
    std::u8string text = std::filesystem::temp_directory_path().u8string();
    return std::string(text.begin(), text.end());
  }();
  return root;
}

}  // namespace vortling
