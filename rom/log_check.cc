/*
 * Builds the log's line for a converted image and tells whether given bytes are such a line, a
 * beginning or an end of one, or what a crash left of an append. The first three checks compare
 * with the text logLine() gives for an empty field, so a change of wording there reaches them too.
 */
#include "rom/log_check.h"

#include <string>

#include "listing/folder_name.h"
#include "listing/listing_format.h"

namespace vortling {

std::string logLine(std::string_view field) {
  return std::string(field) + "\t: ROM Flipped Back\r\n";
}

namespace {

// What follows the field in every log line, CR LF included.
const std::string& lineEnd() {
  static const std::string end = logLine("");
  return end;
}

// The field of an entry the parser gives back for a file it examines.
bool isEntryField(std::string_view field) {
  if (!isField(field)) return false;
  std::string_view name = nameOf(field);
  return isNameOfThisFolder(name) && !whyUnlistable(name, EntryKind::file);
}

}  // namespace

bool isLogLine(std::string_view line) {
  std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  std::string_view end = std::string_view(lineEnd()).substr(0, lineEnd().size() - 2);
  return isEntryField(line.substr(0, tab)) && line.substr(tab) == end;
}

bool isLogLineStart(std::string_view piece) {
  std::size_t tab = piece.find('\t');
  if (tab == std::string_view::npos) return isFieldStart(piece);
  std::string_view rest = piece.substr(tab);
  return isEntryField(piece.substr(0, tab)) && rest.size() < lineEnd().size() &&
         std::string_view(lineEnd()).starts_with(rest);
}

bool isLogLineEnd(std::string_view piece) {
  if (!piece.ends_with("\r\n")) return false;
  std::size_t tab = piece.find('\t');
  if (tab == std::string_view::npos) return std::string_view(lineEnd()).ends_with(piece);
  std::string_view field = piece.substr(0, tab);
  // The length 3 is given because the NUL would otherwise end the set after CR LF.
  if (field.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  // ME.N64 with four spaces and the whole ending passes: ten characters are no padded field, so
  // the line has lost its first two bytes.
  return piece.substr(tab) == lineEnd() && !isLogLine(piece.substr(0, piece.size() - 2));
}

bool isCrashedAppend(std::string_view tail, std::string_view line) {
  // This also keeps line[i] in range below; an empty tail passes.
  if (tail.size() > line.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] != '\0' && tail[i] != line[i]) return false;
  }
  return true;
}

}  // namespace vortling
