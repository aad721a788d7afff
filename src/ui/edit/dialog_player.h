// The player events an edit dialog handles, connected in one place and
// cleared before the player closes, so that no event reaches a dialog that is
// being destroyed.
//
// Threads: main thread. The player delivers fileOpen, position and state in
// the main thread; hook runs in the player's video decoder thread and must
// read only what the dialog handed over under its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "media/bitmap.h"
#include "player/preview_player.h"

namespace zelvo::ui {

struct DialogPlayerEvents {
  // duration in microseconds; width and height: the picture area the player draws into.
  std::function<void(std::int64_t duration, int& width, int& height)> fileOpen;
  std::function<void(std::int64_t pts)> position;
  std::function<void(PlayState state)> state;
  std::function<void(Bitmap& bitmap)> hook;
};

inline void ConnectDialogPlayer(PreviewPlayer& player, DialogPlayerEvents e) {
  player.SetOnFileOpen([f = std::move(e.fileOpen)](PreviewPlayer&, std::int64_t duration, int, int, int& w, int& h) {
    f(duration, w, h);
  });
  player.SetOnPosition([f = std::move(e.position)](PreviewPlayer&, std::int64_t pts) { f(pts); });
  player.SetOnState([f = std::move(e.state)](PreviewPlayer&, PlayState s) { f(s); });
  player.SetOnHook([f = std::move(e.hook)](PreviewPlayer&, Bitmap& bitmap, std::int64_t) { f(bitmap); });
}

// Stops the hook first: it is the one event that runs outside the main thread.
inline void ReleaseDialogPlayer(PreviewPlayer& player) {
  player.SetHook(false);
  player.SetOnHook(nullptr);
  player.SetOnPosition(nullptr);
  player.SetOnState(nullptr);
  player.CloseMedia(true);
}

}  // namespace zelvo::ui
