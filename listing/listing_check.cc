#include "listing/listing_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "listing/folder_name.h"
#include "listing/listing_format.h"

namespace vortling {
namespace {

// Five bracketed names of the longest kind any file system gives, and TABs.
constexpr std::size_t kLongestLine = 16384;

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The listing's lines, checked one after the other against what may stand
// at that point.
class ListingShape {
 public:
  bool acceptLine(std::string_view line) {
    switch (expect_) {
      case Expect::header:
        expect_ = Expect::blank;
        return line == kHeaderLine;
      case Expect::blank:
        expect_ = Expect::entriesOrTotal;
        return line.empty();
      case Expect::entriesOrTotal:
        if (isFilesTotal(line)) {
          expect_ = Expect::directoriesTotal;
          return true;
        }
        return acceptEntryLine(line);
      case Expect::directoriesTotal:
        expect_ = Expect::end;
        return line == directoriesTotal();
      case Expect::end:
        return false;
    }
    return false;
  }

  // Whether `rest`, the text after the last whole line, is how the line
  // that may stand next begins.
  bool acceptsRest(std::string_view rest) {
    if (rest.empty()) return true;
    if (rest.back() == '\r') return acceptLine(rest.substr(0, rest.size() - 1));
    switch (expect_) {
      case Expect::header:
        return kHeaderLine.starts_with(rest);
      case Expect::blank:
      case Expect::end:
        return false;
      case Expect::entriesOrTotal:
        return isEntryLineStart(rest) || isFilesTotalStart(rest);
      case Expect::directoriesTotal:
        return directoriesTotal().starts_with(rest);
    }
    return false;
  }

 private:
  enum class Expect { header, blank, entriesOrTotal, directoriesTotal, end };

  std::string filesTotal() const { return filesTotalLine(files_); }
  std::string directoriesTotal() const { return directoriesTotalLine(directories_); }

  // The files' totals line, or that of an earlier version, with the bytes.
  bool isFilesTotal(std::string_view line) const {
    std::string total = filesTotal();
    if (line == total) return true;
    // The gap and the end must not overlap: "... file(s)    bytes" holds no
    // count at all.
    if (line.size() < total.size() + kBytesGap.size() + kBytesEnd.size() ||
        !line.starts_with(total + std::string(kBytesGap)) || !line.ends_with(kBytesEnd))
      return false;
    std::string_view bytes = line.substr(total.size() + kBytesGap.size());
    bytes.remove_suffix(kBytesEnd.size());
    return isDigits(bytes) && (bytes == "0" || bytes.front() != '0');
  }

  bool isFilesTotalStart(std::string_view rest) const {
    std::string total = filesTotal() + std::string(kBytesGap);
    if (rest.size() <= total.size()) return std::string_view(total).starts_with(rest);
    if (!rest.starts_with(total)) return false;
    rest.remove_prefix(total.size());
    std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    return digits > 0 && kBytesEnd.starts_with(rest.substr(digits));
  }

  // One entry's field: a name the listing can carry (a subdirectory's in
  // brackets), padded with spaces to the field's width and no further.
  bool acceptField(std::string_view field) {
    if (!isField(field)) return false;
    std::string_view shown = nameOf(field);
    bool directory = isSubdirectoryName(shown);
    std::string_view name = directory ? shown.substr(1, shown.size() - 2) : shown;
    if (!isNameOfThisFolder(name)) return false;
    if (whyUnlistable(name, directory ? EntryKind::directory : EntryKind::file)) return false;
    ++(directory ? directories_ : files_);
    return true;
  }

  bool acceptEntryLine(std::string_view line) {
    std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() > kEntriesPerLine) return false;
    return std::all_of(fields.begin(), fields.end(),
                       [&](std::string_view field) { return acceptField(field); });
  }

  bool isEntryLineStart(std::string_view rest) {
    std::vector<std::string_view> fields = fieldsOf(rest);
    if (fields.size() > kEntriesPerLine) return false;
    std::string_view last = fields.back();
    fields.pop_back();
    if (!std::all_of(fields.begin(), fields.end(),
                     [&](std::string_view field) { return acceptField(field); }))
      return false;
    // Cut right after a TAB, or inside the last field.
    return (last.empty() && !fields.empty()) || isFieldStart(last);
  }

  Expect expect_ = Expect::header;
  std::uint64_t files_ = 0;
  std::uint64_t directories_ = 0;
};

}  // namespace

bool holdsListing(const ReadAt& read) {
  ListingShape shape;
  LineScan scan = scanLines(
      read, [&](std::string_view line) { return shape.acceptLine(line); }, kLongestLine);
  return !scan.refused && shape.acceptsRest(scan.rest);
}

}  // namespace vortling
