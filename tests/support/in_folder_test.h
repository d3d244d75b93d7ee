#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/file_system.h"
#include "tests/support/folder.h"

namespace vortling {

// A test that runs inside its own temporary folder, as the program runs,
// with the file-system seam of the platform the tests are built for.
class InFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(utf8Path(folder.path()));
    files = openFileSystem(nullptr);
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  Folder folder;
  std::unique_ptr<FileSystem> files;

 private:
  std::filesystem::path previous_;
};

}  // namespace vortling
