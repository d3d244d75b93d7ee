/*
 * Runs holdsListing on text held in memory and expects it to accept what formatListing writes,
 * whole or cut short, and to refuse text that departs from that form. Accepted samples come from
 * the writer itself, built from made-up directory entries, or are put together by hand where the
 * writer's output would not do. Refused ones start mostly from a valid head and spoil one detail.
 * The last test checks the folder name rule by itself.
 */
#include "listing/listing_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "listing/folder_name.h"
#include "listing/listing_format.h"

namespace vortling {
namespace {

// The check reading `text` as a file, in pieces of at most `most` bytes.
bool holds(const std::string& text, std::size_t most = 1 << 20) {
  return holdsListing([&](std::uint64_t offset, std::span<char> buffer) -> std::size_t {
    // Zero is what ends the scan, and returning here also keeps the unsigned subtraction below
    // from wrapping.
    if (offset >= text.size()) return 0;
    // A small `most` gives short reads before the end, which the scan takes as more to come.
    std::size_t n = std::min({buffer.size(), text.size() - offset, most});
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  });
}

DirectoryEntry entry(std::string name, EntryKind kind = EntryKind::file) {
  static std::uint64_t inode = 0;
  return DirectoryEntry{std::move(name), kind, FileId{1, ++inode}};
}

// With a count of 12, entries 0 and 11 are subdirectories and ten are files, so a cut can fall
// between the two digits of the files' total.
std::vector<DirectoryEntry> manyEntries(std::size_t count) {
  std::vector<DirectoryEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back(entry("Game number " + std::to_string(i) + (i % 7 == 0 ? "" : ".n64"),
                            i % 11 == 0 ? EntryKind::directory : EntryKind::file));
  }
  return entries;
}

TEST(ListingCheckTest, EveryListingTheWriterMakesIsOneWholeOrCutAnywhere) {
  // "ABCDEFGHIJKL" fills its twelve-character field with no padding, longer names overrun it, and
  // the two-byte letter lets a cut fall inside a character.
  std::vector<std::vector<DirectoryEntry>> folders = {
      {},
      {entry("a")},
      {entry("GAME.N64"), entry("saves", EntryKind::directory), entry("ABCDEFGHIJKL")},
      {entry("Super Mario 64 (USA).n64"), entry("Pok\xc3\xa9mon Stadium (E).n64"),
       entry("name with  two spaces"), entry("..hack.n64"), entry(".hidden"), entry("x]"),
       entry("[odd]", EntryKind::directory), entry(std::string(255, 'x'))},
      manyEntries(12),
  };
  for (const auto& folder : folders) {
    std::string listing = formatListing(folder, {});
    for (std::size_t length = 0; length <= listing.size(); ++length) {
      EXPECT_TRUE(holds(listing.substr(0, length))) << listing.substr(0, length);
    }
  }
  // Large enough that lines and CR LF pairs straddle the check's pieces.
  std::string large = formatListing(manyEntries(3000), {});
  // Guarantees that the longest cut below, 50001 bytes, is really there and spans four pieces of
  // 16384.
  ASSERT_GT(large.size(), 50000u);
  EXPECT_TRUE(holds(large));
  EXPECT_TRUE(holds(large, 7));
  // One byte short of the scan's first piece, exactly that piece, and one byte into the second.
  for (std::size_t length : {16383, 16384, 16385, 50001})
    EXPECT_TRUE(holds(large.substr(0, length)));
}

TEST(ListingCheckTest, AnythingElseIsNoListing) {
  const std::string head = " Directory of .\r\n\r\n";
  const std::string tail = "        1 file(s)    7 bytes\r\n        0 dir(s)\r\n";
  const std::string rom = std::string("\x40\x12\x37\x80", 4) + std::string(4096, '\x11');
  const std::string game = "GAME.N64    \r\n";
  const std::string files = "        1 file(s)    7 bytes\r\n";
  // The NUL case gives its length, 14, because the literal would otherwise end at the NUL. The
  // 20000 bytes would pass as the start of a field, so only the limit of 16384 on a line refuses
  // them.
  const std::string cases[] = {
      "my notes\r\n",
      "buy milk",
      rom,
      " Directory of /home/user\r\n",
      " Directory of .\n\n",  // LF alone ends no line
      " Directory of .\r\nnot empty\r\n",
      head + "GAME.N64\r\n",       // not padded
      head + "GAME.N64     \r\n",  // padded too far
      head + " GAME.N64    \r\n",  // space first
      head +
          "a           \tb           \tc           \td           \te           \tf           \r\n",
      head + "../private/secret.z64\r\n",
      head + "/etc/shadow \r\n",
      head + "..          \r\n",
      head + "[../x]      \r\n",
      head + std::string("with\0nul    \r\n", 14) + tail,
      head + game + "        2 file(s)    7 bytes\r\n",  // wrong count
      head + game + "        1 file(s)    07 bytes\r\n",
      head + "        0 file(s)    bytes\r\n        0 dir(s)\r\n",  // no count at all
      head + game + files + "        1 dir(s)\r\n",
      head + game + tail + "\r\n",  // anything after the totals
      head + game + tail + "x",
      head + std::string(20000, 'x'),  // a line longer than any listing's
  };
  for (const std::string& text : cases) EXPECT_FALSE(holds(text)) << text;
  EXPECT_TRUE(holds(head + "GAME.N64    \r\n" + tail)) << "the cases above differ from this";
}

TEST(ListingCheckTest, TotalsLineWithTheBytesOfEarlierVersionsIsRecognisedWholeOrCut) {
  const std::string head = " Directory of .\r\n\r\nGAME.N64    \r\n";
  const std::string dirs = "        0 dir(s)\r\n";
  const std::string listings[] = {"        1 file(s)\r\n", "        1 file(s)    7 bytes\r\n",
                                  "        1 file(s)    0 bytes\r\n"};
  for (const std::string& files : listings) {
    const std::string listing = head + files + dirs;
    for (std::size_t length = 0; length <= listing.size(); ++length)
      EXPECT_TRUE(holds(listing.substr(0, length))) << listing.substr(0, length);
  }
  // Several of these are accepted as a cut, such as the line ending after "7", but a CR LF makes
  // the line whole and so wrong.
  const std::string others[] = {"        2 file(s)\r\n",
                                "        1 file(s) \r\n",
                                "        1 file(s)    \r\n",
                                "        1 file(s)     bytes\r\n",
                                "        1 file(s)   7 bytes\r\n",
                                "        1 file(s)    7\r\n",
                                "        1 file(s)    7 bytes \r\n"};
  for (const std::string& files : others) EXPECT_FALSE(holds(head + files + dirs)) << files;
}

TEST(FolderNameTest, OnlyNamesThatReachNoOtherFolder) {
  for (std::string_view name : {"a", "GAME.N64", ".hidden", "..hack.n64", "a..", "...", "a b"}) {
    EXPECT_TRUE(isNameOfThisFolder(name)) << name;
  }
  for (std::string_view name : {"", ".", "..", "/", "../x", "a/b", "/etc/passwd", "dir/"}) {
    EXPECT_FALSE(isNameOfThisFolder(name)) << name;
  }
  // Without the length of 3 the view would stop at the NUL and hold "a", which is a valid name.
  EXPECT_FALSE(isNameOfThisFolder(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace vortling
