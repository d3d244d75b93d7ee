#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "platform/failure.h"

namespace vortling {

// The Failure that `operation` throws, as a value; none when it throws none.
// For the tests below report/, which compare what a failure holds rather
// than its text (report/failure_text_test.cc tests the texts).
inline std::optional<Failure> caughtFailure(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// How a test that compares failures shows one: its kind, operation, file
// and notes, by their numbers in their enums.
inline void PrintTo(const Failure& failure, std::ostream* out) {
  *out << "{kind " << static_cast<int>(failure.kind()) << ", operation "
       << static_cast<int>(failure.operation()) << ", file \"" << failure.file() << "\"";
  for (const Note& note : failure.notes()) {
    *out << ", note {" << static_cast<int>(note.kind) << ", \"" << note.name << "\", "
         << note.offset << "}";
  }
  *out << "}";
}

}  // namespace vortling
