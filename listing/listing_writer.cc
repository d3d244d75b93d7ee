#include "listing/listing_writer.h"

#include <algorithm>

#include "listing/parse_listing_line.h"

namespace vortling {
namespace {

constexpr std::size_t kEntriesPerLine = 5;
constexpr std::string_view kLineEnd = "\r\n";

bool isControl(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

bool isListable(const DirectoryEntry& entry) {
  const std::string& name = entry.name;
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  if (std::any_of(name.begin(), name.end(), isControl)) return false;
  return entry.kind == EntryKind::directory || name.front() != '[';
}

std::string formatListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded) {
  std::erase_if(entries, [&](const DirectoryEntry& entry) {
    return !isListable(entry) ||
           std::find(excluded.begin(), excluded.end(), entry.id) != excluded.end();
  });
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });

  std::string text = " Directory of .";
  text += kLineEnd;
  text += kLineEnd;
  std::uint64_t files = 0, directories = 0, bytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& entry = entries[i];
    std::string shown = entry.kind == EntryKind::directory ? "[" + entry.name + "]" : entry.name;
    if (shown.size() < kFieldWidth) shown.resize(kFieldWidth, ' ');
    if (i % kEntriesPerLine != 0) text += '\t';
    text += shown;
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
