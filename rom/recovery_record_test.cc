#include "rom/recovery_record.h"

#include <gtest/gtest.h>

#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"

namespace vortling {
namespace {

std::string sector(std::string_view groups) {
  std::string bytes(kSectorSize, '\0');
  bytes.replace(0, groups.size(), groups);
  return bytes;
}

TEST(SectorKeyTest, IsTheFirstGroupWhoseHalvesDiffer) {
  struct Case {
    const char* label;
    std::string sector;
    std::uint8_t group;
  } cases[] = {
      {"first group", sector("\x40\x12\x37\x80"), 0},
      {"halves alike first", sector(std::string("ABAB\0\0\0\0CDEF", 12)), 2},
      {"no such group: zeros", sector(""), SectorKey::kNoGroup},
      {"no such group: a repeated half", std::string(kSectorSize, '\x5a'), SectorKey::kNoGroup},
      {"last group", std::string(kSectorSize - 4, '\0') + "WXYZ", 127},
  };
  for (const Case& c : cases) {
    SectorKey key = keyOf(c.sector);
    EXPECT_EQ(key.group, c.group) << c.label;
    if (key.group != SectorKey::kNoGroup) {
      EXPECT_EQ(std::string(key.original.data(), 4), c.sector.substr(4 * c.group, 4)) << c.label;
    }
  }
}

TEST(SectorKeyTest, TellsTheStateOfASector) {
  const std::string original = swappedImage(kSectorSize);
  const SectorKey key = keyOf(original);
  std::string torn = original;
  torn[1] ^= 1;
  EXPECT_EQ(stateOf(original, key), SectorState::original);
  EXPECT_EQ(stateOf(goodOrder(original), key), SectorState::converted);
  EXPECT_EQ(stateOf(torn, key), SectorState::neither);
  EXPECT_EQ(stateOf(sector(""), keyOf(sector(""))), SectorState::same);
}

class RecordTest : public testing::Test {
 protected:
  // Writes the record of `image` as "vortling.rec".
  void write(const std::string& image) {
    std::unique_ptr<OutputFile> file = files.createNew("vortling.rec");
    RecordWriter writer(*file, RecordedImage{"GAME.N64", FileId{7, 42}, image.size()});
    writer.addSectors(image);
    writer.finish();
  }
  RecordReader::Check check() {
    std::unique_ptr<ImageFile> file = files.openToRead("vortling.rec");
    return RecordReader(*file).check();
  }

  FakeFileSystem files;
};

TEST_F(RecordTest, ReadsBackWhatWasWritten) {
  // Many sectors, so that the writer's buffer fills more than once, and a
  // stretch of zeros with no group in it.
  std::string image = swappedImage(300 * 1024);
  image.replace(4096, 1024, 1024, '\0');
  write(image);
  EXPECT_LT(files.data("vortling.rec").size(), image.size() / 100) << "under 1 % of the image";

  std::unique_ptr<ImageFile> file = files.openToRead("vortling.rec");
  RecordReader reader(*file);
  ASSERT_EQ(reader.check(), RecordReader::Check::valid);
  EXPECT_EQ(reader.image().name, "GAME.N64");
  EXPECT_EQ(reader.image().id, (FileId{7, 42}));
  EXPECT_EQ(reader.image().length, image.size());
  for (int pass = 0; pass < 2; ++pass) {
    reader.rewind();
    for (std::size_t offset = 0; offset < image.size(); offset += kSectorSize) {
      ASSERT_EQ(reader.next(), keyOf(std::string_view(image).substr(offset, kSectorSize)))
          << "pass " << pass << ", sector at " << offset;
    }
  }
}

TEST_F(RecordTest, ARecordCutShortAnywhereOrDamagedIsKnownAsSuch) {
  write(swappedImage(8 * 1024));
  const std::string whole = files.data("vortling.rec");
  for (std::size_t length = 0; length < whole.size(); ++length) {
    files.nodes.at("vortling.rec")->data = whole.substr(0, length);
    ASSERT_EQ(check(), RecordReader::Check::cutShort) << "cut at " << length;
  }
  for (std::size_t at : {std::size_t{9}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
    std::string damaged = whole;
    damaged[at] ^= 0x10;
    files.nodes.at("vortling.rec")->data = damaged;
    EXPECT_EQ(check(), RecordReader::Check::cutShort) << "byte " << at << " changed";
  }
  files.nodes.at("vortling.rec")->data = whole + "x";
  EXPECT_EQ(check(), RecordReader::Check::cutShort) << "something after the checksum";
  files.nodes.at("vortling.rec")->data = whole;
  EXPECT_EQ(check(), RecordReader::Check::valid);
}

TEST_F(RecordTest, AFileOfSomeoneElsesIsNoRecord) {
  for (std::string text : {"notes about my games\r\n", "VORTLING", "VORTREC2 and more"}) {
    files.addFile("vortling.rec", text);
    EXPECT_EQ(check(), RecordReader::Check::foreign) << text;
  }
}

TEST_F(RecordTest, ANameThatIsNoPlainNameOfTheFolderIsRefused) {
  // A whole record with a valid checksum, naming a path.
  for (std::string name : {"../private/secret.z64", "sub/game.n64", "..", "."}) {
    files.nodes.erase("vortling.rec");
    std::unique_ptr<OutputFile> file = files.createNew("vortling.rec");
    RecordWriter writer(*file, RecordedImage{name, FileId{}, 1024});
    writer.addSectors(swappedImage(1024));
    writer.finish();
    EXPECT_EQ(check(), RecordReader::Check::cutShort) << name;
  }
}

}  // namespace
}  // namespace vortling
