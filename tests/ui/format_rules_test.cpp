// The chooser's and the combos' arithmetic, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/settings_keys.h"
#include "test_media.h"
#include "ui/widgets/format_rules.h"

using namespace zelvo;

namespace {

// FrameSizeKey accepts digits, Backspace and one lower-case x; a second x, an upper-case X, or a
// letter or space after digits is refused silently, while a letter on an empty text is accepted.
// NumberKey accepts only digits and Backspace, and every other key shown is refused with a
// message, the dot and minus included.
TEST(FormatRules, KeyFilters) {
  const struct {
    const char* text;
    char32_t key;
    KeyVerdict size;
  } kSizeCases[] = {
      {"", U'a', KeyVerdict::Accept},       {"", U'x', KeyVerdict::Accept},     {"32", U'0', KeyVerdict::Accept},
      {"320", U'x', KeyVerdict::Accept},    {"320x", U'x', KeyVerdict::Refuse}, {"320x2", U'4', KeyVerdict::Accept},
      {"320x", kBackspaceKey, KeyVerdict::Accept}, {"320", U'X', KeyVerdict::Refuse}, {"320", U'a', KeyVerdict::Refuse},
      {"320", U' ', KeyVerdict::Refuse},
  };
  for (const auto& c : kSizeCases) EXPECT_EQ(FrameSizeKey(c.text, c.key), c.size) << c.text << " + " << char(c.key);

  const struct {
    char32_t key;
    KeyVerdict verdict;
  } kNumberCases[] = {{U'0', KeyVerdict::Accept},        {U'9', KeyVerdict::Accept},
                      {kBackspaceKey, KeyVerdict::Accept}, {U'a', KeyVerdict::RefuseWithMessage},
                      {U'.', KeyVerdict::RefuseWithMessage}, {U'-', KeyVerdict::RefuseWithMessage},
                      {U'x', KeyVerdict::RefuseWithMessage}};
  for (const auto& c : kNumberCases) EXPECT_EQ(NumberKey(c.key), c.verdict) << char(c.key);
}

// Video bit rate must be a whole number above zero or exactly "as source", so 0, -5, 76.8, an
// empty text and "As Source" all fail. Sample rate refuses the decimal 44.1; audio bit rate takes
// 12.2 and "as source" but not 1e3x; frame rate accepts any text.
TEST(FormatRules, TypedValueChecks) {
  using P = FormatParameter;
  const struct {
    P list;
    const char* text;
    const char* error;  // nullptr: may be stored
  } kCases[] = {
      {P::VideoBitRate, "768", nullptr},
      {P::VideoBitRate, "as source", nullptr},
      {P::VideoBitRate, "abc", "Video BitRate is not a valid value!"},
      {P::VideoBitRate, "76.8", "Video BitRate is not a valid value!"},
      {P::VideoBitRate, "", "Video BitRate is not a valid value!"},
      {P::VideoBitRate, "0", "Video BitRate is not a valid value!"},
      {P::VideoBitRate, "-5", "Video BitRate is not a valid value!"},
      {P::VideoBitRate, "As Source", "Video BitRate is not a valid value!"},
      {P::SampleRate, "44100", nullptr},
      {P::SampleRate, "44.1", "Audio SampleRate is not a valid value!"},
      {P::AudioBitRate, "96", nullptr},
      {P::AudioBitRate, "12.2", nullptr},
      {P::AudioBitRate, "1e3x", "Audio BitRate is not a valid value!"},
      {P::AudioBitRate, "as source", nullptr},
      {P::FrameRate, "anything", nullptr},
  };
  for (const auto& c : kCases) {
    const std::optional<std::string_view> error = TypedValueError(c.list, c.text);
    if (c.error == nullptr)
      EXPECT_FALSE(error) << c.text;
    else
      EXPECT_EQ(error.value_or("(accepted)"), c.error) << c.text;
  }
}

// An odd dimension drops to the even number below it, and anything under 2 becomes 2, so 321 gives
// 320 while 0 and 1 give 2. "As Source" yields AsSource with no text; a missing height, a third
// part or a minus sign is Invalid.
TEST(FormatRules, FrameSizeCommitTexts) {
  const struct {
    const char* typed;
    FrameSizeCheck::Result outcome;
    const char* stored;
  } kCases[] = {
      {"321x240", FrameSizeCheck::Corrected, "320x240"}, {"0x0", FrameSizeCheck::Corrected, "2x2"},
      {"0x240", FrameSizeCheck::Corrected, "2x240"},     {"1x1", FrameSizeCheck::Corrected, "2x2"},
      {"640x480", FrameSizeCheck::Valid, "640x480"},     {"As Source", FrameSizeCheck::AsSource, ""},
      {"abc", FrameSizeCheck::Invalid, ""},              {"320x", FrameSizeCheck::Invalid, ""},
      {"12x3x4", FrameSizeCheck::Invalid, ""},           {"-2x4", FrameSizeCheck::Invalid, ""},
  };
  for (const auto& c : kCases) {
    const FrameSizeCheck check = CheckFrameSize(c.typed);
    EXPECT_EQ(check.Outcome, c.outcome) << c.typed;
    EXPECT_EQ(check.Text, c.stored) << c.typed;
  }
}

// Upward, the list's bottom meets the box's top. The cap is tested on rows times 20 before the
// extra row is added: 19 rows give 380, within 386, so the height is 400 and the top 100; 20 rows
// give 400, over 386, so 386 with top 114. With the box at 200, 40 rows are cut to the 200 pixels
// above it, top 0.
TEST(FormatRules, ListPlacement) {
  const struct {
    ListDirection direction;
    int boxTop, boxBottom, rows, maxHeight, windowHeight;
    int top, height;
  } kCases[] = {
      // Upward: the list's bottom on the box's top, 20 per row plus one row.
      {ListDirection::Up, 500, 522, 5, 386, 600, 380, 120},
      {ListDirection::Up, 500, 522, 19, 386, 600, 100, 400},  // 380 does not exceed 386
      {ListDirection::Up, 500, 522, 20, 386, 600, 114, 386},
      {ListDirection::Up, 200, 222, 40, 386, 600, 0, 200},    // cut to the room above the box
      // Downward from the box's bottom less one pixel.
      {ListDirection::Down, 30, 52, 3, 247, 370, 51, 80},
      {ListDirection::Down, 30, 52, 13, 247, 370, 51, 247},
      {ListDirection::Down, 30, 52, 12, 247, 370, 51, 260},  // 240 does not exceed 247
      {ListDirection::Down, 300, 322, 25, 247, 370, 321, 49},
  };
  // Downward, the top is the box's bottom less one, 51 for 52, and the same cap applies: 13 rows
  // give 260, over 247, so 247. A box ending at 322 leaves 370 - 321 = 49 pixels in the window, so
  // the height is 49.
  for (const auto& c : kCases) {
    const ListPlacement p = PlaceFormatList(c.direction, c.boxTop, c.boxBottom, c.rows, c.maxHeight, c.windowHeight);
    EXPECT_EQ(p.Top, c.top) << c.rows << " rows";
    EXPECT_EQ(p.Height, c.height) << c.rows << " rows";
  }
}

// A fresh folder gives a settings INI with no stored list state, so every category starts
// collapsed. ToggleCategory returns the rows it adds or removes, and 0 for a format row; expanding
// Zune at row 6 puts its formats at rows 7 to 9, code 602 last, and moves Sony Walkman to row 10.
TEST(FormatRules, ExpandCollapseFindAndReveal) {
  const std::string folder = test::FreshTestFolder("ui");
  IniFile settings(folder + "/settings.ini");
  NameTable names;
  std::vector<FormatListRow> rows = BuildFormatList(settings, names);
  ASSERT_EQ(rows.size(), 25u);  // every category collapsed
  // "Microsoft Zune" has three formats.
  EXPECT_EQ(ToggleCategory(rows, 6, names), 3);
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(rows[7].Caption, "Microsoft Zune MPEG-4 Video (*.mp4)");
  EXPECT_EQ(rows[9].Info.Number, 602);
  EXPECT_EQ(rows[10].Caption, "Sony Walkman");
  EXPECT_EQ(ToggleCategory(rows, 7, names), 0);  // a format row
  EXPECT_EQ(ToggleCategory(rows, 6, names), -3);
  EXPECT_EQ(rows.size(), 25u);
  EXPECT_TRUE(rows[6].Info.Collapsed);

  // Caption lookup ignores surrounding spaces but needs the whole caption.
  EXPECT_EQ(FindRowByCaption(rows, "  Sony PSP "), 4);
  EXPECT_EQ(FindRowByCaption(rows, "Sony"), -1);

  // FindFormatContaining matches regardless of case and returns a format code; an empty text
  // matches nothing.
  const struct {
    const char* text;
    int code;  // -1: none
  } kFind[] = {{"zune", 600}, {"ZEN", 900}, {"ps3", 500}, {"MKV", 2200}, {"ogg", 2405}, {"no such", -1}, {"", -1}};
  for (const auto& c : kFind)
    EXPECT_EQ(FindFormatContaining(names, 25, c.text).value_or(-1), c.code) << c.text;

  // RevealFormat expands the collapsed category and returns the format's row; a second call finds
  // it already shown, and an unknown code gives -1.
  const int row = RevealFormat(rows, names, 2200);
  ASSERT_GE(row, 0);
  EXPECT_EQ(rows[static_cast<std::size_t>(row)].Caption, "MKV - Matroska Video (*.mkv)");
  EXPECT_FALSE(rows[static_cast<std::size_t>(row - 1)].Info.Collapsed);
  EXPECT_EQ(RevealFormat(rows, names, 2200), row);  // already shown
  EXPECT_EQ(RevealFormat(rows, names, 2299), -1);
}

// Entries come in a fixed order: Description, the index keys, then the value keys. h264 is written
// as libx264 with paraLevel 30 and paraGop 12 taken from formatInfo7, while its paraCoder of -1
// yields no entry; mono 1 channel stores 1, volume item 3 stores 256, and zoom item 2 stores pan.
TEST(FormatRules, DialogOkEntries) {
  const std::string folder = test::FreshTestFolder("ui");
  IniFile formats(folder + "/formats.ini");
  ASSERT_TRUE(formats.Write("formatInfo7", {{"paraGop", "12"}, {"paraCoder", "-1"}, {"paraLevel", "30"}}));
  using P = FormatParameter;
  FormatChoices c;
  c[P::VideoSize] = {-1, "500x300"};
  c[P::VideoBitRate] = {2, "768"};
  c[P::FrameRate] = {4, "29.97"};
  c[P::VideoEncoder] = {1, "h264"};
  c[P::SampleRate] = {2, "44100"};
  c[P::AudioBitRate] = {0, "96"};
  c[P::Channel] = {1, "mono 1 channel"};
  c[P::Volume] = {3, "100%"};
  c[P::AudioEncoder] = {0, "aac"};
  c.ZoomIndex = 2;
  const std::vector<IniEntry> entries = DialogOkEntries(formats, 7, "A name", c);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Description", "A name"}, {"iVideoSize", "-1"}, {"iVideoBitRate", "2"}, {"iVideoEncoder", "1"},
      {"iFrameRate", "4"},       {"iSampleRate", "2"}, {"iAudioBitRate", "0"}, {"iChannel", "1"},
      {"iVolume", "3"},          {"iAudioEncoder", "0"}, {"paraVideoSize", "500x300"}, {"paraVideoBitRate", "768"},
      {"paraFrameRate", "29.97"}, {"paraZoom", "pan"}, {"paraVideoEncoder", "libx264"}, {"paraLevel", "30"},
      {"paraGop", "12"},         {"paraSampleRate", "44100"}, {"paraAudioBitRate", "96"}, {"paraChannel", "1"},
      {"paraVolume", "256"},     {"paraAudioEncoder", "aac"},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].key, expected[i].first) << i;
    EXPECT_EQ(entries[i].value, expected[i].second) << i;
  }

  // Nothing selected: no zoom, no volume, no encoders; the indexes are -1.
  const std::vector<IniEntry> none = DialogOkEntries(formats, 7, "x", FormatChoices{});
  for (const IniEntry& e : none) {
    EXPECT_NE(e.key, "paraZoom");
    EXPECT_NE(e.key, "paraVolume");
    EXPECT_NE(e.key, "paraVideoEncoder");
    if (e.key.starts_with("i")) {
      EXPECT_EQ(e.value, "-1") << e.key;
    }
  }
}

}  // namespace
