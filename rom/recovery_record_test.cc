#include "rom/recovery_record.h"

#include <gtest/gtest.h>

#include <random>

#include "rom/half_word_swap.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/record_keys.h"

namespace vortling {
namespace {

TEST(SectorHashTest, TellsTheStateOfASectorWhereverItChanged) {
  const std::string original = swappedImage(kSectorSize, 3);
  const std::uint32_t hash = sectorHash(original);
  EXPECT_EQ(stateOf(original, hash), SectorState::original);
  EXPECT_EQ(stateOf(goodOrder(original), hash), SectorState::converted);
  // Every byte counts, the last ones too.
  for (std::size_t at = 0; at < kSectorSize; ++at) {
    std::string changed = original;
    changed[at] ^= 0x01;
    ASSERT_EQ(stateOf(changed, hash), SectorState::neither) << "byte " << at;
    ASSERT_EQ(stateOf(goodOrder(changed), hash), SectorState::neither) << "byte " << at;
  }
  // A sector that reads the same in both orders needs nothing.
  const std::string zeros(kSectorSize, '\0');
  EXPECT_NE(stateOf(zeros, sectorHash(zeros)), SectorState::neither);
  // Words that change places are another sector.
  std::string moved = original;
  std::swap_ranges(moved.begin(), moved.begin() + 8, moved.begin() + 8);
  EXPECT_EQ(stateOf(moved, hash), SectorState::neither);
}

// A sector of random bytes in which no byte equals the one it changes
// places with, so that a tear inside a group loses what it held.
std::string randomSector() {
  std::mt19937 random(11);
  std::string sector(kSectorSize, '\0');
  for (std::size_t at = 0; at < kSectorSize; ++at) {
    do {
      sector[at] = static_cast<char>(random());
    } while (at % 4 >= 2 && sector[at] == sector[at - 2]);
  }
  return sector;
}

TEST(SectorHashTest, ASectorTornAtAGroupBoundaryIsRebuiltAndNoOtherIs) {
  const std::string original = randomSector();
  const std::string converted = goodOrder(original);
  const std::uint32_t hash = sectorHash(original);
  for (std::size_t cut = 1; cut < kSectorSize; ++cut) {
    for (bool convertedFirst : {true, false}) {
      const std::string& first = convertedFirst ? converted : original;
      const std::string& second = convertedFirst ? original : converted;
      std::string torn = first.substr(0, cut) + second.substr(cut);
      ASSERT_EQ(stateOf(torn, hash), SectorState::neither) << cut;
      for (SectorState wanted : {SectorState::converted, SectorState::original}) {
        std::string sector = torn;
        bool rebuilt = rebuildTorn(sector, hash, wanted);
        if (cut % 4 == 0) {
          ASSERT_TRUE(rebuilt) << "cut at " << cut << (convertedFirst ? ", converted first" : "");
          ASSERT_TRUE(sector == (wanted == SectorState::converted ? converted : original)) << cut;
        } else {
          // Two bytes of the group the cut runs through are lost.
          ASSERT_FALSE(rebuilt) << "cut at " << cut;
          ASSERT_TRUE(sector == torn) << "changed although not rebuilt, cut at " << cut;
        }
      }
    }
  }
  std::string changed = converted;
  changed[100] ^= 0x20;
  EXPECT_FALSE(rebuildTorn(changed, hash, SectorState::converted)) << "a changed byte is no tear";
}

TEST(SectorHashTest, ASectorTornTwiceByARecoveryIsRebuiltIntoTheOrderItWrote) {
  // A recovery writing the sector in one order over a sector torn once,
  // torn again: a stretch in the other order between two in that order.
  const std::string original = randomSector();
  const std::string converted = goodOrder(original);
  const std::uint32_t hash = sectorHash(original);
  for (SectorState wanted : {SectorState::converted, SectorState::original}) {
    const std::string& outside = wanted == SectorState::converted ? converted : original;
    const std::string& inside = wanted == SectorState::converted ? original : converted;
    for (std::size_t from : {4, 100, 256, 504}) {
      for (std::size_t to : {from + 4, from + 60, std::size_t{508}}) {
        if (to <= from || to >= kSectorSize) continue;
        std::string torn =
            outside.substr(0, from) + inside.substr(from, to - from) + outside.substr(to);
        std::string sector = torn;
        ASSERT_TRUE(rebuildTorn(sector, hash, wanted)) << from << " to " << to;
        ASSERT_TRUE(sector == outside) << from << " to " << to;
        // The other way round no recovery writes: it is not taken for a tear.
        std::string other =
            inside.substr(0, from) + outside.substr(from, to - from) + inside.substr(to);
        EXPECT_FALSE(rebuildTorn(other, hash, wanted)) << from << " to " << to;
      }
    }
  }
}

class RecordTest : public testing::Test {
 protected:
  RecordedImage imageNamed(std::string name, std::size_t length) {
    return RecordedImage{std::move(name), FileId{7, 42}, length, 1000, 1, 4321};
  }

  // Appends the entry of `image`, as named, in segments of `segment`
  // sectors, only the first `segments` of them.
  void append(const std::string& image, const std::string& name, std::size_t segment,
              std::size_t segments) {
    const std::size_t sectors = image.size() / kSectorSize;
    record.beginImage(imageNamed(name, image.size()), keysOf(image, 0, segment * kSectorSize));
    for (std::size_t n = 1, s = segment; n < segments && s < sectors; ++n, s += segment) {
      record.addKeys(
          keysOf(image, s * kSectorSize, (std::min(s + segment, sectors) - s) * kSectorSize));
    }
  }

  RecordReader::Check check(std::uint64_t* sectorsWithKeys = nullptr) {
    std::unique_ptr<ReadableFile> file = files.openToRead("vortling.rec");
    RecordReader reader(*file);
    RecordReader::Check result = reader.check();
    if (sectorsWithKeys) *sectorsWithKeys = reader.sectorsWithKeys();
    return result;
  }
  void replaceWith(std::string data) { files.nodes.at("vortling.rec")->data = std::move(data); }

  FakeFileSystem files;
  RecoveryRecord record{files};
};

TEST_F(RecordTest, ReadsBackTheImageAndTheKeysOfItsSegmentsOnTheDisk) {
  // Many sectors, so that reading fills the reader's buffer more than once;
  // the entry is written over a longer one of an image before it.
  const std::string earlier = swappedImage(4000 * 1024, 1);
  const std::string image = swappedImage(3000 * 1024, 2);
  append(earlier, "EARLIER.N64", 2000, 4);
  append(image, "GAME.N64", 2500, 2);  // two segments of three
  EXPECT_LT(files.data("vortling.rec").size(), earlier.size() / 100) << "under 1 % of the image";
  EXPECT_EQ(files.nodes.at("vortling.rec")->durableData, files.data("vortling.rec"))
      << "on the disk on return";

  std::unique_ptr<ReadableFile> file = files.openToRead("vortling.rec");
  RecordReader reader(*file);
  ASSERT_EQ(reader.check(), RecordReader::Check::valid);
  EXPECT_EQ(reader.image().name, "GAME.N64");
  EXPECT_EQ(reader.image().id, (FileId{7, 42}));
  EXPECT_EQ(reader.image().length, image.size());
  EXPECT_EQ(reader.image().owner, 1000u);
  EXPECT_EQ(reader.image().links, 1u);
  EXPECT_EQ(reader.image().logPosition, 4321u);
  ASSERT_EQ(reader.sectorsWithKeys(), 5000u) << "the earlier entry's rest is no segment";
  const std::vector<std::uint32_t> keys = keysOf(image, 0, 5000 * kSectorSize);
  for (int pass = 0; pass < 2; ++pass) {
    reader.rewind();
    for (std::size_t s = 0; s < keys.size(); ++s) {
      ASSERT_EQ(reader.next(), keys[s]) << "pass " << pass << ", sector " << s;
    }
  }
}

TEST_F(RecordTest, APieceCutShortOrChangedEndsTheRecordThere) {
  const std::string image = swappedImage(8 * 1024, 1);  // 16 sectors
  append(image, "GAME.N64", 10, 2);
  const std::string whole = files.data("vortling.rec");
  // Magic; six numbers, the name's length and the name, the header check;
  // then each segment: its count, keys and check.
  const std::size_t headerEnd = 8 + 6 * 8 + 4 + 8 + 8;
  const std::size_t firstSegmentEnd = headerEnd + 4 + 10 * 4 + 8;
  ASSERT_EQ(whole.size(), firstSegmentEnd + 4 + 6 * 4 + 8);
  struct Expected {
    RecordReader::Check check;
    std::uint64_t sectorsWithKeys;
  };
  // What a record holds whose bytes from `at` never reached the disk.
  auto expectedAt = [&](std::size_t at) -> Expected {
    if (at < firstSegmentEnd) return {RecordReader::Check::unfinished, 0};
    if (at < whole.size()) return {RecordReader::Check::valid, 10};
    return {RecordReader::Check::valid, 16};
  };
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    replaceWith(whole.substr(0, length));
    std::uint64_t sectors = 0;
    Expected expected = expectedAt(length);
    ASSERT_EQ(check(&sectors), expected.check) << "cut at " << length;
    if (expected.check == RecordReader::Check::valid) {
      ASSERT_EQ(sectors, expected.sectorsWithKeys) << "cut at " << length;
    }
  }
  for (std::size_t at : {std::size_t{9}, std::size_t{40}, headerEnd - 1, headerEnd,
                         firstSegmentEnd - 1, firstSegmentEnd, whole.size() - 1}) {
    std::string changed = whole;
    changed[at] ^= 0x10;
    replaceWith(changed);
    std::uint64_t sectors = 0;
    Expected expected = expectedAt(at);
    EXPECT_EQ(check(&sectors), expected.check) << "byte " << at << " changed";
    if (expected.check == RecordReader::Check::valid) {
      EXPECT_EQ(sectors, expected.sectorsWithKeys) << "byte " << at << " changed";
    }
  }
  // A disk that kept the file's length but not its data reads zeros.
  replaceWith(std::string(whole.size(), '\0'));
  EXPECT_EQ(check(), RecordReader::Check::unfinished) << "zeros";
  replaceWith("VORTREC2" + whole.substr(8));
  EXPECT_EQ(check(), RecordReader::Check::damaged) << "a record of another version";
}

TEST_F(RecordTest, AnEntryWrittenOverAnotherOnlyPartlyIsUnfinished) {
  // The next image's entry torn where it was written over the last one's:
  // the next image was never written, and the last one is logged.
  const std::string image = swappedImage(8 * 1024, 1);
  append(image, "FIRST.N64", 16, 1);
  const std::string first = files.data("vortling.rec");
  append(image, "SECOND.N64", 16, 1);
  const std::string second = files.data("vortling.rec");
  ASSERT_EQ(first.size() + 1, second.size());
  // The two differ from the name's length on (byte 56).
  for (std::size_t kept : {std::size_t{57}, std::size_t{62}, std::size_t{80}, second.size() - 2}) {
    replaceWith(second.substr(0, kept) + first.substr(kept));
    EXPECT_EQ(check(), RecordReader::Check::unfinished) << kept << " bytes of it kept";
  }
  replaceWith(second);
  EXPECT_EQ(check(), RecordReader::Check::valid);
}

TEST_F(RecordTest, AFileOfSomeoneElsesIsNoRecord) {
  for (std::string text : {"notes about my games\r\n", "VORTLING", "V0RTREC3 and more"}) {
    files.addFile("vortling.rec", text);
    EXPECT_EQ(check(), RecordReader::Check::foreign) << text;
  }
  EXPECT_FALSE(startsLikeRecord("notes"));
  EXPECT_TRUE(startsLikeRecord("")) << "a record cut short at once";
  EXPECT_TRUE(startsLikeRecord("VORT"));
  EXPECT_TRUE(startsLikeRecord("VORTREC2 and the rest"));
}

TEST_F(RecordTest, AnEntryNamingNoPlainNameOfTheFolderIsNeverTakenAsAnImage) {
  // Whole entries with valid checks, naming a path.
  for (std::string name : std::vector<std::string>{"../private/secret.z64", "sub/game.n64", "..",
                                                   ".", std::string("GAME.N64\0../x", 13), ""}) {
    append(swappedImage(1024), name, 2, 1);
    EXPECT_EQ(check(), RecordReader::Check::unfinished) << name;
  }
}

}  // namespace
}  // namespace vortling
