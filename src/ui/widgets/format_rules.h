// The arithmetic of the format chooser and the parameter combos, without any
// widget: key filters, value checks and their messages, where the format list
// opens, expanding and collapsing categories, finding a format by typed text,
// and the entries the format settings dialog writes on Ok.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/format_catalogue.h"
#include "settings/ini_store.h"

namespace zelvo {

// Message texts of the parameter combos.
inline constexpr std::string_view kEnterNumericalText = "Please enter numerical.";
inline constexpr std::string_view kFrameSizeInvalidText = "Frame Size is not a valid value!";
inline constexpr std::string_view kVideoBitRateInvalidText = "Video BitRate is not a valid value!";
inline constexpr std::string_view kAudioBitRateInvalidText = "Audio BitRate is not a valid value!";
inline constexpr std::string_view kSampleRateInvalidText = "Audio SampleRate is not a valid value!";
inline constexpr std::string_view kInputErrorCaption = "Input Error!";
// The message of a corrected frame size: this text, then the corrected size.
inline constexpr std::string_view kFrameSizeEvenText = "Frame Size must be a multiple of 2.\nThe correct value:";

// What becomes of a character typed into an editable combo.
enum class KeyVerdict {
  Accept,
  Refuse,             // dropped with a beep
  RefuseWithMessage,  // dropped with a beep and kEnterNumericalText
};
inline constexpr char32_t kBackspaceKey = 8;
// Frame size: digits and Backspace pass; "x" only while the text has none;
// with an empty text every key passes.
KeyVerdict FrameSizeKey(std::string_view currentText, char32_t key);
// Bit rates and the sample rate: digits and Backspace only.
KeyVerdict NumberKey(char32_t key);

// The check of a typed bit rate or sample rate: nullopt when the text may be
// stored ("as source" or a number of the list's kind), else the message.
// Other lists have no such check (nullopt).
std::optional<std::string_view> TypedValueError(FormatParameter list, std::string_view text);

// Where the format list opens: upward with its bottom on the box's top (the
// main window) or downward from the box's bottom (the dialog), rows of 20
// pixels, at most maxHeight high, and kept inside the window.
enum class ListDirection { Up, Down };
struct ListPlacement {
  int Top = 0;
  int Height = 0;
};
inline constexpr int kFormatRowHeight = 20;
ListPlacement PlaceFormatList(ListDirection direction, int boxTop, int boxBottom, int rows, int maxHeight,
                              int windowHeight);

// The row of the list whose caption equals name without its surrounding
// blanks; -1 when there is none.
int FindRowByCaption(const std::vector<FormatListRow>& rows, std::string_view name);

// Expands the category at row (inserting its item rows after it) or collapses
// it (removing the item rows that follow it). Returns the number of rows
// inserted (positive) or removed (negative); 0 for an item row.
int ToggleCategory(std::vector<FormatListRow>& rows, int row, const NameTable& names);

// The code of the first format, in list order and collapsed categories
// included, whose caption contains text (case-insensitive); nullopt for none.
std::optional<int> FindFormatContaining(const NameTable& names, int categories, std::string_view text);
// The row of a format's item, its category expanded first when collapsed;
// -1 when the list has no such format.
int RevealFormat(std::vector<FormatListRow>& rows, const NameTable& names, int code);

// What the combos show, as the format settings dialog hands it to Ok.
struct ComboChoice {
  int Index = -1;    // the selected item; -1 when the text is no item or nothing is selected
  std::string Text;  // the shown text
};
struct FormatChoices {
  std::array<ComboChoice, kFormatParameterCount> Lists;
  int ZoomIndex = -1;
  ComboChoice& operator[](FormatParameter p) { return Lists[static_cast<int>(p)]; }
  const ComboChoice& operator[](FormatParameter p) const { return Lists[static_cast<int>(p)]; }
};

// Every entry the dialog's Ok writes to the format's section, in order: the
// description, the nine item indexes, the three video texts, the zoom, the
// video encoder (with the H.264 keys), the sample rate and audio bit rate
// texts, the channel, the volume and the audio encoder. Mapped values that map
// to nothing (an unknown encoder, no volume selected) are left out, so the
// stored ones stay.
std::vector<IniEntry> DialogOkEntries(const IniStore& formatIni, int code, std::string_view name,
                                      const FormatChoices& choices);

}  // namespace zelvo
