#include "app/command_line.h"

#include "console/shown_name.h"
#include "platform/exit_status.h"

namespace vortling {
namespace {

constexpr std::string_view kUsage = "usage: vortling [--help | --version]\n";

#ifdef _WIN32
constexpr std::string_view kManual = "The manual: README.txt, which comes with vortling.exe.\n";
#else
constexpr std::string_view kManual = "The manual: man vortling\n";
#endif

std::string helpText() {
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
         std::string(kManual);
}

std::string refusalText(std::string_view argument) {
  return "vortling: unexpected argument '" + shownName(argument) + "'\n" + std::string(kUsage) +
         "vortling takes no file names: started with none in a folder, it converts\n"
         "every image there. 'vortling --help' tells more.\n";
}

bool writeAll(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) return {};
  if (arguments.size() == 1 && arguments[0] == "--help") return {CommandLineAction::kHelp, ""};
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return {CommandLineAction::kVersion, ""};
  }
  // "--help" given with others is still a wrong command line: the one
  // refused is the first that is not an option, or else the second option.
  for (std::string_view argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      return {CommandLineAction::kRefuse, std::string(argument)};
    }
  }
  return {CommandLineAction::kRefuse, std::string(arguments[1])};
}

int answerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err) {
  switch (line.action) {
    case CommandLineAction::kHelp:
      return writeAll(out, helpText()) ? kExitSuccess : kExitFailure;
    case CommandLineAction::kVersion:
      return writeAll(out, "vortling " VORTLING_VERSION "\n") ? kExitSuccess : kExitFailure;
    case CommandLineAction::kRefuse:
      writeAll(err, refusalText(line.refused));
      return kExitUsage;
    case CommandLineAction::kRun:
      break;
  }
  return kExitSuccess;
}

}  // namespace vortling
