/*
 * Decides whether the loaded media libraries can write a catalogue format. It first finds the
 * muxer, looked up by the format's name or else by its file extension. Video items map through the
 * catalogue's name table: some need their own encoder, and the rest need the muxer's default video
 * encoder. Audio items need the encoder that CurrentAudioEncoderName gives for the mapped name.
 * FormatUnavailableReason reports the first failure as a sentence, and EncoderItemAvailable checks
 * a single list item.
 */
#include "settings/format_availability.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "media/av_entries.h"
#include "media/library_loader.h"
#include "settings/option_builder.h"
#include "settings/settings_keys.h"

namespace zelvo {

namespace {

bool LibrariesLoaded() {
  // Both libraries must be loaded, or callers treat every format and item as available.
  const LibraryLoader& loader = LibraryLoader::Instance();
  return loader.LibLoaded(MediaLibrary::libAVCodec) && loader.LibLoaded(MediaLibrary::libAVFormat);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The muxer the engine picks: the one named by the format (the forced
// formats, whose names are muxer names), else the one of the file extension
// (the other formats, "ps3" and the disc targets among them).
const AVOutputFormat* MuxerOf(const CatalogueFormat& format) {
  const std::string name = Lower(format.Format);
  // The null marker or an empty name skips the lookup by name and goes straight to the extension.
  if (name != keys::kNull && !name.empty())
    if (const AVOutputFormat* muxer = lib::avformat.av_guess_format(name.c_str(), nullptr, nullptr)) return muxer;
  // A file name made up only to carry the extension lets av_guess_format match by extension alone:
  // FileExt "avi" becomes "output.avi".
  const std::string file = "output." + format.FileExt;
  return lib::avformat.av_guess_format(nullptr, file.c_str(), nullptr);
}

bool HasEncoder(const std::string& name) {
  // An empty name is false without asking the library.
  return !name.empty() && lib::avcodec.avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

bool VideoItemAvailable(const AVOutputFormat* muxer, std::string_view item) {
  // A name outside the table stores no encoder, which converts no picture.
  const std::optional<std::string> name = VideoEncoderName(item);
  if (!name) return false;
  if (EngineTakesVideoEncoder(*name)) return HasEncoder(*name);
  // The other names leave the encoder to the output format.
  return muxer != nullptr && muxer->video_codec != AV_CODEC_ID_NONE &&
         lib::avcodec.avcodec_find_encoder(muxer->video_codec) != nullptr;
}

bool AudioItemAvailable(std::string_view item) {
  const std::optional<std::string> name = AudioEncoderName(item);
  // A display name outside the audio table gives false before any library lookup.
  return name && HasEncoder(CurrentAudioEncoderName(*name));
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  // No separator goes before the first item: {"a", "b", "c"} gives "a, b, c".
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

std::string FormatUnavailableReason(const CatalogueFormat& format) {
  // With the libraries unloaded the empty string means "available".
  if (!LibrariesLoaded()) return {};
  const AVOutputFormat* muxer = MuxerOf(format);
  if (muxer == nullptr)
    return "The media libraries cannot write \"" + format.Format + "\" files (*." + format.FileExt + ").";
  for (FormatParameter list : {FormatParameter::VideoEncoder, FormatParameter::AudioEncoder}) {
    const ParameterList& items = format[list];
    // A list that is off or has no items never makes the format unavailable.
    if (!items.Enabled || items.Items.empty()) continue;
    const bool any = std::any_of(items.Items.begin(), items.Items.end(), [&](const std::string& item) {
      return list == FormatParameter::VideoEncoder ? VideoItemAvailable(muxer, item) : AudioItemAvailable(item);
    });
    // Video is checked before audio, so only the first list with no usable item is reported,
    // naming all of its items.
    if (!any)
      return std::string("The media libraries have no ") +
             (list == FormatParameter::VideoEncoder ? "video" : "audio") + " encoder for " + Joined(items.Items) +
             ".";
  }
  return {};
}

std::string FormatUnavailableReason(const IniStore& formatIni, int code) {
  return FormatUnavailableReason(ReadCatalogueFormat(formatIni, code));
}

bool EncoderItemAvailable(const CatalogueFormat& format, FormatParameter list, std::string_view item) {
  // Matches FormatUnavailableReason: nothing is greyed when the libraries are not loaded.
  if (!LibrariesLoaded()) return true;
  if (list == FormatParameter::VideoEncoder) return VideoItemAvailable(MuxerOf(format), item);
  if (list == FormatParameter::AudioEncoder) return AudioItemAvailable(item);
  // Lists other than the two encoder lists are never greyed.
  return true;
}

}  // namespace zelvo
