#include "app/command_line.h"

#include "platform/exit_status.h"
#include "report/command_line_texts.h"

namespace vortling {
namespace {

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
      return writeAll(out, versionText()) ? kExitSuccess : kExitFailure;
    case CommandLineAction::kRefuse:
      writeAll(err, refusalText(line.refused));
      return kExitUsage;
    case CommandLineAction::kRun:
      break;
  }
  return kExitSuccess;
}

}  // namespace vortling
