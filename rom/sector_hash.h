#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vortling {

// The unit an image's state is told in: the recovery record holds the hash
// (sectorHash) of every sector of an image being converted.
inline constexpr std::size_t kSectorSize = 512;

// A 32-bit hash of one whole sector: any change to the sector's bytes, a
// sector torn anywhere among them, changes it but by a chance of 2^-32.
// It is a weighted sum of the sector's 4-byte groups, mixed at the end:
// rebuildTorn needs that linearity to try every tear at once.
std::uint32_t sectorHash(std::span<const char> sector);

enum class SectorState {
  original,   // the sector's hash is the recorded one
  converted,  // the hash of its converted form is
  neither,    // torn, or not this image's sector at all
};
SectorState stateOf(std::span<const char> sector, std::uint32_t hash);

// Rebuilds a sector in neither order into the order `wanted` (original or
// converted) when the tears a write leaves explain it: one cut, the bytes
// before a 4-byte boundary in one order and the rest in the other, as a
// conversion's write torn inside the sector leaves it; or two, a stretch of
// 4-byte groups in the other order between two in the order wanted, as a
// recovery's write of the sector in that order leaves it when it is torn
// too. Returns false, changing nothing, when no such cut does. (A cut
// inside a 4-byte group loses two of the group's original bytes: that
// sector cannot be rebuilt.) Of the 8,255 ways tried, a wrong one matches
// the hash by a chance of 2^-32 each.
bool rebuildTorn(std::span<char> sector, std::uint32_t hash, SectorState wanted);

}  // namespace vortling
