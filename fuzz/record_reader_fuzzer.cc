// Feeds arbitrary bytes to the recovery record's reader as the content of
// "vortling.rec": it must never read past what it holds nor trust a header
// it did not check. A record it calls valid names one plain name of the
// folder, has hashes for no more sectors than the image has, and reads them
// back; rebuilding a torn sector never turns
// it into anything but a sector of the recorded hash in the order wanted.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "rom/half_word_swap.h"
#include "rom/record_reader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The bytes given, as an open file.
class BytesFile : public vortling::ReadableFile {
 public:
  explicit BytesFile(std::string_view bytes) : bytes_(bytes) {}
  vortling::FileId id() const override { return {}; }
  bool ownedByRunningUser() const override { return true; }
  std::string ownerName() const override { return "me"; }
  std::uint64_t linkCount() const override { return 1; }
  bool writableByOthers() const override { return false; }
  std::uint64_t length() override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (offset >= bytes_.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }
  void close() override {}

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortling;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  BytesFile file(bytes);
  RecordReader reader(file);
  RecordReader::Check check = reader.check();
  if (check == RecordReader::Check::valid) {
    const RecordedImage& image = reader.image();
    require(!image.name.empty() && image.name != "." && image.name != "..");
    require(image.name.find('/') == std::string::npos);
    require(image.name.find('\0') == std::string::npos);
    require(image.length > 0 && image.length % kSectorSize == 0);
  }
  if (check == RecordReader::Check::valid) {
    // Every hash read back; 4 bytes a sector, under the input.
    require(reader.sectorsWithHashes() > 0);
    require(reader.sectorsWithHashes() <= reader.image().length / kSectorSize);
    require(reader.sectorsWithHashes() * 4 < size);
    for (int pass = 0; pass < 2; ++pass) {
      reader.rewind();
      for (std::uint64_t s = 0; s < reader.sectorsWithHashes(); ++s) reader.next();
    }
  }
  // The input's first sector, torn and rebuilt against its own hash.
  if (size >= kSectorSize + 1) {
    std::string sector(bytes.substr(1, kSectorSize));
    std::uint32_t hash = sectorHash(sector);
    std::string converted = sector;
    swapHalfWords(converted);
    std::size_t cut = 4 * (1 + static_cast<unsigned char>(bytes[0]) % (kSectorSize / 4 - 1));
    std::string torn = converted.substr(0, cut) + sector.substr(cut);
    if (stateOf(torn, hash) == SectorState::neither) {
      for (SectorState wanted : {SectorState::converted, SectorState::original}) {
        std::string rebuilt = torn;
        require(rebuildTorn(rebuilt, hash, wanted));
        // A sector that reads the same in both orders is called original.
        std::string swapped = rebuilt;
        swapHalfWords(swapped);
        SectorState state = stateOf(rebuilt, hash);
        require(state == wanted || (state == SectorState::original && swapped == rebuilt));
      }
    }
  }
  return 0;
}
