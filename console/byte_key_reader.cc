#include "console/byte_key_reader.h"

namespace vortling {
namespace {

// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr std::chrono::milliseconds kEscapeWait{50};

}  // namespace

void ByteKeyReader::readInput() {
  if (!inputEnded_ && !source_.readReady(input_)) inputEnded_ = true;
}

std::optional<Key> ByteKeyReader::readKey() {
  readInput();
  DecodedKey decoded = decodeKey(input_, inputEnded_, kind_);
  if (decoded.status == DecodedKey::Status::incomplete) {
    // The rest of a sequence is normally sent together with its start; give
    // a slow line a moment before taking what is there as it stands.
    if (source_.waitReadable(kEscapeWait)) readInput();
    decoded = decodeKey(input_, true, kind_);
  }
  if (decoded.status == DecodedKey::Status::none) {
    return inputEnded_ ? std::optional<Key>(Key::endOfInputKey()) : std::nullopt;
  }
  input_.erase(0, decoded.length);
  return decoded.key;
}

void ByteKeyReader::waitForKey() {
  if (!input_.empty() || inputEnded_) return;
  source_.waitReadable(std::chrono::milliseconds(-1));
}

}  // namespace vortling
