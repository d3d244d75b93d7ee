/*
 * Turns directory entries into the text of a wide listing and reports which files cannot go into
 * it. Both jobs judge names through whyUnlistable, which borrows the parser's own predicates, so
 * writer and reader agree on what gets dropped. Exclusion goes by file identity, so it holds under
 * whatever name an entry has.
 */
#include "listing/listing_writer.h"

#include <algorithm>

#include "listing/parse_listing_line.h"

namespace vortling {
namespace {

// Must not exceed the number of positions parseListingLine reads, also five, or the surplus
// entries of a line would be lost.
constexpr std::size_t kEntriesPerLine = 5;
constexpr std::string_view kLineEnd = "\r\n";

bool isExcluded(const DirectoryEntry& entry, std::span<const FileId> excluded) {
  return std::find(excluded.begin(), excluded.end(), entry.id) != excluded.end();
}

}  // namespace

std::optional<Unlistable> whyUnlistable(const DirectoryEntry& entry) {
  const std::string& name = entry.name;
  if (name.find_first_of("\t\r\n") != std::string::npos) return Unlistable::lineBreak;
  // Brackets shield a subdirectory's name at both ends.
  if (entry.kind == EntryKind::directory) return std::nullopt;
  // The empty test comes first because front() and back() need at least one character.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return Unlistable::edgeSpace;
  if (isSubdirectoryName(name)) return Unlistable::bracketed;
  if (isOwnFileName(name)) return Unlistable::ownName;
  return std::nullopt;
}

std::vector<UnlistedFile> unlistedFiles(std::span<const DirectoryEntry> entries,
                                        std::span<const FileId> excluded) {
  std::vector<UnlistedFile> unlisted;
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::file || isExcluded(entry, excluded)) continue;
    if (std::optional<Unlistable> reason = whyUnlistable(entry))
      unlisted.push_back(UnlistedFile{entry.name, *reason});
  }
  std::sort(unlisted.begin(), unlisted.end(),
            [](const UnlistedFile& a, const UnlistedFile& b) { return a.name < b.name; });
  return unlisted;
}

std::string formatListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded) {
  std::erase_if(entries, [&](const DirectoryEntry& entry) {
    return whyUnlistable(entry).has_value() || isExcluded(entry, excluded);
  });
  // Sorting happens before brackets are added, so a subdirectory "saves" sorts under "s" and not
  // under "[".
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });

  std::string text = " Directory of .";
  text += kLineEnd;
  text += kLineEnd;
  std::uint64_t files = 0, directories = 0, bytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& entry = entries[i];
    std::string shown = entry.kind == EntryKind::directory ? "[" + entry.name + "]" : entry.name;
    // Only shorter names are resized, since resize would cut a longer one.
    if (shown.size() < kFieldWidth) shown.resize(kFieldWidth, ' ');
    if (i % kEntriesPerLine != 0) text += '\t';
    text += shown;
    // The second condition closes a partly filled last line. With six entries, lines end after i =
    // 4 and i = 5; with exactly five, both conditions hold at i = 4 and still add a single line
    // end.
    if (i % kEntriesPerLine == kEntriesPerLine - 1 || i + 1 == entries.size()) text += kLineEnd;
    if (entry.kind == EntryKind::directory) {
      ++directories;
    } else {
      ++files;
      bytes += entry.size;
    }
  }
  text += "        " + std::to_string(files) + " file(s)    " + std::to_string(bytes) + " bytes";
  text += kLineEnd;
  text += "        " + std::to_string(directories) + " dir(s)";
  text += kLineEnd;
  return text;
}

}  // namespace vortling
