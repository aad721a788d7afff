/*
 * A ring of ten slots where Push overwrites the newest entry when it has the same kind, and Pop
 * takes the oldest entry.
 */
#include "player/notification_ring.h"

namespace zelvo::player {

void NotificationRing::Push(const Notification& n) {
  const int newest = (write_ + kSlots - 1) % kSlots;
  if (Empty() || slots_[newest].Kind != n.Kind) {
    write_ = (write_ + 1) % kSlots;
    // One slot always stays unused to tell full from empty, so at most nine entries are held.
    if (write_ == read_) read_ = (read_ + 1) % kSlots;  // full: the oldest goes
  }
  slots_[(write_ + kSlots - 1) % kSlots] = n;
}

bool NotificationRing::Pop(Notification& n) {
  if (Empty()) return false;
  n = slots_[read_];
  read_ = (read_ + 1) % kSlots;
  return true;
}

}  // namespace zelvo::player
