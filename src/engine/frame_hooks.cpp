/*
 * Prepares each decoded picture before it is encoded, and grabs preview pictures from what is
 * about to be encoded. PreProcess first makes a private copy of the picture, deinterlaced when
 * asked. It then runs either the caller's custom hook or the chain of loaded hook libraries, and
 * puts the result in the frame's place. The custom hook gets the picture as a bitmap and may hand
 * back a changed one; the hook libraries change the copy in place. AddVideoHook loads each hook
 * library once per process, finds its entry points and configures a context. CapturePreview shares
 * its switches with other threads under PreviewLock, while the preview window stays with the
 * running thread.
 */
#include "engine/frame_hooks.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/engine_exception.h"
#include "media/av_entries.h"
#include "media/engine_log.h"
#include "media/utils.h"

namespace zelvo {

namespace {

// Guards the preview window factory, which the main thread installs and the running thread calls
// when it first needs a window.
std::mutex g_factoryLock;
std::function<std::unique_ptr<PreviewWindow>()> g_previewFactory;  // guarded by g_factoryLock

// Hook libraries, by file name; loaded once for the process.
std::mutex g_libraryLock;
// Keyed by the library string exactly as given; handles stored here are never passed to dlclose.
std::map<std::string, void*> g_hookLibraries;  // guarded by g_libraryLock

// The picture layout hook libraries receive.
struct HookPicture {
  // Plane pointers and row strides taken from the working AVFrame, four planes as in AVFrame's own
  // arrays.
  std::uint8_t* data[4];
  int linesize[4];
};
using ConfigureFn = int (*)(void** ctx, int argc, char* argv[]);
using ProcessFn = void (*)(void* ctx, HookPicture* picture, int pixFmt, int width, int height, std::int64_t pts);
using ReleaseFn = void (*)(void* ctx);

void LogText(LogLevel level, const std::string& text) { EngineLog::Logger().Log(nullptr, level, text); }

}  // namespace

// One configured hook: the entry points found in its library and the context Configure filled in.
// Process is required; the other two may be null.
struct FrameHooks::VideoHook {
  ConfigureFn configure = nullptr;
  ProcessFn process = nullptr;
  ReleaseFn release = nullptr;
  void* ctx = nullptr;
};

void InstallPreviewWindowFactory(std::function<std::unique_ptr<PreviewWindow>()> factory) {
  std::lock_guard<std::mutex> guard(g_factoryLock);
  g_previewFactory = std::move(factory);
}

std::mutex& PreviewLock() {
  static std::mutex lock;
  return lock;
}

FrameHooks::FrameHooks() = default;
FrameHooks::~FrameHooks() { ReleaseHooks(); }

void FrameHooks::AddVideoHook(const std::string& value) {
  const std::string failure = "Failed to add video hook function: " + value;
  std::vector<std::string> words;
  // A '|' anywhere in the value makes it the only separator, so blanks can stay inside arguments;
  // otherwise words split at blanks.
  const char separator = value.find('|') != std::string::npos ? '|' : ' ';
  std::string rest = value;
  // Empty words from doubled separators are not kept, and no more than 64 words are collected.
  while (!rest.empty() && words.size() < 64) {
    std::string word = SplitFirst(rest, std::string(1, separator), true);
    if (!word.empty()) words.push_back(word);
  }
  // Only separators were given, so there is no library to load.
  if (words.empty()) throw EngineException(failure);
  const std::string& file = words[0];

  void* module = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_libraryLock);
    // A library already opened under this exact name is reused, but each call still gets its own
    // context from Configure.
    auto it = g_hookLibraries.find(file);
    if (it != g_hookLibraries.end()) {
      module = it->second;
    } else {
      // A path loads from its folder; the library's own dependencies are
      // found the usual way.
      module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        const char* why = dlerror();
        lib::avutil.av_log(nullptr, AV_LOG_ERROR, "%s\n", why ? why : "cannot load the hook library");
        throw EngineException(failure);
      }
      // Stored only after dlopen succeeded, so a name that failed to load is tried again on a
      // later call.
      g_hookLibraries.emplace(file, module);
    }
  }
  auto hook = std::make_unique<VideoHook>();
  hook->configure = reinterpret_cast<ConfigureFn>(dlsym(module, "Configure"));
  hook->process = reinterpret_cast<ProcessFn>(dlsym(module, "Process"));
  hook->release = reinterpret_cast<ReleaseFn>(dlsym(module, "Release"));
  if (!hook->process) {
    lib::avutil.av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", file.c_str());
    throw EngineException(failure);
  }
  // Arguments can only reach the library through Configure. A library without it is accepted only
  // when no arguments follow the name, and its ctx then stays null.
  if (!hook->configure && words.size() > 1) {
    lib::avutil.av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", file.c_str());
    throw EngineException(failure);
  }
  if (hook->configure) {
    std::vector<char*> argv;
    // argv[0] is the library name as given, as in a program's argv. The pointers point into words,
    // which lives until the call returns.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Any nonzero return rejects the hook, and it is not added to hooks_.
    if (hook->configure(&hook->ctx, static_cast<int>(words.size()), argv.data()) != 0) {
      lib::avutil.av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", file.c_str());
      throw EngineException(failure);
    }
  }
  // The order of AddVideoHook calls is the order in which Process runs on each picture.
  hooks_.push_back(std::move(hook));
  usingHooks_ = true;
}

void FrameHooks::ReleaseHooks() {
  // Release gets the context Configure set, or null for a library without Configure; the libraries
  // themselves stay loaded.
  for (auto& h : hooks_)
    if (h->release) h->release(h->ctx);
  hooks_.clear();
  usingHooks_ = false;
  // Called when no run is going on (at its end, or without one): the
  // preview window goes with the run.
  previewWindow_.reset();
}

void FrameHooks::SetPreviewSwitches(int bits) {
  std::lock_guard<std::mutex> guard(PreviewLock());
  previewBits_ = bits;
  // The window belongs to the running thread, which may be showing a picture
  // in it right now: it closes the window when it next sees the switch off.
}

int FrameHooks::PreviewSwitches() const {
  std::lock_guard<std::mutex> guard(PreviewLock());
  return previewBits_;
}

// Turns off both the custom hook and the hook libraries for the rest of the run. hooks_ keeps its
// entries until ReleaseHooks, so HasVideoHooks still reports them.
void FrameHooks::StopHooking() {
  customHook_ = nullptr;
  usingHooks_ = false;
}

void FrameHooks::PreProcess(AVFrame* frame, std::int64_t pts) {
  // Counted for every picture, hooked or not, so the first picture is 1.
  ++frameCounter_;
  if (!deinterlace_ && !customHook_ && !usingHooks_) return;
  // A private copy where the picture is changed in place: deinterlacing, or
  // hook libraries. The custom hook converts into a picture of its own.
  FramePtr copy;
  // A copy is made for deinterlacing or for the hook libraries. With only a custom hook, no copy
  // is made and work is the original frame, which the hook only reads.
  if (deinterlace_ || !customHook_) {
    copy.reset(lib::avutil.av_frame_alloc());
    if (copy) {
      copy->format = frame->format;
      copy->width = frame->width;
      copy->height = frame->height;
    }
    // Allocation failure leaves the frame as it was, with no hook run on it.
    if (!copy || lib::avutil.av_frame_get_buffer(copy.get(), 0) < 0) {
      LogText(LogLevel::llError, "hook buf malloc error.");
      return;
    }
    bool copied = false;
    if (deinterlace_) {
      copied = DeinterlacePicture(copy.get(), frame);
      if (!copied) LogText(LogLevel::llError, "Deinterlacing failed.");
    }
    // When deinterlacing refuses the picture (for example a width that is not a multiple of 4), a
    // plain copy still lets the hooks run.
    if (!copied) lib::avutil.av_frame_copy(copy.get(), frame);
    lib::avutil.av_frame_copy_props(copy.get(), frame);
  }
  AVFrame* work = copy ? copy.get() : frame;
  if (customHook_) {
    // A null result means conversion failed or the handler left Update false; work then stays the
    // copy or the original.
    if (AVFrame* result = RunCustomHook(work, pts)) work = result;
  } else if (usingHooks_) {
    HookPicture picture{};
    for (int i = 0; i < 4; ++i) {
      picture.data[i] = work->data[i];
      picture.linesize[i] = work->linesize[i];
    }
    // Every library changes the same planes in turn, so each one sees the previous one's output.
    for (auto& h : hooks_) h->process(h->ctx, &picture, work->format, work->width, work->height, pts);
  }
  // av_frame_clone takes a new reference to work's buffers. The frame's own properties are copied
  // back onto it, and it then replaces the frame's data. That extra reference on hookResult_ is
  // what makes it unwritable while the encoder holds it. If the clone fails, the frame keeps its
  // original picture.
  if (work != frame) {
    FramePtr result(lib::avutil.av_frame_clone(work));
    if (!result) return;
    lib::avutil.av_frame_copy_props(result.get(), frame);
    lib::avutil.av_frame_unref(frame);
    lib::avutil.av_frame_move_ref(frame, result.get());
  }
}

// Converts the picture into hookConverter_'s bitmap and calls the handler. When the handler keeps
// Update set, it converts the bitmap back into hookResult_ with the picture's own size and format.
AVFrame* FrameHooks::RunCustomHook(const AVFrame* picture, std::int64_t pts) {
  PictureConverter& c = hookConverter_;
  const auto format = static_cast<AVPixelFormat>(picture->format);
  if (!PictureToBitmap(c, picture->data, picture->linesize, format, picture->height, picture->width)) {
    LogText(LogLevel::llError, "Cannot initialize the toRGB conversion context");
    // A failed conversion turns hooking off for the rest of the run, not just for this picture.
    StopHooking();
    return nullptr;
  }
  HookCall call;
  call.Bitmap = c.Bitmap.get();
  call.FrameNumber = frameCounter_;
  call.PTS = pts;
  try {
    customHook_(call);
  } catch (const std::exception& e) {
    LogText(LogLevel::llError, std::string("Error occurs OnCustomHook: ") + e.what());
    call.Update = false;
  }
  AVFrame* result = nullptr;
  if (call.Update) {
    // Back into a picture of the decoder's format; reused while the encoder
    // holds no reference to the last one.
    if (!hookResult_ || !lib::avutil.av_frame_is_writable(hookResult_.get()) || hookResult_->width != picture->width ||
        hookResult_->height != picture->height || hookResult_->format != picture->format) {
      hookResult_.reset(lib::avutil.av_frame_alloc());
      if (hookResult_) {
        hookResult_->format = picture->format;
        hookResult_->width = picture->width;
        hookResult_->height = picture->height;
      }
      if (!hookResult_ || lib::avutil.av_frame_get_buffer(hookResult_.get(), 0) < 0) {
        LogText(LogLevel::llError, "hook buf malloc error.");
        hookResult_.reset();
        return nullptr;
      }
    }
    // The bitmap is a single packed plane, so only the first row pointer and stride are used.
    const std::uint8_t* const rows[4] = {c.Bitmap->Bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {c.Bitmap->Stride(), 0, 0, 0};
    // Rows are copied straight only when the picture already has the bitmap's pixel format and
    // c.Source is not c.Picture. Each row is then width * 3 bytes, so 320 pixels gives 960 bytes.
    if (format != c.TargetPixFmt || c.Source == c.Picture) {
      // release() hands the old context to sws_getCachedContext, which reuses it when the
      // parameters match or frees it and makes a new one.
      fromRgb_.reset(lib::swscale.sws_getCachedContext(fromRgb_.release(), picture->width, picture->height, c.TargetPixFmt,
                                                       picture->width, picture->height, format, SWS_BICUBIC, nullptr,
                                                       nullptr, nullptr));
      if (!fromRgb_) {
        LogText(LogLevel::llError, "Cannot initialize the fromRGB conversion context");
        StopHooking();
        return nullptr;
      }
      lib::swscale.sws_scale(fromRgb_.get(), rows, strides, 0, picture->height, hookResult_->data, hookResult_->linesize);
    } else {
      for (int y = 0; y < picture->height; ++y)
        std::memcpy(hookResult_->data[0] + static_cast<ptrdiff_t>(y) * hookResult_->linesize[0], c.Bitmap->ScanLine(y),
                    static_cast<size_t>(picture->width) * 3);
    }
    lib::avutil.av_frame_copy_props(hookResult_.get(), picture);
    result = hookResult_.get();
  }
  // Applied after the result is built, so the picture from this call is still used.
  if (call.StopHook) StopHooking();
  return result;
}

void FrameHooks::CapturePreview(const AVFrame* picture, std::int64_t pts) {
  int bits;
  {
    std::lock_guard<std::mutex> guard(PreviewLock());
    // The switches are copied under the lock and used without it for the rest of the call.
    bits = previewBits_;
  }
  if (!(bits & kPreviewWindow)) previewWindow_.reset();
  if (!bits) return;
  const std::int64_t now = lib::avutil.av_gettime();
  // The 100000 microseconds allow at most ten captures a second. lastCapture_ starts at 0, so the
  // first picture is always captured.
  if (now - lastCapture_ <= 100000) return;
  lastCapture_ = now;
  const bool ok = PictureToBitmap(previewConverter_, picture->data, picture->linesize, static_cast<AVPixelFormat>(picture->format),
                                  picture->height, picture->width);
  int clear = 0;
  // With both switches on and a handler set, only the handler gets the picture and the window is
  // not shown. Without a handler, the window branch is taken.
  if ((bits & kPreviewBitmap) && previewHandler_) {
    // The handler runs without the switch lock: it may wait for the main
    // thread, which may be changing the switches.
    if (ok) previewHandler_(*previewConverter_.Bitmap, pts, frameCounter_);
    else {
      LogText(LogLevel::llError, "Cannot initialize the toRGB conversion context");
      // Only the switch whose output failed is turned off.
      clear = kPreviewBitmap;
    }
  } else if (bits & kPreviewWindow) {
    if (!previewWindow_) {
      std::lock_guard<std::mutex> guard(g_factoryLock);
      // Without an installed factory, previewWindow_ stays null and the window switch is cleared
      // below.
      if (g_previewFactory) previewWindow_ = g_previewFactory();
    }
    if (!ok || !previewWindow_ || !previewWindow_->Show(*previewConverter_.Bitmap, frameCounter_, pts)) clear = kPreviewWindow;
  }
  if (clear) {
    {
      std::lock_guard<std::mutex> guard(PreviewLock());
      // &= under the lock clears only the failed bit, keeping any switch another thread changed in
      // the meantime.
      previewBits_ &= ~clear;
    }
    // The window is closed outside the lock, on the thread that owns it.
    if (clear == kPreviewWindow) previewWindow_.reset();
  }
}

bool DeinterlacePicture(AVFrame* dst, const AVFrame* src) {
  const auto f = static_cast<AVPixelFormat>(src->format);
  // Only 8-bit planar YUV and gray formats are handled; anything else returns false with dst
  // untouched.
  if (f != AV_PIX_FMT_YUV420P && f != AV_PIX_FMT_YUVJ420P && f != AV_PIX_FMT_YUV422P && f != AV_PIX_FMT_YUVJ422P &&
      f != AV_PIX_FMT_YUV444P && f != AV_PIX_FMT_YUV411P && f != AV_PIX_FMT_GRAY8)
    return false;
  // Both dimensions must be multiples of 4: 720x576 passes, 722x576 does not.
  if ((src->width & 3) || (src->height & 3)) return false;
  const AVPixFmtDescriptor* d = lib::avutil.av_pix_fmt_desc_get(f);
  const int planes = f == AV_PIX_FMT_GRAY8 ? 1 : 3;
  for (int p = 0; p < planes; ++p) {
    // Chroma planes are shifted by the format's subsampling; YUV420P at 720x576 gives 360x288
    // chroma planes.
    const int w = p == 0 ? src->width : (src->width >> d->log2_chroma_w);
    const int h = p == 0 ? src->height : (src->height >> d->log2_chroma_h);
    // Rows asked for above the top or below the bottom repeat the edge row.
    auto line = [&](int y) { return src->data[p] + static_cast<ptrdiff_t>(std::clamp(y, 0, h - 1)) * src->linesize[p]; };
    for (int y = 0; y < h; ++y) {
      std::uint8_t* out = dst->data[p] + static_cast<ptrdiff_t>(y) * dst->linesize[p];
      if ((y & 1) == 0) {
        std::memcpy(out, line(y), static_cast<size_t>(w));
        continue;
      }
      const std::uint8_t *a = line(y - 2), *b = line(y - 1), *c = line(y), *e = line(y + 1), *g = line(y + 2);
      // The taps -1, 4, 2, 4, -1 add up to 8, so +4 then >>3 is a rounded average. A flat area of
      // 100 gives (-100+400+200+400-100+4)>>3 = 804>>3 = 100.
      for (int x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(Clip((-a[x] + 4 * b[x] + 2 * c[x] + 4 * e[x] - g[x] + 4) >> 3, 0, 255));
    }
  }
  return true;
}

}  // namespace zelvo
