#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/shown_name.h"

namespace vortling {

// A text of the program's own, fixed when the program is built: only a
// constant can become one, so no name read at run time can pose as one.
class ProgramText {
 public:
  consteval ProgramText(const char* text) : text_(text) {}
  consteval ProgramText(std::string_view text) : text_(text) {}

  constexpr std::string_view text() const { return text_; }
  constexpr std::size_t size() const { return text_.size(); }

 private:
  std::string_view text_;
};

// What the console writes: the program's own texts and shown names, joined.
// Nothing else can enter it.
class ScreenText {
 public:
  ScreenText() = default;
  ScreenText(ProgramText text) : text_(text.text()) {}
  ScreenText(const ShownName& name) : text_(name.text()) {}

  ScreenText& operator+=(ProgramText text) {
    text_ += text.text();
    return *this;
  }
  ScreenText& operator+=(const ShownName& name) {
    text_ += name.text();
    return *this;
  }
  ScreenText& operator+=(const ScreenText& other) {
    text_ += other.text_;
    return *this;
  }
  // Writes `text` over the bytes from `offset` on, which it must not pass
  // the end of; the bytes it replaces are whole characters.
  void overwrite(std::size_t offset, const ShownName& text) {
    text_.replace(offset, text.text().size(), text.text());
  }
  void reserve(std::size_t size) { text_.reserve(size); }

  std::string_view text() const { return text_; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

inline ScreenText operator+(ScreenText left, ProgramText right) { return left += right; }
inline ScreenText operator+(ScreenText left, const ShownName& right) { return left += right; }
inline ScreenText operator+(ScreenText left, const ScreenText& right) { return left += right; }

}  // namespace vortling
