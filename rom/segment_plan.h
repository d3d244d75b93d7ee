#pragma once

#include <cstdint>

namespace vortling {

// How a conversion cuts an image into segments, each rewritten only once
// the hashes of its sectors are in the recovery record on the disk, the hashes
// of the next one taken meanwhile (see rom/recovery_record.h). Every
// segment costs a flush of the record, and the first one's hashes are taken
// before anything is written: measured with bench/segments.sh.
struct SegmentPlan {
  std::uint64_t segments;  // into how many
  // No segment is smaller (but the last), so that a small image costs one
  // flush of the record, and none larger, so that the hashes held in memory
  // stay small (a segment's hashes take 1/128 of it). Bytes, multiples of
  // every chunk size a conversion uses.
  std::uint64_t smallest;
  std::uint64_t largest;

  // The length of the segments of an image of `length` bytes (the last
  // may be shorter): a multiple of `unit`, which divides the bounds.
  std::uint64_t segmentLength(std::uint64_t length, std::uint64_t unit) const;
};

// The plan of the program's runs.
SegmentPlan defaultSegmentPlan();

}  // namespace vortling
