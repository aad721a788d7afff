// Test media generated at test time with the bound libraries' own encoders.
// Files are written once per test process into the build tree and reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct AVFrame;

namespace zelvo::test {

// Loads the player set of media libraries from the system (once per process);
// fails the calling test when they cannot be loaded.
void LoadMediaLibrariesForTests();

// The folder fixtures are written to (created on demand).
std::string FixtureDir();
// An empty folder of the running test: FixtureDir()/group/<test name>.
std::string FreshTestFolder(const std::string& group);

// Options of one synthetic clip: a moving test pattern and/or a tone.
struct ClipOptions {
  std::string path;            // plain path (may contain characters outside ASCII)
  std::string format;          // muxer short name; empty: guessed from the extension
  double seconds = 2.0;
  // Video: empty codec means no video stream.
  std::string videoCodec = "mpeg4";
  int width = 320, height = 240;
  int fpsNum = 25, fpsDen = 1;
  long videoBitRate = 400000;
  // Audio: empty codec means no audio stream.
  std::string audioCodec = "aac";
  int sampleRate = 44100, channels = 2;
  long audioBitRate = 128000;
  // Optional content in place of the moving pattern and the tone: called with
  // the encoder's frame (its own pixel or sample format) and the index of
  // the picture or of the first sample.
  std::function<void(AVFrame*, std::int64_t)> fillPicture, fillSound;
  std::vector<std::pair<std::string, std::string>> containerTags;
  std::vector<std::pair<std::string, std::string>> videoTags, audioTags;  // stream metadata
  // MPEG-TS only: put video and audio into two separate programs (ids 1 and 2),
  // each named as a service of serviceProvider.
  // Seconds added to every timestamp of the stream: a stream that starts
  // late, or streams that start far apart.
  double videoOffset = 0, audioOffset = 0;
  // A picture drawn as a white disc on grey (a round object, to check that
  // pictures keep their shape), instead of the moving pattern.
  bool disc = false;
  bool twoPrograms = false;
  std::string serviceProvider = "Zelvo Test";
  std::string videoServiceName = "Zelvo Video", audioServiceName = "Zelvo Audio";
  // The pixel aspect the stream declares (0: none); the disc is drawn round
  // on display in that aspect.
  int sarNum = 0, sarDen = 1;
  // Pictures coded and flagged as interlaced, top field first.
  bool interlaced = false;
  // Picture durations in ticks of 1/fps, used in turn (empty: one tick
  // each): a variable-rate stream whose nominal rate is fps.
  std::vector<int> frameTicks;
};

// Writes the clip; false with a message in *error on failure.
bool WriteClip(const ClipOptions& options, std::string* error);

// Writes the files one after the other into out (spliced streams).
bool AppendFiles(const std::vector<std::string>& parts, const std::string& out, std::string* error);
// Damages the tag timestamps of an FLV file in place: the tags of one kind
// (audio or video) from fromMs on get byMs added (only the first such tag
// with onlyFirst, as a flipped bit would). False when the file is no FLV.
bool ShiftFlvTimestamps(const std::string& path, bool audio, int fromMs, int byMs, bool onlyFirst);
// Cuts a file to its first bytes.
bool TruncateFile(const std::string& path, std::size_t bytes);

// The standard fixtures; each is generated on first use.
const std::string& VideoAudioMp4();   // 320x240 25 fps MPEG-4 + AAC 44100 Hz stereo, 2 s
const std::string& AudioOnlyMp3();    // MP3 44100 Hz stereo, 2 s
const std::string& AudioOnlyWav();    // PCM s16le 44100 Hz stereo, 2 s
const std::string& H264Clip();        // 640x360 25 fps H.264 + AAC, 2 s (mp4)
const std::string& TwoProgramTs();    // MPEG-TS with video in one program, audio in another
const std::string& TaggedFile();      // Matroska with container and stream tags, ID3-style keys
const std::string& NonAsciiNamedFile();  // mp4 whose file name has characters outside ASCII
const std::string& ZeroByteFile();
const std::string& TruncatedFile();   // the first part of an MP4 whose index is at its end
const std::string& RandomBytesFile();

const std::string& Mp3InAvi();        // 1 s MPEG-4 + MP3 in AVI: the sound's tag 0x0055 has unprintable bytes
const std::string& VideoWithoutBitRateMkv();  // 1 s MPEG-4 in Matroska, which states no stream bit rate

// What decoding a whole file shows.
struct DecodedFacts {
  int videoFrames = 0;
  int width = 0, height = 0;
  std::int64_t audioSamples = 0;
  int decodeErrors = 0;
  std::vector<std::int16_t> samples;  // interleaved, when the audio is PCM s16
};

// Decodes every stream of a file to its end (decoders drained).
DecodedFacts DecodeFile(const std::string& path);

// Sources whose container rate is no picture rate, 160x120 with stereo
// sound, `seconds` long. MillisecondClip: 25 pictures a second timed in
// milliseconds with a capture's jitter, so the container rates it at its
// 1/1000 time base; "asf" (WMV 2 + WMA 2) or "matroska" (MPEG-4 + AAC).
// VariableRateClip: MPEG-4 + AAC in "mp4" or "matroska" whose pictures last
// alternately 1/30 and 2/30 s (20 per second on average, nominal 30).
const std::string& MillisecondClip(const std::string& format, double seconds);
const std::string& VariableRateClip(const std::string& format, double seconds);
// WMV (as MillisecondClip, 2 s) whose video starts an hour after its sound.
const std::string& LateVideoAsf();
// 720x576 pictures with 16:15 pixels (PAL 4:3) showing a disc that is round
// on display: MPEG-2 in MPEG-TS flagged interlaced, or H.264 in MP4.
const std::string& AnamorphicDiscTs();
const std::string& AnamorphicDiscMp4();
// Overwrites the payload of every FLV tag of one kind (audio or video) with
// 0xff bytes, keeping the codec byte and, for H.264 and AAC, the packet type
// and the configuration tags: packets that no decoder can read in a file
// whose stream parameters are intact. False when the file is no FLV.
bool GarbleFlvPayloads(const std::string& path, bool audio);

// Copies the streams of in to out (the format from out's name), leaving out
// every packet of stream streamIndex: a stream the container declares but
// that has no packets.
bool RemuxWithoutPackets(const std::string& in, const std::string& out, int streamIndex, std::string* error);
// An MJPEG MOV (optionally with a PCM s16le 22050 Hz stereo tone) whose
// pictures are width x height for the first half of the frames and width x
// changedHeight after it (0: no change); the stream states the first size.
struct MjpegMovOptions {
  int width = 96, height = 64, changedHeight = 0;
  int frames = 20, fps = 10;
  bool pcm = true;
};
bool WriteMjpegMov(const std::string& path, const MjpegMovOptions& options, std::string* error);
// Sets the granule position of the page-th Ogg page (from 0) and fixes its
// checksum, as a damaged file would hold; false when there is no such page.
bool SetOggGranule(const std::string& path, int page, std::int64_t granule);
// Makes a WAV file's header claim another sample rate (and the byte rate
// that goes with it); false when the file is no WAV.
bool SetWavSampleRate(const std::string& path, std::uint32_t rate);
// Overwrites the flags byte (format, rate, size, channels) of every FLV audio
// tag from the fromTag-th on; the count changed, or -1 when the file is no FLV.
int SetFlvAudioFlags(const std::string& path, int fromTag, std::uint8_t flags);

// Writes an FLV (FLV1 + MP3, 160x120) that states `seconds` and cuts it to
// `keptFraction` of its size: a source that ends early.
bool WriteCutFlv(const std::string& path, double seconds, double keptFraction, std::string* error);

}  // namespace zelvo::test
