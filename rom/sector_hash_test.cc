#include "rom/sector_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
}  // namespace vortling
