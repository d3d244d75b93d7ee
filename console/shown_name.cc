#include "console/shown_name.h"

#include "console/display_width.h"

namespace vortling {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

std::string shownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    Utf8Char c = decodeUtf8(name);
    if (c.valid && !isControl(c.codePoint)) {
      shown.append(name.substr(0, c.length));
    } else {
      shown += kPlaceholder;
    }
    name.remove_prefix(c.length);
  }
  return shown;
}

}  // namespace vortling
