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

Utf8Char decodeUtf8Sequence(std::string_view text) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  Utf8Char invalid{lead, 1, false};
  if (lead < 0x80) return Utf8Char{lead, 1, true};
  // The lead byte's own bits, and the smallest value that needs `length`
  // bytes (anything below is an overlong form).
  constexpr char32_t kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t length = utf8SequenceLength(lead);
  if (length < 2) return invalid;
  char32_t value = lead & kLeadMask[length];
  char32_t smallest = kSmallest[length];
  if (text.size() < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80) return invalid;
    value = (value << 6) | (c & 0x3f);
  }
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return invalid;
  return Utf8Char{value, length, true};
}

}  // namespace vortling
