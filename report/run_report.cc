/*
 * Prints the fixed texts around a run, from the start screen to its completion or the failure that
 * ends it. Finished messages go out as whole lines, with endLine adding the blank ones, while the
 * two prompts for a last key go through write, which leaves their line open. The screen and the
 * standard error both take their message from failureText, so they give the same account.
 */
#include "report/run_report.h"

#include "console/screen_text.h"
#include "console/shown_name.h"
#include "report/failure_text.h"

namespace vortling {
namespace {

constexpr ProgramText kAuthor = "The Vortling Team";
constexpr ProgramText kWebAddress = "https://vortling.example";
constexpr ProgramText kBannerWarning = "                             USE AT YOUR OWN RISK!";
constexpr ProgramText kPrompt = "Hit <ENTER> to start, or any other key to quit...";
// What starts each line on the standard error.
constexpr ProgramText kErrorsPrefix = "vortling: ";
constexpr ProgramText kListingKept =
    "vortling: out.dat is kept: it lists the files the run was to examine, and the next run "
    "replaces it";
// The record's name is spelled out here, not taken from kRecordName, so the two must be changed
// together.
constexpr ProgramText kRecordKept =
    "vortling: vortling.rec is kept: the next run deals with the image it records before "
    "anything else";

ScreenText bannerTitle() {
  return ScreenText("         VORTLING - v1.0 - By: ") + kAuthor + " - " + kWebAddress;
}

}  // namespace

void printStartScreen(Console& console) {
  console.clearScreen();
  printLine(console, bannerTitle());
  printLine(console, kBannerWarning);
  console.endLine();
  printLine(console, kPrompt);
  console.endLine();
}

void printQuitting(Console& console) {
  printLine(console, "Quitting...");
  console.endLine();
}

void printStarting(Console& console) {
  printLine(console, "Starting...");
  console.endLine();
}

void printSearching(Console& console) { printLine(console, "Searching for N64 ROMs..."); }

void printCompleted(Console& console) {
  console.endLine();
  printLine(console, "Completed...");
  console.endLine();
}

void writeClosingPrompt(Console& console) { console.write("Hit any key to close this window"); }

void writeFailure(Console& console, const Failure& failure) {
  console.endLine();
  // The whole text passes through ShownName, since failureText has already worked the names into
  // it.
  printLine(console, ShownName(failureText(failure)));
  console.endLine();
  console.write("Hit any key to return to system");
}

void writeFailureToErrors(Console& console, const Failure& failure, LeftInFolder left) {
  console.writeError(kErrorsPrefix + ShownName(failureText(failure)));
  // The two flags are independent: with both set, three lines go out, the failure first.
  if (left.listing) console.writeError(kListingKept);
  if (left.record) console.writeError(kRecordKept);
}

}  // namespace vortling
