#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vortling {

// The one way an operation reports that it failed. It carries the message
// text the user sees (one of a fixed set) and where the failure happened:
// what was being done, and to which file. Operations throw it; the run
// catches it in one place and ends through the failure report.
class Failure : public std::runtime_error {
 public:
  Failure(std::string message, std::string where);

  const std::string& message() const { return message_; }
  const std::string& where() const { return where_; }

  // The same failure with `note` added to where it happened.
  Failure withNote(std::string_view note) const;

 private:
  std::string message_;
  std::string where_;
};

// The message text for an errno value; every errno maps to one text of the
// set the failure report knows.
std::string_view messageForErrno(int error);

// The failure of a system call that set errno to `error` while doing
// `operation` (for example "writing") on `file`. An empty `file` means the
// operation names its own object ("writing to the console").
Failure errnoFailure(int error, std::string_view operation, std::string_view file = {});

// The failure of `operation` on `file` that the program refuses itself
// because of what stands there (`reason`, for example "it is a symbolic
// link"): "Path/File access error", with the reason after the file's name.
Failure refusalFailure(std::string_view operation, std::string_view file, std::string_view reason);

}  // namespace vortling
