/*
 * Runs command lines through the C library's system and popen, and turns a command that cannot be
 * started into a plain value, -1 or an empty string, rather than an exception.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace vortling {

int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string firstLineOf(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  // A line longer than 511 bytes is cut there.
  char line[512] = "";
  bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  int status = ::pclose(pipe);
  // A non-zero exit discards the line even when one was read.
  if (!read || status != 0) return "";
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string shellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

}  // namespace vortling
