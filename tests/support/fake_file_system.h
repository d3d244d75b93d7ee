#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vortling {

// What a simulated crash throws. It is no Failure: the code under test must
// let it pass, as a real crash lets nothing run after it.
struct SimulatedCrash {};

// An in-memory current directory. Files are shared by name, so a test can
// look at a file's bytes after the code under test has closed it. It has no
// symbolic or hard links: the POSIX tests cover those.
//
// It also models what reaches the disk: a file's data is durable when it
// was synced, the directory's names when the directory was synced. A test
// can make the machine crash at any step of the journal of events and then
// start again from what a crash leaves (see restartAfterCrash).
class FakeFileSystem : public FileSystem {
 public:
  enum class Kind { file, directory, fifo };

  struct Node {
    Kind kind = Kind::file;
    std::string data;
    std::string durableData;  // as on the disk: the data when last synced
    bool writable = true;
    FileId id;
    bool open = false;                  // an open file from openImage not yet closed
    bool ownedByAnother = false;        // another user owns it
    std::string ownerName = "another";  // who, when another user owns it
    std::uint64_t owner = 0;            // who owns it, as ImageFile::owner says
    std::uint64_t links = 1;            // its number of names
    bool writableByOthers = false;      // its permissions let others write it
    bool symbolicLink = false;          // the name is a link to this file
    // The name is a link another user made in a folder others may write
    // to: the listing gives it as not followed.
    bool foreignLink = false;
    bool lockedElsewhere = false;  // another process holds the file's lock
    bool locked = false;           // an open file of this process holds it
    // A write that reaches `failWriteAt` writes the bytes before it, then
    // fails with `failError`; a read there fails likewise. Each fault fires
    // once, unless `persistent` is set.
    std::optional<std::uint64_t> failWriteAt;
    std::optional<std::uint64_t> failReadAt;
    int failError = 5;  // EIO
    bool persistent = false;
    // A sector that cannot be read (its byte offset, a multiple of 512):
    // every read that covers any of its bytes fails with `failError`, every
    // time, and reads that do not succeed.
    std::optional<std::uint64_t> badSector;
    // When set, another process cuts the file to this length just as the
    // write fault fires.
    std::optional<std::size_t> cutToOnFault;
    int syncs = 0;
    // The writebacks asked for ({offset, length}), in order.
    // Asking changes nothing here (what a crash leaves is up to the syncs),
    // and it is the one call made from another thread, so it touches
    // nothing else.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writebacks;
  };

  // What a crash does to what was written since the last sync.
  enum class Loss {
    none,         // all of it had reached the disk
    all,          // none of it had
    someSectors,  // a random part of its 512-byte sectors had
    // A power cut: of each file's sectors changed since its last sync each
    // reached the disk or not, and some only in part, torn at a multiple
    // of `tearStep` bytes (the bytes before the tear new and the rest old,
    // or the other way round); a file's length reached it or not, and
    // where it did, sectors whose data did not read as zeros. Each name
    // created or removed since the directory's last sync reached
    // it or not, each on its own.
    powerCut,
  };
  std::size_t tearStep = 4;

  std::map<std::string, std::shared_ptr<Node>> nodes;
  std::optional<FileId> executableId;
  bool folderLockedElsewhere = false;  // another process holds the folder's lock
  bool folderLocked = false;           // this process holds it
  int openImages = 0;                  // files open through openImage right now
  int maxOpenImages = 0;
  // Called at the start of listDirectory, before the entries are taken, and
  // at its end, after: a test changes the folder there as another process
  // could.
  std::function<void()> beforeListing;
  std::function<void()> afterListing;

  // Every step that changes what a crash leaves, in order: "create NAME",
  // "write NAME" (a run of writes to one file counts once), "sync NAME",
  // "sync ." (the directory), "remove NAME".
  std::vector<std::string> events;
  // When set, the machine crashes just before the event with this index
  // (from 0): that operation and every later one throws SimulatedCrash.
  std::optional<std::size_t> crashBeforeEvent;
  // When set, the machine crashes likewise just before the first event
  // that reads so: where the conversion's thread adds events of its own, an
  // event's index depends on how the two threads met.
  std::optional<std::string> crashBeforeFirst;
  // When set, called before each write to an image (openImage,
  // openToRewrite) with its name, offset and length, holding imageAccess: a
  // test checks there what must be on the disk first.
  std::function<void(const std::string&, std::uint64_t, std::size_t)> beforeImageWrite;

  // Adds (or replaces) a regular file, already on the disk.
  Node& addFile(const std::string& name, std::string data, bool writable = true);
  Node& addDirectory(const std::string& name);
  Node& addFifo(const std::string& name);
  bool exists(const std::string& name) const { return nodes.count(name) != 0; }
  const std::string& data(const std::string& name) const { return nodes.at(name)->data; }
  bool crashed() const { return crashed_; }
  // `events` about the files named in `names` only, in their order.
  std::vector<std::string> eventsFor(const std::vector<std::string>& names) const;
  // The state the next start finds after a crash: the names the directory
  // had when last synced, each file's data as `loss` leaves it, no process
  // holding anything open. The journal starts afresh.
  void restartAfterCrash(Loss loss, unsigned seed = 1);

  std::unique_ptr<OutputFile> openForAppend(const std::string& name) override;
  std::unique_ptr<NewFile> createNew(const std::string& name) override;
  std::unique_ptr<ImageFile> openImage(const std::string& name) override;
  std::unique_ptr<ReadableFile> openToRead(const std::string& name) override;
  std::unique_ptr<ImageFile> openToRewrite(const std::string& name) override;
  std::vector<DirectoryEntry> listDirectory() override;
  std::optional<FileId> executable() override { return executableId; }
  bool remove(const std::string& name, FileId expected) override;
  void syncDirectory() override;
  bool lockFolder(const std::string& lockFile) override;
  void unlockFolder() override { folderLocked = false; }

  // For the fake's open files: journals `event`, or crashes.
  void record(const std::string& event);
  // Throws SimulatedCrash once the machine has crashed.
  void checkRunning() const;

  // Held by every read, write and flush of an open file, and by the
  // journal: a conversion reads the next segment's hashes and writes them to
  // the recovery record from a thread of its own while it writes the
  // current segment. Nothing else is used from more than one thread. A
  // copy of the file system has a lock of its own.
  struct Lock {
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
    std::recursive_mutex& operator*() const { return mutex; }
    mutable std::recursive_mutex mutex;
  };
  Lock imageAccess;

 private:
  Node& add(const std::string& name, Kind kind);
  std::shared_ptr<Node> create(const std::string& name);
  // A change of the directory's names not yet synced: `node` created at
  // `name`, or removed from it when null.
  struct NameChange {
    std::string name;
    std::shared_ptr<Node> node;
  };
  std::map<std::string, std::shared_ptr<Node>> durableNodes_;
  std::vector<NameChange> nameChanges_;
  std::uint64_t nextInode_ = 1;
  bool crashed_ = false;
};

}  // namespace vortling
