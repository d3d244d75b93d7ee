#include "listing/listing_format.h"

#include <algorithm>

#include "listing/own_file_names.h"

namespace vortling {
namespace {

constexpr std::string_view kTotalsIndent = "        ";

// Compares identities, not names, so an excluded file is left out under whatever name it has in
// the folder.
bool isExcluded(const DirectoryEntry& entry, std::span<const FileId> excluded) {
  return std::find(excluded.begin(), excluded.end(), entry.id) != excluded.end();
}

}  // namespace

std::string filesTotalLine(std::uint64_t files) {
  return std::string(kTotalsIndent) + std::to_string(files) + " file(s)";
}

std::string directoriesTotalLine(std::uint64_t directories) {
  return std::string(kTotalsIndent) + std::to_string(directories) + " dir(s)";
}

std::string fieldOf(std::string_view name) {
  std::string field(name);
  // The width counts bytes, so a UTF-8 letter of two bytes uses up two of the twelve.
  if (field.size() < kFieldWidth) field.resize(kFieldWidth, ' ');
  return field;
}

std::string_view nameOf(std::string_view field) {
  // When the field is empty or all spaces, npos + 1 wraps to 0 and the name comes out empty.
  return field.substr(0, field.find_last_not_of(' ') + 1);
}

bool isField(std::string_view field) {
  std::string_view name = nameOf(field);
  // Building the field again catches padding that is too short or too long: "GAME.N64" must be
  // followed by exactly four spaces, and a name of 12 bytes or more by none.
  return !name.empty() && field == fieldOf(name);
}

bool isSubdirectoryName(std::string_view name) {
  // The size test also keeps front() and back() from being called on an empty name.
  return name.size() >= 2 && name.front() == '[' && name.back() == ']';
}

bool isOwnFileName(std::string_view name) {
  // Only `own` is raised to upper case, so "OUT.DAT" matches and "out.dat" does not.
  auto isUpperCaseOf = [name](std::string_view own) {
    return std::equal(name.begin(), name.end(), own.begin(), own.end(), [](char n, char o) {
      return n == (o >= 'a' && o <= 'z' ? static_cast<char>(o - 'a' + 'A') : o);
    });
  };
  return isUpperCaseOf(kListingName) || isUpperCaseOf(kExecutableName) || isUpperCaseOf(kLogName);
}

void forEachLine(std::string_view text, const std::function<void(std::string_view)>& visit) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF needs its own case: npos + 1 would wrap to 0, remove nothing and
    // repeat the line forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
  }
}

std::optional<Unlistable> whyUnlistable(std::string_view name, EntryKind kind) {
  // The first match gives the reason: a file named " a\tb" is reported as lineBreak, not
  // edgeSpace.
  if (name.find_first_of("\t\r\n") != std::string_view::npos) return Unlistable::lineBreak;
  // Brackets shield a subdirectory's name at both ends.
  if (kind == EntryKind::directory) return std::nullopt;
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return Unlistable::edgeSpace;
  if (isSubdirectoryName(name)) return Unlistable::bracketed;
  if (isOwnFileName(name)) return Unlistable::ownName;
  return std::nullopt;
}

std::optional<Unlistable> whyLeftOut(const DirectoryEntry& entry) {
  if (entry.foreignLink) return Unlistable::foreignLink;
  if (entry.kind == EntryKind::file && entry.name == kRecordName) return Unlistable::ownName;
  // What the listing cannot carry is said first: a TAB is also a character
  // Windows refuses.
  if (std::optional<Unlistable> reason = whyUnlistable(entry.name, entry.kind)) return reason;
  if (entry.unopenable) return Unlistable::unopenable;
  return std::nullopt;
}

std::vector<UnlistedFile> unlistedFiles(std::span<const DirectoryEntry> entries,
                                        std::span<const FileId> excluded) {
  std::vector<UnlistedFile> unlisted;
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::file || isExcluded(entry, excluded)) continue;
    if (std::optional<Unlistable> reason = whyLeftOut(entry))
      unlisted.push_back(UnlistedFile{entry.name, *reason});
  }
  std::sort(unlisted.begin(), unlisted.end(),
            [](const UnlistedFile& a, const UnlistedFile& b) { return a.name < b.name; });
  return unlisted;
}

std::string formatListing(std::span<const DirectoryEntry> entries,
                          std::span<const FileId> excluded) {
  // The entries listed, by reference: the names are not copied.
  std::vector<const DirectoryEntry*> listed;
  listed.reserve(entries.size());
  for (const DirectoryEntry& entry : entries) {
    if (!whyLeftOut(entry).has_value() && !isExcluded(entry, excluded)) listed.push_back(&entry);
  }
  auto byName = [](const DirectoryEntry* a, const DirectoryEntry* b) { return a->name < b->name; };
  // Entries the caller has sorted already cost one pass, not a second sort.
  if (!std::is_sorted(listed.begin(), listed.end(), byName))
    std::sort(listed.begin(), listed.end(), byName);

  std::string text(kHeaderLine);
  text += kLineEnd;
  text += kLineEnd;
  // The files' bytes are not totalled: a directory read gives no sizes,
  // and examining every name for its size would cost more than the run's
  // whole work on a folder of small files.
  std::uint64_t files = 0, directories = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const DirectoryEntry& entry = *listed[i];
    if (i % kEntriesPerLine != 0) text += '\t';
    text += fieldOf(entry.kind == EntryKind::directory ? "[" + entry.name + "]" : entry.name);
    if (i % kEntriesPerLine == kEntriesPerLine - 1 || i + 1 == listed.size()) text += kLineEnd;
    ++(entry.kind == EntryKind::directory ? directories : files);
  }
  text += filesTotalLine(files);
  text += kLineEnd;
  text += directoriesTotalLine(directories);
  text += kLineEnd;
  return text;
}

}  // namespace vortling
