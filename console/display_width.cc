/*
 * Looks a code point up by binary search in two sorted range tables, zero-width first, then wide;
 * one found in neither takes one column.
 */
#include "console/display_width.h"

#include <algorithm>
#include <iterator>

namespace vortling {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// kZeroWidth and kWide, sorted ranges of code points.
#include "console/display_width_table.inc"

template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
  // The search stops at the first range that begins after c, so the range before it is the one to
  // check, if there is one.
  const Range* it =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t value, const Range& r) { return value < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

}  // namespace

static_assert(kZeroWidth[0].first >= 0x0300 && kWide[0].first >= 0x0300,
              "displayWidth takes every code point below U+0300 as one column");

int tableDisplayWidth(char32_t c) {
  if (inRanges(kZeroWidth, c)) return 0;
  if (inRanges(kWide, c)) return 2;
  return 1;
}

}  // namespace vortling
