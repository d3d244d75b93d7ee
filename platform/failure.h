#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/failure_kind.h"

namespace vortling {

// The one way an operation reports that it failed. It carries what went
// wrong (one kind of a closed set, whose text the user sees) and where the
// failure happened: what was being done, and to which file. Operations throw
// it; the run catches it in one place and ends through the failure report.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, std::string where);

  FailureKind kind() const { return kind_; }
  // The text the user sees for the kind.
  std::string message() const { return std::string(textOf(kind_)); }
  const std::string& where() const { return where_; }

  // The same failure with `note` added to where it happened.
  Failure withNote(std::string_view note) const;

 private:
  FailureKind kind_;
  std::string where_;
};

// Where a failure happened: "while <operation>", then the file's name in
// double quotes unless `file` is empty (the operation names its own object,
// as in "writing to the console").
std::string whereDoing(std::string_view operation, std::string_view file = {});

// The failure of kind `kind` while doing `operation` (for example
// "writing") on `file`.
Failure failureDoing(FailureKind kind, std::string_view operation, std::string_view file = {});

// The kind of failure an errno value tells of.
FailureKind failureKindOfErrno(int error);

// The failure of a system call that set errno to `error` while doing
// `operation` on `file`.
Failure errnoFailure(int error, std::string_view operation, std::string_view file = {});

// The failure of `operation` on `file` that the program refuses itself
// because of what stands there (`reason`, for example "it is a symbolic
// link"): "Path/File access error", with the reason after the file's name.
Failure refusalFailure(std::string_view operation, std::string_view file, std::string_view reason);

// The refusal of `operation` on one of the program's own files, `file`,
// because another user, `owner`, owns it: "Permission denied", with who
// owns it and what the user can do (anotherUsersFileNote).
Failure anotherUsersFileFailure(std::string_view operation, std::string_view file,
                                std::string_view owner);

// `failure`, about what stands at the name of one of the program's own
// files, with who owns it and what the user can do added, since the user
// may not be able to remove it.
Failure withAnotherUsersFileNote(const Failure& failure, std::string_view owner);

}  // namespace vortling
