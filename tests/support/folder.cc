/*
 * Makes a folder with a random name, works on the entries in it by name, and removes the whole
 * tree when the object goes. The path is held as UTF-8 text and becomes a filesystem path anew at
 * each use, so that names mean the same whatever the platform's narrow encoding. The image
 * functions at the end are separate helpers whose bytes depend only on their arguments and the
 * machine's byte order.
 */
#include "tests/support/folder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "rom/half_word_swap.h"
#include "tests/support/scratch.h"

namespace vortling {
namespace {

namespace fs = std::filesystem;

std::string utf8Of(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

fs::path utf8Path(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

Folder::Folder() : Folder(scratchRoot()) {}

Folder::Folder(const std::string& parent) {
  std::random_device random;
  // A name already taken leaves path_ empty and another number is drawn; the 102nd failure in a
  // row throws.
  for (int attempt = 0; path_.empty(); ++attempt) {
    fs::path candidate = utf8Path(parent) / ("vortling-e2e-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = utf8Of(candidate);
    } else if (attempt > 100) {
      throw std::runtime_error("cannot make a temporary folder in " + parent);
    }
  }
  // Set explicitly, because the umask cuts the mode a new folder gets.
  fs::permissions(fsPath(""), fs::perms::all);
}

Folder::~Folder() {
  std::error_code ignored;
  // Read-only entries the tests made must not keep their folder alive.
  fs::permissions(fsPath(""), fs::perms::all, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(fsPath(""), ignored)) {
    // Setting permissions follows a symbolic link, which could change a file outside the folder.
    if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
  }
  fs::remove_all(fsPath(""), ignored);
}

fs::path Folder::fsPath(const std::string& name) const {
  return name.empty() ? utf8Path(path_) : utf8Path(path_) / utf8Path(name);
}

void Folder::write(const std::string& name, const std::string& bytes, unsigned mode) const {
  fs::path path = fsPath(name);
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, ignored);
  // Removing the old file first gives the name a new one, so other hard links to the old file keep
  // their bytes.
  fs::remove(path, ignored);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + pathOf(name));
  }
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string Folder::read(const std::string& name) const {
  std::ifstream in(fsPath(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Folder::exists(const std::string& name) const {
  std::error_code ignored;
  // The link itself is looked at, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(fsPath(name), ignored));
}

void Folder::makeDirectory(const std::string& name) const {
  fs::create_directory(fsPath(name));
  fs::permissions(fsPath(name), static_cast<fs::perms>(0755));
}

std::vector<std::string> Folder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fsPath(""))) {
    names.push_back(utf8Of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string swappedImage(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string image(bytes, '\0');
  // Only whole words are filled: with 10 bytes, 0 to 7 are random and 8 and 9 stay zero.
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    std::uint32_t word = random();
    std::memcpy(&image[i], &word, 4);
  }
  // Needs at least 4 bytes, as a shorter image would grow to 4 here.
  image.replace(0, 4, "\x40\x12\x37\x80");
  return image;
}

std::string goodOrder(std::string image) {
  swapHalfWords(image);
  return image;
}

}  // namespace vortling
