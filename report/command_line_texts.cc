/*
 * Builds the texts that answer a command line which starts no run: help, refusal and version. They
 * are returned as strings with their line ends, and writing them is left to the caller. Help and
 * refusal share one usage line, so the two can't disagree.
 */
#include "report/command_line_texts.h"

#include "console/shown_name.h"
#include "report/manual_text.h"

namespace vortling {
namespace {

constexpr std::string_view kUsage = "usage: vortling [--help | --version]\n";

}  // namespace

std::string helpText() {
  // The usage becomes a std::string first, since two literals or a string_view and a literal can't
  // be joined with +. The manual follows after an empty line.
  return std::string(kUsage) +
         "\n"
         "Started with no arguments in a folder of Nintendo 64 ROM images, vortling\n"
         "shows a start screen. Enter converts in place every image in the folder\n"
         "whose first bytes are 40 12 37 80 into the order starting 37 80 40 12;\n"
         "any other key quits without touching anything. Other files are left\n"
         "alone and subdirectories are not entered.\n"
         "\n"
         "It writes in the folder: vortling.log, one line per converted image;\n"
         "out.dat, the list of the folder's files, removed at the end of the run;\n"
         "vortling.rec, the recovery record of the image being converted.\n"
         "\n"
         "  --help     show this text\n"
         "  --version  show the version\n"
         "\n"
         "Exit status: 0 when the run completes or the user quits, 1 when a failure\n"
         "ends the run, 2 for a wrong argument, 128 + n when signal n ends it.\n"
         "\n" +
         std::string(manualText());
}

// The argument goes through ShownName, not raw, into the message.
std::string refusalText(std::string_view argument) {
  return "vortling: unexpected argument '" + std::string(ShownName(argument).text()) + "'\n" +
         std::string(kUsage) +
         "vortling takes no file names: started with none in a folder, it converts\n"
         "every image there. 'vortling --help' tells more.\n";
}

// VORTLING_VERSION must be a string literal: the compiler joins it with its neighbours, and a bare
// number would not compile.
std::string versionText() { return "vortling " VORTLING_VERSION "\n"; }

}  // namespace vortling
