#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "listing/listing_entry.h"
#include "listing/listing_format.h"
#include "platform/file_system.h"

namespace vortling {

// The listing the run works through. It is made in memory from the
// directory's entries, written to the listing file only for the user to see,
// and read back from memory: what the file holds later never matters. Each
// entry read from it carries the identity its file had in the directory.
class FolderListing {
 public:
  // The listing of `entries`, leaving out those whose identity is in
  // `excluded`. Throws Failure ("Bad file name") when the listing names
  // anything that is not a name of this folder, before any entry is handed on.
  FolderListing(std::vector<DirectoryEntry> entries, std::span<const FileId> excluded);

  // The listing's text, in the format the parser reads.
  const std::string& text() const { return text_; }
  // The files it leaves out because it cannot carry their names, by name.
  const std::vector<UnlistedFile>& unlisted() const { return unlisted_; }

  // Hands each entry the parser finds on the listing's lines to `visit`, in
  // order, one line after the other, each with its file's identity.
  void forEachEntry(const std::function<void(const ListingEntry&)>& visit) const;

 private:
  std::vector<DirectoryEntry> entries_;  // sorted by name
  std::string text_;
  std::vector<UnlistedFile> unlisted_;
  // The directory entry of each entry the parser finds, in order: an index
  // into entries_.
  std::vector<std::uint32_t> listed_;
};

}  // namespace vortling
