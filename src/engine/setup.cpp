// Opening inputs and setting up outputs with their streams.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/stream_timing.h"
#include "engine/temporary_output.h"
#include "engine/timestamps.h"
#include "engine/transcoder.h"
#include "media/av_entries.h"
#include "media/library_loader.h"
#include "media/utils.h"

namespace zelvo {

namespace {

// Codec threads for an encoder when the setting is automatic. libx264 runs
// frames in parallel, each waiting on the rows of its reference; its own
// choice (1.5 per processor) leaves a small machine's cores idle while those
// waits last, so it gets at least nine frames in flight (measured on two
// cores: 3% faster than six, 6% faster than four, for 40 MB more at 720p).
// The others choose for themselves (0).
int AutomaticEncoderThreads(const AVCodec* encoder) {
  // Any encoder other than libx264, and a null one, gets 0 here. The match is on the exact
  // registered name, so a wrapper under another name falls to the library's own choice.
  if (!encoder || std::strcmp(encoder->name, "libx264") != 0) return 0;
  // A count the platform cannot report comes back as 0, so processors * 3 / 2 is 0 and the floor
  // of nine still holds.
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  // Two cores give 3, so nine is used; eight cores give 12, above the floor, so twelve frames are
  // in flight.
  return std::max(9, processors * 3 / 2);
}

// Gives an output its byte stream. A file of its own (not a protocol's or a
// device's) is written under a temporary name until it is closed properly;
// the muxer reopens it by that name too. Returns 0 or the library's error.
int OpenOutputTarget(EngineOutput& out, const std::string& fileName, const std::string& libraryName) {
  AVFormatContext* oc = out.ctx.get();
  std::string target = libraryName;
  std::error_code ec;
  // A name that does not exist yet counts as a plain file. An existing device, pipe or directory
  // does not, so the muxer writes to it directly with no later rename.
  const bool plainFile = !std::filesystem::exists(fileName, ec) || std::filesystem::is_regular_file(fileName, ec);
  // A name with a colon that is not unicode-marked goes to the library untouched, since the colon
  // may carry a protocol prefix.
  if ((IsUnicodeName(libraryName) || fileName.find(':') == std::string::npos) && plainFile) {
    // tempName being set is what tells Cleanup to rename the closed file to fileName, or to remove
    // it if it is empty or failed.
    out.tempName = TemporaryOutputName(fileName, getpid());
    target = LibraryFileNameOf(out.tempName);
    // The context's url is swapped for the temporary name so that a muxer reopening its output by
    // url finds the temporary file. The old string is freed first, and a failed copy reports
    // ENOMEM.
    lib::avutil.av_free(oc->url);
    oc->url = lib::avutil.av_strdup(target.c_str());
    if (!oc->url) return AVERROR(ENOMEM);
  }
  const int ret = OpenOutputFile(oc, target, out.io);
  // ownsAvio is set only when the library opened the byte stream itself, with no io object. Then
  // avio_closep must close it; otherwise resetting io closes the file.
  if (ret >= 0) out.ownsAvio = !out.io;
  return ret;
}

// The rate in a list (terminated by {0,0}) nearest to the wanted one.
AVRational NearestRate(AVRational wanted, const AVRational* list) {
  // av_find_nearest_q_idx returns an index into the list and stops at the {0,0} entry, so callers
  // must end the list with it.
  return list[lib::avutil.av_find_nearest_q_idx(wanted, list)];
}

}  // namespace

EngineOutput::~EngineOutput() {
  streams.clear();
  // Cleanup clears ownsAvio after closing pb, so the stream is never closed twice by Cleanup and
  // then here.
  if (ctx && ownsAvio) lib::avformat.avio_closep(&ctx->pb);
  ctx.reset();  // before the file its byte stream writes to
  io.reset();
}

// Looks the name up among encoders or decoders, then checks its media type, then refuses
// experimental codecs the compliance level does not allow. On any refusal it fills error and
// returns null.
const AVCodec* Transcoder::ChooseCodec(const std::string& name, AVMediaType type, bool encoder,
                                       std::string& error) const {
  const char* what = encoder ? "encoder" : "decoder";
  const AVCodec* codec =
      encoder ? lib::avcodec.avcodec_find_encoder_by_name(name.c_str()) : lib::avcodec.avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    error = Format("Unknown %s '%s'", what, name.c_str());
    return nullptr;
  }
  if (codec->type != type) {
    error = Format("Invalid %s type '%s'", what, name.c_str());
    return nullptr;
  }
  // Compliance comes from the first remembered codec options, or 0 (normal) when there are none.
  // An experimental codec is therefore accepted only at the experimental level or below.
  const int strict = generic_.CodecOpts[0] ? generic_.CodecOpts[0]->strict_std_compliance : 0;
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strict > FF_COMPLIANCE_EXPERIMENTAL) {
    error = Format("%s '%s' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you want to use it.",
                   what, codec->name);
    void* it = nullptr;
    // Walks every registered codec and names the first non-experimental one with the same id and
    // role. Only one alternative is added to the message.
    while (const AVCodec* other = lib::avcodec.av_codec_iterate(&it)) {
      const bool sameRole = encoder ? lib::avcodec.av_codec_is_encoder(other) : lib::avcodec.av_codec_is_decoder(other);
      if (sameRole && other->id == codec->id && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) {
        error += Format("\r\nOr use the non experimental %s '%s'.", what, other->name);
        break;
      }
    }
    return nullptr;
  }
  return codec;
}

// Returns false with errorMessage_ set for a bad decoder name, a failed open, a missing program or
// absent stream info. It throws for an unknown forced format or a failed allocation. The per-input
// settings in state_ are consumed only on the success path.
bool Transcoder::OpenInput(const std::string& fileName) {
  const AVInputFormat* format = nullptr;
  if (!state_.forcedFormat.empty()) {
    format = lib::avformat.av_find_input_format(state_.forcedFormat.c_str());
    if (!format) throw EngineException(Format("Unknown input format: \"%s\"", state_.forcedFormat.c_str()));
    // The forced format applies to this input only and is cleared once it has been found.
    state_.forcedFormat.clear();
  }
  FormatContextPtr ic(lib::avformat.avformat_alloc_context());
  if (!ic) throw EngineException("avformat_alloc_context failed");

  // Parameters for the demuxers that need them (raw audio and video); the
  // others leave them unused.
  AVDictionary* rawOptions = FormatOptionsDictionary();
  // rawOptions is owned by options from the point it is wrapped; the raw-demuxer keys are set even
  // when the demuxer ignores them.
  lib::avutil.av_dict_set_int(&rawOptions, "sample_rate", state_.audioSampleRate, 0);
  {
    AVChannelLayout layout{};
    // The default layout for the wanted channel count is turned into text, because the demuxer
    // option takes a layout description. A failed description leaves the key unset.
    lib::avutil.av_channel_layout_default(&layout, state_.audioChannels);
    char text[64] = "";
    if (lib::avutil.av_channel_layout_describe(&layout, text, sizeof text) > 0)
      lib::avutil.av_dict_set(&rawOptions, "ch_layout", text, 0);
    lib::avutil.av_channel_layout_uninit(&layout);
  }
  if (state_.frameRate.num > 0 && state_.frameRate.den > 0)
    lib::avutil.av_dict_set(&rawOptions, "framerate", Format("%d/%d", state_.frameRate.num, state_.frameRate.den).c_str(), 0);
  if (state_.frameWidth > 0 && state_.frameHeight > 0)
    lib::avutil.av_dict_set(&rawOptions, "video_size", Format("%dx%d", state_.frameWidth, state_.frameHeight).c_str(), 0);
  if (state_.pixelFormat >= 0)
    if (const char* name = lib::avutil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(state_.pixelFormat)))
      lib::avutil.av_dict_set(&rawOptions, "pixel_format", name, 0);
  if (state_.videoChannel) lib::avutil.av_dict_set_int(&rawOptions, "channel", state_.videoChannel, 0);
  if (!state_.videoStandard.empty()) lib::avutil.av_dict_set(&rawOptions, "standard", state_.videoStandard.c_str(), 0);
  DictionaryPtr options(rawOptions);
  SetContextOpts(generic_, ic.get(), generic_.FormatOpts.get(), AV_OPT_FLAG_DECODING_PARAM);

  // The encoder names given before an input choose its decoders.
  const AVCodec* chosen[3] = {};
  // Slot 0 is video, 1 audio, 2 subtitle. A bad name stops before anything is opened, with
  // ChooseCodec's text in errorMessage_.
  const std::string* names[3] = {&state_.videoCodecName, &state_.audioCodecName, &state_.subtitleCodecName};
  const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
  for (int k = 0; k < 3; ++k) {
    if (names[k]->empty()) continue;
    chosen[k] = ChooseCodec(*names[k], types[k], false, errorMessage_);
    if (!chosen[k]) return false;
  }

  auto input = std::make_unique<EngineInput>();
  input->fileName = fileName;
  // Non-blocking reads are requested before ownership of ic passes to OpenInputFile.
  ic->flags |= AVFMT_FLAG_NONBLOCK;
  // The dictionary is released so OpenInputFile can replace it through &raw. It is taken back
  // straight after, so whatever comes back is still freed.
  AVDictionary* raw = options.release();
  int ret = OpenInputFile(std::move(ic), LibraryFileNameOf(fileName), format, &raw, input->opened);
  options.reset(raw);
  if (ret < 0) {
    errorMessage_ = ErrorText(fileName, ret);
    return false;
  }
  AVFormatContext* ctx = input->opened.ctx.get();

  // A non-zero id keeps one program. Every other program and every stream is discarded first, then
  // the chosen program's streams are enabled again. If several programs share the id, all of them
  // are kept.
  if (state_.programId != 0) {
    bool found = false;
    for (unsigned p = 0; p < ctx->nb_programs; ++p) {
      AVProgram* program = ctx->programs[p];
      if (program->id == state_.programId) {
        found = true;
        program->discard = AVDISCARD_DEFAULT;
      } else {
        program->discard = AVDISCARD_ALL;
      }
    }
    if (!found) {
      errorMessage_ = "Specified program id not found";
      return false;
    }
    for (unsigned i = 0; i < ctx->nb_streams; ++i) ctx->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ctx->nb_programs; ++p)
      if (ctx->programs[p]->id == state_.programId)
        for (unsigned k = 0; k < ctx->programs[p]->nb_stream_indexes; ++k)
          ctx->streams[ctx->programs[p]->stream_index[k]]->discard = AVDISCARD_DEFAULT;
    state_.programId = 0;
  }

  {
    // The stream probe may open decoders, so it runs under the same codec lock Cleanup holds while
    // freeing encoder contexts.
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    ret = lib::avformat.avformat_find_stream_info(ctx, nullptr);
  }
  // With verbose below zero a failed probe is tolerated and the input is used with whatever the
  // demuxer found.
  if (ret < 0 && state_.verbose >= 0) {
    errorMessage_ = Format("%s: could not find codec parameters", fileName.c_str());
    Log(LogLevel::llVerbose, errorMessage_);
    return false;
  }

  // Times here are in microseconds, as the log divides by 1e6. A requested 10 s start on a file
  // whose start_time is 1.4 s gives a seek target of 11,400,000. SaturatingAdd keeps a huge sum
  // from wrapping.
  std::int64_t target = state_.startTime;
  if (ctx->start_time != kNoPts) target = SaturatingAdd(target, ctx->start_time);
  input->seekStart = state_.startTime;
  if (state_.startTime != 0) {
    // Stream -1 with AVSEEK_FLAG_BACKWARD seeks in microseconds to a point at or before the
    // target. A failure is only logged, and decoding then starts wherever the demuxer is.
    if (lib::avformat.av_seek_frame(ctx, -1, target, AVSEEK_FLAG_BACKWARD) < 0 && state_.verbose > 0)
      Log(LogLevel::llVerbose, Format("%s: could not seek to position %0.3f", fileName.c_str(), static_cast<double>(target) / 1000000.0));
    state_.startTime = 0;
  }

  // One decoder slot per input stream; it stays null where no decoder was named for that medium.
  input->decoders.assign(ctx->nb_streams, nullptr);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        // Every video stream writes these fields, so with several video streams the last one's
        // size, aspect and rate win.
        state_.frameWidth = par->width;
        state_.frameHeight = par->height;
        // The stream's pixel aspect is preferred over the codec parameters'. A missing one counts
        // as square.
        AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        double ratio = (sar.num && sar.den) ? static_cast<double>(sar.num) / sar.den : 0;
        // Display aspect is pixel aspect times width over height: 720x576 with 16/15 gives 1.333.
        // A zero height leaves the previous value, and 4:3 is the fallback when that is still
        // zero.
        if (par->height > 0) state_.frameAspectRatio = (ratio ? ratio : 1.0) * par->width / par->height;
        if (state_.frameAspectRatio == 0) state_.frameAspectRatio = 1.3333334;
        // An unknown pixel format (negative) becomes yuv420p, so the encoder always gets a
        // concrete format.
        state_.pixelFormat = par->format < 0 ? AV_PIX_FMT_YUV420P : par->format;
        // Measured only in a file: a second reader of a pipe would take its data.
        std::error_code ec;
        // The rate is measured only when the stream reports no usable average rate and the path
        // names a regular file.
        const bool measurable = (st->avg_frame_rate.num <= 0 || st->avg_frame_rate.den <= 0) &&
                                std::filesystem::is_regular_file(std::filesystem::path(fileName), ec);
        const ShownRate shown =
            ShownRateOf(st, measurable ? MeasureAverageRate(LibraryFileNameOf(fileName), ctx->iformat, static_cast<int>(i)) : 0);
        state_.frameRate = {shown.num, shown.den};
        state_.sourceTick = {shown.tickNum, shown.tickDen};
        state_.frameRateFromInput = true;
        // Disabling wins over a discard level; the level is applied only when it is non-zero.
        if (state_.videoDisable) st->discard = AVDISCARD_ALL;
        else if (state_.videoDiscard) st->discard = static_cast<AVDiscard>(state_.videoDiscard);
        input->decoders[i] = chosen[0];
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        // A stream known only from the container's tables (no packet seen)
        // has no layout or rate: the defaults stay, so the encoder can open.
        if (par->ch_layout.nb_channels > 0) {
          // A layout that is not in native order stores mask 0. AddAudioStream then skips the mask
          // and falls back to the default layout for the channel count.
          state_.audioChannelLayout =
              static_cast<std::int64_t>(par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0);
          state_.audioChannels = par->ch_layout.nb_channels;
        }
        if (par->sample_rate > 0) state_.audioSampleRate = par->sample_rate;
        if (par->format >= 0) state_.sampleFormat = par->format;
        if (state_.audioDisable) st->discard = AVDISCARD_ALL;
        input->decoders[i] = chosen[1];
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (state_.subtitleDisable) st->discard = AVDISCARD_ALL;
        input->decoders[i] = chosen[2];
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
        break;
      default:
        // Any other media type aborts the open with an exception; the opened input is released as
        // input goes out of scope.
        throw EngineException("invalid codec_type");
    }
  }

  // totalDuration keeps the longest known duration over all inputs opened so far.
  if (ctx->duration != kNoPts && ctx->duration > state_.totalDuration) state_.totalDuration = ctx->duration;
  // Without timestamp copying, the seek target is subtracted so output times start near zero. An
  // offset of 0 with target 11,400,000 gives tsOffset -11,400,000.
  input->tsOffset = state_.copyTimestamps ? state_.inputTsOffset : SaturatingSub(state_.inputTsOffset, target);
  // A scale of exactly 1.0 is stored as 0, marking the stream unscaled. The settings return to 1.0
  // for the next input.
  for (int i = 0; i < kMaxStreams; ++i) input->tsScale[i] = state_.tsScale[i] == 1.0 ? 0 : state_.tsScale[i];
  std::fill(std::begin(state_.tsScale), std::end(state_.tsScale), 1.0);
  state_.inputTsOffset = 0;
  // InputCount() is taken before this input is added, so the dump is numbered as this input.
  if (state_.verbose >= 0) lib::avformat.av_dump_format(ctx, InputCount(), LibraryFileNameOf(fileName).c_str(), 0);

  inputs_.push_back(std::move(input));
  // These per-input settings are cleared only on success; a failed open leaves them for the next
  // attempt.
  state_.videoChannel = 0;
  state_.videoCodecName.clear();
  state_.audioCodecName.clear();
  state_.subtitleCodecName.clear();
  return true;
}

// The named encoder (its failure text raised), or the one the format picks
// for the file name; its context with the remembered options.
AVCodecContext* Transcoder::CreateEncoder(EngineOutput& out, EngineOutputStream& os, AVMediaType type, const std::string& name) {
  // A named encoder that cannot be used throws ChooseCodec's message. Otherwise the format's guess
  // from the url is used, and that lookup may find nothing, leaving os.encoder null.
  if (!name.empty()) {
    std::string error;
    os.encoder = ChooseCodec(name, type, true, error);
    if (!os.encoder) throw EngineException(error);
  } else {
    const AVCodecID id = lib::avformat.av_guess_codec(out.ctx->oformat, nullptr, out.ctx->url, nullptr, type);
    os.encoder = lib::avcodec.avcodec_find_encoder(id);
  }
  os.encoderContext.reset(lib::avcodec.avcodec_alloc_context3(os.encoder));
  AVCodecContext* enc = os.encoderContext.get();
  if (!enc) throw EngineException("Could not alloc stream");
  enc->codec_type = type;
  // With no encoder found, codec_id keeps whatever the fresh context holds; only codec_type is
  // set.
  if (os.encoder) enc->codec_id = os.encoder->id;
  // Remembered options are applied after type and id, so they see the chosen codec.
  ApplyCodecOptions(enc, AV_OPT_FLAG_ENCODING_PARAM);
  return enc;
}

EngineOutputStream& Transcoder::NewOutputStream(EngineOutput& out, MediaKind kind) {
  AVStream* st = lib::avformat.avformat_new_stream(out.ctx.get(), nullptr);
  if (!st) throw EngineException("Could not alloc stream");
  const int index = st->index;
  // Stream ids from state_ apply only to the first kMaxStreams indices; OpenOutput zeroes them
  // once the output is set up.
  if (index < kMaxStreams) st->id = state_.streamIds[index];
  EngineOutputStream stream;
  stream.stream = st;
  stream.kind = kind;
  // The filters queued for this kind move to the stream, and the source is cleared so a later
  // stream of the same kind starts with none.
  stream.bitstreamFilters = std::move(state_.bitstreamFilters[kind]);
  state_.bitstreamFilters[kind].clear();
  out.streams.push_back(std::move(stream));
  // The reference points into out.streams and is valid only until the next stream is pushed;
  // callers use it before adding another.
  return out.streams.back();
}

void Transcoder::AddVideoStream(EngineOutput& out) {
  EngineOutputStream& os = NewOutputStream(out, kVideo);
  AVStream* st = os.stream;
  const AVOutputFormat* ofmt = out.ctx->oformat;
  const double aspect = state_.frameAspectRatio;
  // Pixel aspect is height times display aspect over width, limited to 255: 720x576 at 4:3 gives
  // 16/15. With no width, a 4:3 stored picture is assumed.
  const Rational sar = state_.frameWidth > 0 ? DoubleToRational(state_.frameHeight * aspect / state_.frameWidth, 255)
                                             : DoubleToRational(aspect * 3.0 / 4.0, 255);
  if (state_.videoStreamCopy) {
    os.copy = true;
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->sample_aspect_ratio = {sar.num, sar.den};
  } else {
    // With no known rate the encoder is set up at 25 frames per second.
    AVRational rate = state_.frameRate.num > 0 && state_.frameRate.den > 0
                          ? AVRational{state_.frameRate.num, state_.frameRate.den}
                          : AVRational{25, 1};
    AVCodecContext* enc = CreateEncoder(out, os, AVMEDIA_TYPE_VIDEO, state_.videoCodecName);
    // An encoder with a fixed rate list gets the nearest listed rate, unless the rate is forced.
    if (os.encoder && os.encoder->supported_framerates && !state_.forceFps) {
      // MPEG-1 lists non-standard rates that it refuses to open with.
      const AVRational* list = os.encoder->supported_framerates;
      std::vector<AVRational> rates;
      for (int i = 0; list[i].num; ++i) rates.push_back(list[i]);
      // Below unofficial compliance all MPEG-1 rates stay; otherwise only the first eight are
      // offered.
      if (os.encoder->id == AV_CODEC_ID_MPEG1VIDEO && rates.size() > 8 && enc->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL)
        rates.resize(8);
      rates.push_back({0, 0});
      rate = NearestRate(rate, rates.data());
    }
    enc->framerate = rate;
    // The time base is the inverse of the rate: 30000/1001 gives 1001/30000.
    enc->time_base = {rate.den, rate.num};
    // A variable-rate source keeps its picture times where the container
    // stores them: the encoder counts in the source's tick, its rate control
    // still sees the average rate.
    if (state_.frameRateFromInput && state_.sourceTick.num > 0 && state_.sourceTick.den > 0 && !state_.forceFps &&
        !(os.encoder && os.encoder->supported_framerates) && CarriesPictureTimes(ofmt)) {
      // The tick replaces the frame-based time base only when every condition above holds: the
      // rate came from the input, a tick is known, the rate is not forced, the encoder has no
      // fixed rate list and the container keeps picture times.
      enc->time_base = {state_.sourceTick.den, state_.sourceTick.num};
      os.pictureTimes = true;
    }
    enc->width = state_.frameWidth;
    enc->height = state_.frameHeight;
    enc->sample_aspect_ratio = {sar.num, sar.den};
    st->sample_aspect_ratio = enc->sample_aspect_ratio;
    enc->pix_fmt = static_cast<AVPixelFormat>(state_.pixelFormat);
    if (os.encoder && os.encoder->pix_fmts) {
      const AVPixelFormat* p = os.encoder->pix_fmts;
      bool listed = false;
      // The chosen format counts only if the encoder's list names it; otherwise the encoder's
      // first format is used.
      for (int i = 0; p[i] != AV_PIX_FMT_NONE; ++i) listed = listed || p[i] == enc->pix_fmt;
      // MJPEG takes limited-range YUV only below normal compliance.
      const bool mjpegKeeps = os.encoder->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance < FF_COMPLIANCE_NORMAL &&
                              (enc->pix_fmt == AV_PIX_FMT_YUV420P || enc->pix_fmt == AV_PIX_FMT_YUV422P);
      if (!listed && !mjpegKeeps) enc->pix_fmt = p[0];
      // At normal compliance or stricter, MJPEG switches its limited-range YUV to the full-range
      // variants.
      if (listed && os.encoder->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance >= FF_COMPLIANCE_NORMAL) {
        if (enc->pix_fmt == AV_PIX_FMT_YUV420P) enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
        if (enc->pix_fmt == AV_PIX_FMT_YUV422P) enc->pix_fmt = AV_PIX_FMT_YUVJ422P;
      }
    }
    // Pictures whose colour planes are halved need a size those halves
    // divide; the pixel aspect is taken again so the display aspect stays.
    if (const AVPixFmtDescriptor* d = lib::avutil.av_pix_fmt_desc_get(enc->pix_fmt); d && enc->width > 1 && enc->height > 1) {
      // Size is rounded down to a multiple of the chroma subsampling: for 4:2:0, 721x481 becomes
      // 720x480. The pixel aspect is then recomputed from the new size and the same display
      // aspect.
      const int w = enc->width & ~((1 << d->log2_chroma_w) - 1), h = enc->height & ~((1 << d->log2_chroma_h) - 1);
      if (w > 0 && h > 0 && (w != enc->width || h != enc->height)) {
        const Rational even = DoubleToRational(h * aspect / w, 255);
        enc->width = w;
        enc->height = h;
        enc->sample_aspect_ratio = {even.num, even.den};
        st->sample_aspect_ratio = enc->sample_aspect_ratio;
      }
    }
    // A GOP size of 0 makes every frame a key frame.
    if (state_.intraOnly) enc->gop_size = 0;
    // With sameQuality and no qscale the global quality is 0.
    if (state_.videoQScale > 0 || state_.sameQuality) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(FF_QP2LAMBDA * state_.videoQScale);
    }
    if (!state_.intraMatrix.empty()) {
      // 64 coefficients are copied into library memory, so the stored matrix must hold at least 64
      // entries.
      enc->intra_matrix = static_cast<std::uint16_t*>(lib::avutil.av_malloc(64 * sizeof(std::uint16_t)));
      std::memcpy(enc->intra_matrix, state_.intraMatrix.data(), 64 * sizeof(std::uint16_t));
    }
    if (!state_.interMatrix.empty()) {
      enc->inter_matrix = static_cast<std::uint16_t*>(lib::avutil.av_malloc(64 * sizeof(std::uint16_t)));
      std::memcpy(enc->inter_matrix, state_.interMatrix.data(), 64 * sizeof(std::uint16_t));
    }
    // The text is slash-separated start,end,q triples. A positive q fixes the qscale; zero or
    // negative sets a quality factor of -q/100, so "0,100,-50" gives 0.5. A malformed triple
    // throws.
    if (!state_.rcOverride.empty()) {
      std::vector<RcOverride> overrides;
      std::string rest = state_.rcOverride;
      while (!rest.empty()) {
        std::string triple = SplitFirst(rest, "/", true);
        int start = 0, end = 0, q = 0;
        if (std::sscanf(triple.c_str(), "%d,%d,%d", &start, &end, &q) != 3) throw EngineException("error parsing rc_override");
        RcOverride o{};
        o.start_frame = start;
        o.end_frame = end;
        if (q > 0) o.qscale = q;
        else o.quality_factor = -q / 100.0f;
        overrides.push_back(o);
      }
      enc->rc_override = static_cast<RcOverride*>(lib::avutil.av_malloc(overrides.size() * sizeof(RcOverride)));
      std::memcpy(enc->rc_override, overrides.data(), overrides.size() * sizeof(RcOverride));
      enc->rc_override_count = static_cast<int>(overrides.size());
    }
    // An unset initial occupancy becomes three quarters of the buffer size; with no buffer size it
    // stays 0.
    if (enc->rc_initial_buffer_occupancy == 0) enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
    // Precision is stored as bits minus 8, so 8 bits gives 0.
    enc->intra_dc_precision = state_.intraDcPrecision - 8;
    if (state_.psnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (state_.pass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (state_.pass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
    // The libraries' own encoders write two-pass statistics per packet from
    // this thread; frame threading would hand them out of step. libx264
    // keeps its own statistics file and threads safely.
    const bool ownStatistics = os.encoder && std::strcmp(os.encoder->name, "libx264") == 0;
    // A two-pass run forces one thread except for libx264. Otherwise 0 means automatic, which only
    // libx264 overrides, and any other value is used as given.
    enc->thread_count = state_.pass != 0 && !ownStatistics ? 1
                        : codecThreads_ == 0                  ? AutomaticEncoderThreads(os.encoder)
                                                              : codecThreads_;
    if (state_.videoTag) enc->codec_tag = state_.videoTag;
    // Bit 1 forces global headers and bit 2 adds local headers. With no bits set, the format's own
    // need decides.
    if ((state_.videoGlobalHeader & 1) || (state_.videoGlobalHeader == 0 && (ofmt->flags & AVFMT_GLOBALHEADER)))
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (state_.videoGlobalHeader & 2) enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }
  // The tag reaches the stream in both copy and encode modes.
  if (state_.videoTag) st->codecpar->codec_tag = state_.videoTag;
  if (!state_.videoLanguage.empty()) lib::avutil.av_dict_set(&st->metadata, "language", state_.videoLanguage.c_str(), 0);
  state_.videoLanguage.clear();
  // The per-stream settings are reset so the next output starts clean; pixel format -1 also drops
  // the raw-input pixel option in OpenInput.
  state_.videoDisable = false;
  state_.videoCodecName.clear();
  state_.videoStreamCopy = false;
  state_.pixelFormat = -1;
}

void Transcoder::AddAudioStream(EngineOutput& out) {
  EngineOutputStream& os = NewOutputStream(out, kAudio);
  AVStream* st = os.stream;
  const AVOutputFormat* ofmt = out.ctx->oformat;
  if (state_.audioStreamCopy) {
    os.copy = true;
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  } else {
    AVCodecContext* enc = CreateEncoder(out, os, AVMEDIA_TYPE_AUDIO, state_.audioCodecName);
    // -99999 and below mean no audio quality was given.
    if (state_.audioQScale > -99999) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(FF_QP2LAMBDA * state_.audioQScale);
    }
    // The stored layout is kept only when it has the wanted channel count.
    AVChannelLayout layout{};
    // A zero mask leaves the layout empty, so its count never matches and the default layout is
    // used. A stereo mask with six channels wanted is also replaced by the default six-channel
    // layout.
    if (state_.audioChannelLayout != 0)
      lib::avutil.av_channel_layout_from_mask(&layout, static_cast<std::uint64_t>(state_.audioChannelLayout));
    if (layout.nb_channels != state_.audioChannels) {
      lib::avutil.av_channel_layout_uninit(&layout);
      lib::avutil.av_channel_layout_default(&layout, state_.audioChannels);
    }
    lib::avutil.av_channel_layout_copy(&enc->ch_layout, &layout);
    lib::avutil.av_channel_layout_uninit(&layout);
    enc->sample_fmt = static_cast<AVSampleFormat>(state_.sampleFormat);
    if (os.encoder && os.encoder->sample_fmts) {
      bool listed = false;
      for (int i = 0; os.encoder->sample_fmts[i] != AV_SAMPLE_FMT_NONE; ++i) listed = listed || os.encoder->sample_fmts[i] == enc->sample_fmt;
      // A sample format the encoder does not list is replaced by its first listed one.
      if (!listed) enc->sample_fmt = os.encoder->sample_fmts[0];
    }
    enc->sample_rate = state_.audioSampleRate;
    if (os.encoder && os.encoder->supported_samplerates) {
      // The nearest supported rate wins, and on a tie the earlier one in the list: 44100 with
      // {48000, 32000} gives 48000 and a warning.
      int best = os.encoder->supported_samplerates[0];
      for (int i = 0; os.encoder->supported_samplerates[i]; ++i)
        if (std::abs(os.encoder->supported_samplerates[i] - enc->sample_rate) < std::abs(best - enc->sample_rate))
          best = os.encoder->supported_samplerates[i];
      if (best != enc->sample_rate) {
        Log(LogLevel::llWarning, Format("Requested sampling rate unsupported using closest supported (%d)", best));
        enc->sample_rate = best;
      }
    }
    // The time base counts samples; a rate of 0 gives 1/1 rather than a zero denominator.
    enc->time_base = {1, enc->sample_rate > 0 ? enc->sample_rate : 1};
    enc->thread_count = codecThreads_;
    if (state_.audioTag) enc->codec_tag = state_.audioTag;
    if (ofmt->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (state_.audioTag) st->codecpar->codec_tag = state_.audioTag;
  if (os.copy) {
    // A copied stream gets the stored rate and the default layout for the stored channel count.
    st->codecpar->sample_rate = state_.audioSampleRate;
    lib::avutil.av_channel_layout_default(&st->codecpar->ch_layout, state_.audioChannels);
  }
  if (!state_.audioLanguage.empty()) lib::avutil.av_dict_set(&st->metadata, "language", state_.audioLanguage.c_str(), 0);
  state_.audioLanguage.clear();
  state_.audioDisable = false;
  state_.audioCodecName.clear();
  state_.audioStreamCopy = false;
}

void Transcoder::AddSubtitleStream(EngineOutput& out) {
  EngineOutputStream& os = NewOutputStream(out, kSubtitle);
  AVStream* st = os.stream;
  if (state_.subtitleStreamCopy) {
    os.copy = true;
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
  } else {
    AVCodecContext* enc = CreateEncoder(out, os, AVMEDIA_TYPE_SUBTITLE, state_.subtitleCodecName);
    if (state_.subtitleTag) enc->codec_tag = state_.subtitleTag;
  }
  if (state_.subtitleTag) st->codecpar->codec_tag = state_.subtitleTag;
  if (!state_.subtitleLanguage.empty()) lib::avutil.av_dict_set(&st->metadata, "language", state_.subtitleLanguage.c_str(), 0);
  state_.subtitleLanguage.clear();
  state_.subtitleDisable = false;
  state_.subtitleCodecName.clear();
  state_.subtitleStreamCopy = false;
}

// Returns the new output's index, or -1 with errorMessage_ set. A failure before the push discards
// the output context with out.
int Transcoder::OpenOutput(const std::string& fileName, bool join) {
  // Only one output per run may join inputs.
  if (join && joinTaken_) {
    errorMessage_ = "Cannot join more than one output file.";
    return -1;
  }
  const std::string libraryName = LibraryFileNameOf(fileName);
  AVFormatContext* raw = nullptr;
  int ret;
  if (!state_.forcedFormat.empty()) {
    ret = lib::avformat.avformat_alloc_output_context2(&raw, nullptr, state_.forcedFormat.c_str(), libraryName.c_str());
    if (ret < 0 || !raw) {
      errorMessage_ = Format("Requested output format '%s' is not a suitable output format", state_.forcedFormat.c_str());
      state_.forcedFormat.clear();
      return -1;
    }
  } else {
    ret = lib::avformat.avformat_alloc_output_context2(&raw, nullptr, nullptr, libraryName.c_str());
    if (ret < 0 || !raw) {
      errorMessage_ = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
      return -1;
    }
  }
  // The forced format applies to this output only.
  state_.forcedFormat.clear();
  auto out = std::make_unique<EngineOutput>();
  out->fileName = fileName;
  out->ctx.reset(raw);
  const AVOutputFormat* ofmt = raw->oformat;

  // A medium is used when the format has a default codec for it, or an encoder or copy was asked
  // for. With inputs open, at least one of them must also carry it.
  bool useVideo = ofmt->video_codec != AV_CODEC_ID_NONE || !state_.videoCodecName.empty() || state_.videoStreamCopy;
  bool useAudio = ofmt->audio_codec != AV_CODEC_ID_NONE || !state_.audioCodecName.empty() || state_.audioStreamCopy;
  bool useSubtitle = ofmt->subtitle_codec != AV_CODEC_ID_NONE || !state_.subtitleCodecName.empty() || state_.subtitleStreamCopy;
  if (!inputs_.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    // A joined output checks only the first input's streams.
    const size_t count = join ? 1 : inputs_.size();
    for (size_t i = 0; i < count; ++i) {
      const AVFormatContext* ic = inputs_[i]->opened.ctx.get();
      for (unsigned s = 0; s < ic->nb_streams; ++s) {
        switch (ic->streams[s]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO: hasVideo = true; break;
          case AVMEDIA_TYPE_AUDIO: hasAudio = true; break;
          case AVMEDIA_TYPE_SUBTITLE: hasSubtitle = true; break;
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT: break;
          default:
            errorMessage_ = "check_audio_video_sub_inputs fail: invalid codec_type of input file";
            return -1;
        }
      }
    }
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  if (state_.videoDisable) useVideo = false;
  if (state_.audioDisable) useAudio = false;
  if (state_.subtitleDisable) useSubtitle = false;

  // Turns a stream builder's exception into errorMessage_ and false.
  auto add = [&](bool use, void (Transcoder::*fn)(EngineOutput&), const char* what) {
    if (!use) return true;
    try {
      (this->*fn)(*out);
    } catch (const EngineException& e) {
      errorMessage_ = Format("%s fail: %s", what, e.what());
      return false;
    }
    return true;
  };
  // Video, audio and subtitles are added in that order, which fixes their stream indices. The
  // first failure stops the rest.
  if (!add(useVideo, &Transcoder::AddVideoStream, "new_video_stream") ||
      !add(useAudio, &Transcoder::AddAudioStream, "new_audio_stream") ||
      !add(useSubtitle && !state_.subtitleDisable, &Transcoder::AddSubtitleStream, "new_subtitle_stream"))
    return -1;

  if (state_.recordingTimestamp != 0) {
    // The stored timestamp is seconds since the epoch, written as a UTC ISO 8601 time.
    time_t t = static_cast<time_t>(state_.recordingTimestamp);
    struct tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    lib::avutil.av_dict_set(&raw->metadata, "creation_time", text, 0);
  }
  // Entries are written last to first and each overwrites, so for a repeated key the earliest
  // entry in the list wins.
  for (auto it = state_.metadata.rbegin(); it != state_.metadata.rend(); ++it)
    lib::avutil.av_dict_set(&raw->metadata, it->first.c_str(), it->second.c_str(), 0);
  state_.metadata.clear();

  // A format that needs a frame number rejects a name without a number pattern, reporting EDOM.
  if ((ofmt->flags & AVFMT_NEEDNUMBER) && !lib::avformat.av_filename_number_test(fileName.c_str())) {
    errorMessage_ = ErrorText(fileName, AVERROR(EDOM));
    return -1;
  }
  // Formats that write no file open no byte stream, so they get no temporary name either.
  if (!(ofmt->flags & AVFMT_NOFILE)) {
    ret = OpenOutputTarget(*out, fileName, libraryName);
    if (ret < 0) {
      errorMessage_ = ErrorText(fileName, ret);
      return -1;
    }
  }

  // Muxer options: the remembered ones, and the preload of the MPEG program
  // stream muxers (which keep it as their own option now).
  out->muxerOptions.reset(FormatOptionsDictionary());
  if (ofmt->priv_class) {
    const AVClass* pc = ofmt->priv_class;
    if (lib::avutil.av_opt_find(&pc, "preload", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
      AVDictionary* d = out->muxerOptions.release();
      // Preload seconds become microseconds, so 0.5 gives 500000. DONT_OVERWRITE lets a preload
      // already in the remembered options win.
      lib::avutil.av_dict_set_int(&d, "preload", static_cast<std::int64_t>(state_.muxPreload * 1000000), AV_DICT_DONT_OVERWRITE);
      out->muxerOptions.reset(d);
    }
  }
  // Max delay is likewise converted from seconds to microseconds.
  raw->max_delay = static_cast<int>(state_.muxMaxDelay * 1000000);
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  SetContextOpts(generic_, raw, generic_.FormatOpts.get(), AV_OPT_FLAG_ENCODING_PARAM);

  std::fill(std::begin(state_.streamIds), std::end(state_.streamIds), 0);
  // The index is the count before the push, so it is this output's position.
  const int index = OutputCount();
  outputs_.push_back(std::move(out));
  outputSlots_.push_back(index);
  if (join) {
    joinTaken_ = true;
    outputs_.back()->join = true;
    // Joined durations add up over inputs with a known positive length, giving -1 when none has
    // one. Each further input gets a slot pointing at the same output.
    if (inputs_.size() > 1) {
      std::int64_t total = -1;
      for (const auto& in : inputs_) {
        std::int64_t d = in->opened.ctx->duration;
        if (d != kNoPts && d > 0) total = (total < 0 ? 0 : total) + d;
      }
      state_.totalDuration = total;
      for (size_t i = 1; i < inputs_.size(); ++i) outputSlots_.push_back(index);
    }
  }
  return index;
}

}  // namespace zelvo
