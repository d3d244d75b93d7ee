#include "app/run.h"

#include <new>
#include <string>
#include <vector>

#include "app/closing_key.h"
#include "app/failure_report.h"
#include "app/own_files.h"
#include "app/unlisted_report.h"
#include "listing/folder_listing.h"
#include "platform/failure.h"
#include "rom/finish_interrupted.h"
#include "rom/process_entry.h"

namespace vortling {
namespace {

constexpr std::string_view kAuthor = "The Vortling Team";
constexpr std::string_view kWebAddress = "https://vortling.example";
constexpr std::string_view kBannerWarning = "                             USE AT YOUR OWN RISK!";
constexpr std::string_view kPrompt = "Hit <ENTER> to start, or any other key to quit...";

std::string bannerTitle() {
  return "         VORTLING - v1.0 - By: " + std::string(kAuthor) + " - " +
         std::string(kWebAddress);
}

// Takes the listing of the current directory, leaving out the program's own
// files (the log, the listing file and the executable), and writes it to the
// listing file for the user to see. Returns the listing and the listing
// file's identity.
FolderListing takeListing(FileSystem& files, const OutputFile& log, FileId& listingId) {
  std::unique_ptr<OutputFile> listingFile = createListingFile(files);
  listingId = listingFile->id();
  std::vector<FileId> ownFiles = {log.id(), listingId};
  if (std::optional<FileId> executable = files.executable()) ownFiles.push_back(*executable);
  FolderListing listing(files.listDirectory(), ownFiles);
  listingFile->write(listing.text());
  listingFile->close();
  return listing;
}

void scan(Console& console, FileSystem& files) {
  std::unique_ptr<OutputFile> log = openLog(files);
  finishInterruptedConversion(files, *log, console);
  printLine(console, "Searching for N64 ROMs...");
  FileId listingId;
  FolderListing listing = takeListing(files, *log, listingId);
  // Files the listing cannot name are reported first, so none goes unseen.
  reportUnlisted(console, listing.unlisted());
  listing.forEachEntry(
      [&](const ListingEntry& entry) { processEntry(entry, *log, console, files); });
  log->close();
  // Only the file this run wrote: what another process put there stays.
  files.remove(kListingName, listingId);
}

int startAndScan(Console& console, FileSystem& files) {
  console.clearScreen();
  printLine(console, bannerTitle());
  printLine(console, kBannerWarning);
  console.endLine();
  printLine(console, kPrompt);
  console.endLine();

  if (!waitForKey(console).isEnter()) {
    printLine(console, "Quitting...");
    console.endLine();
    return kExitSuccess;
  }
  console.enableInterruptKey();
  printLine(console, "Starting...");
  console.endLine();

  scan(console, files);

  console.endLine();
  printLine(console, "Completed...");
  console.endLine();
  // A window opened for this run would close now, report and all.
  if (console.closesWithProgram()) {
    console.writeText("Hit any key to close this window");
    awaitClosingKey(console);
  }
  return kExitSuccess;
}

}  // namespace

int run(Console& console, FileSystem& files) {
  try {
    int status = startAndScan(console, files);
    // Lines held back for an output that is not a terminal; should they not
    // reach it, the run ends through the failure report after all.
    console.flush();
    return status;
  } catch (const Failure& failure) {
    return reportFailure(console, failure);
  } catch (const std::bad_alloc&) {
    return reportFailure(console, failureDoing(FailureKind::outOfMemory, "running"));
  } catch (const std::exception&) {
    return reportFailure(console, failureDoing(FailureKind::illegalFunctionCall, "running"));
  }
}

}  // namespace vortling
