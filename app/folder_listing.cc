/*
 * Turns directory entries into a listing text and hands back the files that text names, each with
 * the identity found in the directory. The constructor sorts the entries, then walks the whole
 * text with a visitor that does nothing, so a bad name throws before forEachEntry can hand out a
 * file. Both walks use readEntries, whose binary search needs the sorted order.
 */
#include "app/folder_listing.h"

#include <algorithm>

#include "listing/folder_name.h"
#include "listing/listing_writer.h"
#include "listing/parse_listing_line.h"
#include "platform/failure.h"

namespace vortling {
namespace {

bool byName(const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; }

}  // namespace

FolderListing::FolderListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded)
    : entries_(std::move(entries)),
      text_(formatListing(entries_, excluded)),
      unlisted_(unlistedFiles(entries_, excluded)) {
  std::sort(entries_.begin(), entries_.end(), byName);
  // Every name is checked before the first file is examined.
  readEntries([](const ListingEntry&) {});
}

void FolderListing::forEachEntry(const std::function<void(const ListingEntry&)>& visit) const {
  readEntries(visit);
}

void FolderListing::readEntries(const std::function<void(const ListingEntry&)>& visit) const {
  std::string_view text = text_;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without "\n" gives npos, and npos + 1 wraps to 0: nothing would be removed and
    // the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (ListingEntry entry : parseListingLine(line)) {
      auto found = std::lower_bound(
          entries_.begin(), entries_.end(), entry.name,
          [](const DirectoryEntry& listed, const std::string& name) { return listed.name < name; });
      // A name can be among the entries and still lead out of the folder, such as "../x", so being
      // found is not enough.
      if (!isNameOfThisFolder(entry.name) || found == entries_.end() || found->name != entry.name ||
          found->kind != EntryKind::file) {
        throw Failure("Bad file name", "while reading the listing - \"" + entry.name +
                                           "\" is not a name of this folder");
      }
      entry.id = found->id;
      visit(entry);
    }
  }
}

}  // namespace vortling
