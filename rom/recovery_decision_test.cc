/*
 * Runs decide() over a table of findings a crash, damage or another user can leave. Each row
 * starts from the same findings, those of a valid record about an unchanged image, alters a few
 * fields and names the step it expects. The reason for a refusal is compared only where the row
 * expects one. A second test covers the records that are not valid, with the image left looking
 * fit to finish.
 */
#include "rom/recovery_decision.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vortling {
namespace {

using Action = RecoveryStep::Action;
using Check = RecordReader::Check;

// A valid record, the user's own, about an image that is still that file,
// unlogged, with every sector's hash and each in one order or the other.
RecoveryFindings stillTheImage() {
  // Fields not set here keep the defaults of RecoveryFindings, and the rows rely on them: a
  // changed default can change what a row tests.
  RecoveryFindings found;
  found.check = Check::valid;
  ImageFindings& image = found.image;
  image.present = image.regular = true;
  image.sameOwner = image.sameLinks = image.sameLength = image.sameId = true;
  image.everyHash = true;
  return found;
}

// The image's hashes stop short of its end.
void hashesStopShort(RecoveryFindings& found) {
  found.image.everyHash = false;
  found.image.converted = false;
  // This says the first segment without hashes still matches its recorded digest, which is what
  // allows putting back; a row below clears it and expects a refusal.
  found.image.nextSegmentAsItWas = true;
}

struct Row {
  std::string what;
  std::function<void(RecoveryFindings&)> change;
  RecoveryStep step;
};

constexpr RecoveryStep refused(Refusal why) { return {Action::refuse, why}; }

// One row for each case of what a crash, damage or another user can leave.
const Row kRows[] = {
    {"a record cut off before its first piece was flushed",
     [](RecoveryFindings& f) {
       f.check = Check::unfinished;
       // Page 0's digest still matches, so no write reached the image and the record can go. The
       // next row leaves this unset and is refused.
       f.firstSegmentAsItWas = true;
     },
     {Action::removeUnfinished}},
    {"the same, but the first image's first segment changed",
     [](RecoveryFindings& f) { f.check = Check::unfinished; }, refused(Refusal::damaged)},
    {"a section being written over by the next image's, its image logged",
     [](RecoveryFindings& f) {
       f.check = Check::overwritten;
       // A section is written over only once its image is logged, so the line proves nothing is
       // left to do for it.
       f.lineAtLogPosition = true;
     },
     {Action::removeUnfinished}},
    {"the same, but no line at the log position",
     [](RecoveryFindings& f) { f.check = Check::overwritten; }, refused(Refusal::damaged)},
    {"a record damaged after it reached the disk, or of another version",
     [](RecoveryFindings& f) { f.check = Check::damaged; }, refused(Refusal::damaged)},
    {"no record of this program's", [](RecoveryFindings& f) { f.check = Check::foreign; },
     refused(Refusal::foreign)},
    {"another user's record, whatever it says",
     [](RecoveryFindings& f) {
       f.ownedByUser = false;
       // On its own this would give finish, as a row below shows, so the refusal proves that
       // ownership outranks the log.
       f.logged = true;
     },
     refused(Refusal::anotherUsersRecord)},
    {"a record others may write, whatever it says",
     [](RecoveryFindings& f) {
       f.othersMayWrite = true;
       f.check = Check::unfinished;
       // These last two findings alone give removeUnfinished in the first row; here the write
       // permission must win over them.
       f.firstSegmentAsItWas = true;
     },
     refused(Refusal::othersMayWrite)},
    {"logged, the image gone",
     [](RecoveryFindings& f) {
       f.logged = true;
       // Drops the baseline's image findings as well. Without the log line the same absence is
       // refused as gone.
       f.image = ImageFindings{};
     },
     {Action::removeLogged}},
    {"logged, the image converted",
     [](RecoveryFindings& f) {
       f.logged = true;
       f.image.converted = true;
     },
     {Action::removeLogged}},
    {"logged, the image not converted: as if no line were there",
     [](RecoveryFindings& f) { f.logged = true; },
     {Action::finish}},
    {"logged, the image converted but another run holds its lock",
     [](RecoveryFindings& f) {
       f.logged = true;
       f.image.converted = true;
       // Without the lock these findings give removeLogged, as in the row for a converted image.
       f.image.lockedElsewhere = true;
     },
     refused(Refusal::locked)},
    {"logged, not converted, the hashes stopping short",
     [](RecoveryFindings& f) {
       f.logged = true;
       // Also clears converted, so the log line does not count and the step is the same as without
       // it.
       hashesStopShort(f);
     },
     {Action::putBack}},
    {"the image gone", [](RecoveryFindings& f) { f.image = ImageFindings{}; },
     refused(Refusal::gone)},
    {"a link or not a regular file", [](RecoveryFindings& f) { f.image.regular = false; },
     refused(Refusal::notRegular)},
    {"another owner", [](RecoveryFindings& f) { f.image.sameOwner = false; },
     refused(Refusal::anotherOwner)},
    {"another number of names", [](RecoveryFindings& f) { f.image.sameLinks = false; },
     refused(Refusal::otherLinks)},
    {"another length", [](RecoveryFindings& f) { f.image.sameLength = false; },
     refused(Refusal::otherLength)},
    {"every hash, sectors in either order or torn as a write tears them",
     [](RecoveryFindings& f) { f.image.neither = 3; },
     {Action::finish}},
    {"hashes for the first sectors only, the segment after them as it was",
     [](RecoveryFindings& f) {
       hashesStopShort(f);
       f.image.neither = 1;
     },
     {Action::putBack}},
    {"the same, but the segment after them changed: their pieces were lost",
     [](RecoveryFindings& f) {
       hashesStopShort(f);
       // Sectors beyond the known hashes may have been rewritten, and nothing recorded tells their
       // original order.
       f.image.nextSegmentAsItWas = false;
     },
     refused(Refusal::damagedAboutImage)},
    {"other device and inode (a card mounted again), each sector in one order",
     [](RecoveryFindings& f) { f.image.sameId = false; },
     {Action::finish}},
    {"other device and inode, some sector torn",
     [](RecoveryFindings& f) {
       f.image.sameId = false;
       // With the identity changed, only the hashes can show it is the same file, so one torn
       // sector is enough to refuse; with the identity unchanged, three are accepted.
       f.image.neither = 1;
     },
     refused(Refusal::anotherFile)},
    {"a sector no single cut explains",
     [](RecoveryFindings& f) {
       f.image.neither = 2;
       // The lost sector decides, not the count in neither: three of those alone still finish.
       f.image.lost = 1;
     },
     refused(Refusal::lostSector)},
};

TEST(RecoveryDecisionTest, EachFindingGivesItsStep) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // Made anew for each row, so no change carries over and the order of rows does not matter.
    RecoveryFindings found = stillTheImage();
    row.change(found);
    const RecoveryStep step = decide(found);
    EXPECT_EQ(step.action, row.step.action);
    if (row.step.action == Action::refuse) {
      EXPECT_EQ(step.refusal, row.step.refusal);
    }
  }
}

TEST(RecoveryDecisionTest, WhatTheImageShowsIsNotReadForARecordThatIsNotValid) {
  // An image that would be finished does not count once the record is no
  // valid one: only the record says which file it is about.
  for (Check check : {Check::unfinished, Check::overwritten, Check::damaged, Check::foreign}) {
    SCOPED_TRACE(static_cast<int>(check));
    RecoveryFindings found = stillTheImage();
    // Neither the first segment nor the log line is vouched for, so even unfinished and
    // overwritten, which can end in removal, are refused here.
    found.check = check;
    EXPECT_EQ(decide(found).action, Action::refuse);
  }
}

}  // namespace
}  // namespace vortling
