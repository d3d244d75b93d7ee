#include "platform/utf16.h"

#include "platform/utf8.h"

namespace vortling {
namespace {

constexpr char32_t kReplacement = 0xfffd;

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xd800 + (c >> 10));
    out += static_cast<char16_t>(0xdc00 + (c & 0x3ff));
  }
}

// The code point at the start of non-empty `text` and its length in bytes;
// surrogates are accepted, so that what appendUtf8 wrote reads back.
std::pair<char32_t, std::size_t> decode(std::string_view text) {
  Utf8Char c = decodeUtf8(text, Surrogates::accepted);
  return {c.valid ? c.codePoint : kReplacement, c.length};
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    auto [c, length] = decode(utf8);
    appendUtf16(out, c);
    utf8.remove_prefix(length);
  }
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (isHighSurrogate(c) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      c = 0x10000 + ((c - 0xd800) << 10) + (utf16[i + 1] - 0xdc00);
      ++i;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace vortling
