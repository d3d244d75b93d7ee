#include "rom/sector_hash.h"

#include <array>
#include <bit>
#include <cstring>

#include "rom/half_word_swap.h"

namespace vortling {
namespace {

constexpr std::size_t kWordsPerSector = kSectorSize / 8;

// The 8 bytes at `bytes` as a little-endian number, whatever the machine's
// order, so that a record reads the same on every machine.
std::uint64_t loadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= ((word >> (8 * i)) & 0xff) << (8 * (7 - i));
    word = swapped;
  }
  return word;
}

// One odd multiplier for each word of a sector, all different (from a
// 64-bit mixing function), so that words do not cancel by moving.
constexpr std::array<std::uint64_t, kWordsPerSector> kMultipliers = [] {
  std::array<std::uint64_t, kWordsPerSector> multipliers{};
  std::uint64_t x = 0x243f6a8885a308d3u;
  for (std::uint64_t& m : multipliers) {
    x += 0x9e3779b97f4a7c15u;
    std::uint64_t z = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    m = (z ^ (z >> 31)) | 1;
  }
  return multipliers;
}();

std::uint64_t asIs(std::uint64_t word) { return word; }
// The word with the two 16-bit halves of each of its 4-byte groups
// exchanged, as the conversion exchanges them.
std::uint64_t converted(std::uint64_t word) {
  constexpr std::uint64_t kLow = 0x0000ffff0000ffffu;
  return (word & kLow) << 16 | ((word >> 16) & kLow);
}

// The sector's 64-bit words, each times its multiplier, summed modulo
// 2^64: a change of any one word changes the sum (an odd multiplier has an
// inverse), and the products are independent, so the processor runs
// several at a time. Measured against other hashes of the whole sector
// (bench/README.md): the fastest here.
template <std::uint64_t (*Word)(std::uint64_t)>
std::uint64_t weightedSum(std::span<const char> sector) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kWordsPerSector; ++i) {
    sum += Word(loadWord(sector.data() + 8 * i)) * kMultipliers[i];
  }
  return sum;
}

// The sum's bits mixed, and the upper 32 kept.
std::uint32_t finish(std::uint64_t sum) {
  sum = (sum ^ (sum >> 29)) * 0x94d049bb133111ebu;
  return static_cast<std::uint32_t>(sum >> 32);
}

}  // namespace

std::uint32_t sectorHash(std::span<const char> sector) { return finish(weightedSum<asIs>(sector)); }

SectorState stateOf(std::span<const char> sector, std::uint32_t hash) {
  // A sector that reads the same in both orders is both; it needs nothing.
  if (finish(weightedSum<asIs>(sector)) == hash) return SectorState::original;
  if (finish(weightedSum<converted>(sector)) == hash) return SectorState::converted;
  return SectorState::neither;
}

bool rebuildTorn(std::span<char> sector, std::uint32_t hash, SectorState wanted) {
  // The weighted sum is linear in the sector's 4-byte groups: a word's term
  // is its first group times the word's multiplier plus its second group
  // times that multiplier shifted by 32 bits (all modulo 2^64). So the sum
  // of any choice of orders is one of prefix sums over the groups, as the
  // group is (`asIsTo`) and converted (`convertedTo`).
  constexpr std::size_t kGroups = kSectorSize / 4;
  std::array<std::uint64_t, kGroups + 1> asIsTo{};
  std::array<std::uint64_t, kGroups + 1> convertedTo{};
  for (std::size_t g = 0; g < kGroups; ++g) {
    std::uint64_t word = loadWord(sector.data() + 8 * (g / 2));
    std::uint64_t group = g % 2 == 0 ? word & 0xffffffffu : word >> 32;
    std::uint64_t multiplier = kMultipliers[g / 2] << (g % 2 == 0 ? 0 : 32);
    asIsTo[g + 1] = asIsTo[g] + group * multiplier;
    convertedTo[g + 1] = convertedTo[g] + converted(group) * multiplier;
  }
  // The original sector's sum, were the groups [from, to) in one order on
  // the disk and the others in the other; `insideConverted` when the
  // groups [from, to) are the converted ones.
  auto originalSum = [&](std::size_t from, std::size_t to, bool insideConverted) {
    const auto& inside = insideConverted ? convertedTo : asIsTo;
    const auto& outside = insideConverted ? asIsTo : convertedTo;
    return outside[from] + (inside[to] - inside[from]) + (outside[kGroups] - outside[to]);
  };
  // Rebuilt: the groups [from, to) and the others each put in the order
  // wanted.
  auto rebuild = [&](std::size_t from, std::size_t to, bool insideConverted) {
    bool convertInside = insideConverted != (wanted == SectorState::converted);
    std::span<char> inside = sector.subspan(4 * from, 4 * (to - from));
    if (convertInside) {
      swapHalfWords(inside);
    } else {
      swapHalfWords(sector.first(4 * from));
      swapHalfWords(sector.subspan(4 * to));
    }
  };
  const bool wantedConverted = wanted == SectorState::converted;
  // One cut: the groups before it in one order, the rest in the other.
  for (std::size_t cut = 1; cut < kGroups; ++cut) {
    for (bool firstConverted : {true, false}) {
      if (finish(originalSum(0, cut, firstConverted)) == hash) {
        rebuild(0, cut, firstConverted);
        return true;
      }
    }
  }
  // Two cuts: a write of the sector in the order wanted, torn over a sector
  // torn once, leaves a stretch in the other order between two in that
  // order.
  for (std::size_t from = 1; from + 1 < kGroups; ++from) {
    for (std::size_t to = from + 1; to < kGroups; ++to) {
      if (finish(originalSum(from, to, !wantedConverted)) == hash) {
        rebuild(from, to, !wantedConverted);
        return true;
      }
    }
  }
  return false;
}

}  // namespace vortling
