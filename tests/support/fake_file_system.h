#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace vortling {

// An in-memory current directory. Files are shared by name, so a test can
// look at a file's bytes after the code under test has closed it. It has no
// symbolic or hard links: the POSIX tests cover those.
class FakeFileSystem : public FileSystem {
 public:
  enum class Kind { file, directory, fifo };

  struct Node {
    Kind kind = Kind::file;
    std::string data;
    bool writable = true;
    FileId id;
    bool open = false;  // an open file from openImage not yet closed
    // A write that reaches `failWriteAt` writes the bytes before it, then
    // fails with `failError`; a read there fails likewise. Each fault fires
    // once, unless `persistent` is set.
    std::optional<std::uint64_t> failWriteAt;
    std::optional<std::uint64_t> failReadAt;
    int failError = 5;  // EIO
    bool persistent = false;
    int syncs = 0;
  };

  std::map<std::string, std::shared_ptr<Node>> nodes;
  std::optional<FileId> executableId;
  int openImages = 0;  // files open through openImage right now
  int maxOpenImages = 0;
  // Called at the end of listDirectory, after the entries are taken: a test
  // changes the folder there as another process could.
  std::function<void()> afterListing;

  // Adds (or replaces) a regular file.
  Node& addFile(const std::string& name, std::string data, bool writable = true);
  Node& addDirectory(const std::string& name);
  Node& addFifo(const std::string& name);
  bool exists(const std::string& name) const { return nodes.count(name) != 0; }
  const std::string& data(const std::string& name) const { return nodes.at(name)->data; }

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override;
  std::unique_ptr<OutputFile> createNew(const std::string& name) override;
  std::unique_ptr<ImageFile> openToRead(const std::string& name) override;
  std::unique_ptr<ImageFile> openImage(const std::string& name) override;
  std::vector<DirectoryEntry> listDirectory() override;
  std::optional<FileId> executable() override { return executableId; }
  bool remove(const std::string& name, FileId expected) override;

 private:
  Node& add(const std::string& name, Kind kind);
  std::uint64_t nextInode_ = 1;
};

}  // namespace vortling
