#include "engine/stream_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "media/av_entries.h"
#include "media/handles.h"
#include "media/unicode_io.h"

namespace zelvo {

namespace {

bool Valid(AVRational q) { return q.num > 0 && q.den > 0; }

// An average measured over a stream is a long fraction; the standard rate
// it stands for, when it is within one percent of one.
AVRational TidyRate(double rate) {
  static constexpr AVRational kStandard[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1},
                                             {60000, 1001}, {60, 1}, {15, 1}, {20, 1},           {12, 1}, {10, 1}};
  const AVRational* best = nullptr;
  for (const AVRational& q : kStandard)
    if (std::fabs(rate / av_q2d(q) - 1) < 0.01 &&
        (!best || std::fabs(rate / av_q2d(q) - 1) < std::fabs(rate / av_q2d(*best) - 1)))
      best = &q;
  if (best) return *best;
  AVRational q{0, 1};
  lib::avutil.av_reduce(&q.num, &q.den, std::llround(rate * 1000000), 1000000, 1001);
  return q;
}

}  // namespace

ShownRate ShownRateOf(const AVStream* st, double measured) {
  ShownRate shown;
  AVRational average = st->avg_frame_rate;
  if (!Valid(average) && measured > 0) average = TidyRate(measured);
  const AVRational nominal = st->r_frame_rate;
  AVRational rate = nominal;
  if (!Valid(nominal)) {
    rate = Valid(average) ? TidyRate(av_q2d(average)) : AVRational{0, 0};
  } else if (Valid(average) && av_q2d(nominal) > av_q2d(average) * 1.02) {
    const bool timeBase = Valid(st->time_base) && av_cmp_q(nominal, av_inv_q(st->time_base)) == 0;
    // Two lengths alternating give at most twice the average; a nominal
    // rate beyond that, or beyond any camera's, is no picture rate.
    const bool implausible = timeBase || av_q2d(nominal) > 2 * av_q2d(average) || av_q2d(nominal) > 240;
    rate = TidyRate(av_q2d(average));
    if (!implausible) {
      shown.tickNum = nominal.num;
      shown.tickDen = nominal.den;
    }
  }
  shown.num = rate.num;
  shown.den = rate.den;
  return shown;
}

double MeasureAverageRate(const std::string& libraryName, const AVInputFormat* format, int index) {
  OpenedInput in;
  if (OpenInputFile(FormatContextPtr(lib::avformat.avformat_alloc_context()), libraryName, format, nullptr, in) < 0)
    return 0;
  AVFormatContext* ctx = in.ctx.get();
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  if (!pkt) return 0;
  // Enough pictures to see the pattern of their lengths, read quickly.
  constexpr size_t kPictures = 300;
  constexpr int kPackets = 3000;
  std::vector<double> times;
  for (int read = 0; read < kPackets && times.size() < kPictures && lib::avformat.av_read_frame(ctx, pkt.get()) >= 0; ++read) {
    if (pkt->stream_index == index && static_cast<unsigned>(index) < ctx->nb_streams) {
      const AVStream* st = ctx->streams[index];
      const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ts != AV_NOPTS_VALUE && Valid(st->time_base))
        times.push_back(static_cast<double>(ts) * av_q2d(st->time_base));
    }
    lib::avcodec.av_packet_unref(pkt.get());
  }
  if (times.size() < 3) return 0;
  std::sort(times.begin(), times.end());
  const double span = times.back() - times.front();
  return span > 0 ? static_cast<double>(times.size() - 1) / span : 0;
}

bool CarriesPictureTimes(const AVOutputFormat* format) {
  if (!format || (format->flags & AVFMT_NOTIMESTAMPS)) return false;
  if (format->flags & AVFMT_VARIABLE_FPS) return true;
  // The ISO media muxers store each sample's duration but do not say so.
  static constexpr std::string_view kIsoMedia[] = {"mp4", "mov", "ipod", "psp", "3gp", "3g2", "ismv", "f4v"};
  for (std::string_view name : kIsoMedia)
    if (name == format->name) return true;
  return false;
}

bool SoundInsidePictures(const AVOutputFormat* format) { return format && std::strcmp(format->name, "dv") == 0; }

}  // namespace zelvo
