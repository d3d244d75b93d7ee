#pragma once

#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace vortling {

// The Windows API's wide strings are UTF-16; the program's text is UTF-8.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline std::wstring toWide(std::string_view utf8) {
  std::u16string units = toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string fromWide(std::wstring_view wide) {
  return toUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace vortling
