#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vortling {

// An in-memory current directory. Files are shared by name, so a test can
// look at a file's bytes after the code under test has closed it.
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
  // What reached the files, in order, each as "<step> <name>": "write" (a run
  // of writes to one file that wrote bytes, however many calls it took),
  // "sync" (an image's sync) and "remove". Reads and opens are left out.
  std::vector<std::string> events;
  std::optional<FileId> executableId;
  int openImages = 0;  // files open through openImage right now
  int maxOpenImages = 0;

  // Adds (or replaces) a regular file.
  Node& addFile(const std::string& name, std::string data, bool writable = true);
  Node& addDirectory(const std::string& name);
  Node& addFifo(const std::string& name);
  bool exists(const std::string& name) const { return nodes.count(name) != 0; }
  const std::string& data(const std::string& name) const { return nodes.at(name)->data; }
  // `events` about the files named in `names` only, in their order.
  std::vector<std::string> eventsFor(const std::vector<std::string>& names) const;
  // Appends "<step> <name>" to `events`; a write right after a write to the
  // same file is the same event.
  void record(std::string_view step, const std::string& name);

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override;
  std::unique_ptr<OutputFile> createAfresh(const std::string& name) override;
  std::unique_ptr<LineReader> openLines(const std::string& name) override;
  std::unique_ptr<ImageFile> openImage(const std::string& name) override;
  std::vector<DirectoryEntry> listDirectory() override;
  std::optional<FileId> executable() override { return executableId; }
  void remove(const std::string& name) override;

 private:
  Node& add(const std::string& name, Kind kind);
  std::uint64_t nextInode_ = 1;
};

}  // namespace vortling
