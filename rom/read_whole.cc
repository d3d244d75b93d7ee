/*
 * Turns a read that returns fewer bytes than asked into a device I/O error naming the file.
 */
#include "rom/read_whole.h"

#include <cerrno>

#include "platform/failure.h"

namespace vortling {

void readWhole(ReadableFile& file, std::uint64_t offset, std::span<char> buffer,
               std::string_view name) {
  if (file.readAt(offset, buffer) != buffer.size())
    throw errnoFailure(EIO, Operation::reading, name);
}

}  // namespace vortling
