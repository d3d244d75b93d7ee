#pragma once

#include "console/console.h"
#include "platform/failure.h"

namespace vortling {

// The texts of the run around its files, each with the blank lines that
// go with it.

// Blanks the screen and shows the banner and the question whether to start.
void printStartScreen(Console& console);
// The answers to the start screen's question: any other key than Enter,
// and Enter.
void printQuitting(Console& console);
void printStarting(Console& console);
// Before the files of the folder are examined.
void printSearching(Console& console);
// After the last file.
void printCompleted(Console& console);
// Asks for a key before a window opened for the run closes; the key and
// the line end are the caller's.
void writeClosingPrompt(Console& console);
// The failure that ends the run: its message and where it happened, shown
// as names are shown since it may name a file, then the prompt for the key
// that ends the program (the key and the line end are the caller's).
void writeFailure(Console& console, const Failure& failure);

// What a run that a failure ends leaves in the folder of its own making.
struct LeftInFolder {
  bool listing = false;  // the listing file it wrote
  bool record = false;   // its recovery record, for an image not yet logged
};

// The same failure on the standard error, for when the screen could not
// take it (a closed pipe, a full disk), with what the run leaves behind
// and why, a line each.
void writeFailureToErrors(Console& console, const Failure& failure, LeftInFolder left);

}  // namespace vortling
