#include "rom/recovery_decision.h"

namespace vortling {
namespace {

using Action = RecoveryStep::Action;
using Check = RecordReader::Check;

constexpr RecoveryStep refuse(Refusal why) { return {Action::refuse, why}; }

// The step for a valid record's image.
RecoveryStep decideImage(bool logged, const ImageFindings& image) {
  // Never into a file another run is dealing with.
  if (image.present && image.regular && image.lockedElsewhere) return refuse(Refusal::locked);
  // The log's word alone is not taken where the image can show it: anyone
  // who may write the log could have put the line there. A logged image
  // that is gone leaves nothing to check.
  if (logged && (!image.present || image.converted)) return {Action::removeLogged};
  // Only into the very file the record is about.
  if (!image.present) return refuse(Refusal::gone);
  if (!image.regular) return refuse(Refusal::notRegular);
  if (!image.sameOwner) return refuse(Refusal::anotherOwner);
  if (!image.sameLinks) return refuse(Refusal::otherLinks);
  if (!image.sameLength) return refuse(Refusal::otherLength);
  // A card mounted again gives its files new device and inode numbers:
  // then only a file whose every sector with a hash is in one order or
  // the other is the image.
  if (!image.sameId && image.neither > 0) return refuse(Refusal::anotherFile);
  if (image.lost > 0) return refuse(Refusal::lostSector);
  if (image.everyHash) return {Action::finish};
  // Sectors without hashes were never written, but cannot be told from
  // converted ones: the image is put back to be converted afresh, only
  // when the segment after the hashes shows that their pieces were never
  // flushed rather than lost since.
  if (!image.nextSegmentAsItWas) return refuse(Refusal::damagedAboutImage);
  return {Action::putBack};
}

}  // namespace

RecoveryStep decide(const RecoveryFindings& found) {
  // A record someone else's, or one someone else could have written, could
  // have been placed there to steer what the program rewrites.
  if (!found.ownedByUser) return refuse(Refusal::anotherUsersRecord);
  if (found.othersMayWrite) return refuse(Refusal::othersMayWrite);
  switch (found.check) {
    case Check::foreign:
      return refuse(Refusal::foreign);
    case Check::damaged:
      return refuse(Refusal::damaged);
    // Removed only where what stands there shows that no image byte was
    // written since the record's newest piece was begun.
    case Check::unfinished:
      return found.firstSegmentAsItWas ? RecoveryStep{Action::removeUnfinished}
                                       : refuse(Refusal::damaged);
    case Check::overwritten:
      return found.lineAtLogPosition ? RecoveryStep{Action::removeUnfinished}
                                     : refuse(Refusal::damaged);
    case Check::valid:
      break;
  }
  return decideImage(found.logged, found.image);
}

}  // namespace vortling
