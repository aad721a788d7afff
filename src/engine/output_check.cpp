// The check of what a finished run wrote against what it was asked for.
#include "engine/output_check.h"

#include <algorithm>

#include "engine/transcoder.h"
#include "media/utils.h"

namespace zelvo {

namespace {

const char* KindText(MediaKind kind) { return kind == kVideo ? "video" : "audio"; }

// Why no stream of one kind received anything; empty when one did or the
// output has none of that kind.
std::string MissingKind(const WrittenOutput& out, MediaKind kind) {
  const WrittenStream* best = nullptr;
  for (const WrittenStream& s : out.streams) {
    if (s.kind != kind) continue;
    if (s.packets > 0) return {};
    if (!best || s.sourcePackets > best->sourcePackets) best = &s;
  }
  if (!best) return {};
  const char* name = KindText(kind);
  std::string why;
  if (best->sourcePackets == 0)
    why = Format("the source's %s stream has no packets", name);
  else if (best->encoded && best->sourceFrames == 0)
    why = Format("the source's %s could not be decoded", name);
  else if (best->encoded)
    why = Format("the %s encoder gave nothing for %lld decoded frames", name, static_cast<long long>(best->sourceFrames));
  else
    why = Format("none of the source's %lld %s packets could be copied (no key frame)", static_cast<long long>(best->sourcePackets), name);
  return Format("no %s: %s", name, why.c_str());
}

// Whether the video and audio written cover the kept range (within one
// second or 5 %, whichever is larger); the shortfall otherwise.
std::string ShortRange(const WrittenOutput& out, std::int64_t keptRange) {
  if (keptRange <= 0) return {};
  std::int64_t start = INT64_MAX, end = INT64_MIN;
  bool damaged = false;
  for (const WrittenStream& s : out.streams) {
    if (s.kind != kVideo && s.kind != kAudio) continue;
    damaged = damaged || s.decodeErrors > 0;
    if (s.packets == 0 || s.start == kUnknownTime || s.end == kUnknownTime) continue;
    start = std::min(start, s.start);
    end = std::max(end, s.end);
  }
  if (start == INT64_MAX) return {};  // nothing written: said by the stream findings
  const std::int64_t covered = end - start;
  const std::int64_t tolerance = std::max<std::int64_t>(1000000, keptRange / 20);
  if (covered >= keptRange - tolerance) return {};
  return Format("%.1f s of %.1f s: %s", static_cast<double>(covered) / 1e6, static_cast<double>(keptRange) / 1e6,
                damaged ? "parts of the source could not be decoded" : "the source ends early");
}

}  // namespace

std::string IncompleteReasonOf(const WrittenReport& report) {
  if (!report.measured) return {};
  std::string reasons;
  auto add = [&reasons](const std::string& prefix, const std::string& finding) {
    if (finding.empty()) return;
    reasons += (reasons.empty() ? "" : "; ") + prefix + finding;
  };
  for (size_t i = 0; i < report.outputs.size(); ++i) {
    const WrittenOutput& out = report.outputs[i];
    const std::string prefix = report.outputs.size() > 1 ? Format("output #%zu: ", i) : std::string();
    if (out.bytes == 0) {
      std::int64_t packets = 0;
      for (const WrittenStream& s : out.streams) packets += s.packets;
      add(prefix, Format("no output file written: the %s format wrote 0 bytes from %lld packets", out.formatName.c_str(),
                         static_cast<long long>(packets)));
    }
    // A stream kind that received nothing also says why a format that
    // needs it wrote no file.
    add(prefix, MissingKind(out, kVideo));
    add(prefix, MissingKind(out, kAudio));
    if (out.bytes != 0) add(prefix, ShortRange(out, report.keptRange));
  }
  return reasons;
}

// The rest of the input after its start (in join mode all inputs one after
// another), cut to the recording time; -1 when an input's length is unknown.
std::int64_t Transcoder::KeptRange() const {
  std::int64_t input = -1;
  for (const auto& in : inputs_) {
    const std::int64_t d = in->opened.ctx ? in->opened.ctx->duration : kNoPts;
    if (d == kNoPts || d <= 0) return -1;
    input = joinTaken_ ? std::max<std::int64_t>(input, 0) + d : std::max(input, d - in->seekStart);
  }
  if (input < 0) return -1;
  input = std::max<std::int64_t>(input - state_.startTime, 0);
  return state_.recordingTime != INT64_MAX ? std::min(input, state_.recordingTime) : input;
}

void Transcoder::CheckWritten() {
  incompleteReason_.clear();
  if (!finished_ || exceptionRaised_) return;
  incompleteReason_ = IncompleteReasonOf(written_);
  // The terminate record carries the finding to the user; the log keeps it too.
  if (!incompleteReason_.empty()) Log(LogLevel::llInfo, "Incomplete output: " + incompleteReason_);
}

}  // namespace zelvo
