#include "rom/segment_plan.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/small_segments.h"

namespace vortling {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

TEST(SegmentPlanTest, EverySegmentIsWholeChunksWithinTheBoundsAndNoMoreThanPlanned) {
  // A segment's hashes are flushed before its first write, and a conversion
  // writes whole chunks: a segment that ends inside a chunk would have the
  // chunk's last bytes written before their hashes are on the disk. Each
  // length class: below the smallest segments, between the bounds, above
  // the largest; units of every chunk size a conversion is built with.
  for (const SegmentPlan& plan : {defaultSegmentPlan(), kSmallSegments}) {
    const std::uint64_t low = plan.segments * plan.smallest;
    const std::uint64_t high = plan.segments * plan.largest;
    for (std::uint64_t length :
         {kKiB, low - kKiB, low, low + kKiB, (low + high) / 2 + kKiB, 100 * kMiB + kKiB,
          high - kKiB, high, high + kKiB, 4096 * kMiB + kKiB}) {
      for (std::uint64_t unit : {kKiB, 64 * kKiB, 128 * kKiB, 256 * kKiB, 512 * kKiB, kMiB}) {
        const std::uint64_t segment = plan.segmentLength(length, unit);
        SCOPED_TRACE(testing::Message() << "plan of " << plan.segments << " from " << plan.smallest
                                        << " to " << plan.largest << ", length " << length
                                        << ", unit " << unit << ": " << segment);
        EXPECT_EQ(segment % unit, 0u);
        EXPECT_GE(segment, plan.smallest);
        EXPECT_LE(segment, plan.largest);
        if (length <= high) {
          EXPECT_LE((length + segment - 1) / segment, plan.segments);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vortling
