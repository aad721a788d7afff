// One run of the engine: run preparation, the packet loop, re-encoding of
// video, audio and subtitles, progress reports and cleanup.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>

#include "engine/filter_chain.h"
#include "engine/frame_sync.h"
#include "engine/stream_timing.h"
#include "engine/input_limits.h"
#include "engine/output_advice.h"
#include "engine/picture_scaler.h"
#include "engine/timestamps.h"
#include "engine/transcoder.h"
#include "media/av_entries.h"
#include "media/library_loader.h"
#include "media/utils.h"

namespace zelvo {

namespace {

// Microsecond time base. InputStream times, the start time and the recording limit are kept in it,
// and packet times are rescaled to and from it.
constexpr AVRational kUs{1, 1000000};

// Name used in log and error texts; any kind other than the four listed reads "unknown".
const char* KindName(AVMediaType t) {
  switch (t) {
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_DATA: return "data";
    default: return "unknown";
  }
}

// Wall clock in microseconds, used for native-rate pacing and for the progress interval.
std::int64_t Now() { return lib::avutil.av_gettime(); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// av_bsf_free takes the pointer's address, so the deleter hands it the address of its own copy.
struct BsfDeleter {
  void operator()(AVBSFContext* c) const { lib::avcodec.av_bsf_free(&c); }
};
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;

// One record per stream of every input, in file order and then stream order; istBase_ gives each
// file's first record. Records exist for unmapped streams too, so a packet of file f is handled by
// record istBase_[f] + stream_index. pts and nextPts are in microseconds and drive both the choice
// of the next input and the output sync.
struct InputStream {
  int file = 0;
  int index = 0;
  AVStream* st = nullptr;
  // Starts true. MapStreams clears it for every stream some output takes, and HandlePacket ignores
  // packets of streams still discarded.
  bool discard = true;
  // Set by SetUpCodecParameters when some output re-encodes this stream; OpenCodecs opens decoders
  // only for these records.
  bool decoding = false;
  const AVCodec* decoder = nullptr;
  CodecContextPtr dec;
  bool drained = false;  // the decoder was sent its end of stream
  // Wall time at preparation, the zero point for read-at-native-rate pacing in HandleDecodedFrame.
  std::int64_t startWall = 0;
  std::int64_t nextPts = kNoPts;  // microseconds
  // Time of the current packet or frame. Prepare may start it negative by the decoder's frame
  // delay, and each packet with a dts overwrites it.
  std::int64_t pts = 0;           // microseconds
  // True until the first audio sync decision in EncodeAudio. That decision may then drop or pad
  // samples even below the drift threshold.
  bool isStart = true;
  // Set once a packet reaches the recording limit. ChooseInputFile then leaves out every output
  // fed by this stream.
  bool pastRecording = false;
  // Set by StartNextJoinedInput after this stream's decoder has been drained, so the end of the
  // run does not drain it again.
  bool ended = false;
  bool warnedMultipleFrames = false;
  std::int64_t packetsRead = 0, framesDecoded = 0, decodeErrors = 0;  // for the written report
};

// One record per stream of every output slot, in slot order, so a record's position in ost_ is
// stable for writtenPts_ and pass-log names. With join, OpenCodecs opens encoders only for slot 0,
// and StartNextJoinedInput carries counters from one slot's records to the next slot's.
struct OutputStream {
  int slot = 0;   // output slot (the output file number the mapping and reports use)
  int index = 0;  // stream index in its output
  // Indices into ist_. source feeds the stream and syncSource gives the input time the output is
  // matched against. Without stream maps both are the same record.
  int source = -1, syncSource = -1;  // input stream records
  EngineOutputStream* es = nullptr;
  AVStream* st = nullptr;
  AVCodecContext* enc = nullptr;
  bool encoding = false;
  bool active = true;  // counts for progress
  // Frames or packets written so far. ChooseInputFile and EncodeVideo compare it with the per-kind
  // frame limit.
  std::int64_t frameNumber = 0;
  std::int64_t syncOpts = 0;  // frames or samples written, encoder time base
  // Input-time jumps taken out of the sync input time (encoder time base):
  // a jump beyond the discontinuity threshold is re-based, never filled.
  double syncShift = 0;
  // Counted once per packet before bitstream filters. CheckSomethingWritten fails an output whose
  // streams all stay at zero.
  std::int64_t packetsWritten = 0;
  std::int64_t writtenStart = kNoPts, writtenEnd = kNoPts;  // microseconds, over the packets written
  // Encoder lambda from the last packet's quality side data. Progress and vstats divide it by
  // FF_QP2LAMBDA to show a quantiser.
  float quality = 0;
  // Video without a filter graph.
  bool cropNeeded = false;
  // Crop bands in pixels. FollowInputSize or FollowInputShape rescale them when the decoded
  // picture size changes.
  int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
  bool resampleNeeded = false;
  SwsContextPtr sws;
  FramePtr scaled;
  int preWidth = 0, preHeight = 0;                        // before cropping
  int resampleWidth = 0, resampleHeight = 0, resampleFormat = -1;  // cropped input last seen
  // Video with a filter graph, built for pictures of graphWidth x
  // graphHeight in graphFormat; its scale stage makes graphScaleWidth x
  // graphScaleHeight with the pixel aspect graphSar.
  FilterGraphPtr graph;
  AVFilterContext* graphSource = nullptr;
  AVFilterContext* graphSink = nullptr;
  // Shape the current graph was built for. FollowInputShape rebuilds the graph when a decoded
  // picture differs in any of the three.
  int graphWidth = 0, graphHeight = 0, graphFormat = -1;
  // Scale target fixed by the first build; later builds reuse it so the output size does not
  // change mid-stream.
  int graphScaleWidth = 0, graphScaleHeight = 0;
  AVRational graphSar{0, 1};
  // Audio.
  SwrContextPtr swr;
  // What the resampler was set up for; a decoded frame that differs (a
  // channel or rate switch mid-stream) sets it up again.
  AVChannelLayout swrLayout{};
  int swrRate = 0, swrFormat = -1;
  AudioFifoPtr fifo;
  FramePtr converted;
  // Set when the channel counts differ or drift compensation is asked for. EncodeAudio's
  // compensation branch requires it.
  bool audioResample = false;
  // Two-pass statistics.
  FilePtr passLog;
  // Holds the pass-1 log read whole. The encoder's stats_in points into it, so it must outlive the
  // open encoder.
  AvBuffer statsIn;
  // Applied in order by WriteFrame. WriteHeaders fills them only for slot 0 when joining, so later
  // join slots write without them.
  std::vector<BsfPtr> bsfs;
};

}  // namespace

// All per-run state for one Transcoder run, built over the transcoder's inputs, outputs and option
// state. Transcode allocates the shared packets and frames, prepares streams and codecs, and runs
// the read loop. It then drains decoders and encoders, writes trailers and stores the written
// report back into the transcoder. Records live in vectors whose addresses are used as indices, so
// none may be added after Prepare.
class Runner {
 public:
  explicit Runner(Transcoder& t) : t_(t), s_(t.state_) {}
  // The resampler layouts are freed first. Decoder contexts are then freed under the same
  // recursive lock that guards avcodec_open2 in OpenCodecs.
  ~Runner() {
    for (OutputStream& ost : ost_) lib::avutil.av_channel_layout_uninit(&ost.swrLayout);
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    for (InputStream& ist : ist_) ist.dec.reset();
  }
  void Transcode();

 private:
  int ChooseInputFile();
  bool StartNextJoinedInput(int file);
  bool HandlePacket(int file, AVFormatContext* ic, AVPacket* pkt);
  void Log(LogLevel level, const std::string& text) { t_.Log(level, text); }
  // Slot numbers map through outputSlots_ to a real output. With join several slots map to the
  // same output, so two slots give the same context.
  AVFormatContext* OutputContext(int slot) { return t_.outputs_[static_cast<size_t>(t_.outputSlots_[static_cast<size_t>(slot)])]->ctx.get(); }
  EngineOutput& Output(int slot) { return *t_.outputs_[static_cast<size_t>(t_.outputSlots_[static_cast<size_t>(slot)])]; }
  std::string StreamName(const OutputStream& o) const { return o.es->kind == kVideo ? "video" : o.es->kind == kAudio ? "audio" : "subtitle"; }

  void Prepare();
  void MapStreams();
  void SetUpCodecParameters(OutputStream& ost);
  void SetUpPassStatistics(OutputStream& ost);
  void BuildFilterGraph(OutputStream& ost, const InputStream& ist, int width, int height, int format);
  void FollowInputShape(OutputStream& ost, InputStream& ist, const AVFrame* in);
  void DrainFilterGraph(OutputStream& ost, InputStream& ist);
  void OpenCodecs();
  void WriteHeaders();
  void LogStreamMapping();
  int OutputPacket(InputStream& ist, const AVPacket* pkt);
  void HandleDecodedFrame(InputStream& ist, AVFrame* frame);
  void CopyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt);
  void EncodeVideo(OutputStream& ost, InputStream& ist, AVFrame* frame);
  static void TakeWritableBuffer(AVFrame* picture);
  int ScalerFlags() const;
  void MakeScaler(OutputStream& ost, int width, int height, int format);
  void FollowInputSize(OutputStream& ost, const InputStream& ist, const AVFrame* in);
  void EncodeAudio(OutputStream& ost, InputStream& ist, AVFrame* frame);
  void EncodeSubtitle(OutputStream& ost, InputStream& ist, AVSubtitle* sub, std::int64_t pts);
  void SendAudioFromFifo(OutputStream& ost, bool flush);
  void SendToEncoder(OutputStream& ost, AVFrame* frame);
  void WriteFrame(OutputStream& ost, AVPacket* pkt);
  void FlushEncoders(InputStream* onlyFrom);
  void DrainResampler(OutputStream& ost);
  void SetUpResampler(OutputStream& ost, const InputStream& ist, const AVFrame* in);
  void WriteVstats(OutputStream& ost, int frameSize, int pictType);
  void ReportProgress(bool final);
  void ReportProgressWhenDue();
  void CheckSomethingWritten();
  void NoteWritten(OutputStream& ost, const AVPacket* pkt);
  WrittenReport MeasureWritten() const;
  // Seconds of the sync stream's current time after the start time. This is the target the output
  // counters in EncodeVideo and EncodeAudio are matched against.
  double SyncInputTime(const OutputStream& ost) const {
    return (static_cast<double>(ist_[static_cast<size_t>(ost.syncSource)].pts) - static_cast<double>(s_.startTime)) / 1000000.0;
  }
  // Encoded streams count in encoder time-base units, frames for video and samples for audio: 250
  // frames at 1/25 gives 10.0 s. Copied streams use the furthest packet end written, in the
  // stream's time base.
  double WrittenTime(const OutputStream& ost) const {
    if (ost.encoding && ost.enc) return static_cast<double>(ost.syncOpts) * av_q2d(ost.enc->time_base);
    return static_cast<double>(writtenPts_[&ost - ost_.data()]) * av_q2d(ost.st->time_base);
  }

  Transcoder& t_;
  OptionState& s_;
  std::vector<InputStream> ist_;
  std::vector<int> istBase_;  // first record of each input
  std::vector<OutputStream> ost_;
  std::vector<std::int64_t> writtenPts_;  // last packet end per output stream (stream time base)
  // True only when inputs are played one after another into shared outputs; see Prepare.
  bool join_ = false;
  // Slot fed by the current input when joining. It is set to -1 after the read loop, before the
  // final progress report.
  int fileIndex_ = 0;
  std::int64_t startWall_ = 0, lastReport_ = 0;
  std::int64_t videoSize_ = 0, audioSize_ = 0, headerSize_ = 0;
  std::int64_t dupFrames_ = 0, dropFrames_ = 0;
  bool dupOrDrop_ = false;
  // Inputs that answered EAGAIN since the last packet read. ChooseInputFile skips them until the
  // loop clears the flags, after a packet or a short sleep.
  bool noPacket_[kMaxFiles] = {};
  int noPacketCount_ = 0;
  bool eof_[kMaxFiles] = {};
  bool warnedLateStream_[kMaxFiles] = {};
  // Counts of rounded quantisers 0..51 gathered at each progress report; only the first 32 are
  // printed.
  int qpHistogram_[52] = {};
  // packet_, encoded_ and the frames below are allocated once in Transcode and reused for every
  // packet and frame.
  PacketPtr packet_;
  PacketPtr encoded_;
  FramePtr decoded_;
  FramePtr filtered_;
  FramePtr sending_;
  FilePtr vstats_;
};

// ---------------------------------------------------------------- preparation

void Runner::Prepare() {
  // Builds a record for every stream of every input, mapped or not, and records where each file's
  // records begin in istBase_.
  for (size_t f = 0; f < t_.inputs_.size(); ++f) {
    istBase_.push_back(static_cast<int>(ist_.size()));
    AVFormatContext* ic = t_.inputs_[f]->opened.ctx.get();
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      InputStream ist;
      ist.file = static_cast<int>(f);
      ist.index = static_cast<int>(i);
      ist.st = ic->streams[i];
      // Decoder picked for this input earlier, if any. OpenCodecs falls back to the one found by
      // codec id.
      ist.decoder = i < t_.inputs_[f]->decoders.size() ? t_.inputs_[f]->decoders[i] : nullptr;
      if (s_.readAtNativeRate) ist.startWall = Now();
      ist_.push_back(std::move(ist));
    }
  }

  // Joining applies only when some output asks for it and there are more slots than outputs, that
  // is when several inputs feed slots of a shared output.
  join_ = std::any_of(t_.outputs_.begin(), t_.outputs_.end(), [](const auto& o) { return o->join; }) &&
          t_.outputSlots_.size() > t_.outputs_.size();
  for (size_t slot = 0; slot < t_.outputSlots_.size(); ++slot) {
    EngineOutput& out = Output(static_cast<int>(slot));
    // An output without streams ends the run. Its layout is dumped first and the message adds
    // advice built from all inputs.
    if (out.streams.empty()) {
      lib::avformat.av_dump_format(out.ctx.get(), static_cast<int>(slot), out.ctx->url, 1);
      std::vector<const AVFormatContext*> inputs;
      for (const auto& in : t_.inputs_) inputs.push_back(in->opened.ctx.get());
      throw EngineException(Format("Output file #%d does not contain any stream: ", static_cast<int>(slot)) +
                            NoStreamAdvice(out.ctx.get(), inputs));
    }
    for (size_t i = 0; i < out.streams.size(); ++i) {
      OutputStream ost;
      ost.slot = static_cast<int>(slot);
      ost.index = static_cast<int>(i);
      ost.es = &out.streams[i];
      ost.st = out.streams[i].stream;
      ost.enc = out.streams[i].encoderContext.get();
      ost.encoding = !out.streams[i].copy;
      ost_.push_back(std::move(ost));
    }
  }
  // Starts every copied stream's written end at 0, in the stream's time base.
  writtenPts_.assign(ost_.size(), 0);
  MapStreams();
  // Parameters come before OpenCodecs. They decide which inputs decode, and a first filter graph
  // fixes the encoder's size before the encoder opens.
  for (OutputStream& ost : ost_) SetUpCodecParameters(ost);
  OpenCodecs();
  // A decoder that delays frames starts its stream's time early by that many frame durations. With
  // 2 delayed frames at 25 fps, pts starts at -80000 microseconds.
  for (InputStream& ist : ist_) {
    ist.pts = 0;
    if (ist.dec && ist.st->avg_frame_rate.num && ist.st->avg_frame_rate.den && ist.dec->has_b_frames)
      ist.pts = -std::llround(static_cast<double>(ist.dec->has_b_frames) * 1000000.0 / av_q2d(ist.st->avg_frame_rate));
    ist.nextPts = kNoPts;
    ist.isStart = true;
  }
  // Each metadata mapping copies an input's tags into an output without overwriting keys already
  // set; indices outside the file counts end the run.
  for (const MetadataMap& m : s_.metadataMaps) {
    if (m.outFile < 0 || m.outFile >= t_.OutputCount())
      throw EngineException(Format("Invalid output file index %d map_meta_data(%d,%d)", m.outFile, m.outFile, m.inFile));
    if (m.inFile < 0 || m.inFile >= t_.InputCount())
      throw EngineException(Format("Invalid input file index %d map_meta_data(%d,%d)", m.inFile, m.outFile, m.inFile));
    lib::avutil.av_dict_copy(&t_.outputs_[static_cast<size_t>(m.outFile)]->ctx->metadata,
                             t_.inputs_[static_cast<size_t>(m.inFile)]->opened.ctx->metadata, AV_DICT_DONT_OVERWRITE);
  }
  // Headers are written only once the encoders are open, so the muxer sees the final codec
  // parameters and extradata.
  WriteHeaders();
  if (s_.verbose >= 0) LogStreamMapping();
}

// Gives each output record a source and a sync input. With stream maps there must be exactly one
// map per output stream, in order; every referenced stream must exist, and the source must have
// the output's kind. Without maps, each output takes an unused input stream of its kind. Every
// chosen source stops being discarded.
void Runner::MapStreams() {
  const auto& maps = s_.streamMaps;
  if (!maps.empty()) {
    if (maps.size() != ost_.size()) throw EngineException("Number of stream maps must match number of output streams");
    for (const StreamMap& m : maps) {
      auto exists = [&](int file, int stream) {
        return file >= 0 && file < t_.InputCount() && stream >= 0 &&
               stream < static_cast<int>(t_.inputs_[static_cast<size_t>(file)]->opened.ctx->nb_streams);
      };
      if (!exists(m.file, m.stream)) throw EngineException(Format("Could not find input stream #%d.%d", m.file, m.stream));
      if (!exists(m.syncFile, m.syncStream))
        throw EngineException(Format("Could not find sync stream #%d.%d", m.syncFile, m.syncStream));
    }
  }
  std::vector<bool> used(ist_.size(), false);
  for (size_t o = 0; o < ost_.size(); ++o) {
    OutputStream& ost = ost_[o];
    const AVMediaType kind = ost.es->kind == kVideo ? AVMEDIA_TYPE_VIDEO : ost.es->kind == kAudio ? AVMEDIA_TYPE_AUDIO
                                                                                                   : AVMEDIA_TYPE_SUBTITLE;
    int chosen = -1, sync = -1;
    if (!maps.empty()) {
      const StreamMap& m = maps[o];
      // File-relative stream numbers become ist_ indices through istBase_.
      chosen = istBase_[static_cast<size_t>(m.file)] + m.stream;
      sync = istBase_[static_cast<size_t>(m.syncFile)] + m.syncStream;
      const AVMediaType inKind = ist_[static_cast<size_t>(chosen)].st->codecpar->codec_type;
      if (inKind != kind) {
        lib::avformat.av_dump_format(OutputContext(ost.slot), ost.slot, OutputContext(ost.slot)->url, 1);
        throw EngineException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.file, m.stream,
                                     KindName(inKind), ost.slot, ost.index, KindName(kind)));
      }
    } else {
      // The unused stream of the kind with the most frames the container
      // declares; among equals (containers that declare none), the one the
      // library judges best from its analysis (a stream that carries the
      // sound, not one a damaged header split off), else the first.
      std::int64_t best = -1;
      // Whether the current best was the library's own pick, so a later equal stream can take over
      // only once.
      bool bestPicked = false;
      for (size_t i = 0; i < ist_.size(); ++i) {
        const InputStream& ist = ist_[i];
        if (ist.st->codecpar->codec_type != kind || used[i] || ist.st->discard == AVDISCARD_ALL) continue;
        // When joining, slot n takes its streams from input n only.
        if (join_ && ist.file != ost.slot) continue;
        const bool picked = lib::avformat.av_find_best_stream(t_.inputs_[static_cast<size_t>(ist.file)]->opened.ctx.get(), kind,
                                                              -1, -1, nullptr, 0) == ist.index;
        // Example: two audio streams that both declare 0 frames. The first sets best to 0, and the
        // second replaces it only if the library picks it and the first was not picked.
        if (ist.st->nb_frames > best || (ist.st->nb_frames == best && picked && !bestPicked)) {
          best = ist.st->nb_frames;
          bestPicked = picked;
          chosen = static_cast<int>(i);
        }
      }
      // When every stream of the kind is already used, the last non-discarded stream of that kind
      // is taken, so one input can feed several outputs. This does not apply when joining, where
      // each slot must come from its own input.
      if (chosen < 0 && !join_)
        for (size_t i = 0; i < ist_.size(); ++i)
          if (ist_[i].st->codecpar->codec_type == kind && ist_[i].st->discard != AVDISCARD_ALL) chosen = static_cast<int>(i);
      if (chosen < 0)
        throw EngineException(Format("Could not find input stream matching output stream #%d.%d (%s)", ost.slot, ost.index,
                                     KindName(kind)));
      // Without maps, each output syncs to its own source.
      sync = chosen;
    }
    used[static_cast<size_t>(chosen)] = true;
    // A stream read by any output is no longer discarded, so HandlePacket passes its packets to
    // OutputPacket.
    ist_[static_cast<size_t>(chosen)].discard = false;
    ost.source = chosen;
    ost.syncSource = sync;
  }
}

// Copies metadata and disposition from the source. It then either sets up a stream copy and
// returns, or prepares the decode and re-encode path and the two-pass statistics.
void Runner::SetUpCodecParameters(OutputStream& ost) {
  InputStream& ist = ist_[static_cast<size_t>(ost.source)];
  const AVCodecParameters* ipar = ist.st->codecpar;
  AVStream* st = ost.st;
  lib::avutil.av_dict_copy(&st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
  st->disposition = ist.st->disposition;

  // Stream copy: frames are never decoded, so options that act on pictures or sound are refused,
  // and the output takes the input's codec parameters.
  if (!ost.encoding) {
    if (ipar->extradata_size > INT_MAX - 8) throw EngineException("icodec.extradata_size is invalid (too large)");
    if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (t_.hooks_.HasCustomHook()) throw EngineException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
      if (!s_.videoHooks.empty()) throw EngineException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      if (t_.hooks_.PreviewSwitches() != 0) throw EngineException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
    } else if (ipar->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (s_.audioVolume != 256) throw EngineException("-acodec copy and -vol are incompatible (frames are not decoded)");
    } else if (ipar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
      throw EngineException("invalid codec_type of output stream");
    }
    // A tag and aspect set on the output beforehand are saved here, because
    // avcodec_parameters_copy overwrites them.
    const std::uint32_t tag = st->codecpar->codec_tag;
    const AVRational sar = st->sample_aspect_ratio;
    lib::avcodec.avcodec_parameters_copy(st->codecpar, ipar);
    const AVOutputFormat* ofmt = OutputContext(ost.slot)->oformat;
    std::uint32_t inTag = ipar->codec_tag;
    // The input's tag is kept when the muxer has no tag table, when the table maps that tag to the
    // same codec, or when the table has no tag for the codec; otherwise the tag becomes 0. A tag
    // set on the output beforehand always wins.
    bool keepTag = !ofmt->codec_tag || lib::avformat.av_codec_get_id(ofmt->codec_tag, inTag) == ipar->codec_id ||
                   lib::avformat.av_codec_get_tag(ofmt->codec_tag, ipar->codec_id) <= 0;
    st->codecpar->codec_tag = tag ? tag : (keepTag ? inTag : 0);
    if (ipar->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (ipar->codec_id == AV_CODEC_ID_AC3 || (ipar->codec_id == AV_CODEC_ID_MP3 && ipar->block_align == 1))
        st->codecpar->block_align = 0;
    }
    // A video aspect set on the output beforehand wins; otherwise the input stream's aspect is
    // used.
    if (ipar->codec_type == AVMEDIA_TYPE_VIDEO && sar.num) st->sample_aspect_ratio = sar;
    else st->sample_aspect_ratio = ist.st->sample_aspect_ratio;
    // The copy starts in the input's time base. CopyPacket rescales to whatever ost.st->time_base
    // holds after the header is written.
    st->time_base = ist.st->time_base;
    st->avg_frame_rate = ist.st->avg_frame_rate;
    st->r_frame_rate = ist.st->r_frame_rate;
    return;
  }

  // Re-encoding needs decoded frames, so OpenCodecs opens a decoder for this input.
  ist.decoding = true;
  AVCodecContext* enc = ost.enc;
  if (!enc) throw EngineException("invalid codec_type of output stream");
  if (ipar->codec_type == AVMEDIA_TYPE_AUDIO) {
    // A rate or channel count the file states for the stream (not yet known
    // for streams that only the container's tables describe).
    if (const std::string problem = ImplausibleAudio(ipar->sample_rate, ipar->ch_layout.nb_channels); !problem.empty())
      throw EngineException(Format("Input stream #%d.%d cannot be converted: ", ist.file, ist.index) + problem);
    // With drift compensation (audioSyncMethod > 1) the resampler must be able to stretch, so the
    // flag is set even when the channel counts match.
    ost.audioResample = enc->ch_layout.nb_channels != ipar->ch_layout.nb_channels || s_.audioSyncMethod > 1;
  } else if (ipar->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (enc->pix_fmt == AV_PIX_FMT_NONE) throw EngineException("Video pixel format is unknown, stream cannot be encoded");
    ost.cropTop = s_.cropTop;
    ost.cropBottom = s_.cropBottom;
    ost.cropLeft = s_.cropLeft;
    ost.cropRight = s_.cropRight;
    // Crop bands come from the options and apply to every output that re-encodes video.
    ost.cropNeeded = ost.cropTop || ost.cropBottom || ost.cropLeft || ost.cropRight;
    const int croppedW = ipar->width - ost.cropLeft - ost.cropRight;
    const int croppedH = ipar->height - ost.cropTop - ost.cropBottom;
    // Scaling is needed when the cropped size or pixel format differs from the encoder's. For
    // example, 720x576 cropped by 8 rows top and bottom gives 720x560, and an encoder at 720x560
    // in the same format needs no scaler.
    ost.resampleNeeded = croppedW != enc->width || croppedH != enc->height || ipar->format != enc->pix_fmt;
    ost.resampleWidth = croppedW;
    ost.resampleHeight = croppedH;
    ost.resampleFormat = ipar->format;
    ost.preWidth = ipar->width;
    ost.preHeight = ipar->height;
    // With user filters the graph does cropping and scaling. Otherwise the resize path below does
    // both in EncodeVideo.
    if (!s_.videoFilters.empty()) {
      BuildFilterGraph(ost, ist, ipar->width, ipar->height, ipar->format);
    } else if (ost.resampleNeeded) {
      ost.scaled = MakePicture(enc->width, enc->height, enc->pix_fmt);
      if (!ost.scaled) throw EngineException("Cannot allocate temp picture, check pix fmt");
      // A picture the analysis could not decode (a damaged stream) gets its
      // scaler when one is decoded.
      if (croppedW > 0 && croppedH > 0 && ipar->format >= 0) MakeScaler(ost, croppedW, croppedH, ipar->format);
      enc->bits_per_raw_sample = 0;
    }
  } else if (ipar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
    throw EngineException("invalid codec_type of output stream");
  }

  // Reached only by re-encoded streams; stream copies returned above.
  SetUpPassStatistics(ost);
}

// Two-pass statistics: libx264 keeps its own file; the libraries' own
// encoders write ours in pass 1 and read it whole in pass 2.
void Runner::SetUpPassStatistics(OutputStream& ost) {
  AVCodecContext* enc = ost.enc;
  // Only video encoders in a two-pass run use a log.
  if (s_.pass == 0 || enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  // The log name is the prefix (or the default one) plus the record's position in ost_, so the
  // second record's log ends in "-1.log".
  std::string name = Format("%s-%d.log", s_.passLogFile.empty() ? "ffmpeg2pass" : s_.passLogFile.c_str(),
                            static_cast<int>(&ost - ost_.data()));
  if (name.size() > 1023) name.resize(1023);
  if (ost.es->encoder && std::strcmp(ost.es->encoder->name, "libx264") == 0) {
    // libx264 keeps its own statistics file; give it ours.
    lib::avutil.av_opt_set(enc, "stats", name.c_str(), AV_OPT_SEARCH_CHILDREN);
  } else if (s_.pass == 1) {
    // The pass-1 log is opened here and SendToEncoder appends the encoder's stats_out to it after
    // each packet.
    ost.passLog.reset(std::fopen(name.c_str(), "wb"));
    if (!ost.passLog) throw EngineException(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
  } else {
    std::int64_t size = 0;
    // ReadWholeFile's -12 is reported as an allocation failure; any other non-zero result as a
    // read failure.
    int ret = ReadWholeFile(name, ost.statsIn, size);
    if (ret == -12) throw EngineException(Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    if (ret != 0) throw EngineException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
    // stats_in points into statsIn, which this record owns for the rest of the run.
    enc->stats_in = reinterpret_cast<char*>(ost.statsIn.get());
  }
}

// The chain for pictures of the given shape. The first build fixes the
// output shape (the encoder opens with it); a later one, for pictures that
// changed size or format, scales to that same shape at its end.
void Runner::BuildFilterGraph(OutputStream& ost, const InputStream& ist, int width, int height, int format) {
  AVCodecContext* enc = ost.enc;
  // The first build happens in SetUpCodecParameters, before the encoder opens; later ones come
  // from FollowInputShape.
  const bool first = !ost.graph;
  // The first build records the encoder's size and aspect as the chain's scale target. Later
  // builds reuse the recorded values, not the encoder's, which the first build overwrites from the
  // sink.
  if (first) std::tie(ost.graphScaleWidth, ost.graphScaleHeight, ost.graphSar) = std::tie(enc->width, enc->height, enc->sample_aspect_ratio);
  const AVCodecParameters* ipar = ist.st->codecpar;
  FilterChainShape shape;
  std::tie(shape.width, shape.height, shape.format) = std::tie(width, height, format);
  // Pixel aspect: the stream's, else the codec parameters', else 1:1.
  shape.sar = ist.st->sample_aspect_ratio.num ? ist.st->sample_aspect_ratio
                                             : (ipar->sample_aspect_ratio.num ? ipar->sample_aspect_ratio : AVRational{1, 1});
  std::tie(shape.cropTop, shape.cropBottom, shape.cropLeft, shape.cropRight) = std::tie(ost.cropTop, ost.cropBottom, ost.cropLeft, ost.cropRight);
  std::tie(shape.scaleWidth, shape.scaleHeight) = std::tie(ost.graphScaleWidth, ost.graphScaleHeight);
  shape.encoderSar = ost.graphSar;
  shape.outFormat = enc->pix_fmt;
  // Later chains must end at the size the encoder already opened with.
  if (!first) std::tie(shape.outWidth, shape.outHeight) = std::tie(enc->width, enc->height);
  shape.swsFlags = ScalerFlags();
  shape.threads = t_.codecThreads_;
  shape.userFilters = s_.videoFilters;
  FilterChain chain = BuildFilterChain(shape);
  ost.graph = std::move(chain.graph);
  ost.graphSource = chain.source;
  ost.graphSink = chain.sink;
  // Records the shape this chain accepts, which FollowInputShape compares each decoded picture
  // against.
  std::tie(ost.graphWidth, ost.graphHeight, ost.graphFormat) = std::tie(width, height, format);
  if (!first) return;
  // Only the first chain sets the encoder's size and aspect from its sink. Because this runs
  // before OpenCodecs, the encoder opens at the filtered size.
  enc->width = lib::avfilter.av_buffersink_get_w(ost.graphSink);
  enc->height = lib::avfilter.av_buffersink_get_h(ost.graphSink);
  const AVRational sinkSar = lib::avfilter.av_buffersink_get_sample_aspect_ratio(ost.graphSink);
  if (sinkSar.num) {
    enc->sample_aspect_ratio = sinkSar;
    ost.st->sample_aspect_ratio = sinkSar;
  }
}

// A decoded picture of another size or format than the chain was built for:
// what the old chain holds goes out, then a chain for the new shape takes
// over (crop bands follow the picture, the output shape stays).
void Runner::FollowInputShape(OutputStream& ost, InputStream& ist, const AVFrame* in) {
  // Nothing to do while pictures keep the shape the chain was built for.
  if (in->width == ost.graphWidth && in->height == ost.graphHeight && in->format == ost.graphFormat) return;
  const char* fmtName = lib::avutil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(in->format));
  Log(LogLevel::llVerbose, Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.file, ist.index, in->width,
                                  in->height, fmtName ? fmtName : "none"));
  // A picture without size or known format cannot get a chain and ends the run.
  if (in->width <= 0 || in->height <= 0 || !fmtName)
    throw EngineException(Format("Input stream #%d.%d: a decoded picture has no valid size or pixel format", ist.file, ist.index));
  // A null frame tells the old chain its input ended. Whatever it still holds is encoded before
  // the chain is replaced.
  if (lib::avfilter.av_buffersrc_add_frame_flags(ost.graphSource, nullptr, 0) >= 0) DrainFilterGraph(ost, ist);
  // The crop bands are recomputed against the old graph size before BuildFilterGraph overwrites
  // graphWidth and graphHeight.
  ost.cropTop = ScaleCropBand(in->height, ost.cropTop, ost.graphHeight);
  ost.cropBottom = ScaleCropBand(in->height, ost.cropBottom, ost.graphHeight);
  ost.cropLeft = ScaleCropBand(in->width, ost.cropLeft, ost.graphWidth);
  ost.cropRight = ScaleCropBand(in->width, ost.cropRight, ost.graphWidth);
  BuildFilterGraph(ost, ist, in->width, in->height, in->format);
}

// Pulls every picture the chain has ready and encodes it. The loop ends when the sink returns no
// more, whether for lack of input or end of stream.
void Runner::DrainFilterGraph(OutputStream& ost, InputStream& ist) {
  while (lib::avfilter.av_buffersink_get_frame(ost.graphSink, filtered_.get()) >= 0) {
    // An aspect carried by the filtered picture updates the encoder's.
    if (filtered_->sample_aspect_ratio.num) ost.enc->sample_aspect_ratio = filtered_->sample_aspect_ratio;
    // A picture whose size differs from the open encoder's ends the run rather than reaching the
    // encoder.
    if (filtered_->width != ost.enc->width || filtered_->height != ost.enc->height)
      throw EngineException(Format("Error while filtering: the filters made a %dx%d picture for a %dx%d encoder",
                                   filtered_->width, filtered_->height, ost.enc->width, ost.enc->height));
    EncodeVideo(ost, ist, filtered_.get());
    lib::avutil.av_frame_unref(filtered_.get());
  }
}

void Runner::OpenCodecs() {
  // Logs the stream mapping first, so the failure can be read against it, then throws.
  auto failLater = [this](const std::string& text) {
    if (s_.verbose >= 0) LogStreamMapping();
    throw EngineException(text);  // the run logs it as its failure
  };
  for (OutputStream& ost : ost_) {
    // When joining, only slot 0's encoders are opened.
    if (!ost.encoding || (join_ && ost.slot != 0)) continue;
    const AVCodec* codec = ost.es->encoder ? ost.es->encoder : lib::avcodec.avcodec_find_encoder(ost.enc->codec_id);
    if (!codec)
      failLater(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", ost.enc->codec_id, ost.slot, ost.index,
                       StreamName(ost).c_str()));
    // Rate tolerance and the other derived options need the final values.
    t_.ApplyCodecOptions(ost.enc, AV_OPT_FLAG_ENCODING_PARAM);
    // A video aspect set on the encoder is copied to the stream for the muxer.
    if (ost.enc->codec_type == AVMEDIA_TYPE_VIDEO && ost.enc->sample_aspect_ratio.num)
      ost.st->sample_aspect_ratio = ost.enc->sample_aspect_ratio;
    int ret;
    {
      std::lock_guard<std::recursive_mutex> guard(CodecLock());
      // Codec opening runs under the shared recursive lock also taken by the destructor.
      ret = lib::avcodec.avcodec_open2(ost.enc, codec, nullptr);
    }
    if (ret < 0)
      failLater(Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
                       "bit_rate, rate, width or height. Please check error log message to find out more detail information.",
                       ost.slot, ost.index, StreamName(ost).c_str()));
    // The opened encoder's parameters, extradata included, become the stream's, and the stream
    // adopts the encoder's time base. The muxer may still change that time base in WriteHeaders.
    lib::avcodec.avcodec_parameters_from_context(ost.st->codecpar, ost.enc);
    ost.st->time_base = ost.enc->time_base;
    if (ost.enc->codec_type == AVMEDIA_TYPE_VIDEO) ost.st->avg_frame_rate = ost.enc->framerate;
    // Global header bytes, reported in the final summary's overhead line.
    headerSize_ += ost.enc->extradata_size;
  }
  // Every audio output record gets its sample FIFO, also the later slots of
  // a join output that share the first slot's encoder.
  for (OutputStream& ost : ost_) {
    if (!ost.encoding || ost.enc->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // The FIFO starts at 1024 samples and grows as EncodeAudio writes into it.
    ost.fifo.reset(lib::avutil.av_audio_fifo_alloc(ost.enc->sample_fmt, ost.enc->ch_layout.nb_channels, 1024));
    if (!ost.fifo) throw EngineException("av_fifo_alloc fail");
  }
  // A decoder for every input that some re-encoding output reads.
  for (InputStream& ist : ist_) {
    if (!ist.decoding) continue;
    const AVCodec* codec = ist.decoder ? ist.decoder : lib::avcodec.avcodec_find_decoder(ist.st->codecpar->codec_id);
    const std::string kind = KindName(ist.st->codecpar->codec_type);
    if (!codec)
      failLater(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", ist.st->codecpar->codec_id, ist.file,
                       ist.index, kind.c_str()));
    ist.dec.reset(lib::avcodec.avcodec_alloc_context3(codec));
    // A failed allocation is treated as ENOMEM and reported like any other open failure.
    int ret = ist.dec ? lib::avcodec.avcodec_parameters_to_context(ist.dec.get(), ist.st->codecpar) : AVERROR(ENOMEM);
    if (ret >= 0) {
      // Packet time base and thread count are set before the options are applied and the decoder
      // opens.
      ist.dec->pkt_timebase = ist.st->time_base;
      ist.dec->thread_count = t_.codecThreads_;
      t_.ApplyCodecOptions(ist.dec.get(), AV_OPT_FLAG_DECODING_PARAM);
      std::lock_guard<std::recursive_mutex> guard(CodecLock());
      ret = lib::avcodec.avcodec_open2(ist.dec.get(), codec, nullptr);
    }
    if (ret < 0)
      failLater(Format("Error while opening decoder for input stream #%d.%d (%s)", ist.file, ist.index, kind.c_str()));
  }
}

void Runner::WriteHeaders() {
  for (size_t i = 0; i < t_.outputs_.size(); ++i) {
    EngineOutput& out = *t_.outputs_[i];
    AVDictionary* options = nullptr;
    // The header is written from a copy of the output's muxer options, which are freed afterwards,
    // so the stored options are left intact.
    lib::avutil.av_dict_copy(&options, out.muxerOptions.get(), 0);
    int ret = lib::avformat.avformat_write_header(out.ctx.get(), &options);
    lib::avutil.av_dict_free(&options);
    // A refused header ends the run, with advice built from the output context and the stream
    // mapping logged first.
    if (ret < 0) {
      const std::string text = Format("Could not write header for output file #%d (incorrect codec parameters ?): ", static_cast<int>(i)) +
                               RefusedHeaderAdvice(out.ctx.get());
      if (s_.verbose >= 0) LogStreamMapping();
      throw EngineException(text);  // the run logs it as its failure
    }
  }
  // Bitstream filters work in the stream time base the muxer settled on.
  for (OutputStream& ost : ost_) {
    // When joining, only slot 0 gets bitstream filters.
    if (ost.slot != 0 && join_) continue;
    for (const std::string& spec : ost.es->bitstreamFilters) {
      AVBSFContext* raw = nullptr;
      // Each spec is parsed as a list, so one spec may chain several filters. A spec that does not
      // parse, or a chain that does not initialise, ends the run.
      if (lib::avcodec.av_bsf_list_parse_str(spec.c_str(), &raw) < 0) throw EngineException(Format("Unknown bitstream filter %s", spec.c_str()));
      BsfPtr bsf(raw);
      lib::avcodec.avcodec_parameters_copy(bsf->par_in, ost.st->codecpar);
      bsf->time_base_in = ost.st->time_base;
      if (lib::avcodec.av_bsf_init(bsf.get()) < 0) throw EngineException(Format("Unknown bitstream filter %s", spec.c_str()));
      ost.bsfs.push_back(std::move(bsf));
    }
  }
  // SDP is logged only when every output is RTP; an empty output list never counts as all RTP.
  bool allRtp = !t_.outputs_.empty();
  for (const auto& out : t_.outputs_) allRtp = allRtp && std::strcmp(out->ctx->oformat->name, "rtp") == 0;
  if (allRtp) {
    std::vector<AVFormatContext*> contexts;
    for (const auto& out : t_.outputs_) contexts.push_back(out->ctx.get());
    char sdp[2048] = "";
    // The text is cut at 2048 bytes; the buffer starts empty in case creation fails.
    lib::avformat.av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp, sizeof sdp);
    Log(LogLevel::llInfo, std::string("SDP:\r\n") + sdp);
  }
}

// One line per output record, naming its source and, when it differs, its sync stream.
void Runner::LogStreamMapping() {
  Log(LogLevel::llInfo, "Stream mapping:");
  for (const OutputStream& ost : ost_) {
    const InputStream& src = ist_[static_cast<size_t>(ost.source)];
    std::string line = Format("  Stream #%d.%d -> #%d.%d (%s)", src.file, src.index, ost.slot, ost.index, StreamName(ost).c_str());
    if (ost.syncSource != ost.source) {
      const InputStream& sync = ist_[static_cast<size_t>(ost.syncSource)];
      line += Format(" [sync #%d.%d (%s)]", sync.file, sync.index, KindName(sync.st->codecpar->codec_type));
    }
    Log(LogLevel::llInfo, line);
  }
}

// ---------------------------------------------------------------- the loop

void Runner::Transcode() {
  // These packets and frames are reused for every read, decode and encode of the run.
  packet_.reset(lib::avcodec.av_packet_alloc());
  encoded_.reset(lib::avcodec.av_packet_alloc());
  decoded_.reset(lib::avutil.av_frame_alloc());
  filtered_.reset(lib::avutil.av_frame_alloc());
  sending_.reset(lib::avutil.av_frame_alloc());
  if (!packet_ || !encoded_ || !decoded_ || !filtered_ || !sending_) throw EngineException("Not enough memory");
  // Prepare throws on any setup failure, so the loop below starts only with every codec open and
  // every header written.
  Prepare();
  startWall_ = lastReport_ = Now();

  // Each pass reads one packet from the chosen input. A stop request ends the loop between
  // packets, and a pause blocks before the read.
  while (!t_.stop_) {
    t_.WaitWhilePaused();
    if (t_.stop_) break;
    const int file = ChooseInputFile();
    if (file < 0) {
      // No input to read: the run ends when joining or when no input was waiting. Otherwise every
      // input answered EAGAIN, so the flags clear and the loop retries after 10 ms.
      if (join_ || noPacketCount_ == 0) break;
      std::fill(std::begin(noPacket_), std::end(noPacket_), false);
      noPacketCount_ = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // The size limit is measured at the first slot's output position.
    if (s_.limitFileSize > 0) {
      AVFormatContext* first = OutputContext(0);
      if (first->pb && lib::avformat.avio_seek(first->pb, 0, SEEK_CUR) >= s_.limitFileSize) break;
    }

    AVFormatContext* ic = t_.inputs_[static_cast<size_t>(file)]->opened.ctx.get();
    int ret = lib::avformat.av_read_frame(ic, packet_.get());
    // EAGAIN marks the input as having nothing for now; ChooseInputFile skips it.
    if (ret == AVERROR(EAGAIN)) {
      noPacket_[file] = true;
      ++noPacketCount_;
      continue;
    }
    // Read error or end of input: the input is marked ended. Without join, -shortest ends the
    // whole run at the first input to end. With join the next input starts, or the run ends after
    // the last one.
    if (ret < 0) {
      eof_[file] = true;
      if (s_.shortest && !join_) break;
      if (join_ && !StartNextJoinedInput(file)) break;
      continue;
    }

    // Any packet read makes every waiting input eligible again.
    std::fill(std::begin(noPacket_), std::end(noPacket_), false);
    noPacketCount_ = 0;
    AVPacket* pkt = packet_.get();
    if (s_.packetDump && pkt->stream_index >= 0 && pkt->stream_index < static_cast<int>(ic->nb_streams))
      lib::avformat.av_pkt_dump_log2(nullptr, AV_LOG_INFO, pkt, s_.hexDump, ic->streams[pkt->stream_index]);
    const bool handled = HandlePacket(file, ic, pkt);
    // The packet is unreferenced here, after HandlePacket, whatever it did with it.
    lib::avcodec.av_packet_unref(pkt);
    // A packet that failed to decode does not trigger a progress report.
    if (handled) ReportProgressWhenDue();
  }

  // After the loop, decoders still open get their end of stream, then encoders drain, then
  // trailers are written. The order matters because each stage flushes into the next.
  for (InputStream& ist : ist_)
    if (ist.decoding && !ist.ended && !ist.discard) OutputPacket(ist, nullptr);
  FlushEncoders(nullptr);
  for (size_t i = 0; i < t_.outputs_.size(); ++i) lib::avformat.av_write_trailer(t_.outputs_[i]->ctx.get());
  // -1 marks the end of the run for the final progress report.
  fileIndex_ = -1;
  ReportProgress(true);
  // A stopped run is not finished. Its frame counts are clamped to int and its report still
  // measured.
  t_.finished_ = !t_.stop_;
  t_.duplicatedFrames_ = static_cast<int>(std::min<std::int64_t>(dupFrames_, INT_MAX));
  t_.droppedFrames_ = static_cast<int>(std::min<std::int64_t>(dropFrames_, INT_MAX));
  t_.written_ = MeasureWritten();
  // Only a run that was not stopped must have written something.
  if (!t_.stop_) CheckSomethingWritten();
}

// The input to read next: the one whose output lags most (or whose input
// does, with input sync); -1 when every stream has ended or reached its limit.
int Runner::ChooseInputFile() {
  // minInput tracks the earliest stream time in microseconds; minOutput the earliest written time
  // in seconds.
  double minOutput = 1e100, minInput = 1e100;
  int file = -1;
  // When joining, the current input is always chosen unless one of its slot's outputs hit its
  // frame limit.
  if (join_) {
    file = fileIndex_;
    for (OutputStream& ost : ost_) {
      if (ost.slot != fileIndex_) continue;
      minOutput = std::min(minOutput, WrittenTime(ost));
      if (ost.frameNumber >= s_.maxFrames[ost.es->kind]) file = -1;
    }
  } else {
    for (OutputStream& ost : ost_) {
      const InputStream& ist = ist_[static_cast<size_t>(ost.source)];
      // Streams past the recording limit, or whose input ended, take no part in the choice.
      if (ist.pastRecording || eof_[ist.file]) continue;
      // An input that just answered EAGAIN is not chosen, but its frame limit is still checked
      // below.
      if (!noPacket_[ist.file]) {
        const double ipts = static_cast<double>(ist.pts);
        if (ipts < minInput) {
          minInput = ipts;
          // With input sync, the input whose stream time is earliest is read next.
          if (s_.inputSync) file = ist.file;
        }
        const double opts = WrittenTime(ost);
        if (opts < minOutput) {
          minOutput = opts;
          // With output sync, the input behind the output that lags most is read next: an audio
          // output at 4.0 s and a video output at 3.2 s pick the video's input.
          if (!s_.inputSync) file = ist.file;
        }
      }
      // Any output at its frame limit ends the whole read loop.
      if (ost.frameNumber >= s_.maxFrames[ost.es->kind]) {
        file = -1;
        break;
      }
    }
  }
  return file;
}

// The end of one joined input: its decoders are drained and the next input
// plays into the same outputs. False when it was the last.
bool Runner::StartNextJoinedInput(int file) {
  // Play the next input into the same output.
  for (InputStream& ist : ist_) {
    // Each still-open decoder of the ended input gets its end of stream. Encoders are not flushed
    // here.
    if (ist.file != file || !ist.decoding || ist.ended) continue;
    OutputPacket(ist, nullptr);
    ist.ended = true;
  }
  // The encoders go on from one input to the next, so the output stays
  // one continuous stream: no drained encoder has to start again (with
  // its start-up delay) in the middle of the file. The sound still
  // waiting in this slot's resampler and FIFO moves to the next slot.
  double largest = 0;
  // The outputs of the finished slot give the offset for the next input, and stop counting for
  // progress.
  for (OutputStream& ost : ost_)
    if (ost.slot == fileIndex_) {
      largest = std::max(largest, WrittenTime(ost));
      ost.active = false;
    }
  // After the last input the caller ends the run.
  if (fileIndex_ + 1 >= t_.InputCount()) return false;
  for (size_t i = 0; i < ost_.size(); ++i) {
    OutputStream& o = ost_[i];
    if (o.slot != fileIndex_ + 1) continue;
    for (OutputStream& prev : ost_) {
      if (prev.slot != fileIndex_ || prev.index != o.index) continue;
      // Counters and the written end carry over, so the next slot's timestamps continue where this
      // one stopped.
      o.syncOpts = prev.syncOpts;
      o.frameNumber = prev.frameNumber;
      writtenPts_[i] = writtenPts_[static_cast<size_t>(&prev - ost_.data())];
      if (prev.fifo && o.fifo) {
        // Resampler leftovers go into the old FIFO first, then the whole FIFO moves to the new
        // slot's FIFO, so no samples are lost at the seam.
        DrainResampler(prev);
        const int waiting = lib::avutil.av_audio_fifo_size(prev.fifo.get());
        if (waiting > 0) {
          FramePtr moved(lib::avutil.av_frame_alloc());
          moved->nb_samples = waiting;
          moved->format = prev.enc->sample_fmt;
          lib::avutil.av_channel_layout_copy(&moved->ch_layout, &prev.enc->ch_layout);
          if (lib::avutil.av_frame_get_buffer(moved.get(), 0) < 0) throw EngineException("Not enough memory");
          lib::avutil.av_audio_fifo_read(prev.fifo.get(), reinterpret_cast<void**>(moved->extended_data), waiting);
          lib::avutil.av_audio_fifo_write(o.fifo.get(), reinterpret_cast<void**>(moved->extended_data), waiting);
        }
      }
    }
  }
  ++fileIndex_;
  // The next input's timestamps are offset by how far the outputs already reached. For example,
  // 12.5 s written adds 12500000 microseconds.
  t_.inputs_[static_cast<size_t>(fileIndex_)]->tsOffset += std::llround(largest * 1000000.0);
  return true;
}

// One packet read from input `file`: time-stamp offsets, scale and
// discontinuities applied, then decoded or copied. False after a decoding
// error that the run goes on from.
bool Runner::HandlePacket(int file, AVFormatContext* ic, AVPacket* pkt) {
  const int first = istBase_[static_cast<size_t>(file)];
  // Only the streams the run prepared: demuxers (MPEG-TS, FLV) add streams
  // while reading, and their packets must not reach the records of another
  // stream or input. Such a stream is treated as one that was never mapped.
  const int prepared = (static_cast<size_t>(file) + 1 < istBase_.size() ? istBase_[static_cast<size_t>(file) + 1]
                                                                        : static_cast<int>(ist_.size())) - first;
  // prepared counts the records Prepare built for this file. Any higher stream index was added
  // later and is only reported once per input.
  if (pkt->stream_index >= prepared && pkt->stream_index < static_cast<int>(ic->nb_streams) && !warnedLateStream_[file]) {
    warnedLateStream_[file] = true;
    Log(LogLevel::llVerbose, Format("Input #%d: stream #%d appeared after the stream analysis and is not converted", file,
                                    pkt->stream_index));
  }
  // Packets with an index outside the prepared records, and packets of discarded streams, are
  // dropped without being counted.
  if (pkt->stream_index >= 0 && pkt->stream_index < prepared) {
    InputStream& ist = ist_[static_cast<size_t>(first + pkt->stream_index)];
    EngineInput& input = *t_.inputs_[static_cast<size_t>(file)];
    if (!ist.discard) {
      const AVRational tb = ist.st->time_base;
      // Applies the input's offset and, for the first kMaxStreams streams, their time scale; later
      // streams get 0.
      SanitizePacketTimes(pkt, tb, input.tsOffset, ist.index < kMaxStreams ? input.tsScale[ist.index] : 0);
      // Discontinuity handling applies only to formats that flag discontinuities, and only once
      // the stream has an expected next time.
      if (pkt->dts != kNoPts && ist.nextPts != kNoPts && (ic->iformat->flags & AVFMT_TS_DISCONT)) {
        const std::int64_t dtsUs = RescaleTs(pkt->dts, tb, kUs);
        const std::int64_t delta = SaturatingSub(dtsUs, ist.nextPts);
        // A jump beyond the threshold, or a dts more than 1 microsecond behind the current time,
        // shifts the input's offset by the jump so later packets follow on; -copyts keeps times as
        // they are. Threshold 10 s, expected 5.0 s, dts 95.0 s: delta is 90 s, the offset drops by
        // 90 s and this packet moves back to 5.0 s.
        if ((std::llabs(delta) > static_cast<std::int64_t>(s_.dtsDeltaThreshold * 1000000.0) || dtsUs < ist.pts - 1) &&
            !s_.copyTimestamps) {
          input.tsOffset = SaturatingSub(input.tsOffset, delta);
          if (s_.verbose > 2)
            Log(LogLevel::llVerbose, Format("timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
                                            static_cast<long long>(input.tsOffset)));
          const std::int64_t shift = RescaleTs(delta, kUs, tb);
          pkt->dts = SaturatingSub(pkt->dts, shift);
          if (pkt->pts != kNoPts) pkt->pts = SaturatingSub(pkt->pts, shift);
        }
      }
      // The limit counts from the start time: start 10 s and limit 30 s stop at packets with pts
      // at or after 40 s. Packets without pts never stop a stream.
      const bool pastEnd = s_.recordingTime != INT64_MAX && pkt->pts != kNoPts &&
                           lib::avutil.av_compare_ts(pkt->pts, tb, s_.recordingTime + s_.startTime, kUs) >= 0;
      if (pastEnd) {
        // The packet is dropped and the stream no longer drives the choice of input; later packets
        // of it are dropped too.
        ist.pastRecording = true;
      } else if (OutputPacket(ist, pkt) < 0) {
        const std::string text = Format("Error while decoding stream #%d.%d (%s)", ist.file, ist.index,
                                        KindName(ist.st->codecpar->codec_type));
        ++ist.decodeErrors;
        if (s_.exitOnError) throw EngineException(text);
        if (s_.verbose >= 0) Log(LogLevel::llVerbose, text);
        return false;
      }
    }
  }
  return true;
}

// A finished run that wrote no packet to an output made a file that holds
// nothing and that no player opens: that is a failure, not a conversion.
void Runner::CheckSomethingWritten() {
  // For each real output, sums the packets of all slots mapped to it. kinds names each stream kind
  // once, such as "video or audio".
  for (size_t i = 0; i < t_.outputs_.size(); ++i) {
    std::int64_t written = 0;
    std::string kinds;
    for (const OutputStream& ost : ost_) {
      if (t_.outputSlots_[static_cast<size_t>(ost.slot)] != static_cast<int>(i)) continue;
      written += ost.packetsWritten;
      const std::string kind = StreamName(ost);
      if (kinds.find(kind) == std::string::npos) kinds += (kinds.empty() ? "" : " or ") + kind;
    }
    if (written == 0)
      throw EngineException(Format("Output file #%d is empty: the source has no %s that could be decoded",
                                   static_cast<int>(i), kinds.c_str()));
  }
}

void Runner::NoteWritten(OutputStream& ost, const AVPacket* pkt) {
  ++ost.packetsWritten;
  // pts, else dts. A packet with neither only moves the count.
  const std::int64_t at = pkt->pts != kNoPts ? pkt->pts : pkt->dts;
  if (at == kNoPts) return;
  const std::int64_t start = RescaleTs(at, ost.st->time_base, kUs);
  // A negative duration counts as 0, so the end is never before the start.
  const std::int64_t end = RescaleTs(SaturatingAdd(at, std::max<std::int64_t>(pkt->duration, 0)), ost.st->time_base, kUs);
  // kNoPts marks a start or end not yet seen; the first timed packet sets it.
  ost.writtenStart = ost.writtenStart == kNoPts ? start : std::min(ost.writtenStart, start);
  ost.writtenEnd = ost.writtenEnd == kNoPts ? end : std::max(ost.writtenEnd, end);
}

// Per output, in the order set up: what each stream wrote and what its
// source gave.
WrittenReport Runner::MeasureWritten() const {
  WrittenReport report;
  report.measured = true;
  // keptRange comes from the transcoder; every byte count stays -1 here.
  report.keptRange = t_.KeptRange();
  // Outputs are listed in t_.outputs_ order. Each stream goes to the output its slot maps to, so
  // join slots add their streams to one output.
  for (const auto& out : t_.outputs_) report.outputs.push_back({out->fileName, out->ctx->oformat->name, -1, {}});
  for (const OutputStream& ost : ost_) {
    const InputStream& src = ist_[static_cast<size_t>(ost.source)];
    WrittenStream w{ost.es->kind, ost.encoding, ost.packetsWritten,
                    ost.writtenStart == kNoPts ? kUnknownTime : ost.writtenStart,
                    ost.writtenEnd == kNoPts ? kUnknownTime : ost.writtenEnd,
                    src.packetsRead, src.framesDecoded, src.decodeErrors};
    report.outputs[static_cast<size_t>(t_.outputSlots_[static_cast<size_t>(ost.slot)])].streams.push_back(w);
  }
  return report;
}

// Feeds one packet, or with null the end of stream, to a stream's path. Copied streams advance
// their times and go to CopyPacket; subtitles decode one call at a time; audio and video run the
// send and receive loop into HandleDecodedFrame. Returns -1 on decoder errors, which HandlePacket
// counts.
int Runner::OutputPacket(InputStream& ist, const AVPacket* pkt) {
  if (pkt) ++ist.packetsRead;
  // The first call starts the expected time from pts, which Prepare may have set below zero.
  if (ist.nextPts == kNoPts) ist.nextPts = ist.pts;
  // A packet with dts resets both the current and the expected time to it.
  if (pkt && pkt->dts != kNoPts) ist.nextPts = ist.pts = RescaleTs(pkt->dts, ist.st->time_base, kUs);
  const AVMediaType type = ist.st->codecpar->codec_type;

  if (!ist.decoding) {
    if (!pkt) return 0;
    // For copies the expected next time advances by the packet duration, else by one audio frame,
    // else by one frame at r_frame_rate. For example, 1152 samples at 44100 Hz add 26122
    // microseconds.
    ist.pts = ist.nextPts;
    if (pkt->duration > 0) {
      ist.nextPts = SaturatingAdd(ist.nextPts, RescaleTs(pkt->duration, ist.st->time_base, kUs));
    } else if (type == AVMEDIA_TYPE_AUDIO && ist.st->codecpar->sample_rate > 0) {
      ist.nextPts = SaturatingAdd(ist.nextPts, static_cast<std::int64_t>(ist.st->codecpar->frame_size) * 1000000 /
                                                   ist.st->codecpar->sample_rate);
    } else if (type == AVMEDIA_TYPE_VIDEO && ist.st->r_frame_rate.num > 0 && ist.st->r_frame_rate.den > 0) {
      ist.nextPts = SaturatingAdd(ist.nextPts, RescaleTs(1, AVRational{ist.st->r_frame_rate.den, ist.st->r_frame_rate.num}, kUs));
    }
    // Copied packets before the start time are read but not written. When joining, only the
    // current slot's outputs receive them.
    if (ist.pts >= s_.startTime)
      for (OutputStream& ost : ost_)
        if (ost.source == static_cast<int>(&ist - ist_.data()) && !ost.encoding && (!join_ || ost.slot == fileIndex_))
          CopyPacket(ost, ist, pkt);
    return 0;
  }

  if (type == AVMEDIA_TYPE_SUBTITLE) {
    AVSubtitle sub{};
    int got = 0;
    // The end of stream is sent as an empty packet, which the subtitle decoder treats as a flush.
    PacketPtr flush;
    const AVPacket* in = pkt;
    if (!in) {
      flush.reset(lib::avcodec.av_packet_alloc());
      in = flush.get();
    }
    if (lib::avcodec.avcodec_decode_subtitle2(ist.dec.get(), &sub, &got, const_cast<AVPacket*>(in)) < 0) return -1;
    if (got) {
      // The time comes from the packet; a flushed subtitle has none and is refused in
      // EncodeSubtitle.
      const std::int64_t pts = pkt && pkt->pts != kNoPts ? RescaleTs(pkt->pts, ist.st->time_base, kUs) : kNoPts;
      if (ist.pts >= s_.startTime)
        for (OutputStream& ost : ost_)
          if (ost.source == static_cast<int>(&ist - ist_.data()) && ost.encoding) EncodeSubtitle(ost, ist, &sub, pts);
      lib::avcodec.avsubtitle_free(&sub);
    }
    return 0;
  }
  // Data and unknown streams cannot be decoded and count as an error.
  if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) return -1;
  // The end of stream reaches a decoder only once; later null calls return at once.
  if (!pkt) {
    if (ist.drained) return 0;
    ist.drained = true;
  }
  int ret = lib::avcodec.avcodec_send_packet(ist.dec.get(), pkt);
  // EOF from sending is accepted, since the decoder may already have been sent its end.
  if (ret < 0 && ret != AVERROR_EOF) return -1;
  int frames = 0;
  for (;;) {
    ret = lib::avcodec.avcodec_receive_frame(ist.dec.get(), decoded_.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return -1;
    ++ist.framesDecoded;
    // Frame-threaded decoders hand pictures back in bursts: no fault there.
    const bool frameThreaded = (ist.dec->active_thread_type & FF_THREAD_FRAME) != 0;
    // Several pictures from one packet are reported once, or every time at higher verbosity, and
    // never for frame-threaded decoders.
    if (++frames == 2 && (s_.verbose > 1 || (s_.verbose > 0 && !ist.warnedMultipleFrames)) && type == AVMEDIA_TYPE_VIDEO &&
        !frameThreaded) {
      Log(LogLevel::llError, Format("Multiple frames in a packet from stream %d", ist.index));
      ist.warnedMultipleFrames = true;
    }
    AVFrame* frame = decoded_.get();
    // The decoder's own timestamp where it has one; otherwise the time the
    // previous frame said comes next.
    std::int64_t bet = frame->best_effort_timestamp;
    // A best-effort timestamp that KeepPlausibleTs accepts is used; otherwise the expected time
    // is.
    ist.pts = KeepPlausibleTs(bet, ist.st->time_base) ? RescaleTs(bet, ist.st->time_base, kUs) : ist.nextPts;
    std::int64_t duration = 0;
    if (type == AVMEDIA_TYPE_AUDIO) {
      // Audio duration comes from the sample count: 1024 samples at 48000 Hz give 21333
      // microseconds.
      if (frame->sample_rate > 0) duration = static_cast<std::int64_t>(frame->nb_samples) * 1000000 / frame->sample_rate;
    } else if (std::int64_t d = frame->pkt_duration; d > 0 && KeepPlausibleTs(d, ist.st->time_base)) {
      duration = RescaleTs(d, ist.st->time_base, kUs);
    } else {
      const AVRational rate = lib::avformat.av_guess_frame_rate(t_.inputs_[static_cast<size_t>(ist.file)]->opened.ctx.get(), ist.st, frame);
      if (rate.num && rate.den)
        duration = static_cast<std::int64_t>(1000000.0 * (1 + frame->repeat_pict / 2.0) * rate.den / rate.num);
    }
    // The next frame is expected where this one ends.
    ist.nextPts = SaturatingAdd(ist.pts, duration);
    HandleDecodedFrame(ist, frame);
    lib::avutil.av_frame_unref(frame);
  }
  return 0;
}

void Runner::HandleDecodedFrame(InputStream& ist, AVFrame* frame) {
  // At native rate, decoding sleeps while the frame's time is more than 1 ms ahead of the wall
  // time elapsed since preparation.
  if (s_.readAtNativeRate) {
    const std::int64_t ahead = SaturatingSub(ist.pts, Now() - ist.startWall);
    if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
  }
  // Pictures and sound before the seek target (negative times after the
  // input's offset) are decoded for the references but not passed on.
  if (ist.pts < s_.startTime) return;
  const int self = static_cast<int>(&ist - ist_.data());
  // The pre-processing hook sees each video frame once, before any output takes it.
  if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) t_.hooks_.PreProcess(frame, ist.pts);
  for (OutputStream& ost : ost_) {
    if (ost.source != self || !ost.encoding || (join_ && ost.slot != fileIndex_)) continue;
    // Frames without a format are skipped for every output.
    if (frame->format < 0) continue;
    if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      EncodeAudio(ost, ist, frame);
    } else if (ost.graph) {
      // The filter graph gets the frame's time in microseconds.
      frame->pts = ist.pts;
      if (!frame->sample_aspect_ratio.num) frame->sample_aspect_ratio = ist.st->sample_aspect_ratio;
      FollowInputShape(ost, ist, frame);
      // KEEP_REF leaves the frame owned by decoded_, which OutputPacket unreferences after this,
      // and lets other outputs use the same frame.
      if (lib::avfilter.av_buffersrc_add_frame_flags(ost.graphSource, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        throw EngineException("Error while filtering");
      DrainFilterGraph(ost, ist);
    } else {
      EncodeVideo(ost, ist, frame);
    }
  }
}

void Runner::CopyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt) {
  // Until something has been written, packets before the first keyframe are skipped unless initial
  // non-keyframes are to be kept.
  if (ost.frameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !s_.copyInitialNonKeyframes) return;
  PacketPtr out(lib::avcodec.av_packet_clone(pkt));
  if (!out) throw EngineException("Not enough memory");
  const AVRational otb = ost.st->time_base;
  // The start time is subtracted in the output time base: 10 s at 1/90000 is 900000 ticks.
  const std::int64_t start = lib::avutil.av_rescale_q(s_.startTime, kUs, otb);
  out->stream_index = ost.st->index;
  out->pts = pkt->pts != kNoPts ? SaturatingSub(RescaleTs(pkt->pts, ist.st->time_base, otb), start) : kNoPts;
  // A packet without dts uses the stream's current time instead.
  out->dts = SaturatingSub(pkt->dts == kNoPts ? RescaleTs(ist.pts, kUs, otb) : RescaleTs(pkt->dts, ist.st->time_base, otb), start);
  out->duration = RescaleTs(pkt->duration, ist.st->time_base, otb);
  const std::int64_t end = SaturatingAdd(out->pts != kNoPts ? out->pts : out->dts, out->duration);
  const size_t self = static_cast<size_t>(&ost - ost_.data());
  // The furthest end written feeds WrittenTime for choosing inputs and reporting progress.
  writtenPts_[self] = std::max(writtenPts_[self], end);
  // The size is read before WriteFrame, because the muxer takes over the packet's data.
  const int size = out->size;
  WriteFrame(ost, out.get());
  ++ost.frameNumber;
  if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    videoSize_ += size;
    // A copied video stream's syncOpts counts packets, which WrittenTime does not use for copies.
    ++ost.syncOpts;
  } else if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    audioSize_ += size;
  }
}

// ---------------------------------------------------------------- encoding

void Runner::WriteFrame(OutputStream& ost, AVPacket* pkt) {
  pkt->stream_index = ost.st->index;
  AVFormatContext* oc = OutputContext(ost.slot);
  // Noted before the muxer, which resets the packet.
  NoteWritten(ost, pkt);
  if (ost.bsfs.empty()) {
    int ret = lib::avformat.av_interleaved_write_frame(oc, pkt);
    if (ret < 0) throw EngineException(ErrorText("av_interleaved_write_frame()", ret));
    return;
  }
  // Through the chain, one filter after the other; a filter that fails lets
  // the packet go on unchanged unless errors are to end the run.
  std::vector<PacketPtr> packets;
  // The caller's packet is moved into a clone and emptied either way.
  packets.emplace_back(lib::avcodec.av_packet_clone(pkt));
  lib::avcodec.av_packet_unref(pkt);
  for (BsfPtr& bsf : ost.bsfs) {
    std::vector<PacketPtr> next;
    for (PacketPtr& p : packets) {
      // A copy to pass on unchanged if the filter refuses the packet.
      PacketPtr keep(lib::avcodec.av_packet_clone(p.get()));
      int ret = lib::avcodec.av_bsf_send_packet(bsf.get(), p.get());
      if (ret < 0) {
        char text[256] = "";
        lib::avutil.av_strerror(ret, text, sizeof text);
        const std::string message = Format("%s failed for stream %d, codec %s", bsf->filter->name, ost.st->index,
                                           ost.encoding && ost.enc->codec ? ost.enc->codec->name : "copy") + ": " + text;
        if (s_.exitOnError) throw EngineException(message);
        Log(LogLevel::llError, message);
        next.push_back(std::move(keep));
        continue;
      }
      for (;;) {
        PacketPtr outPkt(lib::avcodec.av_packet_alloc());
        ret = lib::avcodec.av_bsf_receive_packet(bsf.get(), outPkt.get());
        // Takes every packet the filter has ready. Any negative result, EAGAIN included, ends this
        // packet's drain.
        if (ret < 0) break;
        next.push_back(std::move(outPkt));
      }
    }
    packets = std::move(next);
  }
  for (PacketPtr& p : packets) {
    // Each packet gets the output index back after the filters.
    p->stream_index = ost.st->index;
    int ret = lib::avformat.av_interleaved_write_frame(oc, p.get());
    if (ret < 0) throw EngineException(ErrorText("av_interleaved_write_frame()", ret));
  }
}

// Sends one frame (or the end of stream) and writes what comes out.
void Runner::SendToEncoder(OutputStream& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.enc;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  // A null frame flushes the encoder. EOF from sending is accepted, since a flush may repeat.
  int ret = lib::avcodec.avcodec_send_frame(enc, frame);
  if (ret < 0 && ret != AVERROR_EOF) throw EngineException(video ? "Video encoding failed" : "Audio encoding failed");
  for (;;) {
    ret = lib::avcodec.avcodec_receive_packet(enc, encoded_.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) throw EngineException(video ? "Video encoding failed" : "Audio encoding failed");
    AVPacket* pkt = encoded_.get();
    int pictType = AV_PICTURE_TYPE_NONE;
    size_t sideSize = 0;
    // Quality side data holds a little-endian 32-bit lambda followed by the picture type byte.
    if (const std::uint8_t* q = lib::avcodec.av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sideSize); q && sideSize >= 5) {
      const std::uint32_t lambda = static_cast<std::uint32_t>(q[0]) | static_cast<std::uint32_t>(q[1]) << 8 |
                                   static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[3]) << 24;
      // A lambda above FF_LAMBDA_MAX leaves the last quality in place.
      if (lambda <= static_cast<std::uint32_t>(FF_LAMBDA_MAX)) ost.quality = static_cast<float>(lambda);
      pictType = q[4];
    }
    // Every audio packet is marked as a keyframe.
    if (!video) pkt->flags |= AV_PKT_FLAG_KEY;
    // Encoder to stream time base: pts 50 at 1/25 becomes 180000 at 1/90000.
    lib::avcodec.av_packet_rescale_ts(pkt, enc->time_base, ost.st->time_base);
    const int size = pkt->size;
    (video ? videoSize_ : audioSize_) += size;
    WriteFrame(ost, pkt);
    if (video) {
      // In pass 1 each packet's statistics line is appended to the log.
      if (ost.passLog && enc->stats_out) std::fputs(enc->stats_out, ost.passLog.get());
      if (!s_.vstatsFileName.empty()) WriteVstats(ost, size, pictType);
    }
  }
}

// The scaler flags the options hold.
int Runner::ScalerFlags() const {
  std::int64_t flags = 0;
  // The flags stay 0 when the option cannot be read.
  lib::avutil.av_opt_get_int(t_.generic_.SwsOpts.get(), "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

// The resize path's scaler from a picture shape to the encoder's.
void Runner::MakeScaler(OutputStream& ost, int width, int height, int format) {
  const AVCodecContext* enc = ost.enc;
  // Uses the same thread count as the codecs; a refused shape ends the run.
  ost.sws = MakePictureScaler(width, height, format, enc->width, enc->height, enc->pix_fmt, ScalerFlags(), t_.codecThreads_);
  if (!ost.sws) throw EngineException("Cannot get resampling context");
}

// A picture of another size or format than the last: the crop bands and the
// scaler follow it (the output size stays). A stream that needed no scaler
// at the start gets one here.
void Runner::FollowInputSize(OutputStream& ost, const InputStream& ist, const AVFrame* in) {
  // The cropped size with the current bands is compared with the size last seen.
  const int w = in->width - ost.cropLeft - ost.cropRight, h = in->height - ost.cropTop - ost.cropBottom;
  if (w == ost.resampleWidth && h == ost.resampleHeight && in->format == ost.resampleFormat) return;
  const char* fmtName = lib::avutil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(in->format));
  Log(LogLevel::llVerbose, Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.file, ist.index, in->width,
                                  in->height, fmtName ? fmtName : "none"));
  // A picture without a valid size or a known format ends the run.
  if (in->width <= 0 || in->height <= 0 || !fmtName)
    throw EngineException(Format("Input stream #%d.%d: a decoded picture has no valid size or pixel format", ist.file, ist.index));
  // Bands are rescaled against the old picture size before preWidth and preHeight are overwritten.
  ost.cropTop = ScaleCropBand(in->height, ost.cropTop, ost.preHeight);
  ost.cropBottom = ScaleCropBand(in->height, ost.cropBottom, ost.preHeight);
  ost.cropLeft = ScaleCropBand(in->width, ost.cropLeft, ost.preWidth);
  ost.cropRight = ScaleCropBand(in->width, ost.cropRight, ost.preWidth);
  ost.preWidth = in->width;
  ost.preHeight = in->height;
  ost.resampleWidth = in->width - ost.cropLeft - ost.cropRight;
  ost.resampleHeight = in->height - ost.cropTop - ost.cropBottom;
  ost.resampleFormat = in->format;
  const AVCodecContext* enc = ost.enc;
  ost.resampleNeeded = ost.resampleWidth != enc->width || ost.resampleHeight != enc->height || in->format != enc->pix_fmt;
  // With no scaling needed, EncodeVideo skips the scaler, but any scaler already built is kept.
  if (!ost.resampleNeeded) return;
  // The target picture is allocated once, because the encoder's size never changes.
  if (!ost.scaled) ost.scaled = MakePicture(enc->width, enc->height, enc->pix_fmt);
  if (!ost.scaled) throw EngineException("Cannot allocate temp picture, check pix fmt");
  MakeScaler(ost, ost.resampleWidth, ost.resampleHeight, in->format);
}

// Gives a picture that is about to be overwritten whole a buffer of its own:
// a fresh one when an encoder still holds the old, without copying what is
// about to be replaced.
void Runner::TakeWritableBuffer(AVFrame* picture) {
  // Size and format are saved first, because av_frame_unref clears them.
  if (lib::avutil.av_frame_is_writable(picture)) return;
  const int width = picture->width, height = picture->height, format = picture->format;
  lib::avutil.av_frame_unref(picture);
  picture->width = width;
  picture->height = height;
  picture->format = format;
  if (lib::avutil.av_frame_get_buffer(picture, 0) < 0) throw EngineException("Not enough memory");
}

void Runner::EncodeVideo(OutputStream& ost, InputStream& ist, AVFrame* in) {
  AVCodecContext* enc = ost.enc;
  const AVFormatContext* oc = OutputContext(ost.slot);
  const double frameSeconds = av_q2d(enc->time_base);
  // The sync input time in encoder frames less the jumps taken out: 2.0 s at 1/25 is 50 frames.
  double syncIpts = SyncInputTime(ost) / frameSeconds - ost.syncShift;
  // A jump beyond the discontinuity threshold (a damaged timestamp, spliced
  // files, streams that start hours apart) is taken out of the input time
  // instead of being filled with copies of one picture: duplication never
  // adds more than the threshold to what the input spans.
  const double jumpFrames = std::max(s_.dtsDeltaThreshold / frameSeconds, 2.0);
  // The threshold in frames, at least 2: a threshold of 10 s at 1/25 is 250 frames.
  const double jump = syncIpts - static_cast<double>(ost.syncOpts);
  if (std::fabs(jump) > jumpFrames) {
    Log(LogLevel::llWarning, Format("Input stream #%d.%d: video time jumps by %.3f s; continuing without filling the gap",
                                    ist.file, ist.index, jump * frameSeconds));
    // The jump is kept in syncShift, so every later picture of this stream is timed without it.
    ost.syncShift += jump;
    syncIpts -= jump;
  }
  // frames is how often this picture is sent: 0 drops it and more than 1 duplicates it.
  // Variable-rate muxers and picture-time streams are passed as one flag.
  std::int64_t frames =
      VideoCopies(syncIpts, ost.syncOpts, s_.videoSyncMethod, (oc->oformat->flags & AVFMT_VARIABLE_FPS) != 0 || ost.es->pictureTimes);
  if (frames == 0) {
    ++dropFrames_;
    dupOrDrop_ = true;
    if (s_.verbose > 2) Log(LogLevel::llVerbose, "*** drop!");
  } else if (frames > 1) {
    dupFrames_ += frames - 1;
    dupOrDrop_ = true;
    if (s_.verbose > 2) Log(LogLevel::llVerbose, Format("*** %lld dup!", static_cast<long long>(frames - 1)));
  }
  // The frame limit caps the copies. A stream at its limit sends nothing.
  frames = std::min<std::int64_t>(frames, s_.maxFrames[kVideo] - ost.frameNumber);
  if (frames <= 0) return;

  AVFrame* picture = in;
  // Without a graph, the resize path crops and scales here.
  if (!ost.graph) {
    FollowInputSize(ost, ist, in);
    if (ost.cropNeeded) {
      // Cropping works on a clone, so the decoded frame keeps its full picture for other outputs.
      FramePtr cropped(lib::avutil.av_frame_clone(in));
      if (!cropped) throw EngineException("Not enough memory");
      cropped->crop_top = static_cast<size_t>(ost.cropTop);
      cropped->crop_bottom = static_cast<size_t>(ost.cropBottom);
      cropped->crop_left = static_cast<size_t>(ost.cropLeft);
      cropped->crop_right = static_cast<size_t>(ost.cropRight);
      // A picture that cannot be cropped ends the run only with exit-on-error; otherwise it is
      // skipped.
      if (lib::avutil.av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED) < 0) {
        if (s_.exitOnError) throw EngineException("error cropping picture");
        Log(LogLevel::llError, "error cropping picture");
        return;
      }
      // filtered_ holds the cropped picture, replacing any earlier reference.
      lib::avutil.av_frame_unref(filtered_.get());
      lib::avutil.av_frame_move_ref(filtered_.get(), cropped.get());
      picture = filtered_.get();
    }
    if (ost.resampleNeeded) {
      // The scaler's picture may still be held by the encoder from the last call.
      TakeWritableBuffer(ost.scaled.get());
      const int scaled = ScalePicture(ost.sws.get(), ost.scaled.get(), picture);
      if (scaled < 0) throw EngineException(ErrorText("sws_scale_frame()", scaled));
      // Frame properties follow the picture into the scaled copy; pts is overwritten below anyway.
      lib::avutil.av_frame_copy_props(ost.scaled.get(), picture);
      picture = ost.scaled.get();
    }
  }

  // A stop request cuts the copies short.
  for (std::int64_t i = 0; i < frames && !t_.stop_; ++i) {
    if (i > 0) {
      t_.WaitWhilePaused();
      ReportProgressWhenDue();  // a long run of copies must not look frozen
    }
    lib::avutil.av_frame_unref(sending_.get());
    if (lib::avutil.av_frame_ref(sending_.get(), picture) < 0) throw EngineException("Not enough memory");
    AVFrame* f = sending_.get();
    // The encoder's pts is the output frame count in its time base.
    f->pts = ost.syncOpts;
    f->pict_type = AV_PICTURE_TYPE_NONE;  // the encoder chooses
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
      f->top_field_first = s_.topFieldFirst >= 0 ? s_.topFieldFirst : in->top_field_first;
    if (enc->flags & AV_CODEC_FLAG_QSCALE) f->quality = enc->global_quality;
    t_.hooks_.CapturePreview(f, lib::avutil.av_rescale_q(ost.syncOpts, enc->time_base, kUs));
    SendToEncoder(ost, f);
    // Encoders that keep no picture have let go of it by now; dropping our
    // reference leaves the scaler's picture writable for the next one.
    lib::avutil.av_frame_unref(f);
    ++ost.syncOpts;
    ++ost.frameNumber;
  }
}

void Runner::SetUpResampler(OutputStream& ost, const InputStream& ist, const AVFrame* in) {
  AVCodecContext* enc = ost.enc;
  if (ost.swr) {
    // The input changed under it: what it still holds goes out first.
    DrainResampler(ost);
    // The old resampler is freed only after its leftovers have reached the FIFO.
    ost.swr.reset();
  }
  if (const std::string problem = ImplausibleAudio(in->sample_rate, in->ch_layout.nb_channels); !problem.empty())
    throw EngineException(Format("Input stream #%d.%d cannot be converted: ", ist.file, ist.index) + problem);
  SwrContext* raw = nullptr;
  // Converts from the frame's layout, format and rate to the encoder's.
  int ret = lib::avcodec.swr_alloc_set_opts2(&raw, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, const_cast<AVChannelLayout*>(&in->ch_layout),
                                             static_cast<AVSampleFormat>(in->format), in->sample_rate, 0, nullptr);
  // Owned before checking, so a context that fails to initialise is freed.
  ost.swr.reset(raw);
  if (ret >= 0) {
    // Quality options must be set before swr_init to take effect.
    lib::avutil.av_opt_set_int(raw, "filter_size", 16, 0);
    lib::avutil.av_opt_set_int(raw, "phase_shift", 10, 0);
    lib::avutil.av_opt_set_int(raw, "linear_interp", 0, 0);
    lib::avutil.av_opt_set_double(raw, "cutoff", 0.8, 0);
    ret = lib::avcodec.swr_init(raw);
  }
  if (ret < 0) {
    ost.swr.reset();
    throw EngineException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in->ch_layout.nb_channels,
                                 in->sample_rate, enc->ch_layout.nb_channels, enc->sample_rate));
  }
  // The input shape is recorded so EncodeAudio can tell when to build a new resampler.
  lib::avutil.av_channel_layout_uninit(&ost.swrLayout);
  lib::avutil.av_channel_layout_copy(&ost.swrLayout, &in->ch_layout);
  ost.swrRate = in->sample_rate;
  ost.swrFormat = in->format;
}

void Runner::EncodeAudio(OutputStream& ost, InputStream& ist, AVFrame* in) {
  AVCodecContext* enc = ost.enc;
  // Frames without rate, channels or samples are ignored.
  if (in->sample_rate <= 0 || in->ch_layout.nb_channels <= 0 || in->nb_samples <= 0) return;
  // The resampler is rebuilt on any change of rate, format or layout.
  if (!ost.swr || in->sample_rate != ost.swrRate || in->format != ost.swrFormat ||
      lib::avutil.av_channel_layout_compare(&in->ch_layout, &ost.swrLayout) != 0)
    SetUpResampler(ost, ist, in);
  const int channels = enc->ch_layout.nb_channels;
  const int fifoSamples = lib::avutil.av_audio_fifo_size(ost.fifo.get());
  // Output time runs on the count of samples produced: those written, those
  // waiting in the FIFO and those still inside the resampler.
  const double pending = static_cast<double>(ost.syncOpts) + fifoSamples +
                         static_cast<double>(lib::avcodec.swr_get_delay(ost.swr.get(), enc->sample_rate));
  // The difference in samples between where the input is and where the output will be. For
  // example, input at 2.0 s at 48000 Hz is 96000 samples; with 95000 pending, delta is 1000.
  double delta = SyncInputTime(ost) * enc->sample_rate - ost.syncShift - pending;
  // A jump beyond the discontinuity threshold is re-based, not filled with
  // silence nor cut out of the sound.
  if (std::fabs(delta) > s_.dtsDeltaThreshold * enc->sample_rate) {
    // The jump is kept in syncShift and no correction is made for this frame.
    Log(LogLevel::llWarning, Format("Input stream #%d.%d: audio time jumps by %.3f s; continuing without filling the gap",
                                    ist.file, ist.index, delta / enc->sample_rate));
    ost.syncShift += delta;
    delta = 0;
  }
  int dropOutput = 0, silence = 0;
  if (s_.audioSyncMethod != 0) {
    // Differences of 50 samples or fewer are left alone.
    if (std::fabs(delta) > 50) {
      // At the start, or beyond the drift threshold, the output is cut or padded: a delta of -2400
      // drops 2400 samples from this frame's output.
      if (ist.isStart || std::fabs(delta) > s_.audioDriftThreshold * enc->sample_rate) {
        if (delta < 0) {
          dropOutput = static_cast<int>(std::lround(-delta));
          if (s_.verbose > 2) Log(LogLevel::llVerbose, Format("discarding %d audio samples", dropOutput));
        } else {
          silence = static_cast<int>(std::lround(delta));
          if (s_.verbose > 2) Log(LogLevel::llVerbose, Format("adding %d audio samples of silence", silence));
        }
        ist.isStart = false;
      } else if (s_.audioSyncMethod > 1) {
        const int comp = Clip(static_cast<int>(std::lround(delta)), -s_.audioSyncMethod, s_.audioSyncMethod);
        if (!ost.audioResample) throw EngineException("Assertion failure");
        lib::avcodec.swr_set_compensation(ost.swr.get(), comp, enc->sample_rate);
        if (s_.verbose > 2)
          Log(LogLevel::llVerbose, Format("compensating audio timestamp drift:%f compensation:%d in:%d", delta, comp, enc->sample_rate));
      }
    }
  } else if (ist.isStart || delta > s_.audioDriftThreshold * enc->sample_rate) {
    // Without sync the count follows the input's time where the sound starts late or has a gap, never going
    // backwards; DV, whose pictures carry their sound, gets silence before sound that starts late.
    if (delta > 0 && ist.isStart && SoundInsidePictures(OutputContext(ost.slot)->oformat)) silence = static_cast<int>(std::lround(delta));
    else if (delta > 0) ost.syncOpts += std::llround(delta);
    // The start is settled only once, whatever delta it found.
    ist.isStart = false;
  }
  // Silence enters the FIFO ahead of this frame's samples.
  if (silence > 0) {
    FramePtr quiet(lib::avutil.av_frame_alloc());
    quiet->nb_samples = silence;
    quiet->format = enc->sample_fmt;
    lib::avutil.av_channel_layout_copy(&quiet->ch_layout, &enc->ch_layout);
    if (lib::avutil.av_frame_get_buffer(quiet.get(), 0) < 0) throw EngineException("Out of memory in do_audio_out");
    lib::avutil.av_samples_set_silence(quiet->extended_data, 0, silence, channels, enc->sample_fmt);
    if (lib::avutil.av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(quiet->extended_data), silence) < silence)
      throw EngineException("av_fifo_realloc2() failed");
  }

  // Room for what the resampler may produce from this frame, plus 16 samples; the buffer only
  // grows.
  const int capacity = lib::avcodec.swr_get_out_samples(ost.swr.get(), in->nb_samples) + 16;
  if (!ost.converted || ost.converted->nb_samples < capacity) {
    ost.converted.reset(lib::avutil.av_frame_alloc());
    ost.converted->nb_samples = capacity;
    ost.converted->format = enc->sample_fmt;
    lib::avutil.av_channel_layout_copy(&ost.converted->ch_layout, &enc->ch_layout);
    if (lib::avutil.av_frame_get_buffer(ost.converted.get(), 0) < 0) throw EngineException("Out of memory in do_audio_out");
  }
  int got = lib::avcodec.swr_convert(ost.swr.get(), ost.converted->extended_data, capacity,
                                     const_cast<const std::uint8_t**>(in->extended_data), in->nb_samples);
  if (got < 0) {
    if (s_.exitOnError) throw EngineException("av_audio_convert() failed");
    Log(LogLevel::llError, "av_audio_convert() failed");
    return;
  }
  // Only this frame's output can be dropped. If got is 1024 and 2400 are to be dropped, all 1024
  // go and the remaining 1376 are not carried over.
  int skip = std::min(dropOutput, got);
  got -= skip;
  if (got <= 0) return;
  // The volume is scaled over the dropped samples as well as the kept ones.
  if (s_.audioVolume != 256) ScaleVolume(ost.converted.get(), skip + got, s_.audioVolume);
  // Planar formats have one plane per channel; interleaved ones have a single plane with all
  // channels per sample. For stereo 16-bit interleaved, skipping 10 samples moves 40 bytes.
  std::vector<void*> planes(static_cast<size_t>(lib::avutil.av_sample_fmt_is_planar(enc->sample_fmt) ? channels : 1));
  const int bytesPerSample = lib::avutil.av_get_bytes_per_sample(enc->sample_fmt) * (planes.size() == 1 ? channels : 1);
  for (size_t p = 0; p < planes.size(); ++p) planes[p] = ost.converted->extended_data[p] + static_cast<ptrdiff_t>(skip) * bytesPerSample;
  if (lib::avutil.av_audio_fifo_write(ost.fifo.get(), planes.data(), got) < got) throw EngineException("av_fifo_realloc2() failed");
  // Whole encoder frames are sent at once; a remainder waits in the FIFO.
  SendAudioFromFifo(ost, false);
}

void Runner::SendAudioFromFifo(OutputStream& ost, bool flush) {
  AVCodecContext* enc = ost.enc;
  // Encoders without a fixed frame size take whatever the FIFO holds.
  const bool anySize = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  for (;;) {
    const int available = lib::avutil.av_audio_fifo_size(ost.fifo.get());
    int take = anySize ? available : enc->frame_size;
    // A stop request ends the run between frames; the end of the run still
    // flushes what is left.
    if (available == 0 || (!flush && (available < take || t_.stop_))) break;
    take = std::min(take, available);  // the short last frame; the library pads it where needed
    FramePtr frame(lib::avutil.av_frame_alloc());
    frame->nb_samples = take;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    lib::avutil.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (lib::avutil.av_frame_get_buffer(frame.get(), 0) < 0) throw EngineException("Out of memory in do_audio_out");
    lib::avutil.av_audio_fifo_read(ost.fifo.get(), reinterpret_cast<void**>(frame->extended_data), take);
    // pts counts the samples already sent.
    frame->pts = ost.syncOpts;
    SendToEncoder(ost, frame.get());
    ost.syncOpts += take;
  }
}

void Runner::EncodeSubtitle(OutputStream& ost, InputStream& ist, AVSubtitle* sub, std::int64_t pts) {
  (void)ist;
  if (pts == kNoPts) {
    if (s_.exitOnError) throw EngineException("Subtitle packets must have a pts");
    Log(LogLevel::llError, "Subtitle packets must have a pts");
    return;
  }
  AVCodecContext* enc = ost.enc;
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  // Each encoded subtitle must fit in 1 MiB.
  std::vector<std::uint8_t> buffer(1024 * 1024);
  // DVB subtitles are written twice: the subtitle itself, then an empty one that clears it.
  for (int i = 0; i < (dvb ? 2 : 1); ++i) {
    // The start offset in milliseconds is folded into pts and the end is made relative to it, so
    // the second pass finds a start of 0.
    sub->pts = SaturatingAdd(pts, RescaleTs(sub->start_display_time, AVRational{1, 1000}, kUs));
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    if (i == 1) sub->num_rects = 0;  // the clearing packet
    const int size = lib::avcodec.avcodec_encode_subtitle(enc, buffer.data(), static_cast<int>(buffer.size()), sub);
    if (size < 0) throw EngineException("Subtitle encoding failed");
    PacketPtr pkt(lib::avcodec.av_packet_alloc());
    if (lib::avcodec.av_new_packet(pkt.get(), size) < 0) throw EngineException("Not enough memory");
    std::memcpy(pkt->data, buffer.data(), static_cast<size_t>(size));
    pkt->pts = RescaleTs(sub->pts, kUs, ost.st->time_base);
    if (dvb) pkt->pts = SaturatingAdd(pkt->pts, 90 * static_cast<std::int64_t>(i == 0 ? sub->start_display_time : sub->end_display_time));
    // Subtitle packets use pts as dts.
    pkt->dts = pkt->pts;
    WriteFrame(ost, pkt.get());
  }
}

void Runner::FlushEncoders(InputStream* onlyFrom) {
  for (OutputStream& ost : ost_) {
    // Skips copies and encoders never opened, such as later join slots.
    if (!ost.encoding || !ost.enc || !ost.enc->codec) continue;
    if (join_ && ost.slot != fileIndex_) continue;
    // With onlyFrom set, only outputs fed by that input are flushed.
    if (onlyFrom && ost.source != static_cast<int>(onlyFrom - ist_.data())) continue;
    if (ost.enc->codec_type == AVMEDIA_TYPE_AUDIO) {
      // What the resampler still holds, then the short last frame.
      DrainResampler(ost);
      SendAudioFromFifo(ost, true);
    } else if (ost.enc->codec_type != AVMEDIA_TYPE_VIDEO) {
      continue;
    }
    // Sends the end of stream and writes whatever the encoder still holds.
    SendToEncoder(ost, nullptr);
  }
}

void Runner::DrainResampler(OutputStream& ost) {
  if (!ost.swr || !ost.fifo) return;
  // One call without input moves up to 4096 buffered samples into the FIFO. A failed allocation
  // returns without moving any.
  const int capacity = 4096;
  FramePtr rest(lib::avutil.av_frame_alloc());
  rest->nb_samples = capacity;
  rest->format = ost.enc->sample_fmt;
  lib::avutil.av_channel_layout_copy(&rest->ch_layout, &ost.enc->ch_layout);
  if (lib::avutil.av_frame_get_buffer(rest.get(), 0) < 0) return;
  const int got = lib::avcodec.swr_convert(ost.swr.get(), rest->extended_data, capacity, nullptr, 0);
  if (got > 0) lib::avutil.av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(rest->extended_data), got);
}

void Runner::WriteVstats(OutputStream& ost, int frameSize, int pictType) {
  // The vstats file opens on the first encoded video packet; a failure ends the run.
  if (!vstats_) {
    vstats_.reset(std::fopen(s_.vstatsFileName.c_str(), "w"));
    if (!vstats_) throw EngineException("fopen fail: " + s_.vstatsFileName);
  }
  const double q = ost.quality / FF_QP2LAMBDA;
  std::fprintf(vstats_.get(), "frame= %5d q= %2.1f ", static_cast<int>(ost.frameNumber), q);
  if (ost.enc->flags & AV_CODEC_FLAG_PSNR) {
    const double err = static_cast<double>(ost.enc->error[0]);
    // The encoder's error is summed over all frames so far, so the pixel count is multiplied by
    // the frame number.
    const double pixels = static_cast<double>(ost.enc->width) * ost.enc->height * std::max<std::int64_t>(ost.frameNumber, 1) * 255.0 * 255.0;
    std::fprintf(vstats_.get(), "PSNR= %6.2f ", err > 0 ? -10.0 * std::log10(err / pixels) : 99.0);
  }
  const double t = static_cast<double>(ost.syncOpts) * av_q2d(ost.enc->time_base);
  // This packet's bits over one time-base unit: 10000 bytes at 1/25 is 2000 kbit/s.
  const double bitrate = t > 0 ? frameSize * 8.0 / av_q2d(ost.enc->time_base) / 1000.0 : 0;
  const double avg = t > 0 ? static_cast<double>(videoSize_) * 8.0 / t / 1000.0 : 0;
  std::fprintf(vstats_.get(), "f_size= %6d ", frameSize);
  std::fprintf(vstats_.get(), "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               static_cast<double>(videoSize_) / 1024, t, bitrate, avg);
  std::fprintf(vstats_.get(), "type= %c\n", lib::avutil.av_get_picture_type_char(static_cast<AVPictureType>(pictType)));
}

void Runner::ReportProgressWhenDue() {
  const std::int64_t now = Now();
  // Reports at most once per progress interval.
  if (now - lastReport_ > t_.progressInterval_) {
    lastReport_ = now;
    ReportProgress(false);
  }
}

void Runner::ReportProgress(bool final) {
  AVFormatContext* oc = OutputContext(0);
  std::int64_t totalSize = 0;
  // The size of the first slot's output; where no size is known, as with pipes, the write position
  // is used.
  if (oc->pb) {
    totalSize = lib::avformat.avio_size(oc->pb);
    if (totalSize <= 0) totalSize = lib::avformat.avio_seek(oc->pb, 0, SEEK_CUR);
  }
  std::string text;
  double writtenTime = 1e10;
  bool sawVideo = false;
  float quality = -1;
  int fps = 0, frameNumber = 0;
  for (OutputStream& ost : ost_) {
    const double t = WrittenTime(ost);
    // The reported time is the smallest positive written time over all streams.
    if (t > 0 && t < writtenTime) writtenTime = t;
    // Only the first active video stream gives the frame count, fps and quality; others add only
    // their q.
    if (ost.st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !ost.active) continue;
    const float q = ost.encoding ? ost.quality / FF_QP2LAMBDA : -1;
    if (!sawVideo) {
      sawVideo = true;
      // Before the first picture, no report is made at all, not even the callback.
      if (ost.frameNumber == 0) return;  // nothing to say before the first picture
      const double elapsed = static_cast<double>(Now() - startWall_) / 1000000.0;
      frameNumber = static_cast<int>(ost.frameNumber);
      // fps is rounded, and 0 during the first second.
      fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
      quality = q;
      text += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
      if (final) text += "L";
      if (s_.qpHistogram) {
        const int qp = Clip(static_cast<int>(std::lround(q)), 0, 51);
        ++qpHistogram_[qp];
        // Each histogram digit is the hex-rounded log2 of its count plus one.
        for (int j = 0; j < 32; ++j) text += Format("%X", static_cast<int>(std::lround(std::log2(qpHistogram_[j] + 1))));
      }
      if (ost.encoding && (ost.enc->flags & AV_CODEC_FLAG_PSNR)) {
        const double pixels = static_cast<double>(ost.enc->width) * ost.enc->height * frameNumber;
        auto psnr = [](double err, double scale) { return err > 0 ? -10.0 * std::log10(err / (scale * 255.0 * 255.0)) : 99.0; };
        text += "PSNR=";
        const char letters[3] = {'Y', 'U', 'V'};
        double all = 0;
        for (int j = 0; j < 3; ++j) {
          // The chroma planes count a quarter of the pixels each.
          const double scale = j == 0 ? pixels : pixels / 4;
          text += Format("%c:%2.2f ", letters[j], psnr(static_cast<double>(ost.enc->error[j]), scale));
          all += static_cast<double>(ost.enc->error[j]);
        }
        text += Format("*:%2.2f ", psnr(all, pixels * 1.5));
      }
    } else {
      text += Format("q=%2.1f ", q);
    }
  }
  // 1e10 means no stream had written anything, so the time becomes 0, then at least 0.01 s to keep
  // the division finite.
  if (writtenTime >= 1e10) writtenTime = 0;
  writtenTime = std::max(writtenTime, 0.01);
  // Bits over seconds: 1000000 bytes in 8 s is 1000 kbit/s.
  const double bitrate = static_cast<double>(totalSize) * 8 / writtenTime / 1000.0;
  if (t_.onProgress_ || s_.verbose > 0 || final) {
    text += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", static_cast<double>(totalSize) / 1024, writtenTime, bitrate);
    if (dupFrames_ || dropFrames_)
      text += Format(" dup=%lld drop=%lld", static_cast<long long>(dupFrames_), static_cast<long long>(dropFrames_));
    // A line that shows dup or drop counts is logged once per change when a callback takes
    // progress.
    if (dupOrDrop_ && t_.onProgress_) {
      Log(LogLevel::llVerbose, text);
      dupOrDrop_ = false;
    }
  }
  if (t_.onProgress_) {
    EngineProgress p;
    // The final report gives -1 as its file index.
    p.fileIndex = final ? -1 : fileIndex_;
    p.totalDuration = s_.totalDuration;
    p.currentDuration = static_cast<std::int64_t>(writtenTime * 1000000.0);
    p.totalSize = totalSize;
    p.bitRate = static_cast<float>(bitrate);
    p.quality = quality;
    p.fps = fps;
    p.frameNumber = frameNumber;
    p.hasVideo = sawVideo;
    t_.onProgress_(p);
  } else if (s_.verbose >= 0) {
    Log(LogLevel::llVerbose, text);
  }
  if (final && s_.verbose >= 0) {
    const double sum = static_cast<double>(videoSize_ + audioSize_ + headerSize_);
    // Overhead compares the file size with the stream and header bytes: 1050000 bytes against
    // 1000000 is 5%.
    const double overhead = sum > 0 ? (static_cast<double>(totalSize) - sum) * 100.0 / sum : 0;
    Log(LogLevel::llInfo, Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                 static_cast<double>(videoSize_) / 1024, static_cast<double>(audioSize_) / 1024,
                                 static_cast<double>(headerSize_) / 1024, overhead));
  }
}

// ---------------------------------------------------------------- run body

void Transcoder::Run() {
  // The flags are reset at the start of each run.
  finished_ = false;
  running_ = true;
  hooks_.SetDeinterlace(state_.deinterlace);
  // Cleared so that only this run's library complaint is appended.
  EngineLog::ClearLastLibraryError();
  auto record = [this](const std::exception& e) {
    Log(LogLevel::llQuiet, e.what());
    exceptionRaised_ = true;
    exceptionMessage_ = e.what();
  };
  bool failed = false;
  {
    // The runner is destroyed, freeing its decoders, before cleanup runs.
    Runner runner(*this);
    try {
      runner.Transcode();
    } catch (const std::exception& e) {
      record(e);
      failed = true;
    }
  }
  // The libraries' own last complaint often names the cause the user needs
  // ("Insufficient audio data ..." behind a refused packet).
  const std::string libraryError = EngineLog::LastLibraryError();
  // The library's last error is appended unless the message already contains it.
  if (failed && !libraryError.empty() && exceptionMessage_.find(libraryError) == std::string::npos)
    exceptionMessage_ += " (" + libraryError + ")";
  try {
    // A failed run leaves no half-written file under a finished name.
    if (Cleanup(failed) && failed) exceptionMessage_ += "; the unfinished output file was removed";
  } catch (const std::exception& e) {
    // A cleanup failure is recorded like a run failure.
    record(e);
  }
  // The written report is checked before the terminate notification, after which readers may use
  // it.
  CheckWritten();
  SendTerminate();
}

}  // namespace zelvo
