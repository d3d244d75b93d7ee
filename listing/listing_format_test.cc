#include "listing/listing_format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "listing/parse_listing_line.h"

namespace vortling {
namespace {

// Files share inode 0 by default, which makes no difference while nothing is excluded.
DirectoryEntry file(std::string name, std::uint64_t inode = 0) {
  return DirectoryEntry{std::move(name), EntryKind::file, FileId{1, inode}};
}

// The inode 999 is none of those the tests exclude, so no directory is dropped by its identity.
DirectoryEntry directory(std::string name) {
  return DirectoryEntry{std::move(name), EntryKind::directory, FileId{1, 999}};
}

// The names the parser reads back from every line of the listing.
std::vector<std::string> parsedNames(const std::string& listing) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    // The header, the empty line and the totals go through the parser too, and must yield no names
    // for the expected lists to match.
    for (const ListingEntry& e : parseListingLine(listing.substr(start, end - start))) {
      names.push_back(e.name);
    }
    start = end + 2;
  }
  return names;
}

TEST(ListingWriterTest, WritesTheLineFormat) {
  std::string listing = formatListing(
      std::vector<DirectoryEntry>{file("b.n64", 1), directory("saves"), file("A.N64", 2),
                                  file("c", 3), file("d", 4), file("e", 5)},
      {});
  EXPECT_EQ(listing,
            " Directory of .\r\n"
            "\r\n"
            "A.N64       \tb.n64       \tc           \td           \te           \r\n"
            "[saves]     \r\n"
            "        5 file(s)\r\n"
            "        1 dir(s)\r\n");
}

TEST(ListingWriterTest, ParserReadsBackEveryFileInByteOrder) {
  // "[", "]x[" and the "[BIOS]" name lack the bracket pair at both ends and so stay files. Control
  // bytes other than TAB, CR and LF are ordinary parts of a name here.
  std::vector<DirectoryEntry> entries = {file("Super Mario 64 (USA).n64"),
                                         file("Pok\xc3\xa9mon Stadium (E).n64"),
                                         file("\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa.z64"),
                                         file("ABCDEFGH.N64"),
                                         directory("[odd]"),
                                         directory(" spaced "),
                                         file("a"),
                                         file("B"),
                                         file("name with  two spaces"),
                                         file(std::string(120, 'x')),
                                         file("[BIOS] 64DD IPL (Japan).n64"),
                                         file("["),
                                         file("]x["),
                                         file("bell\x07"),
                                         file("\x1b[2J\x1b[31mred.n64"),
                                         file("c1 \xc2\x9b bare \x9b del \x7f")};
  // Fourteen of the sixteen names come back, as the two directories are not files to examine.
  // Bytes compare as unsigned values: 0x1b comes first, "[" falls between upper and lower case,
  // and 0xe3 comes last.
  std::vector<std::string> expected = {"\x1b[2J\x1b[31mred.n64",
                                       "ABCDEFGH.N64",
                                       "B",
                                       "Pok\xc3\xa9mon Stadium (E).n64",
                                       "Super Mario 64 (USA).n64",
                                       "[",
                                       "[BIOS] 64DD IPL (Japan).n64",
                                       "]x[",
                                       "a",
                                       "bell\x07",
                                       "c1 \xc2\x9b bare \x9b del \x7f",
                                       "name with  two spaces",
                                       std::string(120, 'x'),
                                       "\xe3\x83\x9e\xe3\x83\xaa\xe3\x82\xaa.z64"};
  EXPECT_EQ(parsedNames(formatListing(entries, {})), expected);
  // " spaced " must not be reported either: spaces at the edges rule out a file, not a directory.
  EXPECT_EQ(unlistedFiles(entries, {}), std::vector<UnlistedFile>{});
}

TEST(ListingWriterTest, FilesWhoseNamesTheFormatCannotCarryAreLeftOutAndNamedWithWhy) {
  struct Case {
    std::string name;
    Unlistable reason;
  } cases[] = {
      {"tab\there", Unlistable::lineBreak},  {"cr\rhere", Unlistable::lineBreak},
      {"lf\nhere", Unlistable::lineBreak},   {"ends in lf\n", Unlistable::lineBreak},
      {" leading", Unlistable::edgeSpace},   {"trailing ", Unlistable::edgeSpace},
      {"[bracket]", Unlistable::bracketed},  {"[]", Unlistable::bracketed},
      {"[BIOS] [!]", Unlistable::bracketed}, {"OUT.DAT", Unlistable::ownName},
      {"VORTLING.EXE", Unlistable::ownName}, {"VORTLING.LOG", Unlistable::ownName},
  };
  std::vector<DirectoryEntry> entries = {file("keep.n64", 1), file("log under another name", 2)};
  std::vector<UnlistedFile> expected;
  std::uint64_t inode = 10;
  for (const Case& c : cases) {
    entries.push_back(file(c.name, inode++));
    expected.push_back(UnlistedFile{c.name, c.reason});
  }
  // Names the system cannot open (Windows, from a folder written on POSIX);
  // what the listing cannot carry is said first.
  for (const Case& c :
       {Case{"star*.n64", Unlistable::unopenable}, Case{"tab\tand*.n64", Unlistable::lineBreak}}) {
    entries.push_back(file(c.name, inode++));
    entries.back().unopenable = true;
    expected.push_back(UnlistedFile{c.name, c.reason});
  }
  // A directory is written in brackets: only a line break, or a name that
  // cannot be opened, keeps it out, and it is never named among the files.
  entries.push_back(directory("dir\twith tab"));
  entries.push_back(directory("dir*"));
  entries.back().unopenable = true;
  FileId excluded[] = {FileId{1, 2}};
  EXPECT_EQ(parsedNames(formatListing(entries, excluded)), std::vector<std::string>{"keep.n64"});
  std::sort(expected.begin(), expected.end(),
            [](const UnlistedFile& a, const UnlistedFile& b) { return a.name < b.name; });
  EXPECT_EQ(unlistedFiles(entries, excluded), expected);
  EXPECT_EQ(formatListing(entries, excluded).find("[dir"), std::string::npos);
}

TEST(ListingWriterTest, OnlyTheUpperCaseNamesOfTheProgramsOwnFilesAreLeftOutAsOwn) {
  // Each name differs from the program's own in case, in its ending or by a missing character, and
  // the match must be exact over the whole length.
  for (std::string_view name : {"out.dat", "vortling.log", "Vortling.exe", "VORTLING.REC",
                                "VORTLING.LOG.N64", "OUT.DA", "VORTLING.EX"}) {
    EXPECT_EQ(whyUnlistable(name, EntryKind::file), std::nullopt) << name;
  }
  // As a directory it is written "[OUT.DAT]", which cannot be taken for the program's own file.
  EXPECT_EQ(whyUnlistable("OUT.DAT", EntryKind::directory), std::nullopt);
}

TEST(ListingWriterTest, ExcludedFilesAreNotNamedEvenWhenTheirNamesCannotBeListed) {
  // The leading space alone would give edgeSpace, so an empty result shows that the exclusion
  // comes first.
  std::vector<DirectoryEntry> entries = {file(" log link", 7)};
  FileId excluded[] = {FileId{1, 7}};
  EXPECT_EQ(unlistedFiles(entries, excluded), std::vector<UnlistedFile>{});
}

TEST(ListingWriterTest, EmptyDirectoryGivesNoEntryLines) {
  // The text still has its header, empty line and two totals of 0, none of which may read as a
  // file.
  EXPECT_EQ(parsedNames(formatListing({}, {})), std::vector<std::string>{});
}

}  // namespace
}  // namespace vortling
