// Small synchronisation helpers of the player: a manual-reset event and the
// player's own event queue (each player has one; the event loop thread takes
// from it).
//
// Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zelvo::player {

// Stays set until reset; every waiter wakes while it is set.
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initial) : set_(initial) {}
  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> guard(lock_);
    return set_;
  }
  // True when the event is (or becomes) set within timeout.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return set_; });
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return set_; });
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool set_;  // guarded by lock_
};

// The event numbers the player's threads post to its event loop.
enum PlayerEventType : int {
  kEventQuit = 12,
  kEventResize = 16,       // new width and height
  kEventExpose = 17,
  kEventAllocate = 24,     // not posted: picture buffers are plain memory (see video_decoder.cpp)
  kEventRefresh = 25,
  kEventQuitContext = 26,
  kEventRelayout = 27,
};

struct PlayerEvent {
  int Type = 0;
  int Width = 0;
  int Height = 0;
};

class PlayerEventQueue {
 public:
  void Push(const PlayerEvent& event) {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(event);
    arrived_.notify_one();
  }
  PlayerEvent Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait(guard, [&] { return !queue_.empty(); });
    PlayerEvent e = queue_.front();
    queue_.pop_front();
    return e;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<PlayerEvent> queue_;  // guarded by lock_
};

}  // namespace zelvo::player
