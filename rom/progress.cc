/*
 * Builds the console rows shown while an image is converted and prints them, with a notice added
 * once a termination signal is pending. The share done is worked out in whole thousandths, so no
 * floating point is involved.
 */
#include "rom/progress.h"

#include "console/shown_name.h"
#include "platform/termination.h"

namespace vortling {
namespace {

constexpr std::string_view kFlipping = "\t: Flipping ROM Back... ";
constexpr std::string_view kStopping = " - Stopping after this ROM...";

}  // namespace

// True at 1, 101, 201 and so on, but not at 0.
bool showsProgress(std::uint64_t position) { return position % 100 == 1; }

// Rounds down, and needs a `length` above zero and a `position` no greater. For 1 of 8 the
// remainders 1, 2 and 4 give the digits 1, 2 and 5, hence 125.
int permille(std::uint64_t position, std::uint64_t length) {
  // Long division, one decimal digit at a time: each digit is
  // floor(10 × remainder / length), found by adding the remainder ten times
  // modulo length. Sums stay below 2 × length, so nothing overflows.
  std::uint64_t remainder = position;
  int result = 0;
  for (int digit = 0; digit < 3; ++digit) {
    std::uint64_t sum = 0;
    int quotient = 0;
    for (int i = 0; i < 10; ++i) {
      // Tests for the wrap before adding, so a sum of `length` or more is never formed.
      if (sum >= length - remainder) {
        sum -= length - remainder;
        ++quotient;
      } else {
        sum += remainder;
      }
    }
    remainder = sum;
    result = result * 10 + quotient;
  }
  return result;
}

// Pads to the width of 100.0, so 125 becomes 12.5 with one space before it.
std::string formatPercent(int permille) {
  std::string text = std::to_string(permille / 10) + "." + std::to_string(permille % 10);
  if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
  return text;
}

std::string progressRow(std::string_view field, int permille) {
  return std::string(1, kCursorUp) + shownName(field) + std::string(kFlipping) +
         formatPercent(permille) + "%";
}

std::string finalRow(std::string_view field) {
  return std::string(1, kCursorUp) + shownName(field) + std::string(kFlipping) + "100.0%";
}

void printProgress(Console& console, std::string_view row) {
  if (!terminationPending()) {
    printLine(console, row);
    return;
  }
  // Written without ending the line, so that the notice follows on the same row.
  console.writeText(row);
  printLine(console, kStopping);
}

std::string logLine(std::string_view field) {
  return std::string(field) + "\t: ROM Flipped Back\r\n";
}

}  // namespace vortling
