/*
 * Generates media fixtures for tests and provides helpers that damage, rewrite or decode them.
 * ClipWriter turns a ClipOptions into one muxer with at most one video and one audio encoder. It
 * fills synthetic pictures and tones, and feeds the two streams in presentation order until both
 * are flushed. Provide makes each named fixture at most once per process: it loads the media
 * libraries, writes under a per-process part name and renames the result into the fixture folder,
 * keeping any error so each later call reports it as a test failure. Byte-level helpers edit FLV
 * tags, Ogg pages and WAV headers in place, and DecodeFile reads a file back to count what
 * decodes.
 */
#include "test_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>

#include "media/handles.h"
#include "media/library_loader.h"
#include "media/unicode_io.h"
#include "media/utils.h"

#ifndef ZELVO_FIXTURE_DIR
#error "ZELVO_FIXTURE_DIR must name the folder generated fixtures go to"
#endif

namespace zelvo::test {

namespace {

namespace fs = std::filesystem;

// Gets the library's message for an error code; when av_strerror returns a negative value, meaning
// it has no text for the code, falls back to "error N" through Format.
std::string LibraryErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (lib::avutil.av_strerror(code, text, sizeof text) < 0) return Format("error %d", code);
  return text;
}

// The formats the tone can be written in, best first; the encoder's own list
// decides which one is used.
AVSampleFormat PickSampleFormat(const AVCodec* codec) {
  // The order here is the order of preference, and FillTone can write each of these six layouts.
  static const AVSampleFormat kWritable[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S16P,
                                             AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32};
  for (AVSampleFormat wanted : kWritable) {
    // An encoder that publishes no format list is given the first entry, planar float.
    if (!codec->sample_fmts) return wanted;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == wanted) return wanted;
  }
  // None of the six is offered by the encoder, so AddAudio gives up with an error.
  return AV_SAMPLE_FMT_NONE;
}

// A gradient that drifts with time and a bright square crossing the picture,
// so that consecutive frames differ (motion search and rate control see work).
void FillPattern(AVFrame* frame, std::int64_t index) {
  // Assumes 8-bit planar 4:2:0: luma in data[0] at full size, and the two chroma planes at half
  // width and half height, rounded up.
  const int w = frame->width, h = frame->height;
  const int t = static_cast<int>(index);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    // Luma runs 16 + (x + y + 3t) mod 200, so it stays within 16..215; for example x=10, y=5,
    // picture 2 gives 16 + 21 = 37.
    for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(16 + (x + y + 3 * t) % 200);
  }
  // The square's side is a fifth of the height and never below 1; for a height of 120 it is 24.
  const int side = h / 5 > 0 ? h / 5 : 1;
  const int span = w - side > 0 ? w - side : 1;
  // The square moves 6 pixels per picture and wraps at span. At 160x120, span is 136, so picture
  // 25 starts at 150 mod 136 = 14, and the square is centred vertically at row (120 - 24) / 2 =
  // 48.
  const int sx = (t * 6) % span, sy = (h - side) / 2;
  // The bounds checks keep the square inside the picture when side exceeds the room left.
  for (int y = sy; y < sy + side && y < h; ++y)
    for (int x = sx; x < sx + side && x < w; ++x)
      frame->data[0][static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + x] = 235;
  // Chroma rows and columns are halved, rounding up, so an odd size such as 121 still covers its
  // last row (61 rows).
  for (int y = 0; y < (h + 1) / 2; ++y) {
    std::uint8_t* cb = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
    std::uint8_t* cr = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
    for (int x = 0; x < (w + 1) / 2; ++x) {
      // Cb ramps from 64 towards 191 across the width.
      cb[x] = static_cast<std::uint8_t>(64 + (x * 128) / ((w + 1) / 2));
      // Cr ramps down the height and shifts with t; the integer quotient is taken modulo 128, so
      // the value stays in 64..191 as the band scrolls.
      cr[x] = static_cast<std::uint8_t>(64 + ((y + t) * 128 / ((h + 1) / 2)) % 128);
    }
  }
}

// A white disc on grey filling most of the picture's height, in the middle;
// round on display for pixels of the aspect sar (width over height).
void FillDisc(AVFrame* frame, double sar) {
  const int w = frame->width, h = frame->height;
  // The radius is 35% of the smaller of display width (w times sar) and height. At 720x576 with
  // sar 16/15 the display width is 768, so r = 0.35 * 576 = 201.6.
  const double cx = w / 2.0, cy = h / 2.0, r = std::min(w * sar, static_cast<double>(h)) * 0.35;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < w; ++x) {
      // Pixel centres sit at +0.5. dx is stretched by sar so distances are measured in display
      // units, and the disc comes out narrower in stored pixels when sar is above 1.
      const double dx = (x + 0.5 - cx) * sar, dy = y + 0.5 - cy;
      // 235 is near-white luma inside the disc, and 110 is mid grey outside it.
      row[x] = dx * dx + dy * dy <= r * r ? 235 : 110;
    }
  }
  // Both chroma planes are set to 128, the neutral value, so the picture has no colour.
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < (h + 1) / 2; ++y)
      std::memset(frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p], 128, static_cast<size_t>((w + 1) / 2));
}

// A 440 Hz tone, a fifth higher on every further channel.
void FillTone(AVFrame* frame, std::int64_t firstSample) {
  const int channels = frame->ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  for (int c = 0; c < channels; ++c) {
    // Channel c plays 440 times 1.5 to the power c: 440, 660, then 990 Hz.
    const double hz = 440.0 * std::pow(1.5, c);
    for (int i = 0; i < frame->nb_samples; ++i) {
      // The phase comes from the absolute sample index firstSample + i, so the sine continues
      // without a jump from one frame to the next. The amplitude is 0.3 of full scale.
      const double v =
          0.3 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(firstSample + i) / frame->sample_rate);
      // This is the index into an interleaved buffer; in stereo, sample 3 of channel 1 lands at 3
      // * 2 + 1 = 7.
      const int packed = i * channels + c;
      switch (format) {
        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(v); break;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[packed] = static_cast<float>(v); break;
        case AV_SAMPLE_FMT_S16P:
          // 0.3 of 32767 peaks near 9830, well inside the 16-bit range.
          reinterpret_cast<std::int16_t*>(frame->data[c])[i] = static_cast<std::int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<std::int16_t*>(frame->data[0])[packed] = static_cast<std::int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_S32P:
          reinterpret_cast<std::int32_t*>(frame->data[c])[i] = static_cast<std::int32_t>(v * 2147483647.0);
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<std::int32_t*>(frame->data[0])[packed] = static_cast<std::int32_t>(v * 2147483647.0);
          break;
        // Any other format leaves the frame untouched; PickSampleFormat only chooses among the six
        // handled above.
        default: return;
      }
    }
  }
}

// Each pair is set with flags 0, so a key given twice keeps its last value.
void SetTags(AVDictionary** metadata, const std::vector<std::pair<std::string, std::string>>& tags) {
  for (const auto& [key, value] : tags) lib::avutil.av_dict_set(metadata, key.c_str(), value.c_str(), 0);
}

// One encoded stream of the clip being written.
struct OutStream {
  // Created by OpenEncoder and owned by the format context, not by this struct.
  AVStream* st = nullptr;
  // Stays null when the stream was not requested; Run skips such a stream.
  CodecContextPtr enc;
  // One frame is reused for every send of this stream; SendVideo and SendAudio make it writable
  // first.
  FramePtr frame;
  std::int64_t next = 0;     // pts of the next frame in the encoder's time base
  std::int64_t total = 0;    // frames (video) or samples (audio) to write
  int frameSize = 0;         // audio samples per frame
  bool partialLast = false;  // the encoder takes a short last audio frame
  // Set once a null frame has been sent to drain the encoder; Run then never picks this stream
  // again.
  bool flushed = false;
};

// Writes one clip from options held by reference, so the options must outlive the writer. Write is
// meant to be called once, and Run's sequence of steps can't be repeated on the same object.
class ClipWriter {
 public:
  explicit ClipWriter(const ClipOptions& o) : o_(o) {}

  ~ClipWriter() {
    // The byte stream is closed before the context that refers to it is
    // freed; the encoders and frames (members) go after both.
    if (oc_ && ownsPb_) lib::avformat.avio_closep(&oc_->pb);
    oc_.reset();
    io_.reset();
  }

  // On failure, the message from Fail is returned with the output path in front.
  bool Write(std::string& error) {
    bool ok = Run();
    if (!ok) error = o_.path + ": " + error_;
    return ok;
  }

 private:
  // Adds the library's text when a code is given. The result is always false, so callers can write
  // return Fail(...).
  bool Fail(const std::string& what, int code = 0) {
    error_ = code != 0 ? what + ": " + LibraryErrorText(code) : what;
    return false;
  }

  // The steps run in order: output context, streams, container tags, programs, byte stream,
  // header, interleaved encoding, trailer. Programs need the streams' indices, and the header
  // needs every stream already added.
  bool Run() {
    AVFormatContext* oc = nullptr;
    // An empty format name lets the library choose the muxer from the path alone.
    int ret = lib::avformat.avformat_alloc_output_context2(
        &oc, nullptr, o_.format.empty() ? nullptr : o_.format.c_str(), o_.path.c_str());
    if (ret < 0 || !oc) return Fail("no muxer for this name", ret);
    oc_.reset(oc);
    // packet_ is allocated in its member initializer, and it is checked here because the
    // constructor cannot report a failure.
    if (!packet_) return Fail("cannot allocate a packet", AVERROR(ENOMEM));

    if (!o_.videoCodec.empty() && !AddVideo()) return false;
    if (!o_.audioCodec.empty() && !AddAudio()) return false;
    // Both codec names were empty, so nothing was added.
    if (oc_->nb_streams == 0) return Fail("the clip has neither video nor audio");
    SetTags(&oc_->metadata, o_.containerTags);
    if (o_.twoPrograms && !AddPrograms()) return false;

    // Muxers flagged NOFILE do their own output and get no byte stream here.
    if (!(oc_->oformat->flags & AVFMT_NOFILE)) {
      const std::string name = LibraryFileNameOf(o_.path);
      ret = OpenOutputFile(oc_.get(), name, io_);
      if (ret < 0) return Fail("cannot create the file", ret);
      // When OpenOutputFile leaves io_ empty, the context's pb is closed by this writer's
      // destructor with avio_closep.
      ownsPb_ = !io_;
    }
    // The muxer may settle each stream's time base here, which is why Encode rescales to
    // st->time_base.
    ret = lib::avformat.avformat_write_header(oc_.get(), nullptr);
    if (ret < 0) return Fail("writing the header failed", ret);

    // Feed the streams in presentation order so the muxer's interleaving
    // queue stays short.
    for (;;) {
      // Picks the stream whose next timestamp is earliest, compared across time bases. For
      // example, video next 3 at 1/25 (0.12 s) against audio next 4096 at 1/44100 (about 0.093 s)
      // picks audio. On a tie the strict < keeps video, which is checked first.
      OutStream* s = nullptr;
      for (OutStream* c : {&video_, &audio_}) {
        if (!c->enc || c->flushed) continue;
        if (!s || lib::avutil.av_compare_ts(c->next, c->enc->time_base, s->next, s->enc->time_base) < 0) s = c;
      }
      // Every present stream has been flushed, so all packets have been written.
      if (!s) break;
      // Each call either sends one frame and advances next, or sends the flush and marks the
      // stream flushed, so the loop always ends.
      if (!(s == &video_ ? SendVideo() : SendAudio())) return false;
    }
    ret = lib::avformat.av_write_trailer(oc_.get());
    if (ret < 0) return Fail("writing the trailer failed", ret);
    return true;
  }

  bool OpenEncoder(OutStream& s, const AVCodec* codec) {
    // The global-header flag must be set before the encoder opens, so that codec configuration
    // goes to the stream header for containers that ask for it.
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = lib::avcodec.avcodec_open2(s.enc.get(), codec, nullptr);
    if (ret < 0) return Fail(std::string("cannot open encoder ") + codec->name, ret);
    // The stream is added only after the encoder opens, so codecpar copies the opened encoder's
    // parameters, including any extradata.
    s.st = lib::avformat.avformat_new_stream(oc_.get(), nullptr);
    if (!s.st) return Fail("cannot add a stream", AVERROR(ENOMEM));
    ret = lib::avcodec.avcodec_parameters_from_context(s.st->codecpar, s.enc.get());
    if (ret < 0) return Fail("cannot copy the encoder's parameters", ret);
    s.st->time_base = s.enc->time_base;  // a hint; the muxer may choose another
    s.frame.reset(lib::avutil.av_frame_alloc());
    if (!s.frame) return Fail("cannot allocate a frame", AVERROR(ENOMEM));
    return true;
  }

  bool AddVideo() {
    const AVCodec* codec = lib::avcodec.avcodec_find_encoder_by_name(o_.videoCodec.c_str());
    if (!codec) return Fail("no video encoder " + o_.videoCodec);
    video_.enc.reset(lib::avcodec.avcodec_alloc_context3(codec));
    if (!video_.enc) return Fail("cannot allocate the video encoder", AVERROR(ENOMEM));
    AVCodecContext* c = video_.enc.get();
    c->width = o_.width;
    c->height = o_.height;
    // The time base is the reciprocal of the frame rate, so with plain timing one picture is one
    // tick; 25/1 gives 1/25.
    c->time_base = AVRational{o_.fpsDen, o_.fpsNum};
    c->framerate = AVRational{o_.fpsNum, o_.fpsDen};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // A keyframe every 12 pictures, and a single thread, keep the output the same from run to run.
    c->gop_size = 12;
    c->bit_rate = o_.videoBitRate;
    c->thread_count = 1;
    // The fastest preset keeps fixture generation short.
    if (o_.videoCodec == "libx264") lib::avutil.av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    // The sample aspect ratio is set only when sarNum is positive; otherwise the encoder keeps its
    // default.
    if (o_.sarNum > 0) c->sample_aspect_ratio = AVRational{o_.sarNum, o_.sarDen};
    if (o_.interlaced) {
      // Interlaced DCT and motion estimation, with the top field first, match the flags SendVideo
      // puts on each frame.
      c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      c->field_order = AV_FIELD_TT;
    }
    if (!OpenEncoder(video_, codec)) return false;
    // The container reads the aspect ratio from the stream, so it is copied from the encoder.
    video_.st->sample_aspect_ratio = c->sample_aspect_ratio;
    // Pictures of unequal lengths have no rate to declare.
    if (o_.frameTicks.empty()) video_.st->avg_frame_rate = c->framerate;
    SetTags(&video_.st->metadata, o_.videoTags);
    // total counts ticks of the time base, not pictures. With fpsNum 30, fpsDen 1 and 1 s it is
    // 30; with frameTicks {1, 2} the pts run 0, 1, 3, 4, 6 and so on, so 20 pictures fit below 30.
    video_.total = std::llround(o_.seconds * o_.fpsNum / o_.fpsDen);
    AVFrame* f = video_.frame.get();
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    // Alignment 0 lets the library choose; the planes are then filled in place for every picture.
    int ret = lib::avutil.av_frame_get_buffer(f, 0);
    return ret < 0 ? Fail("cannot allocate a picture", ret) : true;
  }

  bool AddAudio() {
    const AVCodec* codec = lib::avcodec.avcodec_find_encoder_by_name(o_.audioCodec.c_str());
    if (!codec) return Fail("no audio encoder " + o_.audioCodec);
    audio_.enc.reset(lib::avcodec.avcodec_alloc_context3(codec));
    if (!audio_.enc) return Fail("cannot allocate the audio encoder", AVERROR(ENOMEM));
    AVCodecContext* c = audio_.enc.get();
    c->sample_fmt = PickSampleFormat(codec);
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE)
      return Fail("no sample format the tone can be written in for " + o_.audioCodec);
    c->sample_rate = o_.sampleRate;
    // The library's default layout for the channel count is used, for example stereo for 2.
    lib::avutil.av_channel_layout_default(&c->ch_layout, o_.channels);
    // One tick per sample, so pts and next are both sample counts.
    c->time_base = AVRational{1, o_.sampleRate};
    // A bit rate is set only for codecs without a fixed number of bits per sample; PCM's rate
    // follows from its format.
    if (lib::avcodec.av_get_exact_bits_per_sample(codec->id) == 0) c->bit_rate = o_.audioBitRate;
    if (!OpenEncoder(audio_, codec)) return false;
    SetTags(&audio_.st->metadata, o_.audioTags);
    // For example, 1.0 s at 44100 Hz gives 44100 samples.
    audio_.total = std::llround(o_.seconds * o_.sampleRate);
    // Either capability lets SendAudio shorten the last frame to the samples left.
    audio_.partialLast =
        (codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME)) != 0;
    // PCM encoders take any frame size and report none.
    audio_.frameSize =
        (c->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) ? c->frame_size : 1024;
    AVFrame* f = audio_.frame.get();
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    // The buffer is sized for a full frame; SendAudio may later lower nb_samples without
    // reallocating.
    f->nb_samples = audio_.frameSize;
    int ret = lib::avutil.av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (ret < 0) return Fail("cannot copy the channel layout", ret);
    ret = lib::avutil.av_frame_get_buffer(f, 0);
    return ret < 0 ? Fail("cannot allocate a sound buffer", ret) : true;
  }

  bool AddPrograms() {
    // Each program carries one stream, so both must exist.
    if (!video_.st || !audio_.st) return Fail("two programs need both a video and an audio stream");
    const struct {
      int id;
      AVStream* st;
      const std::string& name;
    } kPrograms[] = {{1, video_.st, o_.videoServiceName}, {2, audio_.st, o_.audioServiceName}};
    for (const auto& p : kPrograms) {
      AVProgram* program = lib::avformat.av_new_program(oc_.get(), p.id);
      if (!program) return Fail("cannot add a program", AVERROR(ENOMEM));
      lib::avformat.av_program_add_stream_index(oc_.get(), p.id, static_cast<unsigned>(p.st->index));
      // service_provider and service_name are the program tags the MPEG-TS muxer writes into its
      // service descriptions.
      lib::avutil.av_dict_set(&program->metadata, "service_provider", o_.serviceProvider.c_str(), 0);
      lib::avutil.av_dict_set(&program->metadata, "service_name", p.name.c_str(), 0);
    }
    return true;
  }

  bool SendVideo() {
    // Once next reaches total, a null frame starts the encoder's drain.
    if (video_.next >= video_.total) return Encode(video_, nullptr);
    AVFrame* f = video_.frame.get();
    // The encoder may still hold a reference to the last buffer; making it writable gives a
    // private copy when it is shared.
    int ret = lib::avutil.av_frame_make_writable(f);
    if (ret < 0) return Fail("the picture cannot be made writable", ret);
    // A caller's fillPicture comes first, then the disc, and then the moving pattern.
    if (o_.fillPicture) o_.fillPicture(f, pictures_);
    else if (o_.disc) FillDisc(f, o_.sarNum > 0 ? static_cast<double>(o_.sarNum) / o_.sarDen : 1.0);
    else FillPattern(f, pictures_);
    f->interlaced_frame = o_.interlaced ? 1 : 0;
    f->top_field_first = o_.interlaced ? 1 : 0;
    f->pts = video_.next;
    // next advances by the tick list in turn, while pictures_ counts pictures. For example, ticks
    // {40, 25, 55} give pts 0, 40, 65, 120, 160.
    video_.next += o_.frameTicks.empty() ? 1 : o_.frameTicks[static_cast<size_t>(pictures_) % o_.frameTicks.size()];
    ++pictures_;
    return Encode(video_, f);
  }

  bool SendAudio() {
    AVFrame* f = audio_.frame.get();
    const std::int64_t left = audio_.total - audio_.next;
    if (left <= 0) return Encode(audio_, nullptr);
    // Only the last frame may be short, and only for encoders that take one;
    // the others get a full frame, the tone running on past the end.
    f->nb_samples = audio_.partialLast && left < audio_.frameSize ? static_cast<int>(left) : audio_.frameSize;
    int ret = lib::avutil.av_frame_make_writable(f);
    if (ret < 0) return Fail("the sound buffer cannot be made writable", ret);
    // A caller's fillSound receives the index of the frame's first sample, as FillTone does.
    if (o_.fillSound) o_.fillSound(f, audio_.next);
    else FillTone(f, audio_.next);
    f->pts = audio_.next;
    audio_.next += f->nb_samples;
    return Encode(audio_, f);
  }

  bool Encode(OutStream& s, AVFrame* frame) {
    // A null frame puts the encoder into draining; every packet it still holds then comes out
    // below.
    int ret = lib::avcodec.avcodec_send_frame(s.enc.get(), frame);
    if (ret < 0) return Fail("the encoder refused a frame", ret);
    if (!frame) s.flushed = true;
    for (;;) {
      ret = lib::avcodec.avcodec_receive_packet(s.enc.get(), packet_.get());
      // EAGAIN means the encoder wants more input, and EOF means it has been fully drained; either
      // ends this call successfully.
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
      if (ret < 0) return Fail("encoding failed", ret);
      // The stream's time base is the muxer's choice, final after the header.
      lib::avcodec.av_packet_rescale_ts(packet_.get(), s.enc->time_base, s.st->time_base);
      // The offset is in seconds and is converted through microseconds to the stream's time base;
      // 3600 s at 1/1000 becomes 3600000.
      const double offset = &s == &video_ ? o_.videoOffset : o_.audioOffset;
      if (offset != 0) {
        const std::int64_t shift = lib::avutil.av_rescale_q(std::llround(offset * 1000000.0), AVRational{1, 1000000}, s.st->time_base);
        // pts and dts move together so their order is kept; unset values stay unset.
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts += shift;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts += shift;
      }
      packet_->stream_index = s.st->index;
      // The interleaved writer takes the packet's data and leaves packet_ blank, ready for the
      // next receive.
      ret = lib::avformat.av_interleaved_write_frame(oc_.get(), packet_.get());
      if (ret < 0) return Fail("writing a packet failed", ret);
    }
  }

  // A reference to the caller's options; nothing here copies them.
  const ClipOptions& o_;
  std::string error_;
  // Filled by OpenOutputFile when it provides the byte stream itself; empty means the library's
  // own pb is used.
  std::unique_ptr<UnicodeFile> io_;
  FormatContextPtr oc_;
  bool ownsPb_ = false;
  OutStream video_, audio_;
  // pictures_ drives the fill functions and the tick list.
  std::int64_t pictures_ = 0;  // pictures sent (video_.next counts ticks)
  PacketPtr packet_{lib::avcodec.av_packet_alloc()};
};

// Serializes loading so concurrent fixture generation never loads the libraries twice.
std::mutex g_libraryLock;

bool EnsureLibraries(std::string& error) {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  // Checked on every call: another test of the same process may have
  // unloaded the set.
  if (IsMediaLibraryLoaded(kPlayerLibraries)) return true;
  // Returns the loader's result, with its message left in error on failure.
  return LoadMediaLibraries("", kPlayerLibraries, error);
}

// Every fixture is written under a name of its own process and then renamed
// into place, so test processes running side by side never read a file
// another one is still writing.
std::string PartName(const std::string& path) {
  fs::path p(path);
  // For example, "/fx/a.mp4" in process 123 becomes "/fx/.part-123-a.mp4". The part name stays in
  // the same folder, so the later rename stays on one filesystem.
  return (p.parent_path() / (".part-" + std::to_string(::getpid()) + "-" + p.filename().string())).string();
}

bool WriteBytes(const std::string& path, const std::string& bytes, std::string* error) {
  // Truncates any earlier content, so a rewrite never leaves stale trailing bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes errors from the final flush count.
  out.close();
  if (!out) {
    if (error) *error = path + ": cannot write the file";
    return false;
  }
  return true;
}

// The once flag makes generation run a single time; path is set even when generation fails.
struct Fixture {
  std::once_flag once;
  std::string path;
  std::string error;  // set when generation failed
};

// Generates a fixture once per process; make writes the file it is given.
const std::string& Provide(Fixture& f, const char* name,
                           const std::function<bool(const std::string&, std::string&)>& make) {
  // Concurrent callers of the same fixture wait here until the first one finishes.
  std::call_once(f.once, [&] {
    f.path = FixtureDir() + "/" + name;
    std::string error;
    if (!EnsureLibraries(error)) {
      f.error = "media libraries: " + error;
      return;
    }
    const std::string part = PartName(f.path);
    std::error_code ec;
    // A failed make may leave a partial part file, which is removed so nothing half-written stays
    // in the folder.
    if (!make(part, error)) {
      f.error = error.empty() ? f.path + ": generation failed" : error;
      fs::remove(part, ec);
      return;
    }
    // The rename replaces any file already at the final path, so readers see either the old
    // complete file or the new one.
    fs::rename(part, f.path, ec);
    if (ec) {
      f.error = f.path + ": " + ec.message();
      fs::remove(part, ec);
    }
  });
  // Every call after a failure adds a non-fatal test failure, and the path is still returned so
  // the test can go on.
  if (!f.error.empty()) ADD_FAILURE() << f.error;
  return f.path;
}

// A clip with the standard options, changed by edit, written to the part name.
std::function<bool(const std::string&, std::string&)> Clip(const std::string& format,
                                                           const std::function<void(ClipOptions&)>& edit = {}) {
  // format and edit are captured by value, so the callable outlives the arguments Clip was given.
  return [format, edit](const std::string& part, std::string& error) {
    ClipOptions o;
    o.path = part;
    // The caller's edit runs after the defaults and the format are set, so it may override both.
    o.format = format;  // the part name's extension does not tell
    if (edit) edit(o);
    return WriteClip(o, &error);
  };
}

}  // namespace

void LoadMediaLibrariesForTests() {
  std::string error;
  // FAIL records a fatal failure in the current test and returns from this function.
  if (!EnsureLibraries(error)) FAIL() << "cannot load the media libraries: " << error;
}

std::string FixtureDir() {
  // Runs once per process: the folder is created on first use, any error is ignored, and later
  // calls return the cached path.
  static const std::string dir = [] {
    std::error_code ec;
    fs::create_directories(ZELVO_FIXTURE_DIR, ec);
    return std::string(ZELVO_FIXTURE_DIR);
  }();
  return dir;
}

bool WriteClip(const ClipOptions& options, std::string* error) {
  std::string message;
  bool ok;
  {
    // The writer lives in its own scope so its destructor closes the file before a failed output
    // is removed below.
    ClipWriter writer(options);
    ok = writer.Write(message);
  }
  if (!ok) {
    std::error_code ec;
    // A failed clip is deleted so no partial output is left behind.
    fs::remove(fs::path(options.path), ec);
    if (error) *error = message;
  }
  return ok;
}

bool AppendFiles(const std::vector<std::string>& parts, const std::string& out, std::string* error) {
  // The output is opened, and so truncated, before any part is read; a missing part therefore
  // leaves a partial output.
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  for (const std::string& part : parts) {
    std::ifstream in(part, std::ios::binary);
    if (!in) {
      if (error) *error = part + ": cannot read the file";
      return false;
    }
    // Copies each part byte for byte in the order given.
    o << in.rdbuf();
  }
  o.close();
  if (!o && error) *error = out + ": cannot write the file";
  return static_cast<bool>(o);
}

bool ShiftFlvTimestamps(const std::string& path, bool audio, int fromMs, int byMs, bool onlyFirst) {
  // The whole file is read into memory, the tag headers are edited, and the same number of bytes
  // is written back at offset 0.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // 13 bytes are the 9-byte FLV header plus the first 4-byte previous-tag size.
  if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return false;
  auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  size_t pos = 9 + 4;  // header, then the first previous-tag size
  bool changed = false;
  while (pos + 11 <= bytes.size()) {
    // The low five bits give the tag type: 8 is audio and 9 is video.
    const std::uint32_t type = byte(pos) & 0x1f;
    const std::uint32_t size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
    // The timestamp is 24 bits big-endian at +4..+6, with byte +7 as the top 8 bits. Bytes 01 02
    // 03 with extension 00 give 66051 ms.
    const std::uint32_t ts = byte(pos + 7) << 24 | byte(pos + 4) << 16 | byte(pos + 5) << 8 | byte(pos + 6);
    // With onlyFirst, the first changed tag stops any further edits.
    if (type == (audio ? 8u : 9u) && static_cast<int>(ts) >= fromMs && !(onlyFirst && changed)) {
      // A negative byMs wraps around in unsigned arithmetic and subtracts; 5000 shifted by -1000
      // gives 4000.
      const std::uint32_t moved = ts + static_cast<std::uint32_t>(byMs);
      bytes[pos + 4] = static_cast<char>(moved >> 16 & 0xff);
      bytes[pos + 5] = static_cast<char>(moved >> 8 & 0xff);
      bytes[pos + 6] = static_cast<char>(moved & 0xff);
      bytes[pos + 7] = static_cast<char>(moved >> 24 & 0xff);
      changed = true;
    }
    // The next tag starts after the 11-byte tag header, the body and the 4-byte previous-tag size.
    pos += 11 + size + 4;
  }
  f.seekp(0);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // True only when at least one tag moved and the write succeeded.
  return changed && static_cast<bool>(f);
}

bool TruncateFile(const std::string& path, std::size_t bytes) {
  std::error_code ec;
  // Growing a file this way pads it with zero bytes; shrinking cuts the tail.
  fs::resize_file(path, bytes, ec);
  return !ec;
}

const std::string& VideoAudioMp4() {
  // Each fixture function keeps its own static Fixture, so its file is made once per process.
  static Fixture f;
  return Provide(f, "video-audio.mp4", Clip("mp4"));
}

const std::string& AudioOnlyMp3() {
  static Fixture f;
  return Provide(f, "audio-only.mp3", Clip("mp3", [](ClipOptions& o) {
                   // Clearing the video codec leaves an audio-only clip.
                   o.videoCodec.clear();
                   o.audioCodec = "libmp3lame";
                 }));
}

const std::string& AudioOnlyWav() {
  static Fixture f;
  return Provide(f, "audio-only.wav", Clip("wav", [](ClipOptions& o) {
                   o.videoCodec.clear();
                   o.audioCodec = "pcm_s16le";
                 }));
}

const std::string& H264Clip() {
  static Fixture f;
  return Provide(f, "h264-aac.mp4", Clip("mp4", [](ClipOptions& o) {
                   o.videoCodec = "libx264";
                   o.width = 640;
                   o.height = 360;
                 }));
}

const std::string& TwoProgramTs() {
  static Fixture f;
  return Provide(f, "two-programs.ts", Clip("mpegts", [](ClipOptions& o) {
                   o.twoPrograms = true;
                   o.audioTags = {{"language", "eng"}};
                 }));
}

const std::string& TaggedFile() {
  static Fixture f;
  return Provide(f, "tagged.mkv", Clip("matroska", [](ClipOptions& o) {
                   o.containerTags = {{"title", "Zelvo Tagged Clip"},   {"artist", "Zelvo Test Artist"},
                                      {"comment", "synthetic fixture"}, {"date", "2021-05-06"},
                                      {"TCOM", "Zelvo Composer"},       {"TPUB", "Zelvo Publisher"},
                                      {"TSOA", "Zelvo Album Sort"}};
                   o.videoTags = {{"language", "eng"}, {"title", "Main Picture"}};
                   o.audioTags = {{"language", "eng"}};
                 }));
}

const std::string& NonAsciiNamedFile() {
  static Fixture f;
  // The part name keeps the characters, so writing goes through the
  // program's own I/O as reading later does.
  return Provide(f, "clip-é-日本.mp4", Clip("mp4"));
}

const std::string& ZeroByteFile() {
  static Fixture f;
  return Provide(f, "zero-bytes.mp4",
                 [](const std::string& part, std::string& error) { return WriteBytes(part, "", &error); });
}

const std::string& TruncatedFile() {
  static Fixture f;
  return Provide(f, "truncated.mp4", [](const std::string& part, std::string& error) {
    // Without faststart the index (moov) follows the data, so the first part
    // of the file holds samples but no index.
    const std::string whole = part + ".whole";
    // The full clip is written beside the part name, read back and removed.
    if (!Clip("mp4")(whole, error)) return false;
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ec;
    fs::remove(whole, ec);
    // Keeps the first 40%; for example 100000 bytes become 40000.
    bytes.resize(bytes.size() * 2 / 5);
    return WriteBytes(part, bytes, &error);
  });
}

const std::string& RandomBytesFile() {
  static Fixture f;
  return Provide(f, "random-bytes.bin", [](const std::string& part, std::string& error) {
    std::mt19937 generator(20240613u);  // fixed seed: the same bytes in every run
    // 64 KiB, each byte taken from the low 8 bits of one generator output.
    std::string bytes(64 * 1024, '\0');
    for (char& b : bytes) b = static_cast<char>(generator() & 0xff);
    return WriteBytes(part, bytes, &error);
  });
}

DecodedFacts DecodeFile(const std::string& path) {
  DecodedFacts facts;
  // decodeErrors set to -1 below marks a file that could not be opened or probed, as distinct from
  // packets that failed to decode.
  OpenedInput in;
  FormatContextPtr ctx(lib::avformat.avformat_alloc_context());
  if (OpenInputFile(std::move(ctx), LibraryFileNameOf(path), nullptr, nullptr, in) < 0 ||
      lib::avformat.avformat_find_stream_info(in.ctx.get(), nullptr) < 0) {
    facts.decodeErrors = -1;
    return facts;
  }
  // One decoder slot per stream; a slot stays null where no decoder exists, and its packets are
  // skipped.
  std::vector<CodecContextPtr> decoders(in.ctx->nb_streams);
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVCodec* c = lib::avcodec.avcodec_find_decoder(in.ctx->streams[i]->codecpar->codec_id);
    if (!c) continue;
    decoders[i].reset(lib::avcodec.avcodec_alloc_context3(c));
    lib::avcodec.avcodec_parameters_to_context(decoders[i].get(), in.ctx->streams[i]->codecpar);
    // The packet time base lets the decoder interpret packet timestamps.
    decoders[i]->pkt_timebase = in.ctx->streams[i]->time_base;
    lib::avcodec.avcodec_open2(decoders[i].get(), c, nullptr);
  }
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  FramePtr frame(lib::avutil.av_frame_alloc());
  // Pulls every frame the decoder has ready. Video frames are counted and the last one's size is
  // kept; audio adds nb_samples, which is per channel.
  auto drain = [&](AVCodecContext* dec) {
    while (lib::avcodec.avcodec_receive_frame(dec, frame.get()) >= 0) {
      if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++facts.videoFrames;
        facts.width = frame->width;
        facts.height = frame->height;
      } else if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        facts.audioSamples += frame->nb_samples;
        // Only packed 16-bit samples are collected, interleaved across channels as decoded.
        if (frame->format == AV_SAMPLE_FMT_S16) {
          auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
          facts.samples.insert(facts.samples.end(), s, s + frame->nb_samples * frame->ch_layout.nb_channels);
        }
      }
      lib::avutil.av_frame_unref(frame.get());
    }
  };
  while (lib::avformat.av_read_frame(in.ctx.get(), pkt.get()) >= 0) {
    AVCodecContext* dec = decoders[static_cast<size_t>(pkt->stream_index)].get();
    if (dec) {
      // A rejected packet counts as one decode error, and reading goes on.
      if (lib::avcodec.avcodec_send_packet(dec, pkt.get()) < 0) ++facts.decodeErrors;
      drain(dec);
    }
    lib::avcodec.av_packet_unref(pkt.get());
  }
  // A null packet flushes each decoder so that delayed frames are counted too.
  for (unsigned i = 0; i < decoders.size(); ++i)
    if (decoders[i]) {
      lib::avcodec.avcodec_send_packet(decoders[i].get(), nullptr);
      drain(decoders[i].get());
    }
  return facts;
}


std::string FreshTestFolder(const std::string& group) {
  // The folder is the fixture folder, then the group, then the running test's name; it must be
  // called while a test runs.
  const fs::path dir = fs::path(FixtureDir()) / group / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Earlier contents are wiped so each run starts from an empty folder.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

namespace {

// Fixtures that differ by their parameters, one per name.
const std::string& ProvideNamed(const std::string& name,
                                const std::function<bool(const std::string&, std::string&)>& make) {
  static std::mutex lock;
  // Fixtures are held through unique_ptr because a once_flag cannot be moved; the lock guards only
  // the map, and call_once in Provide guards generation.
  static std::map<std::string, std::unique_ptr<Fixture>> made;
  Fixture* f = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<Fixture>& slot = made[name];
    if (!slot) slot = std::make_unique<Fixture>();
    f = slot.get();
  }
  // Generation runs outside the map lock, so slow fixtures don't block requests for other names.
  return Provide(*f, name.c_str(), make);
}

void SmallPictures(ClipOptions& o) {
  // 160x120 at 200 kbit/s keeps these clips small and quick to write.
  o.width = 160;
  o.height = 120;
  o.videoBitRate = 200000;
}

// 25 pictures a second, timed in milliseconds with the jitter of a
// capture: no picture rate can be read from the times.
void AsfStreams(ClipOptions& o) {
  SmallPictures(o);
  o.videoCodec = "wmv2";
  o.audioCodec = "wmav2";
  // The ten ticks sum to 400 ms, an average of 40 ms, which is 25 pictures a second in millisecond
  // units.
  o.fpsNum = 1000;
  o.frameTicks = {40, 25, 55, 40, 28, 52, 40, 30, 50, 40};
}

// Rounds to whole milliseconds; 2.5 s gives "2500ms".
std::string SecondsName(double seconds) { return std::to_string(static_cast<int>(std::lround(seconds * 1000))) + "ms"; }

}  // namespace

const std::string& MillisecondClip(const std::string& format, double seconds) {
  // ASF is stored as .wmv; every other format gets a Matroska extension.
  const std::string ext = format == "asf" ? "wmv" : "mkv";
  return ProvideNamed("ms-timed-25fps-" + SecondsName(seconds) + "." + ext, Clip(format, [format, seconds](ClipOptions& o) {
                        AsfStreams(o);
                        if (format != "asf") {
                          // Other formats get mpeg4 and aac in place of the ASF codec pair.
                          o.videoCodec = "mpeg4";
                          o.audioCodec = "aac";
                        }
                        // Each duration gives a different name, so each is generated separately.
                        o.seconds = seconds;
                      }));
}

const std::string& VariableRateClip(const std::string& format, double seconds) {
  const std::string ext = format == "matroska" ? "mkv" : format;
  return ProvideNamed("vfr-20-of-30-" + SecondsName(seconds) + "." + ext, Clip(format, [seconds](ClipOptions& o) {
                        SmallPictures(o);
                        o.seconds = seconds;
                        o.fpsNum = 30;
                        // Alternating 1- and 2-tick gaps at 30 ticks a second give 20 pictures a
                        // second, as the name says.
                        o.frameTicks = {1, 2};
                      }));
}

const std::string& LateVideoAsf() {
  return ProvideNamed("late-video-3600s.wmv", Clip("asf", [](ClipOptions& o) {
                        AsfStreams(o);
                        // Every video packet is shifted by 3600 s, an hour after the audio.
                        o.videoOffset = 3600;
                      }));
}

const std::string& AnamorphicDiscTs() {
  return ProvideNamed("anamorphic-disc-mpeg2.ts", Clip("mpegts", [](ClipOptions& o) {
                        o.width = 720;
                        o.height = 576;
                        o.sarNum = 16;
                        o.sarDen = 15;
                        o.interlaced = true;
                        // An interlaced MPEG-2 disc with 16/15 pixels, drawn so it is round on
                        // display.
                        o.disc = true;
                        o.seconds = 0.2;
                        o.videoCodec = "mpeg2video";
                        o.videoBitRate = 4000000;
                        o.audioCodec = "mp2";
                      }));
}

const std::string& AnamorphicDiscMp4() {
  return ProvideNamed("anamorphic-disc-h264.mp4", Clip("mp4", [](ClipOptions& o) {
                        o.width = 720;
                        o.height = 576;
                        o.sarNum = 16;
                        o.sarDen = 15;
                        o.disc = true;
                        o.seconds = 0.2;
                        o.videoCodec = "libx264";
                      }));
}

bool GarbleFlvPayloads(const std::string& path, bool audio) {
  // Overwrites tag bodies with 0xff while leaving headers and sizes intact, so the file still
  // parses but its payloads don't decode.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return false;
  auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  size_t pos = 9 + 4;
  bool changed = false;
  while (pos + 11 <= bytes.size()) {
    const std::uint32_t type = byte(pos) & 0x1f;
    const std::uint32_t size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
    const size_t data = pos + 11;
    // Only non-empty tags whose whole body lies inside the file are touched.
    if (type == (audio ? 8u : 9u) && size > 0 && data + size <= bytes.size()) {
      // The codec byte stays; H.264 (7) and AAC (10) keep their packet type
      // and their configuration tags (type 0) whole.
      const std::uint32_t codec = audio ? byte(data) >> 4 : byte(data) & 0x0f;
      const bool configured = audio ? codec == 10 : codec == 7;
      // AAC keeps the codec byte and packet type (2 bytes). H.264 keeps those plus the 3-byte
      // composition time (5 bytes). Any other codec keeps only its codec byte.
      const size_t skip = configured ? (audio ? 2 : 5) : 1;
      // Configuration packets (packet type 0) stay whole. For example, an AAC tag of 200 bytes has
      // bytes 2 to 199 overwritten.
      if (!(configured && size > 1 && byte(data + 1) == 0) && size > skip) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(data + skip), bytes.begin() + static_cast<std::ptrdiff_t>(data + size), '\xff');
        changed = true;
      }
    }
    pos += 11 + size + 4;
  }
  f.seekp(0);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return changed && static_cast<bool>(f);
}

bool RemuxWithoutPackets(const std::string& in, const std::string& out, int streamIndex, std::string* error) {
  // Captures error by value: a copy of the caller's pointer.
  auto fail = [error](const std::string& what, int code) {
    if (error) *error = what + ": " + LibraryErrorText(code);
    return false;
  };
  OpenedInput input;
  FormatContextPtr ictx(lib::avformat.avformat_alloc_context());
  int ret = OpenInputFile(std::move(ictx), LibraryFileNameOf(in), nullptr, nullptr, input);
  if (ret < 0) return fail("cannot open " + in, ret);
  AVFormatContext* raw = nullptr;
  ret = lib::avformat.avformat_alloc_output_context2(&raw, nullptr, nullptr, out.c_str());
  if (ret < 0 || !raw) return fail("no muxer for " + out, ret);
  FormatContextPtr oc(raw);
  // Every stream is declared in the output, including the one whose packets are dropped.
  for (unsigned i = 0; i < input.ctx->nb_streams; ++i) {
    AVStream* st = lib::avformat.avformat_new_stream(oc.get(), nullptr);
    if (!st) return fail("cannot add a stream", AVERROR(ENOMEM));
    lib::avcodec.avcodec_parameters_copy(st->codecpar, input.ctx->streams[i]->codecpar);
    // A zero tag lets the output muxer choose its own codec tag.
    st->codecpar->codec_tag = 0;
    st->time_base = input.ctx->streams[i]->time_base;
  }
  std::unique_ptr<UnicodeFile> io;
  ret = OpenOutputFile(oc.get(), LibraryFileNameOf(out), io);
  if (ret < 0) return fail("cannot create " + out, ret);
  // Closes pb on every return after this point when the library opened it. It is declared after
  // oc, so it runs before the context is freed.
  struct Closer {
    AVFormatContext* oc;
    bool owns;
    ~Closer() {
      if (owns) lib::avformat.avio_closep(&oc->pb);
    }
  } closer{oc.get(), !io};
  ret = lib::avformat.avformat_write_header(oc.get(), nullptr);
  if (ret < 0) return fail("writing the header failed", ret);
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  while (lib::avformat.av_read_frame(input.ctx.get(), pkt.get()) >= 0) {
    const int index = pkt->stream_index;
    // Packets of streamIndex are dropped; all others are rescaled to the output stream's time
    // base.
    if (index != streamIndex) {
      lib::avcodec.av_packet_rescale_ts(pkt.get(), input.ctx->streams[index]->time_base, oc->streams[index]->time_base);
      // The byte position refers to the input file and means nothing in the output.
      pkt->pos = -1;
      ret = lib::avformat.av_interleaved_write_frame(oc.get(), pkt.get());
      if (ret < 0) return fail("writing a packet failed", ret);
    }
    lib::avcodec.av_packet_unref(pkt.get());
  }
  ret = lib::avformat.av_write_trailer(oc.get());
  return ret < 0 ? fail("writing the trailer failed", ret) : true;
}

const std::string& Mp3InAvi() {
  static Fixture f;
  return Provide(f, "mpeg4-mp3.avi", Clip("avi", [](ClipOptions& o) {
                   // One second of the default video with MP3 audio in AVI.
                   o.seconds = 1.0;
                   o.audioCodec = "libmp3lame";
                 }));
}

const std::string& VideoWithoutBitRateMkv() {
  static Fixture f;
  return Provide(f, "no-bit-rate.mkv", Clip("matroska", [](ClipOptions& o) {
                   o.seconds = 1.0;
                   // Video only, written to Matroska.
                   o.audioCodec.clear();
                 }));
}

// ---------------------------------------------------------------- damaged and unusual files

namespace {

// The Ogg page checksum: CRC-32 with polynomial 0x04c11db7, no reflection,
// over the page with its checksum field zeroed.
std::uint32_t OggCrc(const std::string& page) {
  std::uint32_t crc = 0;
  for (unsigned char c : page) {
    // Each byte enters the top 8 bits, and the bits are shifted out most significant first.
    crc ^= static_cast<std::uint32_t>(c) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WriteMjpegMov(const std::string& path, const MjpegMovOptions& o, std::string* error) {
  // The library's text is added only for negative codes.
  auto fail = [&](const std::string& what, int code) {
    if (error) *error = path + ": " + what + (code < 0 ? ": " + LibraryErrorText(code) : std::string());
    return false;
  };
  AVFormatContext* raw = nullptr;
  int ret = lib::avformat.avformat_alloc_output_context2(&raw, nullptr, "mov", path.c_str());
  if (ret < 0 || !raw) return fail("no mov muxer", ret);
  FormatContextPtr oc(raw);
  const AVCodec* codec = lib::avcodec.avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return fail("no MJPEG encoder", 0);
  // One encoder per picture height; the stream states the first.
  CodecContextPtr encoders[2];
  // Without a positive changedHeight, both encoders use the first height.
  const int heights[2] = {o.height, o.changedHeight > 0 ? o.changedHeight : o.height};
  for (int i = 0; i < 2; ++i) {
    encoders[i].reset(lib::avcodec.avcodec_alloc_context3(codec));
    AVCodecContext* c = encoders[i].get();
    c->width = o.width;
    c->height = heights[i];
    c->time_base = AVRational{1, o.fps};
    // The full-range JPEG pixel format that the MJPEG encoder works in.
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    if ((ret = lib::avcodec.avcodec_open2(c, codec, nullptr)) < 0) return fail("cannot open the MJPEG encoder", ret);
  }
  AVStream* video = lib::avformat.avformat_new_stream(oc.get(), nullptr);
  if (!video) return fail("cannot add a stream", AVERROR(ENOMEM));
  // The stream's parameters come from the first encoder, so it declares the first height.
  lib::avcodec.avcodec_parameters_from_context(video->codecpar, encoders[0].get());
  video->time_base = AVRational{1, o.fps};
  AVStream* audio = nullptr;
  // The PCM audio is built by hand into packets; no audio encoder is opened.
  constexpr int kRate = 22050, kChannels = 2;
  if (o.pcm) {
    audio = lib::avformat.avformat_new_stream(oc.get(), nullptr);
    if (!audio) return fail("cannot add a stream", AVERROR(ENOMEM));
    AVCodecParameters* par = audio->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = kRate;
    lib::avutil.av_channel_layout_default(&par->ch_layout, kChannels);
    par->bits_per_coded_sample = 16;
    // 2 bytes per sample times 2 channels makes 4 bytes per sample frame.
    par->block_align = 2 * kChannels;
    audio->time_base = AVRational{1, kRate};
  }
  std::unique_ptr<UnicodeFile> io;
  if ((ret = OpenOutputFile(oc.get(), LibraryFileNameOf(path), io)) < 0) return fail("cannot create the file", ret);
  // The header result is checked by the loop condition and the trailer guard.
  ret = lib::avformat.avformat_write_header(oc.get(), nullptr);
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  FramePtr frame(lib::avutil.av_frame_alloc());
  for (int i = 0; ret >= 0 && i < o.frames; ++i) {
    // The first half of the pictures use the first height and the rest the second; with 10 frames,
    // pictures 0 to 4 and 5 to 9.
    AVCodecContext* c = encoders[i < o.frames / 2 ? 0 : 1].get();
    // The previous buffer is dropped because the next picture may have another height.
    lib::avutil.av_frame_unref(frame.get());
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    if ((ret = lib::avutil.av_frame_get_buffer(frame.get(), 0)) < 0) break;
    FillPattern(frame.get(), i);
    frame->pts = i;
    if ((ret = lib::avcodec.avcodec_send_frame(c, frame.get())) < 0) break;
    while ((ret = lib::avcodec.avcodec_receive_packet(c, pkt.get())) >= 0) {
      pkt->stream_index = video->index;
      lib::avcodec.av_packet_rescale_ts(pkt.get(), c->time_base, video->time_base);
      if ((ret = lib::avformat.av_interleaved_write_frame(oc.get(), pkt.get())) < 0) break;
    }
    // EAGAIN just ends the receive loop and is not an error.
    if (ret == AVERROR(EAGAIN)) ret = 0;
    if (ret < 0 || !audio) continue;
    // A tone of one picture's length.
    const int samples = kRate / o.fps;
    // 882 samples times 4 bytes gives a 3528-byte packet.
    if ((ret = lib::avcodec.av_new_packet(pkt.get(), samples * 2 * kChannels)) < 0) break;
    auto* pcm = reinterpret_cast<std::int16_t*>(pkt->data);
    for (int n = 0; n < samples; ++n) {
      const double t = static_cast<double>(static_cast<std::int64_t>(i) * samples + n) / kRate;
      // Both channels get the same 440 Hz sample at amplitude 8000, with time taken from the
      // absolute sample index.
      pcm[2 * n] = pcm[2 * n + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    pkt->stream_index = audio->index;
    pkt->pts = pkt->dts = static_cast<std::int64_t>(i) * samples;
    pkt->duration = samples;
    lib::avcodec.av_packet_rescale_ts(pkt.get(), AVRational{1, kRate}, audio->time_base);
    ret = lib::avformat.av_interleaved_write_frame(oc.get(), pkt.get());
  }
  if (ret >= 0) ret = lib::avformat.av_write_trailer(oc.get());
  // pb is closed here only when the library opened it; otherwise io owns it.
  if (!io) lib::avformat.avio_closep(&oc->pb);
  oc.reset();
  return ret < 0 ? fail("writing the file failed", ret) : true;
}

bool SetOggGranule(const std::string& path, int page, std::int64_t granule) {
  std::string bytes = ReadAll(path);
  size_t pos = 0;
  // Pages are counted from 0; the walk stops at the first place that doesn't start with "OggS".
  for (int index = 0; pos + 27 <= bytes.size() && bytes.compare(pos, 4, "OggS") == 0; ++index) {
    // Byte 26 holds the segment count, and the lacing values that follow add up to the body size.
    const size_t segments = static_cast<unsigned char>(bytes[pos + 26]);
    if (pos + 27 + segments > bytes.size()) return false;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(bytes[pos + 27 + i]);
    // For example, 3 segments of 255, 255 and 10 give a body of 520 and a page of 27 + 3 + 520 =
    // 550 bytes.
    const size_t size = 27 + segments + body;
    if (pos + size > bytes.size()) return false;
    if (index == page) {
      // The granule position is 64-bit little-endian at offset 6.
      for (int i = 0; i < 8; ++i) bytes[pos + 6 + i] = static_cast<char>(static_cast<std::uint64_t>(granule) >> (8 * i) & 0xff);
      // The checksum field at offset 22 must be zero while the checksum is computed, then it is
      // filled with the result.
      for (int i = 0; i < 4; ++i) bytes[pos + 22 + i] = 0;
      const std::uint32_t crc = OggCrc(bytes.substr(pos, size));
      for (int i = 0; i < 4; ++i) bytes[pos + 22 + i] = static_cast<char>(crc >> (8 * i) & 0xff);
      return WriteAll(path, bytes);
    }
    pos += size;
  }
  // The page was not found, or the data stopped being Ogg pages before reaching it.
  return false;
}

bool SetWavSampleRate(const std::string& path, std::uint32_t rate) {
  std::string bytes = ReadAll(path);
  // Offsets are counted from the first "fmt " found: +12 sample rate, +16 byte rate, +20 block
  // align.
  const size_t fmt = bytes.find("fmt ");
  if (bytes.compare(0, 4, "RIFF") != 0 || fmt == std::string::npos || fmt + 24 > bytes.size()) return false;
  auto put = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xff);
  };
  const std::uint32_t blockAlign = static_cast<unsigned char>(bytes[fmt + 20]) | static_cast<unsigned char>(bytes[fmt + 21]) << 8;
  put(fmt + 12, rate);
  // The byte rate is kept consistent with the new rate; 48000 Hz with a 4-byte block gives 192000.
  put(fmt + 16, rate * blockAlign);
  return WriteAll(path, bytes);
}

int SetFlvAudioFlags(const std::string& path, int fromTag, std::uint8_t flags) {
  // Rewrites the first body byte of audio tags, counting from audio tag fromTag (0-based), and
  // returns how many changed or -1.
  std::string bytes = ReadAll(path);
  if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return -1;
  auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  int audioTags = 0, changed = 0;
  for (size_t pos = 9 + 4; pos + 11 <= bytes.size();) {
    const std::uint32_t size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
    // audioTags++ runs only for non-empty audio tags whose body byte lies in the file; with
    // fromTag 2, the first two such tags are skipped.
    if ((byte(pos) & 0x1f) == 8 && size > 0 && pos + 11 < bytes.size() && audioTags++ >= fromTag) {
      bytes[pos + 11] = static_cast<char>(flags);
      ++changed;
    }
    pos += 11 + size + 4;
  }
  return WriteAll(path, bytes) ? changed : -1;
}

bool WriteCutFlv(const std::string& path, double seconds, double keptFraction, std::string* error) {
  ClipOptions o;
  o.path = path;
  // No format is given, so the muxer is chosen from the path's extension.
  o.seconds = seconds;
  o.width = 160;
  o.height = 120;
  o.videoCodec = "flv";
  o.audioCodec = "libmp3lame";
  if (!WriteClip(o, error)) return false;
  const auto size = static_cast<double>(std::filesystem::file_size(path));
  // Keeps the given fraction of the written size; 50000 bytes at 0.5 leave 25000.
  return TruncateFile(path, static_cast<std::size_t>(size * keptFraction));
}

}  // namespace zelvo::test
