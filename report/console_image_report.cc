/*
 * Turns what happens to an image into console lines: the result of examining it, progress while it
 * is rewritten, its completion, and recovery after a crash. Plain results are a name, a tab and a
 * message. Progress uses a row kept in ProgressRows, in which only the percentage is overwritten
 * between prints. ConsoleImageReport keeps the row of the latest name, and progressRow and
 * finalRow build the same rows as plain strings.
 */
#include "report/console_image_report.h"

#include <optional>

#include "console/shown_name.h"
#include "rom/image_format.h"

namespace vortling {
namespace {

constexpr ProgramText kStopping = " - Stopping after this ROM...";
// The width of "###.#". writePercent fills exactly these five characters and progress() finds them
// by counting back from the row's end, so kNoPercent must be as long.
constexpr std::size_t kPercentSize = 5;
constexpr ProgramText kNoPercent = "     ";
// Makes a terminated one-character string, the form a ProgramText is built from here.
constexpr char kCursorUpBytes[] = {kCursorUp, '\0'};
constexpr ProgramText kCursorUpText = kCursorUpBytes;

// Writes `permille` as "###.#" into the five characters at `percent`: the
// tenths after the point, the whole percent's digits before it, spaces in
// front.
void writePercent(char* percent, int permille) {
  percent[4] = static_cast<char>('0' + permille % 10);
  percent[3] = '.';
  int whole = permille / 10;
  for (int i = 2; i >= 0; --i) {
    // The units digit is written even when it is zero: 7 gives "  0.7", 57 gives "  5.7" and 1000
    // gives "100.0".
    percent[i] = (whole > 0 || i == 2) ? static_cast<char>('0' + whole % 10) : ' ';
    whole /= 10;
  }
}

}  // namespace

// Positions count from 1, so a row is due at 1, 101, 201 and so on.
bool showsProgress(std::uint64_t position) { return position % 100 == 1; }

// Rounds down: 1 of 3 gives the digits 3, 3, 3 and so 333. The position must not exceed the
// length, or the subtraction below wraps around. When both are equal, the first digit comes out as
// 10 with remainder 0, and the two zeros after it make 1000.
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
      // Tests whether sum + remainder would reach length without forming that sum, which could
      // overflow for large lengths.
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

std::string formatPercent(int permille) {
  std::string text(kPercentSize, ' ');
  writePercent(text.data(), permille);
  return text;
}

void printReport(Console& console, std::string_view field, ProgramText message) {
  printLine(console, ShownName(field) + "\t" + message);
}

ProgressRows::ProgressRows(std::string_view field) {
  ShownName shown(field);
  // In order: the cursor-up character, the name, the tab and the space, the message, the
  // percentage and the "%".
  row_.reserve(1 + shown.text().size() + 2 + kConverting.size() + kPercentSize + 1);
  row_ += kCursorUpText;
  row_ += shown;
  row_ += "\t";
  row_ += kConverting;
  row_ += " ";
  row_ += kNoPercent;
  row_ += "%";
}

// Changes the stored row and returns a reference to it, so the text holds only until the next
// call. The offset skips the closing "%" and then the five characters before it.
const ScreenText& ProgressRows::progress(int permille) {
  // The percentage is digits, a point and spaces: shown as it is.
  row_.overwrite(row_.size() - 1 - kPercentSize, ShownName(formatPercent(permille)));
  return row_;
}

void printProgress(Console& console, const ScreenText& row, bool stopping) {
  if (!stopping) {
    printLine(console, row);
    return;
  }
  // The row goes out through write, without printLine, so that the stopping text can follow on the
  // same line.
  console.write(row);
  printLine(console, kStopping);
}

void ConsoleImageReport::examined(std::string_view field, Found found) {
  switch (found) {
    case Found::goodImage:
      return printReport(console_, field, kGoodImage);
    case Found::swappedImage:
      return printReport(console_, field, kConverting);
    case Found::notAnImage:
      return printReport(console_, field, kNotAnImage);
    case Found::changedSinceListing:
      return printReport(console_, field, kChangedSinceListing);
  }
}

void ConsoleImageReport::rewritten(std::string_view field, std::uint64_t from, std::uint64_t to,
                                   std::uint64_t length, Stopping stopping) {
  // Asked once for the rows of one call: it may cost a system call.
  std::optional<bool> stops;
  // Steps by block from `from` up to but not including `to`; block + 1 is the position counted
  // from 1, so a block at offset 200 is shown as position 201.
  for (std::uint64_t block = from; block < to; block += kBlockSize) {
    if (showsProgress(block + 1)) {
      // Stays unasked when no row is due, and one answer then serves every later row of this call.
      if (!stops) stops = stopping();
      printProgress(console_, rowsOf(field).progress(permille(block + 1, length)), *stops);
    }
  }
}

void ConsoleImageReport::converted(std::string_view field, Stopping stopping) {
  printProgress(console_, rowsOf(field).final(), stopping());
}

// Rebuilds the row only when the name changes, so repeated progress on one image reuses it. The
// reference returned is good until a call with another name.
ProgressRows& ConsoleImageReport::rowsOf(std::string_view field) {
  if (!rows_ || rowsField_ != field) {
    rows_.emplace(field);
    rowsField_ = field;
  }
  return *rows_;
}

void ConsoleImageReport::recovered(std::string_view field, Recovered what) {
  switch (what) {
    case Recovered::unfinishedRecordRemoved:
      return printReport(console_, field, kRemovedUnfinishedRecord);
    case Recovered::loggedRecordRemoved:
      return printReport(console_, field, kRemovedLoggedRecord);
    case Recovered::finished:
      return printReport(console_, field, kFinishedAfterCrash);
    case Recovered::putBack:
      return printReport(console_, field, kPutBackAfterCrash);
  }
}

std::string progressRow(std::string_view field, int permille) {
  // Copies the text out while the temporary ProgressRows, which owns the row, still exists.
  return std::string(ProgressRows(field).progress(permille).text());
}

std::string finalRow(std::string_view field) {
  return std::string(ProgressRows(field).final().text());
}

}  // namespace vortling
