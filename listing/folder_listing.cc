#include "listing/folder_listing.h"

#include <algorithm>

#include "listing/folder_name.h"
#include "listing/listing_format.h"
#include "listing/parse_listing_line.h"
#include "platform/failure.h"

namespace vortling {
namespace {

bool byName(const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; }

// `entries` in byte order of their names.
std::vector<DirectoryEntry> sortedByName(std::vector<DirectoryEntry> entries) {
  std::sort(entries.begin(), entries.end(), byName);
  return entries;
}

}  // namespace

// Sorted once, before the listing is formatted from them, which then needs
// no sort of its own; the listing is read back once, here.
FolderListing::FolderListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded)
    : entries_(sortedByName(std::move(entries))),
      text_(formatListing(entries_, excluded)),
      unlisted_(unlistedFiles(entries_, excluded)) {
  // Every name is checked before the first file is examined.
  forEachLine(text_, [&](std::string_view line) {
    for (const ListingEntry& entry : parseListingLine(line)) {
      auto found = std::lower_bound(
          entries_.begin(), entries_.end(), entry.name,
          [](const DirectoryEntry& listed, const std::string& name) { return listed.name < name; });
      if (!isNameOfThisFolder(entry.name) || found == entries_.end() || found->name != entry.name ||
          found->kind != EntryKind::file) {
        throw failureDoing(FailureKind::badFileName, Operation::readingListing)
            .withNote({NoteKind::notInFolder, entry.name});
      }
      listed_.push_back(static_cast<std::uint32_t>(found - entries_.begin()));
    }
  });
}

void FolderListing::forEachEntry(const std::function<void(const ListingEntry&)>& visit) const {
  for (std::uint32_t index : listed_) {
    const DirectoryEntry& listed = entries_[index];
    visit(ListingEntry{fieldOf(listed.name), listed.name, listed.id});
  }
}

}  // namespace vortling
