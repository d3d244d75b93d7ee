#include "rom/half_word_swap.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vortling {

void swapHalfWords(std::span<char> bytes) {
  char* data = bytes.data();
  const std::size_t groups = bytes.size() / 4;
  // Rotating a 32-bit word by 16 exchanges its halves on either byte order;
  // the compiler turns this loop into vector shuffles.
  for (std::size_t i = 0; i < groups; ++i) {
    std::uint32_t word;
    std::memcpy(&word, data + 4 * i, 4);
    word = std::rotl(word, 16);
    std::memcpy(data + 4 * i, &word, 4);
  }
}

}  // namespace vortling
