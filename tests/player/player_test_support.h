// Helpers of the player tests: pumping the main thread while waiting, a
// recorder of the player's events, log capture and extra fixtures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/dispatcher.h"
#include "media/engine_log.h"
#include "player/preview_player.h"
#include "test_media.h"

namespace zelvo::test {

using namespace std::chrono_literals;

// Runs the main thread's pending calls until pred holds or the deadline
// passes; true when pred held. Handlers delivered in the main thread run
// inside this loop.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
  auto dispatcher = std::dynamic_pointer_cast<QueueDispatcher>(Dispatcher());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (dispatcher) dispatcher->WaitAndProcess(5ms);
    else ProcessPendingMessages();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return pred();
  }
}

// Pumps for a while: used only to show that something does NOT happen.
inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

// What the player reported, in the order it arrived (main thread).
struct EventRecorder {
  std::vector<PlayState> states;
  std::vector<std::int64_t> positions;

  void Attach(PreviewPlayer& player) {
    player.SetOnState([this](PreviewPlayer&, PlayState s) { states.push_back(s); });
    player.SetOnPosition([this](PreviewPlayer&, std::int64_t p) { positions.push_back(p); });
  }
  int Count(PlayState s) const {
    int n = 0;
    for (PlayState x : states) n += x == s;
    return n;
  }
  bool Has(PlayState s) const { return Count(s) > 0; }
};

// Captures the engine log's lines at error level and above while alive.
class LogCapture {
 public:
  LogCapture() {
    EngineLog::Logger().SetOnLog([this](const void*, std::uint32_t, LogLevel level, const std::string& text) {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back({level, text});
    });
  }
  ~LogCapture() { EngineLog::Logger().SetOnLog(nullptr); }
  bool Contains(const std::string& part) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& l : lines_)
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<LogLevel, std::string>> lines_;
};

// Extra fixtures of the player tests (generated once per process).
const std::string& VideoOnlyClip();   // 320x240 25 fps MPEG-4, 2 s, no sound
const std::string& StillImageBmp();   // a 64x48 24-bit BMP
const std::string& WideClip();        // 320x180 MPEG-4 + AAC, 1 s

}  // namespace zelvo::test
