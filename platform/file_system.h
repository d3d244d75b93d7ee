#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_id.h"

namespace vortling {

// The seam between the program and the files of the current directory.
// Every operation either does its whole job or throws Failure; none returns
// an error code.

enum class EntryKind { file, directory };

// One name of the current directory that is a regular file or a directory,
// or a symbolic link to one (then `kind` and `id` are the target's).
struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::file;
  FileId id;
  // A symbolic link that is not followed: in a folder another user may
  // write to, one made by neither the running user nor the folder's owner
  // (the rule of Linux's fs.protected_symlinks, applied in every such
  // folder). Where it points is not looked at: `kind` is file, `id` none.
  bool foreignLink = false;
  // A name the system lists but cannot open: on Windows one holding a
  // character Windows names may not hold (a control character below space,
  // or one of \ / : * ? " < > |), as a folder written by another system
  // can. `kind` is file or directory as listed, `id` none.
  bool unopenable = false;
};

// The log, open for appending: every write goes to its end. It is read
// back, and cut short after a torn last line, before the run appends.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends all of `text`; it has reached the operating system on return.
  virtual void write(std::string_view text) = 0;
  // Returns when what was written is on the storage device.
  virtual void sync() = 0;
  // Fills `buffer` from `offset`; returns fewer bytes only at the end of the
  // file. It lets the program check what the file held before it writes.
  virtual std::size_t readAt(std::uint64_t offset, std::span<char> buffer) = 0;
  // Cuts the file to its first `length` bytes.
  virtual void truncate(std::uint64_t length) = 0;
  virtual std::uint64_t length() = 0;
  virtual FileId id() const = 0;
  virtual void close() = 0;
};

// A file of the program's own just created: the listing, written once from
// start to end, or the recovery record, written at offsets.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // Writes all of `text` after what was written before; it has reached the
  // operating system on return.
  virtual void write(std::string_view text) = 0;
  // Writes all of `text` at `offset`, over what is there and past the end;
  // it has reached the operating system on return. When it throws, a
  // leading part of `text` may have been written.
  virtual void writeAt(std::uint64_t offset, std::string_view text) = 0;
  // Returns when what was written (and the file's length) is on the
  // storage device.
  virtual void sync() = 0;
  virtual FileId id() const = 0;
  virtual void close() = 0;
};

// A file open only to be read: one of the program's own left by an
// earlier run (the listing, the recovery record), or an image.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Which file is open (device and inode); FileId{} when the name stood for
  // no file that could be opened (see FileSystem::openImage).
  virtual FileId id() const = 0;
  // Whether it belongs to the user the program runs as (on a volume that
  // keeps no owners, every file does).
  virtual bool ownedByRunningUser() const = 0;
  // Who owns it, as a message names them: the user's name, else their
  // number.
  virtual std::string ownerName() const = 0;
  // How many names (hard links) it has.
  virtual std::uint64_t linkCount() const = 0;
  // Whether its permissions let users other than its owner write it: on
  // POSIX, write permission for its group or for others. Windows files
  // carry access lists instead, which are not judged: false there.
  virtual bool writableByOthers() const = 0;
  virtual std::uint64_t length() = 0;
  // Fills `buffer` from `offset`; returns fewer bytes only at the end of the file.
  virtual std::size_t readAt(std::uint64_t offset, std::span<char> buffer) = 0;
  virtual void close() = 0;
};

// An image the listing names, open for classification and rewriting in
// place at offsets.
class ImageFile : public ReadableFile {
 public:
  // False for a FIFO, device or socket: such a file is never read.
  virtual bool isRegular() const = 0;
  // Whether opening created it because the name no longer existed.
  virtual bool created() const = 0;
  // Who owns it, as a number: the user id on POSIX; on Windows a hash of
  // the owner in its security descriptor, 0 on a volume that keeps none.
  virtual std::uint64_t owner() const = 0;
  // Takes, without waiting, the exclusive lock on the open file itself that
  // every run holds while it examines, converts or finishes the file,
  // whatever name reaches it (a hard link in another folder too): false
  // when another process holds it. It lasts until the file is closed, and
  // the system releases it when the process ends in any way. POSIX: flock
  // on the descriptor. Windows: always true, since every open of an image
  // shares it for reading only, so that no other program may write it
  // meanwhile, another run included.
  virtual bool tryLock() = 0;
  // Writes all of `data` at `offset`. When it throws, a leading part of
  // `data` may have been written.
  virtual void writeAt(std::uint64_t offset, std::span<const char> data) = 0;
  // Asks the system to start writing `length` bytes from `offset` to the
  // storage device, and returns at once; sync() still waits for them. Does
  // nothing where the system has no such request.
  virtual void startWriteback(std::uint64_t offset, std::uint64_t length) = 0;
  // Returns when the file's data is on the storage device.
  virtual void sync() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the program's own file `name` for appending and reading, creating
  // it empty when absent, without write permission for others (POSIX: mode
  // 0644, narrowed by the umask). Never follows a symbolic link, and refuses
  // (throws for) a link, anything but a regular file, a file with more than
  // one name (its lines would reach the other name's file too), a file of
  // another user (see ReadableFile::ownedByRunningUser) and a file without
  // any write permission bit, whoever the program runs as.
  //
  // Every refusal of the program's own files here, in createNew and in
  // openToRead, names the other user who owns what stands at the name, when
  // it is not the running user's, and what can be done (see
  // NoteKind::anotherUsers): the user may not be able to remove it.
  virtual std::unique_ptr<OutputFile> openForAppend(const std::string& name) = 0;
  // Creates `name` as a new empty file that only the running user may read
  // and write (POSIX: mode 0600, whatever the umask); throws when anything
  // stands there, a symbolic link among them.
  virtual std::unique_ptr<NewFile> createNew(const std::string& name) = 0;
  // Opens the existing regular file `name` for reading only; nullptr when
  // there is no such name. Never follows a symbolic link: throws for a link
  // and for anything but a regular file.
  virtual std::unique_ptr<ReadableFile> openToRead(const std::string& name) = 0;
  // Opens `name`, following a symbolic link, for reading and writing without
  // truncating it; for reading only when it may not be written, or has no
  // write permission bit at all (honoured even where the system would let
  // the program write it). Creates it empty when the name does not exist
  // (never through a symbolic link; then `created()`). A link to nothing, a
  // socket, or a name another process creates in that instant gives a file
  // that is not regular and has no id. Never blocks on a FIFO. A platform
  // may open it for reading only and open the name again for writing at the
  // first write (POSIX does: most images are only read); that open must
  // reach the same file, else the write fails (permission denied) and
  // nothing is written.
  virtual std::unique_ptr<ImageFile> openImage(const std::string& name) = 0;
  // Opens an existing image for reading and writing, as openImage does but
  // without creating it and without following a symbolic link: nullptr when
  // there is no such name; a link gives a file that is not regular.
  virtual std::unique_ptr<ImageFile> openToRewrite(const std::string& name) = 0;
  // The regular files and directories of the current directory, in no order.
  virtual std::vector<DirectoryEntry> listDirectory() = 0;
  // The running program's executable, when it can be found.
  virtual std::optional<FileId> executable() = 0;
  // Removes `name` when it is the file `expected` itself (a link to it is
  // another file). Returns false, removing nothing, when the name does not
  // exist or is another file.
  virtual bool remove(const std::string& name, FileId expected) = 0;
  // Returns when the current directory's entries (names created or
  // removed) are on the storage device.
  virtual void syncDirectory() = 0;
  // Takes, without waiting, the exclusive lock that keeps every other run
  // out of the current directory: false when another process holds it. It
  // lasts as long as this object, and the system releases it when the
  // process ends in any way. Deleting, renaming or replacing files of the
  // directory does not release it nor let another process take it. POSIX
  // locks the directory itself; Windows cannot, so there the lock is on
  // `lockFile` (opened as openForAppend opens it, created empty when
  // absent), which no process can delete, rename or replace while it is
  // held open.
  virtual bool lockFolder(const std::string& lockFile) = 0;
  // Releases the lock lockFolder took, so that another run may start in
  // the directory; nothing when none is held. A platform whose lockFolder
  // takes no lock keeps this default.
  virtual void unlockFolder() {}
};

// The current directory's files through this platform's calls. `argv0`,
// the program's first argument, helps find its executable where the
// system cannot say.
std::unique_ptr<FileSystem> openFileSystem(const char* argv0);

}  // namespace vortling
