/*
 * Holds one stream's packets and flush markers in a deque guarded by lock_, and bytes_ adds
 * kEntryOverhead per entry to each packet's size. Put and PutFlush wake one taker through
 * changed_, and Abort wakes all of them. abort_ starts true, so every Put fails until Start has
 * been called.
 */
#include "player/packet_queue.h"

namespace zelvo::player {

void PacketQueue::Start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    abort_ = false;
  }
  PutFlush();
}

bool PacketQueue::Put(PacketPtr packet) {
  std::lock_guard<std::mutex> guard(lock_);
  if (abort_) return false;
  bytes_ += packet->size + kEntryOverhead;
  entries_.push_back(QueuedPacket{std::move(packet), false});
  changed_.notify_one();
  return true;
}

bool PacketQueue::PutFlush() {
  std::lock_guard<std::mutex> guard(lock_);
  if (abort_) return false;
  bytes_ += kEntryOverhead;
  entries_.push_back(QueuedPacket{nullptr, true});
  changed_.notify_one();
  return true;
}

int PacketQueue::Get(QueuedPacket& out, bool block) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    // Abort wins over queued entries: once aborted, Get returns -1 even while entries remain.
    if (abort_) return -1;
    if (!entries_.empty()) {
      out = std::move(entries_.front());
      entries_.pop_front();
      // The flush marker has no packet, so only the overhead is taken off. For example, a
      // 1000-byte packet counted 1072.
      bytes_ -= (out.Packet ? out.Packet->size : 0) + kEntryOverhead;
      return 1;
    }
    if (!block) return 0;
    // The wait has no predicate, so a spurious wake just loops back to the checks above.
    changed_.wait(guard);
  }
}

void PacketQueue::Flush() {
  std::deque<QueuedPacket> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dropped.swap(entries_);
    bytes_ = 0;
  }
  // The packets are freed outside the lock.
}

void PacketQueue::Abort() {
  std::lock_guard<std::mutex> guard(lock_);
  abort_ = true;
  changed_.notify_all();
}

bool PacketQueue::Aborted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return abort_;
}

int PacketQueue::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(entries_.size());
}

std::int64_t PacketQueue::Bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

}  // namespace zelvo::player
