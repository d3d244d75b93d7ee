#include "rom/recovery_record.h"

#include <gtest/gtest.h>

#include <random>

#include "rom/half_word_swap.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"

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
      std::string sector = torn;
      bool rebuilt = rebuildTorn(sector, hash);
      if (cut % 4 == 0) {
        ASSERT_TRUE(rebuilt) << "cut at " << cut << (convertedFirst ? ", converted first" : "");
        ASSERT_TRUE(sector == converted) << cut;
      } else {
        // Two bytes of the group the cut runs through are lost.
        ASSERT_FALSE(rebuilt) << "cut at " << cut;
        ASSERT_TRUE(sector == torn) << "changed although not rebuilt, cut at " << cut;
      }
    }
  }
  std::string changed = converted;
  changed[100] ^= 0x20;
  EXPECT_FALSE(rebuildTorn(changed, hash)) << "a changed byte is no tear";
}

class RecordTest : public testing::Test {
 protected:
  const RecordedImage kImage{"GAME.N64", FileId{7, 42}, 0, 1000, 1, 4321};

  // Writes the record of `image` as "vortling.rec".
  void write(const std::string& image, std::string name = "GAME.N64") {
    files.nodes.erase("vortling.rec");
    std::unique_ptr<NewFile> file = files.createNew("vortling.rec");
    RecordedImage recorded = kImage;
    recorded.name = std::move(name);
    recorded.length = image.size();
    RecordWriter writer(*file, recorded);
    writer.addSectors(image);
    writer.finish();
  }
  RecordReader::Check check(bool* headerIntact = nullptr) {
    std::unique_ptr<ReadableFile> file = files.openToRead("vortling.rec");
    RecordReader reader(*file);
    RecordReader::Check result = reader.check();
    if (headerIntact) *headerIntact = reader.headerIntact();
    return result;
  }
  void replaceWith(std::string data) { files.nodes.at("vortling.rec")->data = std::move(data); }

  FakeFileSystem files;
};

TEST_F(RecordTest, ReadsBackWhatWasWritten) {
  // Many sectors, so that the writer's buffer fills more than once.
  std::string image = swappedImage(3000 * 1024);
  write(image);
  EXPECT_LT(files.data("vortling.rec").size(), image.size() / 100) << "under 1 % of the image";

  std::unique_ptr<ReadableFile> file = files.openToRead("vortling.rec");
  RecordReader reader(*file);
  ASSERT_EQ(reader.check(), RecordReader::Check::valid);
  EXPECT_EQ(reader.image().name, "GAME.N64");
  EXPECT_EQ(reader.image().id, (FileId{7, 42}));
  EXPECT_EQ(reader.image().length, image.size());
  EXPECT_EQ(reader.image().owner, 1000u);
  EXPECT_EQ(reader.image().links, 1u);
  EXPECT_EQ(reader.image().logPosition, 4321u);
  for (int pass = 0; pass < 2; ++pass) {
    reader.rewind();
    for (std::size_t offset = 0; offset < image.size(); offset += kSectorSize) {
      ASSERT_EQ(reader.next(), sectorHash(std::string_view(image).substr(offset, kSectorSize)))
          << "pass " << pass << ", sector at " << offset;
    }
  }
}

TEST_F(RecordTest, ARecordCutShortAnywhereOrDamagedIsKnownAsSuchAndItsHeaderWhenIntact) {
  write(swappedImage(8 * 1024));
  const std::string whole = files.data("vortling.rec");
  // Magic, six numbers, the name's length and the name, the header check.
  const std::size_t headerEnd = 8 + 6 * 8 + 4 + 8 + 8;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    replaceWith(whole.substr(0, length));
    bool headerIntact = true;
    ASSERT_EQ(check(&headerIntact), RecordReader::Check::damaged) << "cut at " << length;
    ASSERT_EQ(headerIntact, length >= headerEnd) << "cut at " << length;
  }
  for (std::size_t at : {std::size_t{9}, std::size_t{40}, headerEnd - 1, headerEnd,
                         whole.size() / 2, whole.size() - 1}) {
    std::string damaged = whole;
    damaged[at] ^= 0x10;
    replaceWith(damaged);
    bool headerIntact = false;
    EXPECT_EQ(check(&headerIntact), RecordReader::Check::damaged) << "byte " << at << " changed";
    EXPECT_EQ(headerIntact, at >= headerEnd) << "byte " << at << " changed";
  }
  // A disk that kept the file's length and later data but not its start.
  replaceWith(std::string(headerEnd + 10, '\0') + whole.substr(headerEnd + 10));
  EXPECT_EQ(check(), RecordReader::Check::damaged) << "zeros at the start";
  replaceWith(whole + "x");
  EXPECT_EQ(check(), RecordReader::Check::damaged) << "something after the checksum";
  replaceWith("VORTREC1" + whole.substr(8));
  EXPECT_EQ(check(), RecordReader::Check::damaged) << "a record of another version";
  replaceWith(whole);
  EXPECT_EQ(check(), RecordReader::Check::valid);
}

TEST_F(RecordTest, AFileOfSomeoneElsesIsNoRecord) {
  for (std::string text : {"notes about my games\r\n", "VORTLING", "V0RTREC2 and more"}) {
    files.addFile("vortling.rec", text);
    EXPECT_EQ(check(), RecordReader::Check::foreign) << text;
  }
  EXPECT_FALSE(startsLikeRecord("notes"));
  EXPECT_TRUE(startsLikeRecord("")) << "a temporary record cut short at once";
  EXPECT_TRUE(startsLikeRecord("VORT"));
  EXPECT_TRUE(startsLikeRecord("VORTREC2 and the rest"));
}

TEST_F(RecordTest, ANameThatIsNoPlainNameOfTheFolderMakesTheHeaderUntrusted) {
  // A whole record with valid checks, naming a path.
  for (std::string name : std::vector<std::string>{"../private/secret.z64", "sub/game.n64", "..",
                                                   ".", std::string("GAME.N64\0../x", 13), ""}) {
    write(swappedImage(1024), name);
    bool headerIntact = true;
    EXPECT_EQ(check(&headerIntact), RecordReader::Check::damaged) << name;
    EXPECT_FALSE(headerIntact) << name;
  }
}

}  // namespace
}  // namespace vortling
