/*
 * Checks the listing text in two ways: once byte for byte, and otherwise by feeding it back
 * through parseListingLine and comparing the names that come out. The second way ties the writer
 * to the parser, so a change to either one's format shows up here. The helpers build entries in
 * memory, and no real directory is read.
 */
#include "listing/listing_writer.h"

#include <gtest/gtest.h>

#include "listing/parse_listing_line.h"

namespace vortling {
namespace {

// Files made without an inode share one identity, which does no harm while the excluded list is
// empty.
DirectoryEntry file(std::string name, std::uint64_t inode = 0, std::uint64_t size = 0) {
  return DirectoryEntry{std::move(name), EntryKind::file, FileId{1, inode}, size};
}

DirectoryEntry directory(std::string name) {
  return DirectoryEntry{std::move(name), EntryKind::directory, FileId{1, 999}, 0};
}

// The names the parser reads back from every line of the listing.
std::vector<std::string> parsedNames(const std::string& listing) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    // The parser expects a line without its line end, so CR LF is cut off here and stepped over
    // below.
    for (const ListingEntry& e : parseListingLine(listing.substr(start, end - start))) {
      names.push_back(e.name);
    }
    start = end + 2;
  }
  return names;
}

// Six entries show the wrap after five. The sizes 100 and 28 add up to the 128 bytes of the totals
// line, and the subdirectory is counted apart from the files.
TEST(ListingWriterTest, WritesTheLineFormat) {
  std::string listing =
      formatListing({file("b.n64", 1, 100), directory("saves"), file("A.N64", 2, 28), file("c", 3),
                     file("d", 4), file("e", 5)},
                    {});
  EXPECT_EQ(listing,
            " Directory of .\r\n"
            "\r\n"
            "A.N64       \tb.n64       \tc           \td           \te           \r\n"
            "[saves]     \r\n"
            "        5 file(s)    128 bytes\r\n"
            "        1 dir(s)\r\n");
}

// Bytes compare as unsigned, so capitals come before "a" and names starting with \xe3 come last.
// The directory "[odd]" is written as "[[odd]]", which still reads as a subdirectory and so is
// missing from the expected names.
TEST(ListingWriterTest, ParserReadsBackEveryFileInByteOrder) {
  std::vector<DirectoryEntry> entries = {file("Super Mario 64 (USA).n64"),
                                         file("Pok\xc3\xa9mon Stadium (E).n64"),
                                         file("\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa.z64"),
                                         file("ABCDEFGH.N64"),
                                         directory("[odd]"),
                                         file("a"),
                                         file("B"),
                                         file("name with  two spaces"),
                                         file(std::string(120, 'x'))};
  std::vector<std::string> expected = {"ABCDEFGH.N64",
                                       "B",
                                       "Pok\xc3\xa9mon Stadium (E).n64",
                                       "Super Mario 64 (USA).n64",
                                       "a",
                                       "name with  two spaces",
                                       std::string(120, 'x'),
                                       "\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa.z64"};
  EXPECT_EQ(parsedNames(formatListing(entries, {})), expected);
}

TEST(ListingWriterTest, LeavesOutExcludedIdentitiesAndNamesTheFormatCannotCarry) {
  std::vector<DirectoryEntry> entries = {
      file("keep.n64", 1),      file("log under another name", 2),
      file("tab\there", 3),     file("cr\rhere", 4),
      file("lf\nhere", 5),      file("bell\x07", 6),
      file(" leading", 7),      file("trailing ", 8),
      file("[bracket].n64", 9), file("del\x7f", 10)};
  // Matches the second entry, whose name alone would be listable.
  FileId excluded[] = {FileId{1, 2}};
  EXPECT_EQ(parsedNames(formatListing(entries, excluded)), std::vector<std::string>{"keep.n64"});
}

// The header, the blank line and the totals remain, and the parser takes no names from them.
TEST(ListingWriterTest, EmptyDirectoryGivesNoEntryLines) {
  EXPECT_EQ(parsedNames(formatListing({}, {})), std::vector<std::string>{});
}

}  // namespace
}  // namespace vortling
