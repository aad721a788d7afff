/*
 * Checks how ReadAppSettings turns a settings INI into AppSettings. It covers the defaults of a
 * missing file, how out-of-range and non-numeric stored values are clamped or dropped, keys that
 * differ only in capitals, and the writers of the chosen format, the JPEG quality and the codec
 * thread count, each read back through a fresh IniFile.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/settings_keys.h"
#include "temp_folder.h"

using namespace zelvo;
using zelvo::test::TempFolder;
using zelvo::test::WriteFileBytes;

namespace {

// The INI path points at a file that is never created, so every field must come from the defaults.
TEST(AppSettings, DefaultsWithoutASettingsFile) {
  TempFolder folder;
  const AppSettings a = ReadAppSettings(IniFile(folder.File("none.ini")));
  EXPECT_EQ(a.OutputDir, DefaultOutputFolder());
  EXPECT_EQ(std::filesystem::path(a.OutputDir), std::filesystem::path(HomeFolder()) / "videoconverter");
  // With nothing stored, the snapshot folder follows the output folder.
  EXPECT_EQ(a.SnapOutputDir, a.OutputDir);
  // The default format code must also be the code whose caption is the default FormatName; the
  // last check ties the two together.
  EXPECT_EQ(a.FormatCode, 1);
  EXPECT_EQ(a.OutputFormat, 0);
  EXPECT_EQ(a.SkinIndex, 0);
  EXPECT_EQ(a.Volume, 0);
  EXPECT_FALSE(a.Mute);
  EXPECT_EQ(a.Priority, WorkPriority::Normal);
  EXPECT_TRUE(a.SnapFullSize && a.SnapSmallSize && a.SnapBmp && a.SnapJpg);
  EXPECT_EQ(a.JpegQuality, 30);
  EXPECT_EQ(a.CodecThreads, 0);  // the libraries choose
  // What the window shows and what a conversion uses are one catalogue item.
  EXPECT_EQ(FormatCodeOfCaption(a.FormatName), a.FormatCode);
}

// Each case writes a file with a single key, so the other three checked fields keep their
// defaults. Volume 200 and -1 are out of range and read as 64, while "loud" is no number and reads
// as the default 0. JPEG quality is clamped, so 0 gives 1 and 500 gives 100. For mute, "2" counts
// as true and "yes" as false.
TEST(AppSettings, OddStoredValues) {
  const struct {
    const char* key;
    const char* stored;
    int volume;
    std::optional<WorkPriority> priority;
    int quality;
    bool mute;
  } kCases[] = {
      // key        stored   volume priority               quality mute
      {"volume", "200", 64, WorkPriority::Normal, 30, false},
      {"volume", "-1", 64, WorkPriority::Normal, 30, false},
      {"volume", "128", 128, WorkPriority::Normal, 30, false},
      {"volume", "loud", 0, WorkPriority::Normal, 30, false},
      {"priority", "7", 0, std::nullopt, 30, false},
      {"priority", "-1", 0, std::nullopt, 30, false},
      {"priority", "0", 0, WorkPriority::Idle, 30, false},
      {"priority", "3", 0, WorkPriority::Lowest, 30, false},
      {"priority", "low", 0, WorkPriority::Normal, 30, false},
      {"jpgCmp", "0", 0, WorkPriority::Normal, 1, false},
      {"jpgCmp", "500", 0, WorkPriority::Normal, 100, false},
      {"mute", "2", 0, WorkPriority::Normal, 30, true},
      {"mute", "yes", 0, WorkPriority::Normal, 30, false},
  };
  TempFolder folder;
  const std::string path = folder.File("odd.ini");
  for (const auto& c : kCases) {
    // The same file is rewritten for every case, so no value from an earlier case can carry over
    // into the next one.
    WriteFileBytes(path, std::string("[settings]\n") + c.key + "=" + c.stored + "\n");
    const AppSettings a = ReadAppSettings(IniFile(path));
    EXPECT_EQ(a.Volume, c.volume) << c.key << "=" << c.stored;
    EXPECT_EQ(a.Priority, c.priority) << c.key << "=" << c.stored;
    EXPECT_EQ(a.JpegQuality, c.quality) << c.key << "=" << c.stored;
    EXPECT_EQ(a.Mute, c.mute) << c.key << "=" << c.stored;
  }
}

// Both writes go through WriteString with capitals that differ from the ones the reader uses, and
// both values must still be read back.
TEST(AppSettings, KeysWrittenWithOtherCapitalsAreTheSameKeys) {
  TempFolder folder;
  IniFile ini(folder.File("caps.ini"));
  // Preferences writes "snapOutPutDir", the snapshot code reads "SnapOutPutDir".
  ASSERT_TRUE(WriteString(ini, keys::kSettingsSection, "snapOutPutDir", "/srv/snaps"));
  // Priority 0 maps to Idle, so a value that was silently ignored would show up here as the
  // default Normal instead.
  ASSERT_TRUE(WriteString(ini, keys::kSettingsSection, "Priority", "0"));
  const AppSettings a = ReadAppSettings(IniFile(folder.File("caps.ini")));
  EXPECT_EQ(a.SnapOutputDir, "/srv/snaps");
  EXPECT_EQ(a.Priority, WorkPriority::Idle);
}

TEST(AppSettings, WritersOfTheChosenFormatAndTheJpegQuality) {
  TempFolder folder;
  IniFile ini(folder.File("w.ini"));
  // The code and its caption are written together. The caption 1900 gives is checked below as the
  // Flash Video text.
  ASSERT_TRUE(WriteChosenFormat(ini, 1900, FormatCaption(1900)));
  // A quality of 0 is refused and the call returns false. The later write of 85 is the value that
  // must be read back.
  EXPECT_FALSE(WriteJpegQuality(ini, 0));
  ASSERT_TRUE(WriteJpegQuality(ini, 85));
  const AppSettings a = ReadAppSettings(IniFile(folder.File("w.ini")));
  EXPECT_EQ(a.FormatCode, 1900);
  EXPECT_EQ(a.FormatName, "Flash Video Format (*.flv)");
  EXPECT_EQ(a.JpegQuality, 85);
}

// Negative and non-numeric thread counts read as 0, which leaves the choice to the libraries. A
// count of 1000 is capped at kMaxCodecThreads.
TEST(AppSettings, CodecThreadsStoredAndRead) {
  const struct {
    const char* stored;
    int threads;
  } kCases[] = {{"0", 0}, {"1", 1}, {"8", 8}, {"-2", 0}, {"1000", kMaxCodecThreads}, {"many", 0}};
  TempFolder folder;
  const std::string path = folder.File("threads.ini");
  for (const auto& c : kCases) {
    WriteFileBytes(path, std::string("[settings]\nthreads=") + c.stored + "\n");
    EXPECT_EQ(ReadAppSettings(IniFile(path)).CodecThreads, c.threads) << c.stored;
  }
  IniFile ini(folder.File("written.ini"));
  ASSERT_TRUE(WriteCodecThreads(ini, 3));
  // The writer stores the plain decimal text under keys::kCodecThreads in the settings section.
  EXPECT_EQ(ReadString(ini, keys::kSettingsSection, keys::kCodecThreads, ""), "3");
  // A negative count is still accepted by the writer, but it reads back as 0, like a negative
  // value found in a file.
  ASSERT_TRUE(WriteCodecThreads(ini, -1));
  EXPECT_EQ(ReadAppSettings(IniFile(folder.File("written.ini"))).CodecThreads, 0);
}

}  // namespace
