#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vortling {

// A temporary folder for one test, removed with everything in it at the end.
// Anyone may write to it, so that the program can run as another user.
// Names are UTF-8.
class Folder {
 public:
  // In the test process's own folder (see scratch.h).
  Folder();
  // The same inside the existing folder `parent`.
  explicit Folder(const std::string& parent);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string pathOf(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file; `mode` is a POSIX mode, and on Windows a mode without
  // write permission sets the read-only attribute.
  void write(const std::string& name, const std::string& bytes, unsigned mode = 0644) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void makeDirectory(const std::string& name) const;
  // The names in the folder, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path fsPath(const std::string& name) const;

  std::string path_;
};

// A UTF-8 path as the standard library takes it on every platform.
std::filesystem::path utf8Path(const std::string& path);

// An image in the swapped order of `bytes` bytes, with varied content.
std::string swappedImage(std::size_t bytes, unsigned seed = 1);
// The same image in the good order.
std::string goodOrder(std::string image);

}  // namespace vortling
