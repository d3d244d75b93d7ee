#include "app/own_files.h"

#include <cerrno>

#include "listing/line_scan.h"
#include "listing/listing_check.h"
#include "platform/failure.h"
#include "rom/log_check.h"

namespace vortling {
namespace {

// Longer than a log line for the longest name any file system gives.
constexpr std::size_t kLongestLogLine = 4096;

template <typename File>
ReadAt readerOf(File& file) {
  return
      [&file](std::uint64_t offset, std::span<char> buffer) { return file.readAt(offset, buffer); };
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
  LineScan scan = scanLines(readerOf(*log), isLogLine, kLongestLogLine);
  if (scan.refused) throw refusalFailure("opening", kLogName, "it holds more than log lines");
  if (!scan.rest.empty()) {
    // A write that runs out of space cuts a line short only where the file
    // already has data, so a cut line follows whole ones. The conversion it
    // was to record was put back when the write failed, so it goes.
    if (scan.wholeLength == 0 || !isLogLineStart(scan.rest))
      throw refusalFailure("opening", kLogName, "it holds more than log lines");
    log->truncate(scan.wholeLength);
  }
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
