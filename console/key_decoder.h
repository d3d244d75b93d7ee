#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"

namespace vortling {

// The outcome of decoding the bytes a terminal sent for its keys.
struct DecodedKey {
  enum class Status {
    none,        // no bytes
    key,         // `key` decoded from the first `length` bytes
    incomplete,  // the bytes so far begin a longer key; wait for the rest
  };
  Status status = Status::none;
  Key key;
  std::size_t length = 0;
};

// Where the bytes come from. A terminal's Enter key sends CR, and LF is
// Ctrl+J; in a stream (a pipe or a file) lines end in LF.
enum class KeySource { terminal, stream };

// Decodes the first key in `bytes`. A CR is the Enter key ("\r"); so is an
// LF from a stream, while from a terminal it is the key Ctrl+J ("\n").
// An escape sequence (cursor, editing and function keys, with or without
// modifiers) is consumed whole and gives 0 and the key's PC scan code, or
// 0 and 0 for a sequence of a key the PC keyboard does not have. When
// `complete` is true no more bytes will follow, so nothing is incomplete: a
// lone ESC is the Esc key and a cut-off sequence is consumed as unknown.
DecodedKey decodeKey(std::string_view bytes, bool complete, KeySource source);

}  // namespace vortling
