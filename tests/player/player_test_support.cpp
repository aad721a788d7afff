/*
 * Writes the player tests' extra fixture files, each at most once per process. The clip helpers
 * give MakeClip a static Once and a change to the default ClipOptions. StillImageBmp writes its
 * bitmap byte by byte with the little-endian Put16 and Put32. Every helper returns a reference to
 * a path stored in its static Once, so the path stays valid for the rest of the run.
 */
#include "player_test_support.h"

#include <cstdio>
#include <fstream>
#include <mutex>

namespace zelvo::test {

namespace {

// Holds the flag that guards one fixture's generation together with the path it produced, so a
// single static per fixture both runs the writer once and keeps the result.
struct Once {
  std::once_flag flag;
  std::string path;
};

// Only the first call for a given Once loads the media libraries, applies edit to the default
// options under the fixture folder and writes the clip. The path is stored even when WriteClip
// fails, so the failure is reported in the test that asked first, and later callers get the same
// path.
const std::string& MakeClip(Once& once, const char* name, const std::function<void(ClipOptions&)>& edit) {
  std::call_once(once.flag, [&] {
    LoadMediaLibrariesForTests();
    ClipOptions o;
    o.path = FixtureDir() + "/" + name;
    edit(o);
    std::string error;
    if (!WriteClip(o, &error)) ADD_FAILURE() << error;
    once.path = o.path;
  });
  return once.path;
}

// Writes the low 16 bits of v, low byte first, which is the order the bitmap header fields use.
void Put16(std::ofstream& out, int v) {
  out.put(static_cast<char>(v & 0xff));
  out.put(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::ofstream& out, int v) {
  Put16(out, v & 0xffff);
  Put16(out, (v >> 16) & 0xffff);
}

}  // namespace

const std::string& VideoOnlyClip() {
  static Once once;
  return MakeClip(once, "player-video-only.mp4", [](ClipOptions& o) { o.audioCodec.clear(); });
}

const std::string& WideClip() {
  static Once once;
  return MakeClip(once, "player-wide.mp4", [](ClipOptions& o) {
    o.width = 320;
    o.height = 180;
    o.seconds = 1.0;
  });
}

const std::string& StillImageBmp() {
  static Once once;
  std::call_once(once.flag, [&] {
    once.path = FixtureDir() + "/player-still.bmp";
    // Rows are padded to a multiple of four bytes. Here 64 pixels times 3 bytes is 192, already a
    // multiple of four, so stride is 192 and the pixel data is 192 * 48 = 9216 bytes.
    const int w = 64, h = 48, stride = (w * 3 + 3) & ~3;
    std::ofstream out(once.path, std::ios::binary | std::ios::trunc);
    out.write("BM", 2);
    // The file size is the 54 header bytes (a 14-byte file header plus a 40-byte info header) plus
    // 9216 bytes of pixels, which gives 9270.
    Put32(out, 54 + stride * h);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, w);
    Put32(out, h);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, stride * h);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // Each pixel byte is a pattern built from x and y, so the image is not flat. The padding bytes
    // past w * 3 stay zero.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < stride; ++x) out.put(static_cast<char>(x < w * 3 ? (x * 4 + y) & 0xff : 0));
    if (!out) ADD_FAILURE() << "cannot write " << once.path;
  });
  return once.path;
}

}  // namespace zelvo::test
