#pragma once

#include <string>
#include <string_view>

namespace vortling {

// UTF-8 and UTF-16, for names and text that cross the Windows API. A lone
// surrogate, which a Windows file name may hold, is carried in UTF-8 as its
// own three-byte form (as WTF-8 does), so every name converts back to
// itself. Bytes that start no valid UTF-8 character become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace vortling
