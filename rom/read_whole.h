#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file_system.h"

namespace vortling {

// Fills all of `buffer` from `offset` of `file`, the file named `name`.
// Its length was taken before: a file cut short meanwhile ends before the
// buffer is full, and that fails as a read error (Device I/O error).
void readWhole(ReadableFile& file, std::uint64_t offset, std::span<char> buffer,
               std::string_view name);

}  // namespace vortling
