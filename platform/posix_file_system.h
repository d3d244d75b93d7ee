#pragma once

#include <unistd.h>

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/posix_fd.h"

namespace vortling {

// The file system seam over POSIX calls, relative to the current directory.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::optional<FileId> executable)
      : executable_(executable), euid_(::geteuid()) {}

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override;
  std::unique_ptr<NewFile> createNew(const std::string& name) override;
  std::unique_ptr<ReadableFile> openToRead(const std::string& name) override;
  std::unique_ptr<ImageFile> openImage(const std::string& name) override;
  std::unique_ptr<ImageFile> openToRewrite(const std::string& name) override;
  std::vector<DirectoryEntry> listDirectory() override;
  std::optional<FileId> executable() override { return executable_; }
  bool remove(const std::string& name, FileId expected) override;
  void syncDirectory() override;
  bool lockFolder(const std::string& lockFile) override;
  void unlockFolder() override { folderLock_.reset(); }

 private:
  std::optional<FileId> executable_;
  uid_t euid_;     // the user the program runs as, asked once
  Fd folderLock_;  // the current directory, open and locked
};

// Finds the running program's file: through /proc/self/exe where the system
// has it, else through argv[0] (a path, or a name looked up in PATH).
std::optional<FileId> findExecutable(const char* argv0);

}  // namespace vortling
