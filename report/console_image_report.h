#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_text.h"
#include "rom/image_report.h"

namespace vortling {

// Every text the program shows about one file: the report lines and the
// progress rows. (The log's line is the log's own: rom/log_check.h.)

// The report line's messages: what the examination found.
inline constexpr ProgramText kGoodImage = ": Skipped (good N64 ROM)";
inline constexpr ProgramText kConverting = ": Flipping ROM Back...";
inline constexpr ProgramText kNotAnImage = ": Skipped (doesn't appear to be a N64 ROM)";
inline constexpr ProgramText kChangedSinceListing = ": Skipped (changed since the listing)";
// The report lines of what the finishing of an interrupted conversion did:
// of the record, removed,
inline constexpr ProgramText kRemovedUnfinishedRecord =
    ": Removed (left by a crash before its image was changed)";
inline constexpr ProgramText kRemovedLoggedRecord =
    ": Removed (left by a crash after its image was converted and logged)";
// and of the image it was about.
inline constexpr ProgramText kFinishedAfterCrash = ": ROM Flipped Back (finished after a crash)";
inline constexpr ProgramText kPutBackAfterCrash =
    ": Put back as it was (a crash cut its conversion short)";

// Prints `field`, a TAB and `message`: a report line. The field is shown
// as the console shows names.
void printReport(Console& console, std::string_view field, ProgramText message);

// Whether a progress row follows the block whose first byte is at 1-based
// `position`: when the position modulo 100 is 1, which is after the first
// block and then after every 25 further blocks. The row shows
// permille(position, length).
bool showsProgress(std::uint64_t position);

// floor(position × 1000 / length) on whole numbers, exact for any
// position < length < 2^64 (no intermediate product overflows).
int permille(std::uint64_t position, std::uint64_t length);

// A permille as a percentage in five characters, "###.#": the tenths after
// the point, right-aligned with spaces in front ("  0.0", " 42.1").
std::string formatPercent(int permille);

// The row that replaces a converting image's report row (it starts with
// the cursor-up code), and the last one, which shows 100.0%, as text. The
// field is shown as the console shows names.
std::string progressRow(std::string_view field, int permille);
std::string finalRow(std::string_view field);

// The same rows for one image, built once: a row differs from the one
// before only in the five characters of its percentage, and only those are
// written anew. A returned row stays valid until the next call.
class ProgressRows {
 public:
  explicit ProgressRows(std::string_view field);
  // The row showing `permille` (0 to 1000).
  const ScreenText& progress(int permille);
  const ScreenText& final() { return progress(1000); }

 private:
  ScreenText row_;
};

// Prints a progress or final row. When `stopping` (a termination signal,
// Ctrl+C say, is held back), the row also says that the run stops once this
// image is finished, so the user sees at once that the key was taken.
void printProgress(Console& console, const ScreenText& row, bool stopping);

// The report on a console: a report line for each examination and each
// thing the finishing of an interrupted conversion did, progress rows that
// rewrite the line of a converting image (one after each block
// showsProgress names, and the final row once it is converted).
class ConsoleImageReport : public ImageReport {
 public:
  explicit ConsoleImageReport(Console& console) : console_(console) {}

  void examined(std::string_view field, Found found) override;
  void rewritten(std::string_view field, std::uint64_t from, std::uint64_t to, std::uint64_t length,
                 Stopping stopping) override;
  void converted(std::string_view field, Stopping stopping) override;
  void recovered(std::string_view field, Recovered what) override;
  void flush() override { console_.flush(); }

 private:
  Console& console_;
  std::string rowsField_;             // the field of `rows_`
  std::optional<ProgressRows> rows_;  // the rows of the image converted last

  // The rows of the image of `field`.
  ProgressRows& rowsOf(std::string_view field);
};

}  // namespace vortling
