#include "rom/recovery_record.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "rom/record_reader.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/folder.h"
#include "tests/support/record_hashes.h"

namespace vortling {
namespace {

class RecordTest : public testing::Test {
 protected:
  RecordedImage imageNamed(std::string name, std::size_t length) {
    return RecordedImage{std::move(name), FileId{7, 42}, length, 1000, 1, 4321};
  }

  // Appends the section of `image`, as named, in segments of `segment`
  // sectors, only the first `segments` of them.
  void append(const std::string& image, const std::string& name, std::size_t segment,
              std::size_t segments) {
    const std::size_t sectors = image.size() / kSectorSize;
    // The hashes of the piece from sector `s`, and the digest of the next's.
    auto hashesFrom = [&](std::size_t s) {
      return hashesOf(image, s * kSectorSize, (std::min(s + segment, sectors) - s) * kSectorSize);
    };
    auto nextOf = [&](std::size_t s) {
      return s + segment < sectors ? hashesDigest(hashesFrom(s + segment)) : 0;
    };
    record.beginImage(imageNamed(name, image.size()), static_cast<std::uint32_t>(segment),
                      hashesFrom(0), nextOf(0));
    for (std::size_t n = 1, s = segment; n < segments && s < sectors; ++n, s += segment) {
      record.addHashes(hashesFrom(s), nextOf(s));
    }
  }

  RecordReader::Check check(std::uint64_t* sectorsWithHashes = nullptr) {
    std::unique_ptr<ReadableFile> file = files.openToRead("vortling.rec");
    RecordReader reader(*file);
    RecordReader::Check result = reader.check();
    if (sectorsWithHashes) *sectorsWithHashes = reader.sectorsWithHashes();
    return result;
  }
  void replaceWith(std::string data) { files.nodes.at("vortling.rec")->data = std::move(data); }

  FakeFileSystem files;
  RecoveryRecord record{files};
};

TEST_F(RecordTest, ReadsBackTheImageAndTheHashesOfItsSegmentsOnTheDisk) {
  // Many sectors, so that reading fills the reader's buffer more than once;
  // the section is written over a longer one of an image before it.
  const std::string earlier = swappedImage(4000 * 1024, 1);
  const std::string image = swappedImage(3000 * 1024, 2);
  append(earlier, "EARLIER.N64", 2000, 4);
  append(image, "GAME.N64", 2500, 2);  // two segments of three
  EXPECT_LT(files.data("vortling.rec").size(), earlier.size() * 3 / 100) << "under 3 % of it";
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
  ASSERT_EQ(reader.sectorsWithHashes(), 5000u) << "the earlier section's rest is no segment";
  const std::vector<std::uint32_t> hashes = hashesOf(image, 0, 5000 * kSectorSize);
  for (int pass = 0; pass < 2; ++pass) {
    reader.rewind();
    for (std::size_t s = 0; s < hashes.size(); ++s) {
      ASSERT_EQ(reader.next(), hashes[s]) << "pass " << pass << ", sector " << s;
    }
  }
}

// A record of one section of two pieces, each copy one page: what a crash
// can leave of it, and what only damage can.
class RecordDamageTest : public RecordTest {
 protected:
  void SetUp() override {
    append(image, "GAME.N64", 10, 2);
    whole = files.data("vortling.rec");
    ASSERT_EQ(whole.size(), 5 * kRecordPage) << "page 0, then two copies of two pieces";
  }
  struct Expected {
    RecordReader::Check check;
    std::uint64_t sectorsWithHashes = 0;
  };
  void expect(const std::string& data, Expected expected, const std::string& label) {
    replaceWith(data);
    std::uint64_t sectors = 0;
    ASSERT_EQ(check(&sectors), expected.check) << label;
    if (expected.check == RecordReader::Check::valid) {
      ASSERT_EQ(sectors, expected.sectorsWithHashes) << label;
    }
  }

  const std::string image = swappedImage(8 * 1024, 1);  // 16 sectors
  std::string whole;
  static constexpr std::size_t P = kRecordPage;
};

TEST_F(RecordDamageTest, ACutIsACrashOnlyAtAPageBoundaryWhereAWriteWasUnderWay) {
  using C = RecordReader::Check;
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    Expected expected{C::damaged};
    if (length == 0 || length == P) {
      // Page 0 being written, or the first piece: the recovery checks
      // page 0's image.
      expected = {C::unfinished};
    } else if (length % P != 0) {
      expected = {C::damaged};  // a crash leaves whole pages
    } else if (length == 2 * P) {
      expected = {C::valid, 10};  // the first piece's first copy
    } else {
      // A whole copy of one piece, or of both.
      expected = {C::valid, length >= 4 * P ? 16u : 10u};
    }
    expect(whole.substr(0, length), expected, "cut at " + std::to_string(length));
  }
  expect(whole + std::string(P, '\0'), {C::damaged}, "a page more than any write made");
}

TEST_F(RecordDamageTest, AByteChangedInOneCopyIsHarmlessAndInBothOfTheFirstPieceAsksTheLog) {
  using C = RecordReader::Check;
  // The meaningful bytes of each piece's copy.
  const std::size_t firstPiece = 28 + 48 + 8 + 8 + 10 * 4 + 8;
  const std::size_t secondPiece = 28 + 8 + 6 * 4 + 8;
  for (std::size_t at = 0; at < firstPiece; ++at) {
    for (std::size_t copy : {P, 2 * P}) {
      std::string changed = whole;
      changed[copy + at] ^= 0x10;
      expect(changed, {C::valid, 16},
             "first piece, copy at " + std::to_string(copy) + ", byte " + std::to_string(at));
    }
    std::string both = whole;
    both[P + at] ^= 0x10;
    both[2 * P + at] ^= 0x10;
    // Its image was logged before the next section was written over it, or
    // the record is damaged: the recovery asks the log.
    expect(both, {C::overwritten}, "first piece, both copies, byte " + std::to_string(at));
  }
  for (std::size_t at = 0; at < secondPiece; ++at) {
    std::string changed = whole;
    changed[3 * P + at] ^= 0x10;
    expect(changed, {C::valid, 16}, "second piece, byte " + std::to_string(at));
  }
  // Both copies of the section's last piece: no crash tells that from its
  // write under way.
  std::string both = whole;
  both[3 * P + 30] ^= 0x10;
  both[4 * P + 30] ^= 0x10;
  expect(both, {C::valid, 10}, "last piece, both copies");
}

TEST_F(RecordDamageTest, ZerosWhereAFlushedPieceOrPageZeroStoodAreDamage) {
  using C = RecordReader::Check;
  auto zeroed = [&](std::size_t from, std::size_t length) {
    std::string data = whole;
    data.replace(from, length, length, '\0');
    return data;
  };
  expect(zeroed(0, 8), {C::damaged}, "page 0's magic");
  expect(zeroed(0, P), {C::damaged}, "page 0");
  expect(zeroed(P, P), {C::valid, 16}, "one copy of the first piece");
  expect(zeroed(P, 2 * P), {C::overwritten}, "both copies of the first piece");
  expect(zeroed(3 * P, P), {C::valid, 16}, "one copy of the last piece");
  expect(zeroed(P, 4 * P), {C::unfinished}, "every piece: the recovery checks page 0's image");
  expect(std::string(whole.size(), '\0'), {C::damaged}, "all of it, longer than page 0");
  expect(std::string(P, '\0'), {C::unfinished}, "page 0 as a crash leaves it");
  expect(zeroed(8, 8), {C::damaged}, "page 0's fields");
}

TEST_F(RecordDamageTest, AChecksThatHoldOverFieldsNoWriterWritesAreDamage) {
  using C = RecordReader::Check;
  // Both copies of the first piece rewritten with a valid check over
  // wrong fields.
  auto withFirstPiece = [&](const RecordedImage& image, std::uint32_t segment, std::size_t hashes) {
    std::string piece = encodePiece(1, 0, image, segment, hashesOf(this->image, 0, hashes * 512),
                                    hashesDigest(hashesOf(this->image, 10 * 512, 6 * 512)));
    std::string data = whole;
    data.replace(P, P, piece);
    data.replace(2 * P, P, piece);
    return data;
  };
  RecordedImage good = imageNamed("GAME.N64", image.size());
  ASSERT_EQ(withFirstPiece(good, 10, 10), whole) << "the writer's own bytes";
  RecordedImage odd = good;
  odd.length = image.size() + 100;
  expect(withFirstPiece(odd, 10, 10), {C::damaged}, "a length of no whole sectors");
  RecordedImage path = good;
  path.name = "../GAME.N64";
  expect(withFirstPiece(path, 10, 10), {C::damaged}, "a path for a name");
  expect(withFirstPiece(good, 12, 10), {C::damaged}, "another segment than its hashes");
  RecordedImage moved = good;
  moved.logPosition = 1;
  expect(withFirstPiece(moved, 10, 10), {C::damaged}, "another log position than its pieces");
}

TEST_F(RecordTest, ASectionWrittenOverAnotherOnlyPartlyIsOverwritten) {
  // The next image's section torn where it was written over the last one's:
  // the next image was never written; the last one is logged, and the
  // recovery checks that.
  const std::string image = swappedImage(8 * 1024, 1);
  append(image, "FIRST.N64", 10, 2);
  const std::string first = files.data("vortling.rec");
  append(image, "SECOND.N64", 10, 2);
  const std::string second = files.data("vortling.rec");
  ASSERT_EQ(first.size(), second.size());
  const std::size_t P = kRecordPage;
  // The second section's first piece lost in both copies, over the first's.
  replaceWith(first.substr(0, P) + std::string(2 * P, '\0') + first.substr(3 * P));
  EXPECT_EQ(check(), RecordReader::Check::overwritten);
  // Its first copy torn, its second not written: the first section's first
  // piece lost too.
  replaceWith(second.substr(0, P + 100) + first.substr(P + 100, P - 100) + std::string(P, '\0') +
              first.substr(3 * P));
  EXPECT_EQ(check(), RecordReader::Check::overwritten);
  replaceWith(second);
  EXPECT_EQ(check(), RecordReader::Check::valid);
}

TEST_F(RecordTest, AWriteIsAllowedOnlyOverSectorsWhoseHashesAreOnTheDisk) {
  const std::string image = swappedImage(8 * 1024, 1);  // 16 sectors
  EXPECT_THROW(record.requireHashesOnDisk(1), std::logic_error) << "no record yet";
  append(image, "GAME.N64", 10, 1);
  EXPECT_NO_THROW(record.requireHashesOnDisk(10 * kSectorSize));
  EXPECT_THROW(record.requireHashesOnDisk(10 * kSectorSize + 1), std::logic_error);
  record.addHashes(hashesOf(image, 10 * kSectorSize, 6 * kSectorSize), 0);
  EXPECT_NO_THROW(record.requireHashesOnDisk(16 * kSectorSize));
  // The next image's section starts again from its first sectors.
  append(image, "OTHER.N64", 4, 1);
  EXPECT_THROW(record.requireHashesOnDisk(5 * kSectorSize), std::logic_error);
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
  files.addFile("vortling.rec", "VORTREC3" + std::string(3 * kRecordPage, 'x'));
  EXPECT_EQ(check(), RecordReader::Check::damaged) << "a record of another version";
}

TEST_F(RecordTest, ASectionNamingNoPlainNameOfTheFolderIsNeverTakenAsAnImage) {
  // Whole sections with valid checks, naming a path.
  for (std::string name : std::vector<std::string>{"../private/secret.z64", "sub/game.n64", "..",
                                                   ".", std::string("GAME.N64\0../x", 13), ""}) {
    append(swappedImage(1024), name, 2, 1);
    EXPECT_EQ(check(), RecordReader::Check::damaged) << name;
  }
}

}  // namespace
}  // namespace vortling
namespace vortling {
namespace {

// The written bytes of a small record, pinned: a change to any of them, to
// the check or to the sector hash takes a new magic (see recovery_record.h).
std::string goldenImage() {
  std::string image(4 * kSectorSize, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * i + 3 * i) >> 3);
  return image;
}

std::string hexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Page 0, then the first piece (the header, two hashes and the digest of
// the second piece's) and the second (two hashes), each in two copies a page
// apart; zeros pad every page.
const char* const kGoldenPages[] = {
    "564f52545245433413ff49fe3ec2d982020000000800000047414d452e4e3634"
    "f649d65298a5140f",
    "0100000000000000210000000000000002000000e9d86d82d9d49b9a0807060504030201181716151413121100"
    "08000000000000e8030000000000000100000000000000020000000800000047414d452e4e3634f74c3f2e1c34"
    "365e945fa3b78964f50be3a1f0e0efae7ffc",
    "0100000000000000210000000000000002000000e9d86d82d9d49b9a0807060504030201181716151413121100"
    "08000000000000e8030000000000000100000000000000020000000800000047414d452e4e3634f74c3f2e1c34"
    "365e945fa3b78964f50be3a1f0e0efae7ffc",
    "01000000010000002100000000000000020000000000000000000000b64d7e50053583aaa0eed2e8a434c9ebdafc"
    "6d88f3c0f98c",
    "01000000010000002100000000000000020000000000000000000000b64d7e50053583aaa0eed2e8a434c9ebdafc"
    "6d88f3c0f98c",
};
const std::vector<std::uint32_t> kGoldenHashes = {3080937364u, 200631433u, 3906137760u,
                                                  3955831972u};
const RecordedImage kGoldenRecordedImage{
    "GAME.N64", FileId{0x0102030405060708u, 0x1112131415161718u}, 4 * kSectorSize, 1000, 1, 33};

std::string goldenRecord() {
  std::string record;
  for (const char* hex : kGoldenPages) {
    std::string page;
    for (std::size_t i = 0; hex[i] != '\0'; i += 2) {
      page += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    }
    page.resize(kRecordPage, '\0');
    record += page;
  }
  return record;
}

TEST(RecordFormatTest, TheHashAndTheCheckHaveTheirFixedValues) {
  EXPECT_EQ(hashesOf(goldenImage(), 0, 4 * kSectorSize), kGoldenHashes);
  // FNV-1a's own test values.
  EXPECT_EQ(recordCheck(""), 0xcbf29ce484222325u);
  EXPECT_EQ(recordCheck("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(recordCheck("foobar"), 0x85944171f73967e8u);
}

TEST(RecordFormatTest, TheWriterWritesTheGoldenBytesAndTheReaderReadsThem) {
  FakeFileSystem files;
  {
    RecoveryRecord record(files);
    record.beginImage(kGoldenRecordedImage, 2, std::span(kGoldenHashes).first(2),
                      hashesDigest(std::span(kGoldenHashes).subspan(2)));
    record.addHashes(std::span(kGoldenHashes).subspan(2), 0);
  }
  const std::string golden = goldenRecord();
  const std::string& written = files.data("vortling.rec");
  ASSERT_EQ(written.size(), golden.size());
  for (std::size_t at = 0; at < golden.size(); at += kRecordPage) {
    // Compared as hexadecimal up to the last byte that is not zero.
    auto shown = [at](std::string_view bytes) {
      std::string_view page = bytes.substr(at, kRecordPage);
      return hexOf(page.substr(0, page.find_last_not_of('\0') + 1));
    };
    EXPECT_EQ(shown(written), shown(golden)) << "page at " << at;
    EXPECT_TRUE(written.substr(at, kRecordPage) == golden.substr(at, kRecordPage))
        << "page at " << at;
  }

  files.addFile("golden.rec", golden);
  std::unique_ptr<ReadableFile> file = files.openToRead("golden.rec");
  RecordReader reader(*file);
  ASSERT_EQ(reader.check(), RecordReader::Check::valid);
  EXPECT_EQ(reader.image().name, kGoldenRecordedImage.name);
  EXPECT_EQ(reader.image().id, kGoldenRecordedImage.id);
  EXPECT_EQ(reader.image().length, kGoldenRecordedImage.length);
  EXPECT_EQ(reader.image().owner, kGoldenRecordedImage.owner);
  EXPECT_EQ(reader.image().links, kGoldenRecordedImage.links);
  EXPECT_EQ(reader.image().logPosition, kGoldenRecordedImage.logPosition);
  ASSERT_EQ(reader.sectorsWithHashes(), 4u);
  std::vector<std::uint32_t> hashes;
  for (int s = 0; s < 4; ++s) hashes.push_back(reader.next());
  EXPECT_EQ(hashes, kGoldenHashes);
}

}  // namespace
}  // namespace vortling
