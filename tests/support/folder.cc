#include "tests/support/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "rom/half_word_swap.h"

namespace vortling {

Folder::Folder() : Folder("/tmp") {}

Folder::Folder(const std::string& parent) {
  std::string pattern = parent + "/vortling-e2e-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0777);
}

Folder::~Folder() {
  std::error_code ignored;
  // Read-only entries the tests made must not keep their folder alive.
  std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void Folder::write(const std::string& name, const std::string& bytes, unsigned mode) const {
  std::string path = pathOf(name);
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

std::string Folder::read(const std::string& name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Folder::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(pathOf(name).c_str(), &st) == 0;
}

void Folder::makeDirectory(const std::string& name) const { ::mkdir(pathOf(name).c_str(), 0755); }

std::vector<std::string> Folder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string swappedImage(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string image(bytes, '\0');
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    std::uint32_t word = random();
    std::memcpy(&image[i], &word, 4);
  }
  image.replace(0, 4, "\x40\x12\x37\x80");
  return image;
}

std::string goodOrder(std::string image) {
  swapHalfWords(image);
  return image;
}

}  // namespace vortling
