// The file-system seam over DOS's int 21h file calls, in the current
// directory. DOS keeps no owners, permissions, links or inodes: every file
// is the user's, has one name and no other process writes it while the
// program runs. A file's id is its drive and a hash of the full path DOS
// makes of its name (TRUENAME), so that two names reach the same file only
// when they are the same name.

#include <algorithm>
#include <cstring>
#include <variant>

#include "platform/dos/dos_call.h"
#include "platform/dos/dos_error.h"
#include "platform/file_system.h"

namespace vortling {
namespace {

using dos::Registers;

// Where in the transfer buffer a name and the directory search's record go.
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kPathAt = 0x100;
constexpr std::size_t kSearchAt = 0x200;
// Bytes read or written by one call.
constexpr std::size_t kMostAtOnce = 0xE000;
constexpr std::uint16_t kNotFound = 2;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kNoMoreFiles = 18;

std::uint16_t errorOf(const Registers& r) { return static_cast<std::uint16_t>(r.eax); }

Registers call(Registers r) {
  dos::interrupt(0x21, r);
  return r;
}

// Puts `name` where the next call finds it: DS:DX.
Registers withName(std::uint32_t ax, const std::string& name, std::size_t at = kNameAt) {
  char* buffer = dos::transferBuffer() + at;
  std::size_t n = std::min<std::size_t>(name.size(), 0xFF);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
  Registers r;
  r.eax = ax;
  r.ds = dos::transferSegment();
  r.edx = static_cast<std::uint32_t>(at);
  return r;
}

// The file's id: its drive and the hash (FNV-1a) of its full path; none
// when DOS cannot make a path of the name.
FileId idOf(const std::string& name) {
  Registers r = withName(0x6000, name);
  r.esi = kNameAt;
  r.es = dos::transferSegment();
  r.edi = kPathAt;
  r = call(r);
  if (r.carry()) return FileId{};
  const char* path = dos::transferBuffer() + kPathAt;
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < 128 && path[i] != 0; ++i) {
    hash = (hash ^ static_cast<unsigned char>(path[i])) * 0x100000001b3u;
  }
  std::uint64_t drive = path[0] >= 'A' && path[0] <= 'Z' ? path[0] - 'A' + 1 : 0;
  return FileId{drive, hash};
}

// One open DOS handle, closed when the object ends.
class Handle {
 public:
  Handle(std::uint16_t handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  ~Handle() {
    if (open_) {
      Registers r;
      r.eax = 0x3e00;
      r.ebx = handle_;
      call(r);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  const std::string& name() const { return name_; }

  // Whether the handle is a character device (CON, NUL, a printer), not a
  // file on a disk.
  bool isDevice() const {
    Registers r;
    r.eax = 0x4400;
    r.ebx = handle_;
    r = call(r);
    return !r.carry() && (r.edx & 0x80) != 0;
  }

  std::uint64_t seek(std::uint8_t from, std::uint64_t offset, Operation doing) {
    Registers r;
    r.eax = 0x4200u | from;
    r.ebx = handle_;
    r.ecx = static_cast<std::uint32_t>(offset >> 16) & 0xffff;
    r.edx = static_cast<std::uint32_t>(offset) & 0xffff;
    r = call(r);
    if (r.carry()) throw dosFailure(errorOf(r), doing, name_);
    return ((r.edx & 0xffff) << 16) | (r.eax & 0xffff);
  }

  std::uint64_t length() { return seek(2, 0, Operation::reading); }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) {
    seek(0, offset, Operation::reading);
    std::size_t done = 0;
    while (done < buffer.size()) {
      std::size_t n = std::min(buffer.size() - done, kMostAtOnce);
      Registers r;
      r.eax = 0x3f00;
      r.ebx = handle_;
      r.ecx = static_cast<std::uint32_t>(n);
      r.ds = dos::transferSegment();
      r = call(r);
      if (r.carry()) throw dosFailure(errorOf(r), Operation::reading, name_);
      std::size_t got = r.eax & 0xffff;
      std::memcpy(buffer.data() + done, dos::transferBuffer(), got);
      done += got;
      if (got < n) break;
    }
    return done;
  }

  // Writes all of `data` at `offset`, or at the end when `offset` is none.
  void writeAt(std::optional<std::uint64_t> offset, std::span<const char> data) {
    if (offset) {
      seek(0, *offset, Operation::writing);
    } else {
      seek(2, 0, Operation::writing);
    }
    std::size_t done = 0;
    while (done < data.size()) {
      std::size_t n = std::min(data.size() - done, kMostAtOnce);
      std::memcpy(dos::transferBuffer(), data.data() + done, n);
      Registers r;
      r.eax = 0x4000;
      r.ebx = handle_;
      r.ecx = static_cast<std::uint32_t>(n);
      r.ds = dos::transferSegment();
      r = call(r);
      if (r.carry()) throw dosFailure(errorOf(r), Operation::writing, name_);
      // DOS writes less than asked, with no error, when the disk is full.
      if ((r.eax & 0xffff) < n)
        throw failureDoing(FailureKind::diskFull, Operation::writing, name_);
      done += n;
    }
  }

  void truncate(std::uint64_t length) {
    seek(0, length, Operation::writing);
    Registers r;
    r.eax = 0x4000;
    r.ebx = handle_;
    r.ecx = 0;
    r.ds = dos::transferSegment();
    r = call(r);
    if (r.carry()) throw dosFailure(errorOf(r), Operation::writing, name_);
  }

  // Commit: DOS writes the file's buffers and its directory entry; the
  // disk reset after it makes a write-behind cache (SMARTDRV) write what
  // it holds.
  void sync() {
    Registers r;
    r.eax = 0x6800;
    r.ebx = handle_;
    r = call(r);
    if (r.carry()) throw dosFailure(errorOf(r), Operation::flushing, name_);
    call(Registers{.eax = 0x0d00});
  }

  void close() {
    if (!open_) return;
    open_ = false;
    Registers r;
    r.eax = 0x3e00;
    r.ebx = handle_;
    r = call(r);
    if (r.carry()) throw dosFailure(errorOf(r), Operation::closing, name_);
  }

 private:
  std::uint16_t handle_;
  std::string name_;
  bool open_ = true;
};

// Whether `name` has the read-only attribute. DOS refuses to open such a
// file for writing, but not every DOS does (DOSBox's FAT drives write it):
// the program asks first.
bool readOnly(const std::string& name) {
  Registers r = call(withName(0x4300, name));
  return !r.carry() && (r.ecx & 0x01) != 0;
}

// Opens `name` in `mode` (0 reading, 2 reading and writing): the handle,
// or the DOS error.
std::variant<std::unique_ptr<Handle>, std::uint16_t> openHandle(const std::string& name,
                                                                std::uint8_t mode) {
  Registers r = call(withName(0x3d00u | mode, name));
  if (r.carry()) return errorOf(r);
  return std::make_unique<Handle>(static_cast<std::uint16_t>(r.eax), name);
}

// Creates `name`, failing (error 80) when anything stands there.
std::variant<std::unique_ptr<Handle>, std::uint16_t> createHandle(const std::string& name) {
  Registers r = withName(0x5b00, name);
  r.ecx = 0;
  r = call(r);
  if (r.carry()) return errorOf(r);
  return std::make_unique<Handle>(static_cast<std::uint16_t>(r.eax), name);
}

class DosOutputFile : public OutputFile, public NewFile {
 public:
  DosOutputFile(std::unique_ptr<Handle> handle, FileId id) : handle_(std::move(handle)), id_(id) {}
  void write(std::string_view text) override {
    handle_->writeAt(appends_ ? std::nullopt : std::optional<std::uint64_t>(written_), text);
    written_ += text.size();
  }
  void writeAt(std::uint64_t offset, std::string_view text) override {
    handle_->writeAt(offset, text);
  }
  void sync() override { handle_->sync(); }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return handle_->readAt(offset, buffer);
  }
  void truncate(std::uint64_t length) override { handle_->truncate(length); }
  std::uint64_t length() override { return handle_->length(); }
  FileId id() const override { return id_; }
  void close() override { handle_->close(); }

  void appendToEnd() { appends_ = true; }

 private:
  std::unique_ptr<Handle> handle_;
  FileId id_;
  bool appends_ = false;
  std::uint64_t written_ = 0;
};

class DosImageFile : public ImageFile {
 public:
  DosImageFile(std::unique_ptr<Handle> handle, FileId id, bool regular, bool created)
      : handle_(std::move(handle)), id_(id), regular_(regular), created_(created) {}
  FileId id() const override { return id_; }
  bool ownedByRunningUser() const override { return true; }
  std::string ownerName() const override { return {}; }
  std::uint64_t linkCount() const override { return 1; }
  bool writableByOthers() const override { return false; }
  std::uint64_t length() override { return handle_ ? handle_->length() : 0; }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return handle_ ? handle_->readAt(offset, buffer) : 0;
  }
  void close() override {
    if (handle_) handle_->close();
  }
  bool isRegular() const override { return regular_; }
  bool created() const override { return created_; }
  std::uint64_t owner() const override { return 0; }
  bool tryLock() override { return true; }
  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    handle_->writeAt(offset, data);
  }
  void startWriteback(std::uint64_t, std::uint64_t) override {}
  void sync() override { handle_->sync(); }

 private:
  std::unique_ptr<Handle> handle_;
  FileId id_;
  bool regular_;
  bool created_;
};

class DosFileSystem : public FileSystem {
 public:
  explicit DosFileSystem(const char* argv0)
      : executable_(argv0 != nullptr && argv0[0] != 0 ? std::optional<FileId>(idOf(argv0))
                                                      : std::nullopt) {}

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override {
    if (readOnly(name)) throw dosFailure(kAccessDenied, Operation::opening, name);
    auto opened = openHandle(name, 2);
    if (auto* error = std::get_if<std::uint16_t>(&opened); error && *error == kNotFound) {
      opened = createHandle(name);
    }
    if (auto* error = std::get_if<std::uint16_t>(&opened))
      throw dosFailure(*error, Operation::opening, name);
    auto handle = std::move(std::get<std::unique_ptr<Handle>>(opened));
    if (handle->isDevice())
      throw refusalFailure(Operation::opening, name, NoteKind::notRegularFile);
    auto file = std::make_unique<DosOutputFile>(std::move(handle), idOf(name));
    file->appendToEnd();
    return file;
  }

  std::unique_ptr<NewFile> createNew(const std::string& name) override {
    auto created = createHandle(name);
    if (auto* error = std::get_if<std::uint16_t>(&created)) {
      throw dosFailure(*error, Operation::creating, name);
    }
    auto handle = std::move(std::get<std::unique_ptr<Handle>>(created));
    if (handle->isDevice())
      throw refusalFailure(Operation::creating, name, NoteKind::notRegularFile);
    return std::make_unique<DosOutputFile>(std::move(handle), idOf(name));
  }

  std::unique_ptr<ReadableFile> openToRead(const std::string& name) override {
    auto opened = openHandle(name, 0);
    if (auto* error = std::get_if<std::uint16_t>(&opened)) {
      if (*error == kNotFound) return nullptr;
      throw dosFailure(*error, Operation::opening, name);
    }
    auto handle = std::move(std::get<std::unique_ptr<Handle>>(opened));
    if (handle->isDevice())
      throw refusalFailure(Operation::opening, name, NoteKind::notRegularFile);
    return std::make_unique<DosImageFile>(std::move(handle), idOf(name), true, false);
  }

  std::unique_ptr<ImageFile> openImage(const std::string& name) override {
    return open(name, /*create=*/true);
  }

  std::unique_ptr<ImageFile> openToRewrite(const std::string& name) override {
    return open(name, /*create=*/false);
  }

  std::vector<DirectoryEntry> listDirectory() override {
    // The search's record (the DTA) in the transfer buffer.
    Registers dta;
    dta.eax = 0x1a00;
    dta.ds = dos::transferSegment();
    dta.edx = kSearchAt;
    call(dta);
    // Files, hidden and system ones too, and directories; not the volume
    // label.
    Registers r = withName(0x4e00, "*.*");
    r.ecx = 0x16;
    std::vector<DirectoryEntry> entries;
    for (r = call(r); !r.carry(); r = call(Registers{.eax = 0x4f00})) {
      const char* record = dos::transferBuffer() + kSearchAt;
      std::uint8_t attributes = static_cast<std::uint8_t>(record[0x15]);
      std::string name(record + 0x1e, strnlen(record + 0x1e, 13));
      if (name == "." || name == ".." || (attributes & 0x08) != 0) continue;
      entries.push_back(DirectoryEntry{
          name, (attributes & 0x10) != 0 ? EntryKind::directory : EntryKind::file, FileId{}});
    }
    if (errorOf(r) != kNoMoreFiles && errorOf(r) != kNotFound) {
      throw dosFailure(errorOf(r), Operation::listing, ".");
    }
    for (DirectoryEntry& entry : entries) entry.id = idOf(entry.name);
    return entries;
  }

  std::optional<FileId> executable() override { return executable_; }

  bool remove(const std::string& name, FileId expected) override {
    auto opened = openHandle(name, 0);
    if (std::holds_alternative<std::uint16_t>(opened)) return false;
    std::get<std::unique_ptr<Handle>>(opened)->close();
    if (idOf(name) != expected) return false;
    Registers r = call(withName(0x4100, name));
    if (r.carry()) {
      if (errorOf(r) == kNotFound) return false;
      throw dosFailure(errorOf(r), Operation::deleting, name);
    }
    return true;
  }

  // DOS writes a directory's entries with the files' own commits; the disk
  // reset writes whatever is still buffered.
  void syncDirectory() override { call(Registers{.eax = 0x0d00}); }

  // DOS runs one program at a time: nothing else can be in the folder.
  bool lockFolder(const std::string&) override { return true; }

 private:
  std::unique_ptr<ImageFile> open(const std::string& name, bool create) {
    bool created = false;
    auto opened = openHandle(name, readOnly(name) ? 0 : 2);
    if (auto* error = std::get_if<std::uint16_t>(&opened); error && *error == kAccessDenied) {
      opened = openHandle(name, 0);  // a read-only file
    }
    if (auto* error = std::get_if<std::uint16_t>(&opened); error && *error == kNotFound) {
      if (!create) return nullptr;
      opened = createHandle(name);
      created = true;
    }
    if (auto* error = std::get_if<std::uint16_t>(&opened))
      throw dosFailure(*error, Operation::opening, name);
    auto handle = std::move(std::get<std::unique_ptr<Handle>>(opened));
    if (handle->isDevice()) {
      return std::make_unique<DosImageFile>(nullptr, FileId{}, false, false);
    }
    return std::make_unique<DosImageFile>(std::move(handle), idOf(name), true, created);
  }

  std::optional<FileId> executable_;
};

}  // namespace

std::unique_ptr<FileSystem> openFileSystem(const char* argv0) {
  return std::make_unique<DosFileSystem>(argv0);
}

}  // namespace vortling
