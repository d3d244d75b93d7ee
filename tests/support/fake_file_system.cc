#include "tests/support/fake_file_system.h"

#include <algorithm>
#include <cerrno>

#include "platform/failure.h"

namespace vortling {
namespace {

using Node = FakeFileSystem::Node;

class FakeOutputFile : public OutputFile {
 public:
  FakeOutputFile(std::shared_ptr<Node> node, std::string name, FakeFileSystem& files)
      : node_(std::move(node)), name_(std::move(name)), files_(files) {}
  void write(std::string_view text) override {
    if (node_->failWriteAt && node_->data.size() + text.size() > *node_->failWriteAt) {
      throw errnoFailure(node_->failError, "writing", name_);
    }
    node_->data += text;
    if (!text.empty()) files_.record("write", name_);
  }
  FileId id() const override { return node_->id; }
  void close() override {}

 private:
  std::shared_ptr<Node> node_;
  std::string name_;
  FakeFileSystem& files_;
};

class FakeLineReader : public LineReader {
 public:
  explicit FakeLineReader(std::string text) : text_(std::move(text)) {}
  bool readLine(std::string& line) override {
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    position_ = end + 1;
    return true;
  }
  void close() override {}

 private:
  std::string text_;
  std::size_t position_ = 0;
};

class FakeImageFile : public ImageFile {
 public:
  FakeImageFile(std::shared_ptr<Node> node, std::string name, FakeFileSystem& files)
      : node_(std::move(node)), name_(std::move(name)), files_(files) {
    node_->open = true;
    files_.maxOpenImages = std::max(files_.maxOpenImages, ++files_.openImages);
  }
  ~FakeImageFile() override { close(); }

  bool isRegular() const override { return node_->kind == FakeFileSystem::Kind::file; }
  std::uint64_t length() override { return node_->data.size(); }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (node_->failReadAt && offset + buffer.size() > *node_->failReadAt) {
      if (!node_->persistent) node_->failReadAt.reset();
      throw errnoFailure(node_->failError, "reading", name_);
    }
    if (offset >= node_->data.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), node_->data.size() - offset);
    std::copy_n(node_->data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }

  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    if (!node_->writable) throw errnoFailure(EACCES, "writing", name_);
    std::size_t n = data.size();
    bool fail = false;
    if (node_->failWriteAt && offset + n > *node_->failWriteAt) {
      n = *node_->failWriteAt > offset ? static_cast<std::size_t>(*node_->failWriteAt - offset) : 0;
      fail = true;
      if (!node_->persistent) node_->failWriteAt.reset();
    }
    if (node_->data.size() < offset + n) node_->data.resize(offset + n);
    std::copy_n(data.begin(), n, node_->data.begin() + static_cast<std::ptrdiff_t>(offset));
    if (n > 0) files_.record("write", name_);
    if (fail) throw errnoFailure(node_->failError, "writing", name_);
  }

  void sync() override {
    ++node_->syncs;
    files_.record("sync", name_);
  }

  void close() override {
    if (!node_->open) return;
    node_->open = false;
    --files_.openImages;
  }

 private:
  std::shared_ptr<Node> node_;
  std::string name_;
  FakeFileSystem& files_;
};

}  // namespace

Node& FakeFileSystem::add(const std::string& name, Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = FileId{1, nextInode_++};
  nodes[name] = node;
  return *node;
}

Node& FakeFileSystem::addFile(const std::string& name, std::string data, bool writable) {
  Node& node = add(name, Kind::file);
  node.data = std::move(data);
  node.writable = writable;
  return node;
}

Node& FakeFileSystem::addDirectory(const std::string& name) { return add(name, Kind::directory); }
Node& FakeFileSystem::addFifo(const std::string& name) { return add(name, Kind::fifo); }

std::unique_ptr<OutputFile> FakeFileSystem::openForAppend(const std::string& name) {
  if (!exists(name)) addFile(name, "");
  std::shared_ptr<Node> node = nodes.at(name);
  if (!node->writable) throw errnoFailure(EACCES, "opening", name);
  return std::make_unique<FakeOutputFile>(node, name, *this);
}

std::unique_ptr<OutputFile> FakeFileSystem::createAfresh(const std::string& name) {
  addFile(name, "");
  return std::make_unique<FakeOutputFile>(nodes.at(name), name, *this);
}

std::unique_ptr<LineReader> FakeFileSystem::openLines(const std::string& name) {
  if (!exists(name)) throw errnoFailure(ENOENT, "opening", name);
  return std::make_unique<FakeLineReader>(nodes.at(name)->data);
}

std::unique_ptr<ImageFile> FakeFileSystem::openImage(const std::string& name) {
  if (!exists(name)) addFile(name, "");
  return std::make_unique<FakeImageFile>(nodes.at(name), name, *this);
}

std::vector<DirectoryEntry> FakeFileSystem::listDirectory() {
  std::vector<DirectoryEntry> entries;
  for (const auto& [name, node] : nodes) {
    if (node->kind == Kind::fifo) continue;
    entries.push_back(
        DirectoryEntry{name, node->kind == Kind::directory ? EntryKind::directory : EntryKind::file,
                       node->id, node->data.size()});
  }
  return entries;
}

void FakeFileSystem::remove(const std::string& name) {
  if (nodes.erase(name) == 0) throw errnoFailure(ENOENT, "deleting", name);
  record("remove", name);
}

void FakeFileSystem::record(std::string_view step, const std::string& name) {
  std::string event = std::string(step) + " " + name;
  if (step == "write" && !events.empty() && events.back() == event) return;
  events.push_back(std::move(event));
}

std::vector<std::string> FakeFileSystem::eventsFor(const std::vector<std::string>& names) const {
  std::vector<std::string> chosen;
  for (const std::string& event : events) {
    std::string name = event.substr(event.find(' ') + 1);
    if (std::find(names.begin(), names.end(), name) != names.end()) chosen.push_back(event);
  }
  return chosen;
}

}  // namespace vortling
