/*
 * Cuts an image into the plan's number of equal segments, within size bounds set at build time.
 */
#include "rom/segment_plan.h"

#include <algorithm>

namespace vortling {

// Build settings, so that bench/segments.sh can measure other plans.
#ifndef VORTLING_SEGMENTS
#define VORTLING_SEGMENTS 4
#endif
#ifndef VORTLING_MIN_SEGMENT_MIB
#define VORTLING_MIN_SEGMENT_MIB 16
#endif
#ifndef VORTLING_MAX_SEGMENT_MIB
#define VORTLING_MAX_SEGMENT_MIB 32
#endif

std::uint64_t SegmentPlan::segmentLength(std::uint64_t length, std::uint64_t unit) const {
  // Rounds up to whole units; with the defaults, 8 MiB gives 2, raised to 16, and 256 MiB gives
  // 64, cut to 32.
  std::uint64_t segment = (length / segments + unit - 1) / unit * unit;
  return std::clamp(segment, smallest, largest);
}

SegmentPlan defaultSegmentPlan() {
  return SegmentPlan{VORTLING_SEGMENTS, std::uint64_t{VORTLING_MIN_SEGMENT_MIB} << 20,
                     std::uint64_t{VORTLING_MAX_SEGMENT_MIB} << 20};
}

}  // namespace vortling
