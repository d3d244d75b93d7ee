/*
 * Decodes the name front to back, copying printable characters byte for byte.
 */
#include "console/shown_name.h"

#include "platform/utf8.h"

namespace vortling {
namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

ShownName::ShownName(std::string_view name) {
  // Always enough: a placeholder is no longer than what it replaces.
  text_.reserve(name.size());
  while (!name.empty()) {
    Utf8Char c = decodeUtf8(name);
    if (c.valid && !isControl(c.codePoint)) {
      text_.append(name.substr(0, c.length));
    } else {
      text_ += kPlaceholder;
    }
    // The length must be nonzero even for invalid bytes, or the loop never ends.
    name.remove_prefix(c.length);
  }
}

}  // namespace vortling
