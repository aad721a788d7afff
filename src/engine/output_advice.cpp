/*
 * Builds advice text for a refused output. RefusedHeaderAdvice names the streams whose codec the
 * format reports it cannot store, or else lists every stream's parameters. NoStreamAdvice says
 * which of video and audio the inputs held.
 */
#include "engine/output_advice.h"

#include "media/av_entries.h"
#include "media/utils.h"

namespace zelvo {

namespace {

const char* KindOf(int type) {
  // Any type other than video, audio or subtitle is called data.
  return type == AVMEDIA_TYPE_VIDEO ? "video" : type == AVMEDIA_TYPE_AUDIO ? "audio" : type == AVMEDIA_TYPE_SUBTITLE ? "subtitle" : "data";
}

// "video and audio", "video only", "audio only" or "neither video nor audio".
std::string Kinds(bool video, bool audio) {
  if (video && audio) return "video and audio";
  if (video) return "video only";
  if (audio) return "audio only";
  return "neither video nor audio";
}

// "mpeg4 320x240" or "aac 44100 Hz, 2 channels".
std::string Describe(const AVCodecParameters* par) {
  const std::string codec = lib::avcodec.avcodec_get_name(par->codec_id);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) return Format("%s %dx%d", codec.c_str(), par->width, par->height);
  if (par->codec_type == AVMEDIA_TYPE_AUDIO)
    return Format("%s %d Hz, %d channel%s", codec.c_str(), par->sample_rate, par->ch_layout.nb_channels,
                  par->ch_layout.nb_channels == 1 ? "" : "s");
  return codec;
}

}  // namespace

std::string RefusedHeaderAdvice(const AVFormatContext* oc) {
  const char* format = oc->oformat->name;
  std::string refused, given;
  for (unsigned i = 0; i < oc->nb_streams; ++i) {
    const AVCodecParameters* par = oc->streams[i]->codecpar;
    const char* kind = KindOf(par->codec_type);
    // avformat_query_codec returns 0 only when the format definitely cannot store the codec; an
    // unknown answer (negative) does not blame the stream.
    if (lib::avformat.avformat_query_codec(oc->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) == 0)
      refused += Format("%sstream #%u (%s) cannot be stored in %s: choose another %s codec or another format",
                        refused.empty() ? "" : "; ", i, (std::string(kind) + " " + Describe(par)).c_str(), format, kind);
    // Collects every stream, for example "video mpeg4 320x240, audio aac 44100 Hz, 2 channels",
    // for the message used when no codec was refused.
    given += (given.empty() ? "" : ", ") + std::string(kind) + " " + Describe(par);
  }
  // Streams that were definitely refused take precedence over the general parameter list.
  if (!refused.empty()) return refused;
  return Format("%s refused the streams as they were set up (%s): try another frame size, frame rate, sample rate, "
                "channel count or codec",
                format, given.c_str());
}

std::string NoStreamAdvice(const AVFormatContext* oc, const std::vector<const AVFormatContext*>& inputs) {
  bool video = false, audio = false;
  for (const AVFormatContext* ic : inputs)
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      // Scans every stream of every input, so one input with video and another with audio counts
      // as both.
      video = video || ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      audio = audio || ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    }
  if (!video && !audio) return "the source has no video or audio stream that could be read";
  const std::string kinds = Kinds(video, audio);
  // The last choice names the kinds the source has; a source with only audio gives "a format that
  // writes audio".
  return Format("the source has %s, which the settings of this %s output leave out: choose a format that writes %s",
                kinds.c_str(), oc->oformat->name, video && audio ? "video or audio" : video ? "video" : "audio");
}

}  // namespace zelvo
