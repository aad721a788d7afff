// The transcoder's run control outside the packet loop: stop and pause
// requests from other threads, the end-of-run notification and the cleanup
// that leaves no half-written output behind: a closed output moves from its
// temporary name to its final one, a failed or empty one is removed.
#include <filesystem>
#include <mutex>

#include "engine/transcoder.h"
#include "media/av_entries.h"
#include "media/library_loader.h"
#include "media/utils.h"

namespace zelvo {

void Transcoder::RequestStop() {
  std::lock_guard<std::mutex> guard(pauseLock_);
  stop_ = true;
  pauseChanged_.notify_all();
}

void Transcoder::SetPaused(bool paused) {
  std::lock_guard<std::mutex> guard(pauseLock_);
  paused_ = paused;
  pauseChanged_.notify_all();
}

bool Transcoder::Paused() const {
  std::lock_guard<std::mutex> guard(pauseLock_);
  return paused_;
}

void Transcoder::WaitWhilePaused() {
  std::unique_lock<std::mutex> guard(pauseLock_);
  waitingInPause_ = true;
  pauseChanged_.wait(guard, [this] { return !paused_ || stop_; });
  waitingInPause_ = false;
}

bool Transcoder::WaitingInPause() const {
  std::lock_guard<std::mutex> guard(pauseLock_);
  return waitingInPause_ && paused_ && !stop_;
}

void Transcoder::SendTerminate() {
  running_ = false;
  terminated_ = true;
  try {
    if (onTerminate_) onTerminate_();
  } catch (const std::exception& e) {
    Log(LogLevel::llQuiet, e.what());
    exceptionRaised_ = true;
    exceptionMessage_ = e.what();
  }
}

void Transcoder::CancelBeforeRun() {
  try {
    Cleanup();
  } catch (const std::exception& e) {
    Log(LogLevel::llQuiet, e.what());
    exceptionRaised_ = true;
    exceptionMessage_ = e.what();
  }
  SendTerminate();
}

void Transcoder::FailBeforeRun(const std::string& message) {
  Cleanup();
  Log(LogLevel::llQuiet, message);
  exceptionRaised_ = true;
  exceptionMessage_ = message;
  SendTerminate();
}

bool Transcoder::Cleanup(bool removeOutputs) {
  bool removed = false;
  {
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    for (auto& out : outputs_)
      for (EngineOutputStream& s : out->streams) s.encoderContext.reset();
  }
  std::string renameFailures;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    EngineOutput& out = *outputs_[i];
    if (!out.ctx) continue;
    if (out.ownsAvio) lib::avformat.avio_closep(&out.ctx->pb);
    out.ownsAvio = false;
    out.io.reset();  // flushes and closes the file behind a "unicode:" name
    if (!out.ctx->oformat || (out.ctx->oformat->flags & AVFMT_NOFILE)) continue;
    const std::string& written = out.tempName.empty() ? out.fileName : out.tempName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(written, ec)) continue;
    const std::uintmax_t size = std::filesystem::file_size(written, ec);
    const bool empty = !ec && size == 0;
    if (i < written_.outputs.size() && !ec) written_.outputs[i].bytes = static_cast<std::int64_t>(size);
    // A run stopped before its first packet leaves a bare header that no
    // player opens: nothing there is worth keeping.
    bool nothingWritten = false;
    if (stop_ && i < written_.outputs.size()) {
      nothingWritten = true;
      for (const WrittenStream& s : written_.outputs[i].streams) nothingWritten = nothingWritten && s.packets == 0;
    }
    if (empty || removeOutputs || nothingWritten) {
      if (std::filesystem::remove(written, ec) && !empty) removed = true;
    } else if (!out.tempName.empty()) {
      // Closed properly (trailer written, or stopped): the file takes its name.
      std::filesystem::rename(out.tempName, out.fileName, ec);
      if (ec)
        renameFailures += Format("%sCannot rename the finished output %s to %s: %s", renameFailures.empty() ? "" : "; ",
                                 out.tempName.c_str(), out.fileName.c_str(), ec.message().c_str());
    }
  }
  outputSlots_.clear();
  outputs_.clear();
  inputs_.clear();
  hooks_.ReleaseHooks();
  state_.videoHooks.clear();
  state_.videoCodecName.clear();
  state_.audioCodecName.clear();
  state_.subtitleCodecName.clear();
  state_.videoLanguage.clear();
  state_.audioLanguage.clear();
  state_.subtitleLanguage.clear();
  if (!renameFailures.empty()) throw EngineException(renameFailures);
  return removed;
}

}  // namespace zelvo
