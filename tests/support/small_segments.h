#pragma once

#include "rom/segment_plan.h"

namespace vortling {

// Segments of 1 MiB for any image under 8 MiB: a test image of a few MiB
// is converted in several, each only once its hashes are on the disk.
inline constexpr SegmentPlan kSmallSegments{8, 1 << 20, 32 << 20};

}  // namespace vortling
