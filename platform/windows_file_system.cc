// The file-system seam over the Windows API, relative to the current
// directory. Every name is passed as a "\\?\" path built from the current
// directory, with the wide-character calls: names are taken exactly as the
// directory holds them (long ones, trailing dots, "aux.n64" and the like are
// files, never devices), with no limit of MAX_PATH characters.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/windows_error.h"
#include "platform/windows_handle.h"
#include "platform/windows_text.h"

namespace vortling {
namespace {

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t kMaxTransfer = 1 << 30;

// Shares every open file allows: others may read, never write, what the
// program has open, and a file being converted cannot be deleted or renamed
// from under it.
constexpr DWORD kShareRead = FILE_SHARE_READ;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileInfo {
  FileId id;
  DWORD attributes = 0;
  std::uint64_t size = 0;
};

Handle openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return Handle(::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// Opens an existing `path`, or creates it when there is no such name at
// all; CREATE_NEW fails on a name that a dangling link holds, instead of
// creating the file it points to.
Handle openOrCreate(const std::wstring& path, DWORD access, DWORD share) {
  Handle handle = openHandle(path, access, share, OPEN_EXISTING);
  if (!handle && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = openHandle(path, access, share, CREATE_NEW);
  }
  return handle;
}

FileInfo infoOf(HANDLE handle, const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) throw lastErrorFailure("examining", name);
  return FileInfo{FileId{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                  info.dwFileAttributes,
                  (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// Writes all of `data`, at `offset` or, without one, where the handle
// writes (the end, for a handle opened to append).
void writeAll(HANDLE handle, std::string_view data, std::optional<std::uint64_t> offset,
              const std::string& name) {
  std::uint64_t done = 0;
  while (done < data.size()) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, kMaxTransfer));
    DWORD written = 0;
    OVERLAPPED position = at(offset.value_or(0) + done);
    if (!::WriteFile(handle, data.data() + done, piece, &written, offset ? &position : nullptr)) {
      throw lastErrorFailure("writing", name);
    }
    done += written;
  }
}

void closeHandle(Handle& handle, const std::string& name) {
  if (!handle.close()) throw lastErrorFailure("closing", name);
}

class WindowsOutputFile : public OutputFile {
 public:
  WindowsOutputFile(Handle handle, std::string name, FileId id)
      : handle_(std::move(handle)), name_(std::move(name)), id_(id) {}
  void write(std::string_view text) override { writeAll(handle_.get(), text, std::nullopt, name_); }
  FileId id() const override { return id_; }
  void close() override { closeHandle(handle_, name_); }

 private:
  Handle handle_;
  std::string name_;
  FileId id_;
};

class WindowsLineReader : public LineReader {
 public:
  WindowsLineReader(Handle handle, std::string name)
      : handle_(std::move(handle)), name_(std::move(name)) {}

  bool readLine(std::string& line) override {
    for (;;) {
      std::size_t end = buffer_.find('\n', start_);
      if (end != std::string::npos) {
        take(line, end);
        start_ = end + 1;
        return true;
      }
      if (ended_) {
        if (start_ == buffer_.size()) return false;
        take(line, buffer_.size());
        start_ = buffer_.size();
        return true;
      }
      fill();
    }
  }

  void close() override { closeHandle(handle_, name_); }

 private:
  void take(std::string& line, std::size_t end) {
    line.assign(buffer_, start_, end - start_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }

  void fill() {
    buffer_.erase(0, start_);
    start_ = 0;
    char chunk[16384];
    DWORD read = 0;
    if (!::ReadFile(handle_.get(), chunk, sizeof chunk, &read, nullptr)) {
      throw lastErrorFailure("reading", name_);
    }
    if (read == 0) ended_ = true;
    buffer_.append(chunk, read);
  }

  Handle handle_;
  std::string name_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
};

class WindowsImageFile : public ImageFile {
 public:
  WindowsImageFile(Handle handle, std::string name, bool writable, bool regular)
      : handle_(std::move(handle)),
        name_(std::move(name)),
        writable_(writable),
        regular_(regular) {}

  bool isRegular() const override { return regular_; }

  std::uint64_t length() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) throw lastErrorFailure("examining", name_);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      DWORD piece = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
      DWORD read = 0;
      OVERLAPPED position = at(offset + done);
      if (!::ReadFile(handle_.get(), buffer.data() + done, piece, &read, &position)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        throw lastErrorFailure("reading", name_);
      }
      if (read == 0) break;
      done += read;
    }
    return done;
  }

  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    // A file that may only be read is not written, whatever the handle
    // would allow: say so as such.
    if (!writable_) throw windowsFailure(ERROR_ACCESS_DENIED, "writing", name_);
    writeAll(handle_.get(), std::string_view(data.data(), data.size()), offset, name_);
  }

  void sync() override {
    // Nothing is ever written through a file that may only be read, and
    // Windows refuses to flush a handle opened for reading.
    if (!writable_) return;
    if (!::FlushFileBuffers(handle_.get())) throw lastErrorFailure("flushing", name_);
  }

  void close() override { closeHandle(handle_, name_); }

 private:
  Handle handle_;
  std::string name_;
  bool writable_;
  bool regular_;
};

bool mayOnlyBeRead(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// The current directory as a "\\?\" path ending in a backslash.
std::wstring currentDirectory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0) throw lastErrorFailure("finding the current directory");
    if (length < directory.size()) {
      directory.resize(length);
      break;
    }
    directory.resize(length);
  }
  if (directory.rfind(L"\\\\?\\", 0) == 0) {
    // Already in that form.
  } else if (directory.rfind(L"\\\\", 0) == 0) {
    directory = L"\\\\?\\UNC\\" + directory.substr(2);  // \\server\share
  } else {
    directory = L"\\\\?\\" + directory;
  }
  if (directory.back() != L'\\') directory += L'\\';
  return directory;
}

std::optional<FileId> findExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  Handle handle = openHandle(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  if (!handle) return std::nullopt;
  try {
    return infoOf(handle.get(), fromWide(path)).id;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// The entries of a directory with their ids, from the directory's handle.
class DirectoryReader {
 public:
  explicit DirectoryReader(HANDLE directory) : directory_(directory) {}

  // The next entry, or null at the end. Valid until the next call.
  const FILE_ID_BOTH_DIR_INFO* next() {
    if (current_ != nullptr && current_->NextEntryOffset != 0) {
      current_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
          reinterpret_cast<const char*>(current_) + current_->NextEntryOffset);
      return current_;
    }
    FILE_INFO_BY_HANDLE_CLASS kind =
        first_ ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
    first_ = false;
    if (!::GetFileInformationByHandleEx(directory_, kind, buffer_.data(),
                                        static_cast<DWORD>(buffer_.size() * sizeof(LONGLONG)))) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return current_ = nullptr;
      throw lastErrorFailure("listing", ".");
    }
    return current_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_.data());
  }

 private:
  HANDLE directory_;
  std::vector<LONGLONG> buffer_ = std::vector<LONGLONG>(8192);  // 64 KiB, aligned
  const FILE_ID_BOTH_DIR_INFO* current_ = nullptr;
  bool first_ = true;
};

class WindowsFileSystem : public FileSystem {
 public:
  WindowsFileSystem() : directory_(currentDirectory()), executable_(findExecutable()) {}

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override {
    Handle handle =
        openOrCreate(pathOf(name), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!handle) throw lastErrorFailure("opening", name);
    FileInfo info = infoOf(handle.get(), name);
    // The read-only attribute holds even where the system would let the
    // file be written (Wine, run as root).
    if (info.attributes & FILE_ATTRIBUTE_READONLY) {
      throw windowsFailure(ERROR_ACCESS_DENIED, "opening", name);
    }
    return std::make_unique<WindowsOutputFile>(std::move(handle), name, info.id);
  }

  std::unique_ptr<OutputFile> createAfresh(const std::string& name) override {
    constexpr DWORD kAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE;
    FileId id;
    Handle handle = openHandle(pathOf(name), kAccess, kShareRead, CREATE_NEW);
    if (handle) {
      id = infoOf(handle.get(), name).id;
    } else if (::GetLastError() == ERROR_FILE_EXISTS) {
      handle = replace(name, id);
      if (!handle) throw lastErrorFailure("replacing", name);
    } else {
      throw lastErrorFailure("creating", name);
    }
    created_.push_back(id);
    return std::make_unique<WindowsOutputFile>(std::move(handle), name, id);
  }

  std::unique_ptr<LineReader> openLines(const std::string& name) override {
    Handle handle = openHandle(pathOf(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!handle) throw lastErrorFailure("opening", name);
    return std::make_unique<WindowsLineReader>(std::move(handle), name);
  }

  std::unique_ptr<ImageFile> openImage(const std::string& name) override {
    std::wstring path = pathOf(name);
    bool writable = true;
    Handle handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareRead, OPEN_EXISTING);
    if (!handle && mayOnlyBeRead(::GetLastError())) {
      writable = false;
      handle = openHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    }
    if (!handle && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      writable = true;
      handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareRead, CREATE_NEW);
    }
    if (!handle) throw lastErrorFailure("opening", name);
    // A pipe or a device is never read as an image.
    bool regular = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    if (regular) {
      DWORD attributes = infoOf(handle.get(), name).attributes;
      regular = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      if (attributes & FILE_ATTRIBUTE_READONLY) writable = false;
    }
    return std::make_unique<WindowsImageFile>(std::move(handle), name, writable && regular,
                                              regular);
  }

  std::vector<DirectoryEntry> listDirectory() override {
    Handle directory = openHandle(directory_, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!directory) throw lastErrorFailure("listing", ".");
    std::uint64_t volume = infoOf(directory.get(), ".").id.device;
    DirectoryReader reader(directory.get());
    std::vector<DirectoryEntry> entries;
    while (const FILE_ID_BOTH_DIR_INFO* found = reader.next()) {
      std::wstring_view wideName(found->FileName, found->FileNameLength / sizeof(WCHAR));
      if (wideName == L"." || wideName == L"..") continue;
      std::string name = fromWide(wideName);
      FileInfo info{FileId{volume, static_cast<std::uint64_t>(found->FileId.QuadPart)},
                    found->FileAttributes, static_cast<std::uint64_t>(found->EndOfFile.QuadPart)};
      // A link is listed as what it points to, and a broken one not at all.
      if ((info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow(name, info)) continue;
      if (info.attributes & FILE_ATTRIBUTE_DEVICE) continue;
      bool isDirectory = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entries.push_back(DirectoryEntry{std::move(name),
                                       isDirectory ? EntryKind::directory : EntryKind::file,
                                       info.id, isDirectory ? 0 : info.size});
    }
    return entries;
  }

  std::optional<FileId> executable() override { return executable_; }

  // Deletes only a file this object created. Wine shows a symbolic link as
  // the file it points to, and deleting through the name would delete that
  // file: a name that reaches any other file is left, and the run fails.
  void remove(const std::string& name) override {
    Handle handle =
        openHandle(pathOf(name), DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle) throw lastErrorFailure("deleting", name);
    FileId id = infoOf(handle.get(), name).id;
    if (std::find(created_.begin(), created_.end(), id) == created_.end()) {
      throw windowsFailure(ERROR_ACCESS_DENIED, "deleting", name);
    }
    deleteOpenFile(handle.get(), name);
    closeHandle(handle, name);
    std::erase(created_, id);
  }

 private:
  std::wstring pathOf(const std::string& name) const { return directory_ + toWide(name); }

  static void deleteOpenFile(HANDLE handle, const std::string& name) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition)) {
      throw lastErrorFailure("deleting", name);
    }
  }

  // Sets `info` to what the link `name` points to; false when it points to
  // nothing that can be opened.
  bool follow(const std::string& name, FileInfo& info) const {
    Handle target = openHandle(pathOf(name), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS);
    if (!target) return false;
    try {
      info = infoOf(target.get(), name);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }

  // A new empty file that has taken the place of the existing `name`: made
  // under a name of its own, then renamed over `name`. The rename replaces
  // a link standing there, never the file it points to, and nothing is
  // deleted by name. Sets `id` to the new file's. Returns no handle, with
  // the error set, when it fails; the new file is then gone again.
  Handle replace(const std::string& name, FileId& id) {
    // Windows refuses to replace a read-only file; Wine, as root, would not.
    DWORD attributes = ::GetFileAttributesW(pathOf(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return Handle();
    }
    std::string temporary = name + "." + std::to_string(::GetCurrentProcessId()) + ".new";
    Handle handle = openHandle(pathOf(temporary), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE,
                               kShareRead | FILE_SHARE_DELETE, CREATE_NEW);
    if (!handle) return handle;
    // Taken before the rename: Wine cannot tell a renamed handle's volume.
    try {
      id = infoOf(handle.get(), temporary).id;
    } catch (const Failure&) {
      discard(handle);
      return Handle();
    }
    if (!::MoveFileExW(pathOf(temporary).c_str(), pathOf(name).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
      discard(handle);
      return Handle();
    }
    return handle;
  }

  // Deletes and closes a file this object has just made, keeping the
  // error of the call that failed before.
  static void discard(Handle& handle) {
    DWORD error = ::GetLastError();
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                 sizeof disposition);
    handle.close();
    ::SetLastError(error);
  }

  std::wstring directory_;  // "\\?\" and the current directory, ending in a backslash
  std::optional<FileId> executable_;
  std::vector<FileId> created_;  // files createAfresh made and remove may delete
};

}  // namespace

std::unique_ptr<FileSystem> openFileSystem(const char* /*argv0*/) {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace vortling
