// A queue of demultiplexed packets of one stream, between the reader thread
// and one decoder. The flush marker (queued after every seek and at start) is
// a flag of the entry, never a packet that could be copied.
//
// Threads: every member may be called from any thread; one mutex guards the
// entries and counters, a condition variable wakes a waiting taker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/handles.h"

namespace zelvo::player {

struct QueuedPacket {
  PacketPtr Packet;    // null for the flush marker
  bool Flush = false;
};

class PacketQueue {
 public:
  // Bytes counted per entry on top of the packet's data.
  static constexpr int kEntryOverhead = 72;

  // Clears the abort flag and queues the flush marker.
  void Start();
  // Takes the packet's reference. False (packet freed) when aborted.
  bool Put(PacketPtr packet);
  bool PutFlush();
  // 1 got an entry, 0 none (when not blocking), -1 aborted.
  int Get(QueuedPacket& out, bool block);
  // Drops every entry.
  void Flush();
  // Wakes and refuses every waiter until the next Start.
  void Abort();
  bool Aborted() const;
  int Count() const;
  std::int64_t Bytes() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<QueuedPacket> entries_;  // guarded by lock_
  std::int64_t bytes_ = 0;            // guarded by lock_
  bool abort_ = true;                 // guarded by lock_; true until started
};

}  // namespace zelvo::player
