/*
 * Runs classify() over a table of first four bytes and file lengths, each row with the kind it
 * must give.
 */
#include "rom/image_format.h"

#include <gtest/gtest.h>

namespace vortling {
namespace {

TEST(ClassifyTest, FirstBytesAndLengthDecide) {
  // With the swapped signature 1024 bytes pass and 1025 do not; the good signature passes even at
  // 1000 bytes, so its length is not held to whole blocks.
  struct Case {
    const char* label;
    Signature head;
    std::uint64_t length;
    ImageKind kind;
  } cases[] = {
      {"good order, any length", kGoodOrder, 1000, ImageKind::good},
      {"swapped, whole blocks", kSwappedHalves, 8 << 20, ImageKind::swapped},
      {"swapped, one block", kSwappedHalves, 1024, ImageKind::swapped},
      {"swapped, not whole blocks", kSwappedHalves, 1025, ImageKind::notAnImage},
      {"big-endian order", {'\x80', '\x37', '\x12', '\x40'}, 1024, ImageKind::notAnImage},
      {"little-endian order", {'\x40', '\x12', '\x37', '\x80'}, 4, ImageKind::notAnImage},
      {"short file, missing bytes as zero", {'\x40', '\x12', '\0', '\0'}, 2, ImageKind::notAnImage},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.head, c.length), c.kind) << c.label;
}

}  // namespace
}  // namespace vortling
