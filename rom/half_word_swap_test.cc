/*
 * Checks the in-place swap on literal groups, random bytes and an offset span.
 */
#include "rom/half_word_swap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vortling {
namespace {

TEST(SwapHalfWordsTest, ExchangesTheHalvesOfEveryGroupOfFour) {
  std::string bytes =
      "\x40\x12\x37\x80"
      "abcd"
      "0123";
  swapHalfWords(bytes);
  EXPECT_EQ(bytes,
            "\x37\x80\x40\x12"
            "cdab"
            "2301");
}

TEST(SwapHalfWordsTest, AppliedTwiceGivesTheInputBack) {
  std::mt19937 random(42);
  // 68612 bytes make 17153 groups, one more than a multiple of 16.
  std::string bytes(1024 * 67 + 4, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::string original = bytes;
  swapHalfWords(bytes);
  // Without this, a swap that changed nothing would pass the round trip.
  EXPECT_NE(bytes, original);
  swapHalfWords(bytes);
  EXPECT_EQ(bytes, original);
}

TEST(SwapHalfWordsTest, UnalignedStartAndTrailingBytesAreHandled) {
  std::string bytes =
      "x"
      "ABCD"
      "ef";
  // Six bytes remain after x: one whole group, then ef, too short to swap.
  swapHalfWords(std::span<char>(bytes).subspan(1));
  EXPECT_EQ(bytes,
            "x"
            "CDAB"
            "ef");
}

}  // namespace
}  // namespace vortling
