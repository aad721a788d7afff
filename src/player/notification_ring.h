// The ring of notifications that carries state and position changes from the
// engine threads to the notification thread. Consecutive entries of the same
// kind collapse into the newest; when full, the oldest entry is lost.
//
// Threads: not synchronised; the player guards it with its NotifyLock.
#pragma once

#include <cstdint>

namespace zelvo::player {

enum NotificationKind : int { kNotifyPosition = 1, kNotifyState = 2, kNotifyQuit = 3 };

struct Notification {
  int Kind = 0;
  int State = 0;
  std::int64_t Position = 0;
};

class NotificationRing {
 public:
  static constexpr int kSlots = 10;

  void Push(const Notification& n);
  // Takes the oldest entry; false when empty.
  bool Pop(Notification& n);
  bool Empty() const { return write_ == read_; }

 private:
  Notification slots_[kSlots];
  int write_ = 0;  // the slot after the newest entry
  int read_ = 0;   // the oldest entry; equal to write_ when empty
};

}  // namespace zelvo::player
