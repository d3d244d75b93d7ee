/*
 * Checks what the console is told about a conversion, from the arithmetic up. The ProgressTest
 * cases take the percentage, the choice of blocks and the row builders one at a time. The
 * ConsoleImageReportTest cases then drive a whole report by its events and compare the full
 * transcript of a RecordingConsole, so a missing, extra or misplaced row fails as surely as a
 * wrong digit. g_asked and g_stopping outlive a test, so the test that uses them sets both before
 * it begins.
 */
#include "report/console_image_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rom/image_format.h"
#include "tests/support/recording_console.h"

namespace vortling {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();  // 2^63 - 1

// The result is rounded down, not to the nearest: 25 * 1024 + 1 of 26 * 1024 is 961.57 permille
// and must give 961. The pairs at kMax / 2 and kMax / 1000 sit on either side of a step, where
// being off by one shows: kMax / 2 gives 499, the next position 500.
TEST(ProgressTest, PermilleIsTheExactFloor) {
  struct Case {
    std::uint64_t position;
    std::uint64_t length;
    int expected;
  } cases[] = {
      {1, 1024, 0},
      {1, 26 * 1024, 0},
      {25 * 1024 + 1, 26 * 1024, 961},
      {1 + 1024 * 25, 8192 * 1024, 3},
      {8191 * 1024 + 1, 8192 * 1024, 999},
      {1, 1000, 1},
      {999, 1000, 999},
      {1, 1001, 0},
      {1001, 1002, 999},
      {kMax / 2, kMax, 499},
      {kMax / 2 + 1, kMax, 500},
      {kMax - 1, kMax, 999},
      {kMax / 1000, kMax, 0},
      {kMax / 1000 + 1, kMax, 1},
      {(kMax - 1023) / 1024 * 1024 + 1 - 1024, (kMax - 1023) / 1024 * 1024, 999},
      {std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max(),
       999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permille(c.position, c.length), c.expected) << c.position << " / " << c.length;
  }
}

TEST(ProgressTest, PermilleAgreesWithWideArithmetic) {
  // Lengths near the top of the range, where position * 1000 needs 74 bits.
  for (std::uint64_t length : {kMax, kMax - 1, (std::uint64_t{1} << 62) + 12345}) {
    // The steps run 1, 38 and so on to exactly 1000, so the position stays below the length, as
    // permille requires.
    for (std::uint64_t step = 1; step <= 1000; step += 37) {
      // Dividing first keeps the product within 64 bits.
      std::uint64_t position = length / 1001 * step;
      // The 128-bit product cannot overflow, so the plain formula can serve as the reference.
      auto wide = static_cast<unsigned __int128>(position) * 1000 / length;
      EXPECT_EQ(permille(position, length), static_cast<int>(wide)) << position << " / " << length;
    }
  }
}

TEST(ProgressTest, PercentLayoutIsFiveCharacters) {
  struct Case {
    int permille;
    const char* text;
  } cases[] = {{0, "  0.0"},   {5, "  0.5"},   {75, "  7.5"},  {100, " 10.0"},
               {421, " 42.1"}, {999, " 99.9"}, {1000, "100.0"}};
  for (const Case& c : cases) EXPECT_EQ(formatPercent(c.permille), c.text);
}

TEST(ProgressTest, Rows) {
  EXPECT_EQ(progressRow("GAME.N64    ", 421), "\x1eGAME.N64    \t: Flipping ROM Back...  42.1%");
  EXPECT_EQ(finalRow("GAME.N64    "), "\x1eGAME.N64    \t: Flipping ROM Back... 100.0%");
}

TEST(ProgressTest, RowsShowTheFieldAsNamesAreShown) {
  // ESC and the byte 0x9b can each start a terminal control sequence; each comes out as one "?",
  // while the row's own leading \x1e stays.
  const std::string field = "\x1b[2J\x9b.n64";
  EXPECT_EQ(progressRow(field, 0), "\x1e?[2J?.n64\t: Flipping ROM Back...   0.0%");
  EXPECT_EQ(finalRow(field), "\x1e?[2J?.n64\t: Flipping ROM Back... 100.0%");
}

TEST(ProgressTest, RowsPrintedWhileATerminationIsHeldBackSayTheRunStops) {
  RecordingConsole console;
  ProgressRows rows("GAME.N64    ");
  printProgress(console, rows.progress(421), /*stopping=*/false);
  printProgress(console, rows.progress(999), /*stopping=*/true);
  printProgress(console, rows.final(), /*stopping=*/true);
  EXPECT_EQ(console.transcript,
            "\x1eGAME.N64    \t: Flipping ROM Back...  42.1%\n"
            "\x1eGAME.N64    \t: Flipping ROM Back...  99.9% - Stopping after this ROM...\n"
            "\x1eGAME.N64    \t: Flipping ROM Back... 100.0% - Stopping after this ROM...\n");
}

TEST(ProgressTest, RowsBuiltOnceMatchRowsBuiltAfreshWhateverCameBefore) {
  // Each row is written over the one before: no digit of a longer
  // percentage may stay behind a shorter one.
  for (std::string field : {"GAME.N64    ", "Pok\xc3\xa9mon.n64", "ABCDEFGHIJKL", ""}) {
    ProgressRows rows(field);
    std::vector<int> order;
    // Downwards each value is taken, so the steps from 1000 to 999 and from 100 to 99, where a
    // digit gives way to a space, are among them; upwards, in sevens, the digits come back.
    for (int n = 1000; n >= 0; --n) order.push_back(n);
    for (int n = 0; n <= 1000; n += 7) order.push_back(n);
    for (int n : order) {
      // Joined at run time, the \x1e stays apart from ABCDEFGHIJKL; in a single literal the
      // letters A to F would be read as part of the escape.
      EXPECT_EQ(rows.progress(n).text(),
                "\x1e" + field + "\t: Flipping ROM Back... " + formatPercent(n) + "%")
          << field << " " << n;
    }
    EXPECT_EQ(rows.final().text(), finalRow(field));
  }
}

// 1024 * 25 is a multiple of 100, so the remainder returns to 1 every 25 blocks: block 25 starts
// at position 25601, which is 1 modulo 100, while block 1 starts at 1025, which is 25.
TEST(ProgressTest, RowAfterTheFirstBlockAndEveryTwentyFifthAfterIt) {
  for (std::uint64_t block = 0; block < 200; ++block) {
    EXPECT_EQ(showsProgress(1 + 1024 * block), block % 25 == 0) << block;
  }
}

const std::string kField = "GAME.N64    ";

// The expected row while the run is not stopping, with its line end. `percent` must already be
// five characters, since nothing here pads it.
std::string row(const std::string& percent, const std::string& field = kField) {
  return "\x1e" + field + "\t: Flipping ROM Back... " + percent + "%\n";
}

// How often the report asked whether the run stops, and what it was told.
int g_asked = 0;
// What stoppingAsked answers; flipping it between two calls stands for a signal that arrives
// between two chunks.
bool g_stopping = false;
bool stoppingAsked() {
  ++g_asked;
  return g_stopping;
}
bool notStopping() { return false; }

// Tells `report` that an image of `blocks` blocks is rewritten in chunks
// of `chunk` blocks, then converted.
void convert(ImageReport& report, std::uint64_t blocks, std::uint64_t chunk,
             ImageReport::Stopping stopping = notStopping) {
  const std::uint64_t length = blocks * kBlockSize;
  for (std::uint64_t from = 0; from < length; from += chunk * kBlockSize) {
    // The last chunk may be short: 300 blocks in chunks of 256 are told as 0 to 256, then 256 to
    // 300.
    report.rewritten(kField, from, std::min(length, from + chunk * kBlockSize), length, stopping);
  }
  report.converted(kField, stopping);
}

TEST(ConsoleImageReportTest, EachThingToldHasItsReportLine) {
  using Found = ImageReport::Found;
  using Recovered = ImageReport::Recovered;
  RecordingConsole console;
  ConsoleImageReport report(console);
  report.examined(kField, Found::goodImage);
  report.examined(kField, Found::swappedImage);
  report.examined(kField, Found::notAnImage);
  report.examined(kField, Found::changedSinceListing);
  report.recovered("vortling.rec", Recovered::unfinishedRecordRemoved);
  report.recovered("vortling.rec", Recovered::loggedRecordRemoved);
  report.recovered(kField, Recovered::finished);
  report.recovered(kField, Recovered::putBack);
  EXPECT_EQ(console.transcript,
            "GAME.N64    \t: Skipped (good N64 ROM)\n"
            "GAME.N64    \t: Flipping ROM Back...\n"
            "GAME.N64    \t: Skipped (doesn't appear to be a N64 ROM)\n"
            "GAME.N64    \t: Skipped (changed since the listing)\n"
            "vortling.rec\t: Removed (left by a crash before its image was changed)\n"
            "vortling.rec\t: Removed (left by a crash after its image was converted and logged)\n"
            "GAME.N64    \t: ROM Flipped Back (finished after a crash)\n"
            "GAME.N64    \t: Put back as it was (a crash cut its conversion short)\n");
}

TEST(ConsoleImageReportTest, ARowFollowsTheFirstBlockEveryTwentyFifthAndTheConversionsEnd) {
  std::string every25of300;
  // Twelve rows, for blocks 0, 25 and so on to 275. Block 25 gives 25601 * 1000 / 307200 = 83,
  // shown as "  8.3".
  for (int block = 0; block < 300; block += 25) {
    every25of300 +=
        row(formatPercent(static_cast<int>((1 + 1024 * block) * 1000LL / (300 * 1024))));
  }
  struct Case {
    std::uint64_t blocks;
    std::uint64_t chunk;  // blocks told rewritten at a time
    std::string rows;
  } cases[] = {
      {1, 1, row("  0.0") + row("100.0")},
      {26, 26, row("  0.0") + row(" 96.1") + row("100.0")},
      {26, 1, row("  0.0") + row(" 96.1") + row("100.0")},
      {300, 256, every25of300 + row("100.0")},
      {300, 7, every25of300 + row("100.0")},
      {300, 300, every25of300 + row("100.0")},
  };
  // The chunk size must not change the rows: with chunks of 256 the second starts at block 256,
  // yet its one row is that of block 275, counted from the start of the image.
  for (const Case& c : cases) {
    RecordingConsole console;
    ConsoleImageReport report(console);
    convert(report, c.blocks, c.chunk);
    EXPECT_EQ(console.transcript, c.rows) << c.blocks << " blocks, " << c.chunk << " at a time";
  }
}

TEST(ConsoleImageReportTest, WhetherTheRunStopsIsAskedOnceForTheRowsOfAChunkAndShownAfterASignal) {
  RecordingConsole console;
  ConsoleImageReport report(console);
  g_asked = 0;
  g_stopping = false;
  const std::uint64_t length = 60 * kBlockSize;
  report.rewritten(kField, 0, 30 * kBlockSize, length, stoppingAsked);
  g_stopping = true;
  report.rewritten(kField, 30 * kBlockSize, length, length, stoppingAsked);
  report.converted(kField, stoppingAsked);
  EXPECT_EQ(console.transcript, row("  0.0") + row(" 41.6") +
                                    "\x1eGAME.N64    \t: Flipping ROM Back...  83.3% - Stopping "
                                    "after this ROM...\n" +
                                    "\x1eGAME.N64    \t: Flipping ROM Back... 100.0% - Stopping "
                                    "after this ROM...\n");
  // Rows of 0 % and 41.6 % in the first chunk, 83.3 % in the second.
  EXPECT_EQ(g_asked, 3) << "once for each chunk with rows, and for the final row";
  g_asked = 0;
  // Blocks 10 to 19 include no multiple of 25, so no row is due and the question must not be put.
  report.rewritten(kField, 10 * kBlockSize, 20 * kBlockSize, length, stoppingAsked);
  EXPECT_EQ(g_asked, 0) << "for no chunk without a row";
}

// The report keeps the rows of one image at a time, so a new field must bring new rows; otherwise
// the second image would be shown under the first one's name.
TEST(ConsoleImageReportTest, EachImageHasRowsOfItsOwn) {
  RecordingConsole console;
  ConsoleImageReport report(console);
  report.examined(kField, ImageReport::Found::swappedImage);
  convert(report, 2, 2);
  report.examined("SECOND.N64  ", ImageReport::Found::swappedImage);
  report.rewritten("SECOND.N64  ", 0, kBlockSize, kBlockSize, notStopping);
  report.converted("SECOND.N64  ", notStopping);
  // The second image's report line has no \x1e, so it leaves the first image's 100.0% row
  // standing.
  EXPECT_EQ(console.transcript, kField + "\t: Flipping ROM Back...\n" + row("  0.0") +
                                    row("100.0") + "SECOND.N64  \t: Flipping ROM Back...\n" +
                                    row("  0.0", "SECOND.N64  ") + row("100.0", "SECOND.N64  "));
}

}  // namespace
}  // namespace vortling
