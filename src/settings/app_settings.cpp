/*
 * Reads section "settings" of the INI into one AppSettings value, giving each key its default when
 * it is missing, and writes the few values that other code changes one at a time. Reading also
 * checks ranges: volume, priority, JPEG quality and codec-thread count each get their own rule for
 * a stored value that is out of range. The format name and code are written together in a single
 * call, so the two stay paired.
 */
#include "settings/app_settings.h"

#include <algorithm>

#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/settings_keys.h"

namespace zelvo {

namespace {

constexpr int kMaxVolume = 128;
// A volume outside 0..kMaxVolume becomes this middle value rather than the nearer limit, so a
// stored 200 reads as 64, not 128.
constexpr int kVolumeForOddValues = 64;

}  // namespace

std::string DefaultOutputFolder() {
  std::string home = HomeFolder();
  // A separator is added only when the home path lacks one, so "/h/" and "/h" both give
  // "/h/videoconverter".
  if (home.back() != '/') home += '/';
  return home + "videoconverter";
}

std::string DefaultFormatName() { return FormatCaption(kDefaultFormatCode); }

AppSettings ReadAppSettings(const IniStore& ini) {
  const std::string_view s = keys::kSettingsSection;
  AppSettings a;
  a.OutputDir = ReadString(ini, s, keys::kOutputDir, DefaultOutputFolder());
  a.SnapOutputDir = ReadString(ini, s, keys::kSnapOutputDir, DefaultOutputFolder());
  a.FormatCode = ReadInteger(ini, s, keys::kFormatCode, kDefaultFormatCode);
  a.FormatName = ReadString(ini, s, keys::kFormatName, DefaultFormatName());
  a.OutputFormat = ReadInteger(ini, s, keys::kOutputFormat, 0);
  a.SkinIndex = ReadInteger(ini, s, keys::kSkinIndex, 0);
  // A missing key gives 0, which is in range; only a stored value outside 0..128 falls back to
  // kVolumeForOddValues.
  a.Volume = ReadInteger(ini, s, keys::kVolume, 0);
  if (a.Volume < 0 || a.Volume > kMaxVolume) a.Volume = kVolumeForOddValues;
  a.Mute = ReadBool(ini, s, keys::kMute, false);
  const int priority = ReadInteger(ini, s, keys::kPriority, static_cast<int>(WorkPriority::Normal));
  // A stored 7 leaves Priority empty, so the worker keeps the priority it has; a missing key gives
  // Normal.
  if (priority >= 0 && priority <= 3) a.Priority = static_cast<WorkPriority>(priority);
  a.SnapFullSize = ReadBool(ini, s, keys::kSnapFullSize, true);
  a.SnapSmallSize = ReadBool(ini, s, keys::kSnapSmallSize, true);
  a.SnapBmp = ReadBool(ini, s, keys::kSnapBmp, true);
  a.SnapJpg = ReadBool(ini, s, keys::kSnapJpg, true);
  // The JPEG encoder takes 1..100; a hand-edited value outside that is brought in.
  a.JpegQuality = std::clamp(ReadInteger(ini, s, keys::kJpegQuality, 30), 1, 100);
  // A stored -3 becomes 0, which lets the libraries choose; a stored 100 becomes 64.
  a.CodecThreads = std::clamp(ReadInteger(ini, s, keys::kCodecThreads, 0), 0, kMaxCodecThreads);
  return a;
}

bool WriteChosenFormat(IniStore& ini, int code, const std::string& name) {
  // Both keys go in one Write call, so the name and the code are stored together.
  return ini.Write(keys::kSettingsSection, {IniEntry{std::string(keys::kFormatName), name},
                                            IniEntry{std::string(keys::kFormatCode), std::to_string(code)}});
}

bool WriteCodecThreads(IniStore& ini, int threads) {
  return WriteInteger(ini, keys::kSettingsSection, keys::kCodecThreads, std::clamp(threads, 0, kMaxCodecThreads));
}

bool WriteJpegQuality(IniStore& ini, int quality) {
  // A quality of 0 or less writes nothing and returns false; a value above 100 is written as given
  // and brought into 1..100 when it is next read.
  if (quality <= 0) return false;
  return WriteInteger(ini, keys::kSettingsSection, keys::kJpegQuality, quality);
}

}  // namespace zelvo
