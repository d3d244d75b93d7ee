#pragma once

#include <string>
#include <string_view>

namespace vortling {

// The UTF-16 surrogates: a high one (D800-DBFF) followed by a low one
// (DC00-DFFF) stands for one code point above FFFF.
constexpr bool isHighSurrogate(char32_t c) { return c >= 0xd800 && c <= 0xdbff; }
constexpr bool isLowSurrogate(char32_t c) { return c >= 0xdc00 && c <= 0xdfff; }
constexpr bool isSurrogate(char32_t c) { return c >= 0xd800 && c <= 0xdfff; }

// UTF-8 and UTF-16, for names and text that cross the Windows API. A lone
// surrogate, which a Windows file name may hold, is carried in UTF-8 as its
// own three-byte form (as WTF-8 does), so every name converts back to
// itself. Bytes that start no valid UTF-8 character become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace vortling
