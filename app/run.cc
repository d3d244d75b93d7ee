#include "app/run.h"

#include <new>
#include <string>
#include <vector>

#include "app/failure_report.h"
#include "app/unlisted_report.h"
#include "listing/listing_writer.h"
#include "listing/parse_listing_line.h"
#include "platform/failure.h"
#include "rom/process_entry.h"

namespace vortling {
namespace {

constexpr std::string_view kAuthor = "The Vortling Team";
constexpr std::string_view kWebAddress = "https://vortling.example";
constexpr std::string_view kBannerWarning = "                             USE AT YOUR OWN RISK!";
constexpr std::string_view kPrompt = "Hit <ENTER> to start, or any other key to quit...";

const std::string kLogName = "vortling.log";
const std::string kListingName = "out.dat";

std::string bannerTitle() {
  return "         VORTLING - v1.0 - By: " + std::string(kAuthor) + " - " +
         std::string(kWebAddress);
}

// Writes the listing of the current directory to kListingName, leaving out
// the program's own files: the log, the listing itself and the executable.
// Returns the files it left out because the listing cannot carry their names.
std::vector<UnlistedFile> writeListing(FileSystem& files, const OutputFile& log) {
  std::unique_ptr<OutputFile> listing = files.createAfresh(kListingName);
  std::vector<FileId> ownFiles = {log.id(), listing->id()};
  if (std::optional<FileId> executable = files.executable()) ownFiles.push_back(*executable);
  std::vector<DirectoryEntry> entries = files.listDirectory();
  std::vector<UnlistedFile> unlisted = unlistedFiles(entries, ownFiles);
  listing->write(formatListing(std::move(entries), ownFiles));
  listing->close();
  return unlisted;
}

void scan(Console& console, FileSystem& files) {
  std::unique_ptr<OutputFile> log = files.openForAppend(kLogName);
  printLine(console, "Searching for N64 ROMs...");
  // Files the listing cannot name are reported first, so none goes unseen.
  reportUnlisted(console, writeListing(files, *log));
  std::unique_ptr<LineReader> listing = files.openLines(kListingName);
  std::string line;
  while (listing->readLine(line)) {
    for (const ListingEntry& entry : parseListingLine(line))
      processEntry(entry, *log, console, files);
  }
  listing->close();
  log->close();
  files.remove(kListingName);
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
  return kExitSuccess;
}

}  // namespace

int run(Console& console, FileSystem& files) {
  try {
    return startAndScan(console, files);
  } catch (const Failure& failure) {
    return reportFailure(console, failure);
  } catch (const std::bad_alloc&) {
    return reportFailure(console, Failure("Out of memory", "while running"));
  }
}

}  // namespace vortling
