/*
 * Judges names and beginnings of fields byte by byte; the explicit lengths 2 and 5 keep the NUL
 * within each set of refused bytes.
 */
#include "listing/folder_name.h"

namespace vortling {

bool isNameOfThisFolder(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isFieldStart(std::string_view piece) {
  return !piece.empty() && piece.front() != ' ' &&
         piece.find_first_of(std::string_view("\0/\t\r\n", 5)) == std::string_view::npos;
}

}  // namespace vortling
