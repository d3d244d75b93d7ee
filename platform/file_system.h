#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vortling {

// The seam between the program and the files of the current directory.
// Every operation either does its whole job or throws Failure; none returns
// an error code.

// Which file an open file or a directory entry is, whatever name reaches it.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

enum class EntryKind { file, directory };

// One name of the current directory that is a regular file or a directory,
// or a symbolic link to one (then `kind`, `id` and `size` are the target's).
struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::file;
  FileId id;
  std::uint64_t size = 0;
};

// A text file open for writing: the log (appending) or the listing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of `text`; it has reached the operating system on return.
  virtual void write(std::string_view text) = 0;
  virtual FileId id() const = 0;
  virtual void close() = 0;
};

// A text file read one line at a time.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // Sets `line` to the next line without its CR LF or LF; false at the end.
  virtual bool readLine(std::string& line) = 0;
  virtual void close() = 0;
};

// A file named by the listing, open for classification and conversion.
class ImageFile {
 public:
  virtual ~ImageFile() = default;
  // False for a FIFO, device or socket: such a file is never read.
  virtual bool isRegular() const = 0;
  virtual std::uint64_t length() = 0;
  // Fills `buffer` from `offset`; returns fewer bytes only at the end of the file.
  virtual std::size_t readAt(std::uint64_t offset, std::span<char> buffer) = 0;
  // Writes all of `data` at `offset`. When it throws, a leading part of
  // `data` may have been written.
  virtual void writeAt(std::uint64_t offset, std::span<const char> data) = 0;
  // Returns when the file's data is on the storage device.
  virtual void sync() = 0;
  virtual void close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `name` for appending, creating it empty when absent. Never creates
  // a file through a symbolic link.
  virtual std::unique_ptr<OutputFile> openForAppend(const std::string& name) = 0;
  // Removes any file `name` and creates a new empty one in its place, so a
  // link standing there is replaced, never written through.
  virtual std::unique_ptr<OutputFile> createAfresh(const std::string& name) = 0;
  virtual std::unique_ptr<LineReader> openLines(const std::string& name) = 0;
  // Opens `name` for reading and writing without truncating it; for reading
  // only when it may not be written; creates it empty when it does not exist
  // (never through a symbolic link). Never blocks on a FIFO.
  virtual std::unique_ptr<ImageFile> openImage(const std::string& name) = 0;
  // The regular files and directories of the current directory, in no order.
  virtual std::vector<DirectoryEntry> listDirectory() = 0;
  // The running program's executable, when it can be found.
  virtual std::optional<FileId> executable() = 0;
  virtual void remove(const std::string& name) = 0;
};

// The current directory's files through this platform's calls. `argv0`,
// the program's first argument, helps find its executable where the
// system cannot say.
std::unique_ptr<FileSystem> openFileSystem(const char* argv0);

}  // namespace vortling
