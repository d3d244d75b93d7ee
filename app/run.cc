#include "app/run.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/closing_key.h"
#include "app/failure_report.h"
#include "app/own_files.h"
#include "listing/folder_listing.h"
#include "platform/failure.h"
#include "report/console_image_report.h"
#include "report/run_report.h"
#include "report/unlisted_report.h"
#include "rom/finish_interrupted.h"
#include "rom/process_entry.h"

namespace vortling {
namespace {

// Takes the listing of the current directory, leaving out the program's own
// files (the log, the listing file and the executable), and writes it to the
// listing file for the user to see. Returns the listing and the listing
// file's identity.
FolderListing takeListing(FileSystem& files, const OutputFile& log, FileId& listingId,
                          LeftInFolder& left) {
  std::unique_ptr<NewFile> listingFile = createListingFile(files);
  left.listing = true;
  listingId = listingFile->id();
  std::vector<FileId> ownFiles = {log.id(), listingId};
  if (std::optional<FileId> executable = files.executable()) ownFiles.push_back(*executable);
  FolderListing listing(files.listDirectory(), ownFiles);
  listingFile->write(listing.text());
  listingFile->close();
  return listing;
}

// Called as a failure leaves the examination: the record goes when it
// stands for nothing left to do, as at the run's end; one a conversion left
// for the next run stays. Says which it did in `left`.
void settleRecord(RecoveryRecord& record, LeftInFolder& left) {
  try {
    if (!record.needed()) record.remove();
  } catch (const Failure&) {
    // The next run finds its images logged, and removes it.
  }
  left.record = record.needed();
}

void scan(Console& console, FileSystem& files, LeftInFolder& left) {
  std::unique_ptr<OutputFile> log = openLog(files);
  ConsoleImageReport report(console);
  finishInterruptedConversion(files, *log, report);
  printSearching(console);
  FileId listingId;
  FolderListing listing = takeListing(files, *log, listingId, left);
  // Files the listing cannot name are reported first, so none goes unseen.
  reportUnlisted(console, listing.unlisted());
  // Made by the first conversion, it stands until every image is examined:
  // each image converted since is converted and logged.
  RecoveryRecord record(files);
  try {
    listing.forEachEntry(
        [&](const ListingEntry& entry) { processEntry(entry, *log, record, report, files); });
  } catch (const Failure&) {
    settleRecord(record, left);
    throw;
  } catch (const std::exception&) {
    settleRecord(record, left);
    throw;
  }
  record.remove();
  log->close();
  // Only the file this run wrote: what another process put there stays.
  files.remove(kListingName, listingId);
  left.listing = false;
  // The folder is done with: another run may start while this one shows
  // its end, and waits for the closing key.
  files.unlockFolder();
}

int startAndScan(Console& console, FileSystem& files, LeftInFolder& left) {
  printStartScreen(console);

  if (!waitForKey(console).isEnter()) {
    printQuitting(console);
    return kExitSuccess;
  }
  console.enableInterruptKey();
  // A window that would close, report and all, at a Ctrl+C during a
  // conversion waits for a key first.
  std::optional<ClosingKeyOnInterrupt> keyOnInterrupt;
  if (console.closesWithProgram()) keyOnInterrupt.emplace(console);
  printStarting(console);

  scan(console, files, left);

  printCompleted(console);
  // A window opened for this run would close now, report and all.
  if (console.closesWithProgram()) {
    writeClosingPrompt(console);
    awaitClosingKey(console);
  }
  return kExitSuccess;
}

}  // namespace

int run(Console& console, FileSystem& files) {
  LeftInFolder left;
  try {
    int status = startAndScan(console, files, left);
    // Lines held back for an output that is not a terminal; should they not
    // reach it, the run ends through the failure report after all.
    console.flush();
    return status;
  } catch (const Failure& failure) {
    return reportFailure(console, failure, left);
  } catch (const std::bad_alloc&) {
    return reportFailure(console, failureDoing(FailureKind::outOfMemory, Operation::running), left);
  } catch (const std::exception&) {
    return reportFailure(console,
                         failureDoing(FailureKind::illegalFunctionCall, Operation::running), left);
  }
}

}  // namespace vortling
