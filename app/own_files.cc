#include "app/own_files.h"

#include <algorithm>
#include <cerrno>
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
ReadAt readerUpTo(OutputFile& file, std::uint64_t end) {
  return [&file, end](std::uint64_t offset, std::span<char> buffer) -> std::size_t {
    if (offset >= end) return 0;
    return file.readAt(offset, buffer.first(std::min<std::uint64_t>(buffer.size(), end - offset)));
  };
}

// How many NUL bytes end the `length` bytes of `file`; 0 when there are
// more than kLongestNulTail.
std::uint64_t nulTailOf(OutputFile& file, std::uint64_t length) {
  std::vector<char> tail(std::min<std::uint64_t>(length, kLongestNulTail + 1));
  std::size_t got = file.readAt(length - tail.size(), tail);
  tail.resize(got);
  std::size_t nuls = 0;
  while (nuls < tail.size() && tail[tail.size() - 1 - nuls] == '\0') ++nuls;
  return nuls > kLongestNulTail ? 0 : nuls;
}

}  // namespace

std::unique_ptr<OutputFile> openLog(FileSystem& files) {
  // One run at a time in a folder: the folder's lock is held to the end of
  // the run, and taken before the log is opened or read, so a second run
  // changes nothing, not even by creating a log.
  if (!files.lockFolder(kLogName)) {
    throw Failure(std::string(messageForErrno(EACCES)),
                  "while locking the folder - another process holds it");
  }
  std::unique_ptr<OutputFile> log = files.openForAppend(kLogName);
  const std::uint64_t length = log->length();
  const std::uint64_t end = length - nulTailOf(*log, length);
  LineScan scan = scanLines(readerUpTo(*log, end), isLogLine, kLongestLogLine);
  if (scan.refused) throw refusalFailure("opening", kLogName, "it holds more than log lines");
  // What a crash can leave after the last whole line: NUL bytes where the
  // file's new length reached the disk but its data did not, and a line
  // cut short (by a power cut, or by a write that ran out of space). The
  // conversion such a line was to record still has its record, which logs
  // it again, so the tail goes. A cut line with nothing before it and no
  // NUL bytes after it is no crash's: a write cuts a line short only where
  // the file already has data.
  const bool nulTail = end < length;
  if (!scan.rest.empty() && (!isLogLineStart(scan.rest) || (scan.wholeLength == 0 && !nulTail))) {
    throw refusalFailure("opening", kLogName, "it holds more than log lines");
  }
  if (scan.wholeLength < length) log->truncate(scan.wholeLength);
  return log;
}

std::unique_ptr<OutputFile> createListingFile(FileSystem& files) {
  if (std::unique_ptr<ImageFile> earlier = files.openToRead(kListingName)) {
    if (!holdsListing(readerOf(*earlier)))
      throw refusalFailure("replacing", kListingName, "it is not a listing of this program");
    // Removed only while the name is still the file just checked; should
    // another stand there by now, creating the new file fails on it.
    files.remove(kListingName, earlier->id());
    earlier->close();
  }
  return files.createNew(kListingName);
}

}  // namespace vortling
