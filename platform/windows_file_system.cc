// The file-system seam over the Windows API, relative to the current
// directory. Every name is passed as a "\\?\" path built from the current
// directory, with the wide-character calls: names are taken exactly as the
// directory holds them (long ones, trailing dots, "aux.n64" and the like are
// files, never devices), with no limit of MAX_PATH characters.
//
// The program's own files are never opened through a link. A Windows link
// (a reparse point) is opened as itself and refused; Wine shows a POSIX
// symbolic link as the file it points to, with that file's identity, so an
// own file is also refused when the path its handle reached is not the
// name in this directory.

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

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
// from under it. A file opened only to be read may be removed meanwhile, as
// the program does with an earlier run's files it has checked.
constexpr DWORD kShareRead = FILE_SHARE_READ;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes at this offset go to the file's end.
constexpr std::uint64_t kEndOfFile = ~std::uint64_t{0};

// The characters no Windows name may hold: the controls below space, and
// those the system's paths give a meaning of their own.
constexpr std::wstring_view kRefusedInNames{
    L"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15"
    L"\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\\/:*?\"<>|"};
// The byte the lock of a run covers: far past any end a log reaches, so
// that it never stands in the way of a read or a write.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

// FileDispositionInfoEx and its flags, which MinGW's headers do not name.
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

struct FileInfo {
  FileId id;
  DWORD attributes = 0;
  std::uint64_t size = 0;
  DWORD links = 1;
};

Handle openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return Handle(::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

FileInfo infoOf(HANDLE handle, const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    throw lastErrorFailure(Operation::examining, name);
  return FileInfo{FileId{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                  info.dwFileAttributes,
                  (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                  info.nNumberOfLinks};
}

// The full path of the file open at `handle`, links resolved; empty where
// the system cannot say.
std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// Whether two paths name the same entry: Windows compares names without
// regard to case, and Wine gives final paths without a name's trailing
// dots and spaces.
bool samePath(std::wstring_view a, std::wstring_view b) {
  auto trimmed = [](std::wstring_view path) {
    std::size_t end = path.find_last_not_of(L". ");
    return path.substr(0, end == std::wstring_view::npos ? 0 : end + 1);
  };
  a = trimmed(a);
  b = trimmed(b);
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether `sid` is the running user's, or the owner the system gives the
// files this process creates (the Administrators group, for a program an
// administrator runs elevated).
bool isRunningUsers(PSID sid) {
  Handle token;
  {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    token = Handle(opened);
  }
  for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    ::GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) {
      continue;
    }
    PSID mine = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (::EqualSid(sid, mine)) return true;
  }
  return false;
}

// Whether the volume of the file open at `handle` keeps owners: FAT and
// exFAT, as on memory cards, keep none.
bool keepsOwners(HANDLE handle) {
  DWORD volumeFlags = 0;
  return !::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volumeFlags,
                                          nullptr, 0) ||
         (volumeFlags & FILE_PERSISTENT_ACLS) != 0;
}

// Calls `use(owner)` with the owner in the security descriptor of the file
// open at `handle` (null when it names none), and returns what it returns.
template <typename Use>
auto withOwner(HANDLE handle, const std::string& name, Use use) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) throw windowsFailure(error, Operation::examining, name);
  auto result = use(owner);
  ::LocalFree(descriptor);
  return result;
}

// Whether the file open at `handle` belongs to the running user. A volume
// that keeps no owners gives every file to whoever uses it.
bool belongsToRunningUser(HANDLE handle, const std::string& name) {
  if (!keepsOwners(handle)) return true;
  return withOwner(handle, name,
                   [](PSID owner) { return owner == nullptr || isRunningUsers(owner); });
}

// The owner of the file open at `handle` as a number: a hash (FNV-1a) of
// its security identifier; 0 where the volume keeps no owners.
std::uint64_t ownerNumber(HANDLE handle, const std::string& name) {
  if (!keepsOwners(handle)) return 0;
  return withOwner(handle, name, [](PSID owner) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    if (owner == nullptr || !::IsValidSid(owner)) return hash;
    const auto* bytes = static_cast<const unsigned char*>(owner);
    for (DWORD i = 0; i < ::GetLengthSid(owner); ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
  });
}

// The name of the owner of the file open at `handle` as a message gives
// it: DOMAIN\\name, else the owner's security identifier.
std::string ownerNameOf(HANDLE handle, const std::string& name) {
  return withOwner(handle, name, [](PSID owner) -> std::string {
    if (owner == nullptr) return "no owner";
    WCHAR account[256];
    WCHAR domain[256];
    DWORD accountSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, owner, account, &accountSize, domain, &domainSize, &use)) {
      std::wstring full = domainSize > 0 ? std::wstring(domain) + L"\\" + account : account;
      return fromWide(full);
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(owner, &text)) return "an owner without a name";
    std::string sid = fromWide(text);
    ::LocalFree(text);
    return sid;
  });
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// Writes all of `data` at `offset`; at kEndOfFile, each piece goes to the
// file's end.
void writeAll(HANDLE handle, std::string_view data, std::uint64_t offset, const std::string& name) {
  std::uint64_t done = 0;
  while (done < data.size()) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, kMaxTransfer));
    DWORD written = 0;
    OVERLAPPED position = at(offset == kEndOfFile ? kEndOfFile : offset + done);
    if (!::WriteFile(handle, data.data() + done, piece, &written, &position)) {
      throw lastErrorFailure(Operation::writing, name);
    }
    done += written;
  }
}

// Reads at `offset` until `buffer` is full or the file ends.
std::size_t readFully(HANDLE handle, std::uint64_t offset, std::span<char> buffer,
                      const std::string& name) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    DWORD piece = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
    DWORD read = 0;
    OVERLAPPED position = at(offset + done);
    if (!::ReadFile(handle, buffer.data() + done, piece, &read, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      throw lastErrorFailure(Operation::reading, name);
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

std::uint64_t sizeOf(HANDLE handle, const std::string& name) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) throw lastErrorFailure(Operation::examining, name);
  return static_cast<std::uint64_t>(size.QuadPart);
}

void flush(HANDLE handle, const std::string& name) {
  if (!::FlushFileBuffers(handle)) throw lastErrorFailure(Operation::flushing, name);
}

void closeHandle(Handle& handle, const std::string& name) {
  if (!handle.close()) throw lastErrorFailure(Operation::closing, name);
}

// A file of the program's own, the log or one just created (the listing,
// the recovery record), used through the interface of its use.
class WindowsOutputFile : public OutputFile, public NewFile {
 public:
  WindowsOutputFile(Handle handle, std::string name, FileId id)
      : handle_(std::move(handle)), name_(std::move(name)), id_(id) {}
  void write(std::string_view text) override { writeAll(handle_.get(), text, kEndOfFile, name_); }
  void writeAt(std::uint64_t offset, std::string_view text) override {
    writeAll(handle_.get(), text, offset, name_);
  }
  void sync() override { flush(handle_.get(), name_); }
  // Takes the exclusive lock on one byte far past the file's end without
  // waiting: false when another handle holds it.
  bool tryLock() {
    OVERLAPPED position = at(kLockOffset);
    if (::LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &position)) {
      return true;
    }
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
    throw lastErrorFailure(Operation::locking, name_);
  }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readFully(handle_.get(), offset, buffer, name_);
  }
  void truncate(std::uint64_t length) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end)) {
      throw lastErrorFailure(Operation::writing, name_);
    }
  }
  std::uint64_t length() override { return sizeOf(handle_.get(), name_); }
  FileId id() const override { return id_; }
  void close() override { closeHandle(handle_, name_); }

 private:
  Handle handle_;
  std::string name_;
  FileId id_;
};

// What an open of an image found, beside its handle.
struct OpenedImage {
  bool writable = false;  // it may be written
  bool regular = false;   // a regular file: any other kind is never read
  bool created = false;   // the open created it, the name being gone
  FileId id;              // FileId{} when the name stood for no such file
  DWORD links = 1;        // its number of names
};

class WindowsImageFile : public ImageFile {
 public:
  WindowsImageFile(Handle handle, std::string name, const OpenedImage& opened)
      : handle_(std::move(handle)),
        name_(std::move(name)),
        writable_(opened.writable),
        regular_(opened.regular),
        id_(opened.id),
        created_(opened.created),
        links_(opened.links) {}

  bool isRegular() const override { return regular_; }
  FileId id() const override { return id_; }
  bool created() const override { return created_; }
  bool ownedByRunningUser() const override {
    return handle_ && belongsToRunningUser(handle_.get(), name_);
  }
  std::string ownerName() const override {
    return handle_ ? ownerNameOf(handle_.get(), name_) : std::string();
  }
  std::uint64_t owner() const override { return handle_ ? ownerNumber(handle_.get(), name_) : 0; }
  std::uint64_t linkCount() const override { return links_; }
  // Access lists are not judged (see ReadableFile::writableByOthers).
  bool writableByOthers() const override { return false; }
  // Every open of an image shares it for reading only: while it is open no
  // other program, another run included, may open it for writing.
  bool tryLock() override { return true; }

  std::uint64_t length() override { return sizeOf(handle_.get(), name_); }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readFully(handle_.get(), offset, buffer, name_);
  }

  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    // A file that may only be read is not written, whatever the handle
    // would allow: say so as such.
    if (!writable_) throw failureDoing(FailureKind::permissionDenied, Operation::writing, name_);
    writeAll(handle_.get(), std::string_view(data.data(), data.size()), offset, name_);
  }

  // Windows has no request to start writing a range early; sync() writes
  // it all.
  void startWriteback(std::uint64_t /*offset*/, std::uint64_t /*length*/) override {}

  void sync() override {
    // Nothing is ever written through a file that may only be read, and
    // Windows refuses to flush a handle opened for reading.
    if (!writable_) return;
    flush(handle_.get(), name_);
  }

  void close() override { closeHandle(handle_, name_); }

 private:
  Handle handle_;
  std::string name_;
  bool writable_;
  bool regular_;
  FileId id_;
  bool created_;
  DWORD links_;
};

bool mayOnlyBeRead(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// The current directory as a "\\?\" path ending in a backslash.
std::wstring currentDirectory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0) throw lastErrorFailure(Operation::findingDirectory);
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
      throw lastErrorFailure(Operation::listing, ".");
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
  WindowsFileSystem()
      : directory_(currentDirectory()),
        finalDirectory_(finalDirectoryOf(directory_)),
        executable_(findExecutable()) {}

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override {
    constexpr DWORD kAccess = GENERIC_READ | FILE_WRITE_DATA | FILE_APPEND_DATA | SYNCHRONIZE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    std::wstring path = pathOf(name);
    Handle handle = openOwnFile(path, kAccess, kShare, OPEN_EXISTING);
    if (!handle && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      handle = openOwnFile(path, kAccess, kShare, CREATE_NEW);
      // Another process created it in that instant: open what it created.
      // Still no file then: the name is a link to nothing.
      if (!handle && ::GetLastError() == ERROR_FILE_EXISTS) {
        handle = openOwnFile(path, kAccess, kShare, OPEN_EXISTING);
        if (!handle && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
          throw refusalFailure(Operation::opening, name, NoteKind::symbolicLink);
        }
      }
    }
    if (!handle) throw openFailure(path, name);
    FileInfo info = checkOwnFile(handle.get(), name, /*forWriting=*/true);
    return std::make_unique<WindowsOutputFile>(std::move(handle), name, info.id);
  }

  std::unique_ptr<NewFile> createNew(const std::string& name) override {
    // CREATE_NEW fails on any name that exists, a link to nothing included.
    Handle handle = openOwnFile(pathOf(name), GENERIC_READ | GENERIC_WRITE, kShareRead, CREATE_NEW);
    if (!handle) {
      DWORD error = ::GetLastError();
      // Windows refuses to create over a directory as access denied: it is
      // a name that exists.
      if (error == ERROR_ACCESS_DENIED &&
          ::GetFileAttributesW(pathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES) {
        error = ERROR_FILE_EXISTS;
      }
      throw windowsFailure(error, Operation::creating, name);
    }
    FileId id = infoOf(handle.get(), name).id;
    return std::make_unique<WindowsOutputFile>(std::move(handle), name, id);
  }

  std::unique_ptr<ReadableFile> openToRead(const std::string& name) override {
    std::wstring path = pathOf(name);
    Handle handle = openOwnFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    if (!handle && ::GetLastError() == ERROR_FILE_NOT_FOUND) return nullptr;
    if (!handle) throw openFailure(path, name);
    FileInfo info = checkOwnFile(handle.get(), name, /*forWriting=*/false);
    return std::make_unique<WindowsImageFile>(
        std::move(handle), name, OpenedImage{.regular = true, .id = info.id, .links = info.links});
  }

  std::unique_ptr<ImageFile> openImage(const std::string& name) override {
    return openImageFile(name, /*create=*/true);
  }

  std::unique_ptr<ImageFile> openToRewrite(const std::string& name) override {
    return openImageFile(name, /*create=*/false);
  }

  std::vector<DirectoryEntry> listDirectory() override {
    Handle directory = openHandle(directory_, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!directory) throw lastErrorFailure(Operation::listing, ".");
    std::uint64_t volume = infoOf(directory.get(), ".").id.device;
    DirectoryReader reader(directory.get());
    std::vector<DirectoryEntry> entries;
    while (const FILE_ID_BOTH_DIR_INFO* found = reader.next()) {
      std::wstring_view wideName(found->FileName, found->FileNameLength / sizeof(WCHAR));
      if (wideName == L"." || wideName == L"..") continue;
      std::string name = fromWide(wideName);
      if (wideName.find_first_of(kRefusedInNames) != std::wstring_view::npos) {
        // Listed (by Wine, from a POSIX folder), but no open can reach it.
        bool isDirectory = (found->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back(DirectoryEntry{std::move(name),
                                         isDirectory ? EntryKind::directory : EntryKind::file,
                                         FileId{}, /*foreignLink=*/false, /*unopenable=*/true});
        continue;
      }
      FileInfo info{FileId{volume, static_cast<std::uint64_t>(found->FileId.QuadPart)},
                    found->FileAttributes, static_cast<std::uint64_t>(found->EndOfFile.QuadPart)};
      // A link is listed as what it points to, and a broken one not at all.
      if ((info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow(name, info)) continue;
      if (info.attributes & FILE_ATTRIBUTE_DEVICE) continue;
      bool isDirectory = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entries.push_back(DirectoryEntry{
          std::move(name), isDirectory ? EntryKind::directory : EntryKind::file, info.id});
    }
    return entries;
  }

  std::optional<FileId> executable() override { return executable_; }

  // Deletes the file open at `name` when it is `expected` and stands at
  // that name itself. Under Wine deleting through a symbolic link deletes
  // the file it points to, so a name that reaches a file through a link is
  // never deleted.
  bool remove(const std::string& name, FileId expected) override {
    Handle handle =
        openHandle(pathOf(name), DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
      throw windowsFailure(error, Operation::deleting, name);
    }
    FileInfo info = infoOf(handle.get(), name);
    if (info.id != expected || (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !reachedByName(handle.get(), name)) {
      return false;
    }
    deleteOpenFile(handle.get(), name);
    closeHandle(handle, name);
    return true;
  }

  // Windows has no call that puts a directory's entries on the disk on
  // their own: NTFS logs them as it changes them, and FAT writes them with
  // the files' data.
  void syncDirectory() override {}

  // The lock is on `lockFile`: openForAppend opens it without
  // FILE_SHARE_DELETE, so that while this handle is open no process can
  // delete, rename or replace it, and a second run reaches the same file
  // and finds its byte locked.
  bool lockFolder(const std::string& lockFile) override {
    std::unique_ptr<OutputFile> file = openForAppend(lockFile);
    if (!static_cast<WindowsOutputFile&>(*file).tryLock()) return false;
    lockHolder_ = std::move(file);
    return true;
  }
  void unlockFolder() override { lockHolder_.reset(); }

 private:
  std::wstring pathOf(const std::string& name) const { return directory_ + toWide(name); }

  // The final path of the directory, as finalPathOf gives it for the files
  // in it, ending in a backslash; empty where the system cannot say.
  static std::wstring finalDirectoryOf(const std::wstring& directory) {
    Handle handle = openHandle(directory, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS);
    std::wstring path = handle ? finalPathOf(handle.get()) : std::wstring();
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
  }

  // Whether the file open at `handle` was reached by the name `name` in
  // this directory itself, not through a link. Where the system cannot say
  // which path a handle reached, only a Windows link is told apart.
  bool reachedByName(HANDLE handle, const std::string& name) const {
    if (finalDirectory_.empty()) return true;
    std::wstring reached = finalPathOf(handle);
    return reached.empty() || samePath(reached, finalDirectory_ + toWide(name));
  }

  // Opens one of the program's own files; a Windows link is opened as
  // itself, for checkOwnFile to refuse.
  static Handle openOwnFile(const std::wstring& path, DWORD access, DWORD share,
                            DWORD disposition) {
    return openHandle(path, access, share, disposition,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  }

  // The failure of opening own file `path` with the error just set: Windows
  // refuses to open a directory as a file as access denied.
  static Failure openFailure(const std::wstring& path, const std::string& name) {
    DWORD error = ::GetLastError();
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return refusalFailure(Operation::opening, name, NoteKind::notRegularFile);
    }
    return windowsFailure(error, Operation::opening, name);
  }

  // Examines an open own file: it must be a regular file reached by its
  // name, and when `forWriting`, one with a single name and without the
  // read-only attribute (which holds even where the system would let the
  // file be written: Wine, run as root).
  FileInfo checkOwnFile(HANDLE handle, const std::string& name, bool forWriting) const {
    // A refusal names the other user who owns what stands there.
    auto refuse = [&](NoteKind why) {
      Failure failure = refusalFailure(Operation::opening, name, why);
      try {
        if (!belongsToRunningUser(handle, name)) {
          return withAnotherUsersFileNote(failure, ownerNameOf(handle, name));
        }
      } catch (const Failure&) {
        // No owner to tell of: the refusal stands as it is.
      }
      return failure;
    };
    if (::GetFileType(handle) != FILE_TYPE_DISK) throw refuse(NoteKind::notRegularFile);
    FileInfo info = infoOf(handle, name);
    if ((info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !reachedByName(handle, name)) {
      throw refuse(NoteKind::symbolicLink);
    }
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) throw refuse(NoteKind::notRegularFile);
    if (forWriting && info.links != 1) throw refuse(NoteKind::hardLink);
    // Lines another user could have put there would steer the recovery.
    if (forWriting && !belongsToRunningUser(handle, name)) {
      throw anotherUsersFileFailure(Operation::opening, name, ownerNameOf(handle, name));
    }
    if (forWriting && (info.attributes & FILE_ATTRIBUTE_READONLY)) {
      throw failureDoing(FailureKind::permissionDenied, Operation::opening, name);
    }
    return info;
  }

  // Opens an image as openImage describes; only when `create` is set is a
  // missing name created, else nullptr stands for it.
  std::unique_ptr<ImageFile> openImageFile(const std::string& name, bool create) {
    std::wstring path = pathOf(name);
    bool writable = true;
    bool created = false;
    // Without `create`, a link is opened as itself, and refused below.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (create ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    Handle handle =
        openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareRead, OPEN_EXISTING, flags);
    if (!handle && mayOnlyBeRead(::GetLastError())) {
      writable = false;
      handle =
          openHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, flags);
    }
    if (!handle && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (!create) return nullptr;
      writable = true;
      created = true;
      // CREATE_NEW: a link to nothing is never followed to create its target.
      handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareRead, CREATE_NEW);
      if (!handle && ::GetLastError() == ERROR_FILE_EXISTS) {
        // A link to nothing stands there, or another process created the
        // name in that instant: it is no file the listing named.
        return std::make_unique<WindowsImageFile>(Handle(), name, OpenedImage{});
      }
    }
    if (!handle) throw lastErrorFailure(Operation::opening, name);
    // A pipe or a device is never read as an image.
    bool regular = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    FileId id;
    DWORD links = 1;
    if (regular) {
      FileInfo info = infoOf(handle.get(), name);
      id = info.id;
      links = info.links;
      regular = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      if (info.attributes & FILE_ATTRIBUTE_READONLY) writable = false;
      // Not following links: a Windows link, or a name whose open file
      // stands at another path (a POSIX link under Wine), is no file here.
      if (!create && ((info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                      !reachedByName(handle.get(), name))) {
        return std::make_unique<WindowsImageFile>(Handle(), name, OpenedImage{});
      }
    }
    return std::make_unique<WindowsImageFile>(std::move(handle), name,
                                              OpenedImage{.writable = writable && regular,
                                                          .regular = regular,
                                                          .created = created,
                                                          .id = id,
                                                          .links = links});
  }

  // Marks the file open at `handle` for deletion: with POSIX semantics
  // where the system has them, so that its name goes at once even while
  // another handle is open; else when the last handle is closed.
  static void deleteOpenFile(HANDLE handle, const std::string& name) {
    struct {
      DWORD flags;
    } posix{kDispositionDelete | kDispositionPosixSemantics};
    if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posix, sizeof posix)) return;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition)) {
      throw lastErrorFailure(Operation::deleting, name);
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

  std::wstring directory_;       // "\\?\" and the current directory, ending in a backslash
  std::wstring finalDirectory_;  // the same as finalPathOf gives it; may be empty
  std::optional<FileId> executable_;
  std::unique_ptr<OutputFile> lockHolder_;  // the open lock file, locked
};

}  // namespace

std::unique_ptr<FileSystem> openFileSystem(const char* /*argv0*/) {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace vortling
