#pragma once

#include <memory>
#include <string>

namespace vortling {

// A real exFAT file system, as on a memory card: a small image file on a
// loop device, formatted with mkfs.exfat and mounted through exfat-fuse in
// a temporary folder. Needs the superuser, a loop device, FUSE and the
// exfatprogs and exfat-fuse tools; unmounted, detached and removed at the end.
class ExfatCard {
 public:
  // A mounted card, or nullptr with `whyNot` saying what this machine lacks.
  static std::unique_ptr<ExfatCard> make(std::string& whyNot);
  ~ExfatCard();
  ExfatCard(const ExfatCard&) = delete;
  ExfatCard& operator=(const ExfatCard&) = delete;

  // Where the card is mounted.
  const std::string& path() const { return mountPoint_; }
  // Unmounts the card and mounts it again, so that what is read afterwards
  // comes from the device, not from what the system kept in memory.
  // False, with `whyNot` set, when that fails.
  bool remount(std::string& whyNot);
  // Kills the card's FUSE daemon outright, as pulling the card out ends
  // everything not yet written to it. False, with `whyNot` set, when it
  // cannot be found.
  bool pullOut(std::string& whyNot);
  // Mounts a pulled-out card again, once nothing uses the old mount.
  bool putBack(std::string& whyNot);

 private:
  ExfatCard() = default;
  // Mounts the card; `again`, after an unmount, tries until the device is
  // let go of, which can take long on a loaded machine.
  bool mount(std::string& whyNot, bool again);
  void unmount();

  std::string image_;
  std::string device_;
  std::string mountPoint_;
  bool mounted_ = false;
};

}  // namespace vortling
