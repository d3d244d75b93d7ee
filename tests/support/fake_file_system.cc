/*
 * Simulates a directory in memory, with a separate record of what its disk would hold after a
 * crash. Open files share nodes with the name table, so bytes outlive a handle and a removed name
 * does not end an open one. Each change is journaled before it takes effect, and the journal is
 * where a simulated crash strikes. Syncing a file copies its data to the durable side, and syncing
 * the directory does the same for names. After a crash, calls that check for it keep throwing
 * until a restart rebuilds the names and data from the durable side and a chosen loss.
 */
#include "tests/support/fake_file_system.h"

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/failure.h"

namespace vortling {
namespace {

using Node = FakeFileSystem::Node;

// The unit for read faults on a bad sector and for deciding, after a crash, which parts of a file
// reached the disk.
constexpr std::size_t kSectorSize = 512;

// Holds its node by shared pointer, so it goes on working after the name is removed, but refers to
// the file system itself, which must therefore outlive it.
class FakeOutputFile : public OutputFile, public NewFile {
 public:
  FakeOutputFile(std::shared_ptr<Node> node, std::string name, FakeFileSystem& files)
      : node_(std::move(node)), name_(std::move(name)), files_(files) {}
  void write(std::string_view text) override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    // Journaled before the data changes: when the crash strikes at this event, the write has left
    // no trace.
    files_.record("write " + name_);
    // The limit is compared with the end of the write: with `failWriteAt` 10 and 8 bytes present,
    // 2 more pass and 3 more throw.
    if (node_->failWriteAt && node_->data.size() + text.size() > *node_->failWriteAt) {
      throw errnoFailure(node_->failError, Operation::writing, name_);
    }
    node_->data += text;
  }
  void writeAt(std::uint64_t offset, std::string_view text) override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.record("write " + name_);
    if (node_->failWriteAt && offset + text.size() > *node_->failWriteAt) {
      throw errnoFailure(node_->failError, Operation::writing, name_);
    }
    // A write past the end fills the gap with zeros: with 4 bytes present, 2 bytes at offset 6
    // make the length 8, and bytes 4 and 5 are zero.
    if (node_->data.size() < offset + text.size()) node_->data.resize(offset + text.size());
    std::copy(text.begin(), text.end(), node_->data.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.checkRunning();
    // Besides reporting the end of the file, this keeps the subtraction below from wrapping round.
    if (offset >= node_->data.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), node_->data.size() - offset);
    std::copy_n(node_->data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }
  void truncate(std::uint64_t length) override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    // Journaled as a write, so it joins a run of writes to the same file instead of adding a crash
    // point of its own.
    files_.record("write " + name_);
    // The minimum lets this only shorten the file; a greater length changes nothing.
    node_->data.resize(std::min<std::size_t>(node_->data.size(), length));
  }
  void sync() override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.record("sync " + name_);
    // Makes the contents durable but not the name: a file just created can still vanish in a crash
    // until syncDirectory has run.
    node_->durableData = node_->data;
    ++node_->syncs;
  }
  std::uint64_t length() override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.checkRunning();
    return node_->data.size();
  }
  FileId id() const override { return node_->id; }
  void close() override {}

 private:
  std::shared_ptr<Node> node_;
  std::string name_;
  FakeFileSystem& files_;
};

class FakeImageFile : public ImageFile {
 public:
  FakeImageFile(std::shared_ptr<Node> node, std::string name, FakeFileSystem& files,
                bool writable = true, bool created = false)
      : node_(std::move(node)),
        name_(std::move(name)),
        files_(files),
        writable_(writable),
        created_(created) {
    node_->open = true;
    // The count goes up inside the comparison, so the peak includes the file being opened.
    files_.maxOpenImages = std::max(files_.maxOpenImages, ++files_.openImages);
  }
  ~FakeImageFile() override { close(); }

  bool isRegular() const override { return node_->kind == FakeFileSystem::Kind::file; }
  FileId id() const override { return node_->id; }
  bool created() const override { return created_; }
  bool ownedByRunningUser() const override { return !node_->ownedByAnother; }
  std::string ownerName() const override { return node_->ownedByAnother ? node_->ownerName : "me"; }
  std::uint64_t owner() const override { return node_->owner; }
  std::uint64_t linkCount() const override { return node_->links; }
  bool writableByOthers() const override { return node_->writableByOthers; }
  // Fails only for a lock held by another process. `locking_` remembers that this handle took the
  // lock, so that close releases it only then.
  bool tryLock() override {
    if (node_->lockedElsewhere) return false;
    node_->locked = locking_ = true;
    return true;
  }
  std::uint64_t length() override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.checkRunning();
    return node_->data.size();
  }

  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.checkRunning();
    // Tests the range asked for, not the bytes present: with `failReadAt` 100, a 512-byte read at
    // 0 fails even in a file of 50 bytes. Clearing the fault before the throw lets a retry
    // succeed, unless it is persistent.
    if (node_->failReadAt && offset + buffer.size() > *node_->failReadAt) {
      if (!node_->persistent) node_->failReadAt.reset();
      throw errnoFailure(node_->failError, Operation::reading, name_);
    }
    // Two ranges overlap when each starts before the other ends. With the bad sector at 1024, a
    // 512-byte read at 512 ends just short of it and passes, while one byte at 1535 fails. Nothing
    // clears this fault.
    if (node_->badSector && offset < *node_->badSector + kSectorSize &&
        offset + buffer.size() > *node_->badSector) {
      throw errnoFailure(node_->failError, Operation::reading, name_);
    }
    if (offset >= node_->data.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), node_->data.size() - offset);
    std::copy_n(node_->data.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }

  void writeAt(std::uint64_t offset, std::span<const char> data) override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    // Both the way the file was opened and the node's own permission must allow writing. A refused
    // write reaches neither the hook nor the journal.
    if (!writable_ || !node_->writable)
      throw failureDoing(FailureKind::permissionDenied, Operation::writing, name_);
    // Runs before the journal entry and the change, so the hook sees the state the write starts
    // from. The lock is recursive, so the hook may itself call functions that take it.
    if (files_.beforeImageWrite) files_.beforeImageWrite(name_, offset, data.size());
    files_.record("write " + name_);
    std::size_t n = data.size();
    bool fail = false;
    // Shortens the write to the part before the fault: with `failWriteAt` 1000, 512 bytes at 768
    // store 232 and then throw. The amount is worked out before the fault is cleared, since
    // clearing it loses the offset.
    if (node_->failWriteAt && offset + n > *node_->failWriteAt) {
      n = *node_->failWriteAt > offset ? static_cast<std::size_t>(*node_->failWriteAt - offset) : 0;
      fail = true;
      if (!node_->persistent) node_->failWriteAt.reset();
    }
    if (node_->data.size() < offset + n) node_->data.resize(offset + n);
    std::copy_n(data.begin(), n, node_->data.begin() + static_cast<std::ptrdiff_t>(offset));
    // Comes after the partial write, so the file ends at exactly this length whatever was just
    // stored.
    if (fail && node_->cutToOnFault) node_->data.resize(*node_->cutToOnFault);
    if (fail) throw errnoFailure(node_->failError, Operation::writing, name_);
  }

  void startWriteback(std::uint64_t offset, std::uint64_t length) override {
    node_->writebacks.emplace_back(offset, length);
  }

  void sync() override {
    std::lock_guard<std::recursive_mutex> lock(*files_.imageAccess);
    files_.record("sync " + name_);
    node_->durableData = node_->data;
    ++node_->syncs;
  }

  void close() override {
    // `locking_` keeps a handle that never took the lock from releasing another's. The open flag
    // below makes a second close, such as the destructor's, leave the count alone.
    if (locking_) node_->locked = locking_ = false;
    if (!node_->open) return;
    node_->open = false;
    --files_.openImages;
  }

 private:
  std::shared_ptr<Node> node_;
  std::string name_;
  FakeFileSystem& files_;
  bool writable_;
  bool created_;
  bool locking_ = false;  // this open file holds the node's lock
};

// `failure`, about an own file whose node is `node`, with the note on who
// owns it when that is another user.
Failure ownFileFailure(const Failure& failure, const Node& node) {
  return node.ownedByAnother ? withAnotherUsersFileNote(failure, node.ownerName) : failure;
}

// `now` where the sectors that reached the disk are chosen at random, the
// rest as in `before`.
std::string mixSectors(const std::string& before, const std::string& now, unsigned seed) {
  // Sectors are mixed only between contents of equal length; a file that grew or shrank falls back
  // whole to its last synced state.
  if (before.size() != now.size()) return before;
  std::mt19937 random(seed);
  std::string mixed = before;
  for (std::size_t offset = 0; offset < now.size(); offset += kSectorSize) {
    // `replace` stops at the end of the string, so a short last sector needs no special case: in
    // 1300 bytes the third covers 276.
    if (random() % 2 == 0) mixed.replace(offset, kSectorSize, now, offset, kSectorSize);
  }
  return mixed;
}

// What a power cut leaves of a file whose disk held `before` and whose
// cache holds `now`.
std::string cutPower(const std::string& before, const std::string& now, std::mt19937& random,
                     std::size_t tearStep) {
  // The length survives or not by a draw of its own. Growing from 512 to 1536 bytes may leave
  // 1536, where the two added sectors start as zeros and each is then decided separately.
  std::size_t length = random() % 2 == 0 ? now.size() : before.size();
  std::string left = before;
  left.resize(length, '\0');
  // Covers a file that shrank but kept its old length: the new contents are extended with zeros so
  // that every sector below has something to compare with.
  std::string padded = now;
  padded.resize(std::max(length, now.size()), '\0');
  for (std::size_t offset = 0; offset < length; offset += kSectorSize) {
    std::size_t n = std::min(kSectorSize, length - offset);
    // An unchanged sector cannot be lost or torn, and uses up no random number.
    if (left.compare(offset, n, padded, offset, n) == 0) continue;
    // A changed sector is wholly new in two cases of four, wholly old in one and torn in one.
    switch (random() % 4) {
      case 0:
      case 1:
        left.replace(offset, n, padded, offset, n);
        break;
      case 2:
        break;
      case 3: {
        // With `tearStep` 4 there are 128 steps, so the cut falls between 4 and 508 and a full
        // sector always has both parts. `tearStep` must be from 1 to 256: above that only one step
        // or none is left, and the remainder below has no valid divisor. In a short last sector
        // the cut is limited to its length.
        std::size_t steps = kSectorSize / tearStep;
        std::size_t cut = std::min(n, tearStep * (1 + random() % (steps - 1)));
        if (random() % 2 == 0) {
          left.replace(offset, cut, padded, offset, cut);
        } else {
          left.replace(offset + cut, n - cut, padded, offset + cut, n - cut);
        }
        break;
      }
    }
  }
  return left;
}

}  // namespace

void FakeFileSystem::record(const std::string& event) {
  std::lock_guard<std::recursive_mutex> lock(*imageAccess);
  checkRunning();
  // Leaves before the crash tests, so no crash falls inside a run of writes. Create, write, write
  // and sync of one file give three events, and `crashBeforeEvent` 2 strikes at the sync.
  if (event.starts_with("write ") && !events.empty() && events.back() == event) return;
  // The journal's size is the index this event would get, so the comparison strikes just before it
  // is added.
  if ((crashBeforeEvent && *crashBeforeEvent == events.size()) ||
      (crashBeforeFirst && *crashBeforeFirst == event)) {
    crashed_ = true;
    throw SimulatedCrash{};
  }
  events.push_back(event);
}

std::vector<std::string> FakeFileSystem::eventsFor(const std::vector<std::string>& names) const {
  std::vector<std::string> chosen;
  for (const std::string& event : events) {
    // Cuts at the first space only, so a file name containing spaces stays whole.
    std::string name = event.substr(event.find(' ') + 1);
    if (std::find(names.begin(), names.end(), name) != names.end()) chosen.push_back(event);
  }
  return chosen;
}

void FakeFileSystem::checkRunning() const {
  // Often called with the lock already held, by record and by the open files, which works because
  // the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(*imageAccess);
  if (crashed_) throw SimulatedCrash{};
}

void FakeFileSystem::restartAfterCrash(Loss loss, unsigned seed) {
  std::mt19937 random(seed);
  // Copies the names but shares the nodes, so each node still holds its unsynced data for the loop
  // below to keep or drop.
  nodes = durableNodes_;
  for (const NameChange& change : nameChanges_) {
    // Only a power cut lets unsynced name changes through; every other loss drops them all. They
    // are replayed in order, so a file created and then removed can come back if just its creation
    // got through.
    bool reached = loss == Loss::powerCut && random() % 2 == 0;
    if (!reached) continue;
    if (change.node) {
      nodes[change.name] = change.node;
    } else {
      nodes.erase(change.name);
    }
  }
  nameChanges_.clear();
  durableNodes_ = nodes;
  for (auto& [name, node] : nodes) {
    switch (loss) {
      case Loss::none:
        break;
      case Loss::all:
        node->data = node->durableData;
        break;
      case Loss::someSectors:
        // A new seed for each file varies the pattern between files, yet the same starting seed
        // repeats the whole outcome, as the map is walked in name order.
        node->data = mixSectors(node->durableData, node->data, seed++);
        break;
      case Loss::powerCut:
        node->data = cutPower(node->durableData, node->data, random, tearStep);
        break;
    }
    // What survived is now what the disk holds; without this, a second crash could bring back
    // contents older than this restart.
    node->durableData = node->data;
    node->open = false;
  }
  openImages = 0;
  folderLocked = false;
  folderLockedElsewhere = false;
  events.clear();
  // Both triggers go, or the next run would crash again at the same point of its fresh journal.
  crashBeforeEvent.reset();
  crashBeforeFirst.reset();
  crashed_ = false;
}

// Enters the node in both name tables and journals nothing, so a test's setup survives a crash and
// does not shift event indices. Each node gets a new id, even when it replaces one of the same
// name.
Node& FakeFileSystem::add(const std::string& name, Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = FileId{1, nextInode_++};
  nodes[name] = node;
  durableNodes_[name] = node;
  return *node;
}

std::shared_ptr<Node> FakeFileSystem::create(const std::string& name) {
  // Comes first, so a crash here leaves no new name. The name then stays out of the durable table
  // until syncDirectory, or until a power cut happens to let it through.
  record("create " + name);
  auto node = std::make_shared<Node>();
  node->id = FileId{1, nextInode_++};
  nodes[name] = node;
  nameChanges_.push_back({name, node});
  return node;
}

Node& FakeFileSystem::addFile(const std::string& name, std::string data, bool writable) {
  Node& node = add(name, Kind::file);
  node.data = std::move(data);
  // Without this copy a crash that loses everything unsynced would leave the file empty.
  node.durableData = node.data;
  node.writable = writable;
  return node;
}

Node& FakeFileSystem::addDirectory(const std::string& name) { return add(name, Kind::directory); }
Node& FakeFileSystem::addFifo(const std::string& name) { return add(name, Kind::fifo); }

std::unique_ptr<OutputFile> FakeFileSystem::openForAppend(const std::string& name) {
  checkRunning();
  // A file created here has a node with default values, which passes every check below. For an
  // existing one the first check that applies decides the failure, so a link is reported before
  // ownership or permission.
  std::shared_ptr<Node> node = exists(name) ? nodes.at(name) : create(name);
  if (node->symbolicLink) {
    throw ownFileFailure(refusalFailure(Operation::opening, name, NoteKind::symbolicLink), *node);
  }
  if (node->kind != Kind::file) {
    throw ownFileFailure(refusalFailure(Operation::opening, name, NoteKind::notRegularFile), *node);
  }
  if (node->links > 1) {
    throw ownFileFailure(refusalFailure(Operation::opening, name, NoteKind::hardLink), *node);
  }
  if (node->ownedByAnother)
    throw anotherUsersFileFailure(Operation::opening, name, node->ownerName);
  if (!node->writable) throw failureDoing(FailureKind::permissionDenied, Operation::opening, name);
  return std::make_unique<FakeOutputFile>(node, name, *this);
}

std::unique_ptr<NewFile> FakeFileSystem::createNew(const std::string& name) {
  checkRunning();
  if (exists(name)) {
    throw ownFileFailure(failureDoing(FailureKind::pathFileAccessError, Operation::creating, name),
                         *nodes.at(name));
  }
  return std::make_unique<FakeOutputFile>(create(name), name, *this);
}

std::unique_ptr<ImageFile> FakeFileSystem::openImage(const std::string& name) {
  checkRunning();
  // Looked up before creating, since afterwards the name always exists. The kind of file is not
  // checked here: the caller learns it from `isRegular`, and a missing write permission shows only
  // at the first write.
  bool created = !exists(name);
  if (created) create(name);
  return std::make_unique<FakeImageFile>(nodes.at(name), name, *this, /*writable=*/true, created);
}

std::unique_ptr<ReadableFile> FakeFileSystem::openToRead(const std::string& name) {
  checkRunning();
  if (!exists(name)) return nullptr;
  if (nodes.at(name)->kind != Kind::file) {
    throw ownFileFailure(refusalFailure(Operation::opening, name, NoteKind::notRegularFile),
                         *nodes.at(name));
  }
  return std::make_unique<FakeImageFile>(nodes.at(name), name, *this, /*writable=*/false);
}

std::unique_ptr<ImageFile> FakeFileSystem::openToRewrite(const std::string& name) {
  checkRunning();
  if (!exists(name)) return nullptr;
  if (nodes.at(name)->symbolicLink) {
    // Gives the caller a node of its own that is not a regular file, so the link is seen as
    // unusable and opening it leaves the real node untouched.
    auto notAFile = std::make_shared<Node>();
    notAFile->kind = Kind::fifo;
    return std::make_unique<FakeImageFile>(notAFile, name, *this);
  }
  return std::make_unique<FakeImageFile>(nodes.at(name), name, *this);
}

std::vector<DirectoryEntry> FakeFileSystem::listDirectory() {
  checkRunning();
  // Runs before the loop starts, so the hook may add or remove names without disturbing the walk
  // over them.
  if (beforeListing) beforeListing();
  std::vector<DirectoryEntry> entries;
  for (const auto& [name, node] : nodes) {
    if (node->foreignLink) {
      entries.push_back(DirectoryEntry{name, EntryKind::file, FileId{}, /*foreignLink=*/true});
      continue;
    }
    if (node->kind == Kind::fifo) continue;
    entries.push_back(DirectoryEntry{
        name, node->kind == Kind::directory ? EntryKind::directory : EntryKind::file, node->id});
  }
  // The entries are already taken, so a change made here leaves the returned list out of date, as
  // when another process acts just after a listing.
  if (afterListing) afterListing();
  return entries;
}

bool FakeFileSystem::remove(const std::string& name, FileId expected) {
  auto node = nodes.find(name);
  // The id must match as well as the name, so a file that has since replaced the expected one is
  // left alone and nothing is journaled.
  if (node == nodes.end() || node->second->id != expected) return false;
  record("remove " + name);
  nodes.erase(node);
  // The null node marks a removal. The durable table keeps the name until the directory is synced,
  // so a crash can bring the file back.
  nameChanges_.push_back({name, nullptr});
  return true;
}

void FakeFileSystem::syncDirectory() {
  record("sync .");
  // Only names become durable: a new file whose own data was never synced survives a total loss as
  // an empty file.
  durableNodes_ = nodes;
  nameChanges_.clear();
}

}  // namespace vortling

namespace vortling {

// Adds no event, so locking never shifts crash indices. Only another process's lock refuses it; a
// second call by this process succeeds.
bool FakeFileSystem::lockFolder(const std::string& /*lockFile*/) {
  checkRunning();
  if (folderLockedElsewhere) return false;
  folderLocked = true;
  return true;
}

}  // namespace vortling
