#include "tests/support/fake_file_system.h"

#include <algorithm>
#include <cerrno>

#include "platform/failure.h"

namespace vortling {
namespace {

using Node = FakeFileSystem::Node;

class FakeOutputFile : public OutputFile {
 public:
  FakeOutputFile(std::shared_ptr<Node> node, std::string name)
      : node_(std::move(node)), name_(std::move(name)) {}
  void write(std::string_view text) override {
    if (node_->failWriteAt && node_->data.size() + text.size() > *node_->failWriteAt) {
      throw errnoFailure(node_->failError, "writing", name_);
    }
    node_->data += text;
  }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (offset >= node_->data.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), node_->data.size() - offset);
    std::copy_n(node_->data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }
  void truncate(std::uint64_t length) override {
    node_->data.resize(std::min<std::size_t>(node_->data.size(), length));
  }
  FileId id() const override { return node_->id; }
  void close() override {}

 private:
  std::shared_ptr<Node> node_;
  std::string name_;
};

class FakeImageFile : public ImageFile {
 public:
  FakeImageFile(std::shared_ptr<Node> node, std::string name, FakeFileSystem& files, bool readOnly,
                bool created)
      : node_(std::move(node)),
        name_(std::move(name)),
        files_(files),
        readOnly_(readOnly),
        created_(created) {
    node_->open = true;
    files_.maxOpenImages = std::max(files_.maxOpenImages, ++files_.openImages);
  }
  ~FakeImageFile() override { close(); }

  bool isRegular() const override { return node_->kind == FakeFileSystem::Kind::file; }
  FileId id() const override { return node_->id; }
  bool created() const override { return created_; }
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
    if (readOnly_ || !node_->writable) throw errnoFailure(EACCES, "writing", name_);
    std::size_t n = data.size();
    bool fail = false;
    if (node_->failWriteAt && offset + n > *node_->failWriteAt) {
      n = *node_->failWriteAt > offset ? static_cast<std::size_t>(*node_->failWriteAt - offset) : 0;
      fail = true;
      if (!node_->persistent) node_->failWriteAt.reset();
    }
    if (node_->data.size() < offset + n) node_->data.resize(offset + n);
    std::copy_n(data.begin(), n, node_->data.begin() + static_cast<std::ptrdiff_t>(offset));
    if (fail) throw errnoFailure(node_->failError, "writing", name_);
  }

  void sync() override { ++node_->syncs; }

  void close() override {
    if (!node_->open) return;
    node_->open = false;
    --files_.openImages;
  }

 private:
  std::shared_ptr<Node> node_;
  std::string name_;
  FakeFileSystem& files_;
  bool readOnly_;
  bool created_;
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
  if (node->kind != Kind::file) throw refusalFailure("opening", name, "it is not a regular file");
  if (!node->writable) throw errnoFailure(EACCES, "opening", name);
  return std::make_unique<FakeOutputFile>(node, name);
}

std::unique_ptr<OutputFile> FakeFileSystem::createNew(const std::string& name) {
  if (exists(name)) throw errnoFailure(EEXIST, "creating", name);
  addFile(name, "");
  return std::make_unique<FakeOutputFile>(nodes.at(name), name);
}

std::unique_ptr<ImageFile> FakeFileSystem::openToRead(const std::string& name) {
  if (!exists(name)) return nullptr;
  if (nodes.at(name)->kind != Kind::file) {
    throw refusalFailure("opening", name, "it is not a regular file");
  }
  return std::make_unique<FakeImageFile>(nodes.at(name), name, *this, /*readOnly=*/true,
                                         /*created=*/false);
}

std::unique_ptr<ImageFile> FakeFileSystem::openImage(const std::string& name) {
  bool created = !exists(name);
  if (created) addFile(name, "");
  return std::make_unique<FakeImageFile>(nodes.at(name), name, *this, /*readOnly=*/false, created);
}

std::vector<DirectoryEntry> FakeFileSystem::listDirectory() {
  std::vector<DirectoryEntry> entries;
  for (const auto& [name, node] : nodes) {
    if (node->kind == Kind::fifo) continue;
    entries.push_back(
        DirectoryEntry{name, node->kind == Kind::directory ? EntryKind::directory : EntryKind::file,
                       node->id, node->data.size()});
  }
  if (afterListing) afterListing();
  return entries;
}

bool FakeFileSystem::remove(const std::string& name, FileId expected) {
  auto node = nodes.find(name);
  if (node == nodes.end() || node->second->id != expected) return false;
  nodes.erase(node);
  return true;
}

}  // namespace vortling
