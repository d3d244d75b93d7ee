#pragma once

#include <array>
#include <cstdint>

namespace vortling {

// What the program knows of an N64 ROM image: its first four bytes in each
// of the two orders it tells apart, and the block it converts by.

using Signature = std::array<char, 4>;

// The first four bytes of an image in the good byte order.
inline constexpr Signature kGoodOrder = {'\x37', '\x80', '\x40', '\x12'};
// The same with the two 16-bit halves of the word exchanged.
inline constexpr Signature kSwappedHalves = {'\x40', '\x12', '\x37', '\x80'};
// Only whole blocks are converted.
inline constexpr std::uint64_t kBlockSize = 1024;

enum class ImageKind {
  good,        // in the good order: left alone
  swapped,     // halves swapped, whole blocks: to be converted
  notAnImage,  // anything else, other byte orders among them
};

// What a file is, from its first four bytes (a shorter file's missing bytes
// as zero) and its length. The length matters only for the swapped order.
ImageKind classify(const Signature& head, std::uint64_t length);

}  // namespace vortling
