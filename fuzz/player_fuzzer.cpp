// The preview player on any bytes: open (paused, the first pictures shown on
// a surface without a window, sound on SDL's dummy driver), seek to the
// middle and back, capture the shown picture, play a moment, close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "media/media_probe.h"
#include "player/headless_surface.h"
#include "player/preview_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::once_flag once;
  std::call_once(once, [] { ::setenv("SDL_AUDIODRIVER", "dummy", 1); });
  zelvo::fuzz::LoadLibrariesOnce();
  static const std::string path = zelvo::fuzz::ScratchPath("player.input");
  if (!zelvo::fuzz::WriteScratch(path, data, size)) return 0;
  zelvo::HeadlessSurface surface(160, 90);
  zelvo::PreviewPlayer player;
  // Events run in the player's own notification thread: no main loop here.
  player.SetTriggerEventInMainThread(false);
  if (!player.OpenMedia(path, &surface, true)) return 0;
  zelvo::FileStreamInfo file;
  player.Probe().GetFileStreamInfo(file);
  const std::int64_t middle = file.Duration > 0 ? file.Duration / 2 : 500000;
  player.Seek(0, true, middle);
  (void)player.CaptureFrame();
  player.Seek(1, true, 0);
  player.Resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  (void)player.CaptureFrame();
  player.CloseMedia(true);
  return 0;
}
