#include "app/own_files.h"

#include <algorithm>
#include <vector>

#include "listing/line_scan.h"
#include "listing/listing_check.h"
#include "platform/failure.h"
#include "rom/log_check.h"

namespace vortling {
namespace {

// Longer than a log line for the longest name any file system gives.
constexpr std::size_t kLongestLogLine = 4096;

// The most NUL bytes a crash leaves after the log's last line: more than
// the lines that many conversions append before the system writes them.
constexpr std::size_t kLongestNulTail = 64 * 1024;

template <typename File>
ReadAt readerOf(File& file) {
  return
      [&file](std::uint64_t offset, std::span<char> buffer) { return file.readAt(offset, buffer); };
}

// Reads `file` as if it ended at `end`.
template <typename File>
ReadAt readerUpTo(File& file, std::uint64_t end) {
  return [&file, end](std::uint64_t offset, std::span<char> buffer) -> std::size_t {
    if (offset >= end) return 0;
    return file.readAt(offset, buffer.first(std::min<std::uint64_t>(buffer.size(), end - offset)));
  };
}

// How many NUL bytes end the `length` bytes of `file`, counting no further
// than `most`: 0 when there are more.
template <typename File>
std::uint64_t nulTailOf(File& file, std::uint64_t length, std::uint64_t most) {
  std::vector<char> piece(64 * 1024);
  std::uint64_t nuls = 0;
  while (nuls < length && nuls <= most) {
    std::span<char> part(piece.data(), std::min<std::uint64_t>(piece.size(), length - nuls));
    part = part.first(file.readAt(length - nuls - part.size(), part));
    auto last = std::find_if(part.rbegin(), part.rend(), [](char c) { return c != '\0'; });
    nuls += static_cast<std::uint64_t>(last - part.rbegin());
    if (last != part.rend() || part.empty()) break;
  }
  return nuls > most ? 0 : nuls;
}

// How many bytes end the `length` bytes of the log as an append torn the
// other way round leaves them: NUL bytes where its earlier part did not
// reach the disk, then its later part (isLogLineEnd), after a whole line
// or at the start of the file; 0 when they end otherwise.
std::uint64_t tornAppendOf(OutputFile& log, std::uint64_t length) {
  std::string tail(std::min<std::uint64_t>(length, kLongestLogLine), '\0');
  tail.resize(log.readAt(length - tail.size(), tail));
  const std::size_t lastNul = tail.rfind('\0');
  if (lastNul == std::string::npos || !isLogLineEnd(std::string_view(tail).substr(lastNul + 1))) {
    return 0;
  }
  const std::size_t nuls = tail.find_last_not_of('\0', lastNul);
  if (nuls == std::string::npos) return tail.size() == length ? length : 0;
  return tail[nuls] == '\n' ? tail.size() - nuls - 1 : 0;
}

// Whether `file` holds a listing of this program, whole or cut short, or
// what a crash leaves of one: NUL bytes where the disk lost data the file's
// length already covered. Then the file is all NUL bytes, or the bytes
// before the first NUL byte are a start of a listing (the beginning of its
// header line at least), and what follows them is not examined.
bool holdsListingACrashLeft(ReadableFile& file) {
  const std::uint64_t length = file.length();
  std::uint64_t firstNul = length;
  std::vector<char> piece(64 * 1024);
  for (std::uint64_t offset = 0; offset < length && firstNul == length; offset += piece.size()) {
    std::span<char> part = std::span(piece).first(file.readAt(offset, piece));
    auto nul = std::find(part.begin(), part.end(), '\0');
    if (nul != part.end()) firstNul = offset + static_cast<std::uint64_t>(nul - part.begin());
    if (part.empty()) break;
  }
  if (firstNul == length) return holdsListing(readerOf(file));
  if (firstNul == 0) return nulTailOf(file, length, length) == length;
  return holdsListing(readerUpTo(file, firstNul));
}

}  // namespace

std::unique_ptr<OutputFile> openLog(FileSystem& files) {
  // One run at a time in a folder: the folder's lock is held to the end of
  // the run, and taken before the log is opened or read, so a second run
  // changes nothing, not even by creating a log.
  if (!files.lockFolder(kLogName)) {
    throw failureDoing(FailureKind::permissionDenied, Operation::lockingFolder)
        .withNote({NoteKind::heldElsewhere});
  }
  std::unique_ptr<OutputFile> log = files.openForAppend(kLogName);
  const std::uint64_t length = log->length();
  std::uint64_t end = length - nulTailOf(*log, length, kLongestNulTail);
  if (end == length) end -= tornAppendOf(*log, length);
  LineScan scan = scanLines(readerUpTo(*log, end), isLogLine, kLongestLogLine);
  if (scan.refused) throw refusalFailure(Operation::opening, kLogName, NoteKind::notLog);
  // What a crash can leave after the last whole line: NUL bytes where the
  // file's new length reached the disk but its data did not, before the
  // end of a line or after its start, and a line cut short (by a power
  // cut, or by a write that ran out of space). The
  // conversion such a line was to record still has its record, which logs
  // it again, so the tail goes. A cut line with nothing before it and no
  // NUL bytes after it is no crash's: a write cuts a line short only where
  // the file already has data.
  const bool nulTail = end < length;
  if (!scan.rest.empty() && (!isLogLineStart(scan.rest) || (scan.wholeLength == 0 && !nulTail))) {
    throw refusalFailure(Operation::opening, kLogName, NoteKind::notLog);
  }
  if (scan.wholeLength < length) log->truncate(scan.wholeLength);
  return log;
}

std::unique_ptr<NewFile> createListingFile(FileSystem& files) {
  if (std::unique_ptr<ReadableFile> earlier = files.openToRead(kListingName)) {
    // Another user's file, listing or not, is theirs to remove.
    if (!earlier->ownedByRunningUser()) {
      throw anotherUsersFileFailure(Operation::replacing, kListingName, earlier->ownerName());
    }
    if (!holdsListingACrashLeft(*earlier))
      throw refusalFailure(Operation::replacing, kListingName, NoteKind::notListing);
    // Removed only while the name is still the file just checked; should
    // another stand there by now, creating the new file fails on it.
    files.remove(kListingName, earlier->id());
    earlier->close();
  }
  return files.createNew(kListingName);
}

}  // namespace vortling
