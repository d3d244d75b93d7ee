/*
 * Checks parsing and answering apart from each other: argument lists go through parseCommandLine
 * and are compared with the expected action and refused text, while answerCommandLine gets
 * CommandLine values built by hand. The answers go to real files in a test folder that are read
 * back afterwards, so a test can tell standard output from standard error by which file holds the
 * text.
 */
#include "app/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/folder.h"

namespace vortling {
namespace {

using testing::HasSubstr;

TEST(CommandLineTest, OnlyNoArgumentsRunAndOnlyALoneHelpOrVersionIsAnswered) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandLineAction action;
    std::string refused;
  } cases[] = {
      {{}, CommandLineAction::kRun, ""},
      {{"--help"}, CommandLineAction::kHelp, ""},
      {{"--version"}, CommandLineAction::kVersion, ""},
      // A file name would convert the whole folder if it were ignored.
      {{"A.N64"}, CommandLineAction::kRefuse, "A.N64"},
      {{""}, CommandLineAction::kRefuse, ""},
      {{"-h"}, CommandLineAction::kRefuse, "-h"},
      {{"--"}, CommandLineAction::kRefuse, "--"},
      {{"--help=all"}, CommandLineAction::kRefuse, "--help=all"},
      {{"--HELP"}, CommandLineAction::kRefuse, "--HELP"},
      {{"/?"}, CommandLineAction::kRefuse, "/?"},
      {{"--help", "A.N64"}, CommandLineAction::kRefuse, "A.N64"},
      {{"A.N64", "--version"}, CommandLineAction::kRefuse, "A.N64"},
      {{"--help", "--version"}, CommandLineAction::kRefuse, "--version"},
      {{"--version", "--version"}, CommandLineAction::kRefuse, "--version"},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.arguments);
    EXPECT_EQ(line.refused, c.refused) << testing::PrintToString(c.arguments);
  }
}

// A stream into a file of a test folder, read back whole.
class Stream {
 public:
  // The default mode lets the text be read back and empties a file left by an earlier Stream of
  // the same name; binary keeps "\n" as it was written.
  Stream(const Folder& folder, const std::string& name, const char* mode = "w+b")
      : file_(std::fopen(folder.pathOf(name).c_str(), mode)) {
    // Throwing here leaves no object behind, so the destructor does not get to pass fclose a null
    // stream.
    if (file_ == nullptr) throw std::runtime_error("cannot open " + name);
  }
  ~Stream() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  std::string text() const {
    // A stream must be repositioned between writing and reading; this also makes a repeated call
    // start from the first byte again.
    std::rewind(file_);
    std::string text;
    // `c` is an int so that a byte 0xff stays distinct from EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  Folder folder;
  {
    Stream out(folder, "out"), err(folder, "err");
    EXPECT_EQ(answerCommandLine({CommandLineAction::kHelp, ""}, out.get(), err.get()), 0);
    std::string help = out.text();
    // Searching backwards from position 0 can match only at the start, so 0 means that the help
    // begins with the usage line.
    EXPECT_EQ(help.rfind("usage: vortling [--help | --version]\n", 0), 0u) << help;
    for (const char* word : {"40 12 37 80", "vortling.log", "out.dat", "Exit status", "manual"}) {
      EXPECT_THAT(help, HasSubstr(word));
    }
    EXPECT_EQ(err.text(), "");
  }
  {
    Stream out(folder, "out"), err(folder, "err");
    EXPECT_EQ(answerCommandLine({CommandLineAction::kVersion, ""}, out.get(), err.get()), 0);
    EXPECT_EQ(out.text(), "vortling " VORTLING_VERSION "\n");
    EXPECT_EQ(err.text(), "");
  }
}

TEST(CommandLineTest, ARefusalGoesToStandardErrorWithTheUsageAndTheArgumentShownSafely) {
  Folder folder;
  Stream out(folder, "out"), err(folder, "err");
  // The escape byte must come out as '?', and the rest of the argument as given.
  EXPECT_EQ(answerCommandLine({CommandLineAction::kRefuse, "A\x1b[2J.N64"}, out.get(), err.get()),
            kExitUsage);
  EXPECT_EQ(out.text(), "");
  std::string refusal = err.text();
  EXPECT_EQ(refusal.rfind("vortling: unexpected argument 'A?[2J.N64'\n"
                          "usage: vortling [--help | --version]\n",
                          0),
            0u)
      << refusal;
  EXPECT_THAT(refusal, HasSubstr("--help"));
}

TEST(CommandLineTest, HelpThatCannotBeWrittenFails) {
  Folder folder;
  folder.write("read-only", "");
  // The file exists but is open for reading only, so the write fails and the false from writeAll
  // becomes status 1.
  Stream out(folder, "read-only", "rb"), err(folder, "err");
  EXPECT_EQ(answerCommandLine({CommandLineAction::kHelp, ""}, out.get(), err.get()), 1);
  EXPECT_EQ(answerCommandLine({CommandLineAction::kVersion, ""}, out.get(), err.get()), 1);
}

}  // namespace
}  // namespace vortling
