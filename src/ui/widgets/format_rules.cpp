/*
 * Holds the Qt-free rules behind the format widgets: key filters for typed values, checks of typed
 * parameters, placement of the list, and edits of the row vector. In that flat vector, each
 * category row is followed by its format rows only while it is expanded. ToggleCategory and
 * RevealFormat insert or erase rows in a way that keeps this shape, and the list widget copies
 * their results into its items. DialogOkEntries puts together, in a fixed order, the entries the
 * settings dialog writes on Ok.
 */
#include "ui/widgets/format_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "settings/settings_keys.h"

namespace zelvo {

namespace {

bool IsDigit(char32_t key) { return key >= U'0' && key <= U'9'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Lowers each byte on its own, casting to unsigned char first because std::tolower must not
  // receive a negative char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A positive amount: no stored bit rate or sample rate can be 0 or negative.
bool IsPositiveInteger(std::string_view text) {
  const std::optional<int> value = ParseInteger(text);
  return value && *value > 0;
}

bool IsPositiveNumber(std::string_view text) {
  // Integers are tried first; the double parse must then consume the whole text. "128.5" passes,
  // while "12k", "0.0" and "-3" do not.
  if (IsPositiveInteger(text)) return true;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value > 0;
}

// The mapped value entries of one list (the index entry left out).
void AppendMapped(std::vector<IniEntry>& entries, const IniStore& formatIni, int code, FormatParameter list,
                  const ComboChoice& choice) {
  std::vector<IniEntry> more = ChoiceEntries(formatIni, code, list, choice.Index, choice.Text);
  // The first entry that ChoiceEntries returns is the list's index entry. It is skipped here
  // because DialogOkEntries has already written every index.
  entries.insert(entries.end(), std::make_move_iterator(more.begin() + 1), std::make_move_iterator(more.end()));
}

}  // namespace

KeyVerdict FrameSizeKey(std::string_view currentText, char32_t key) {
  // An empty box takes any key. Digits and Backspace are always taken, and "x" is taken only once:
  // "640" plus "x" is accepted, "640x" plus "x" is refused.
  if (currentText.empty() || IsDigit(key) || key == kBackspaceKey) return KeyVerdict::Accept;
  if (key == U'x' && currentText.find('x') == std::string_view::npos) return KeyVerdict::Accept;
  return KeyVerdict::Refuse;
}

KeyVerdict NumberKey(char32_t key) {
  // Unlike the frame size box, a refused key here also asks for a message.
  return IsDigit(key) || key == kBackspaceKey ? KeyVerdict::Accept : KeyVerdict::RefuseWithMessage;
}

std::optional<std::string_view> TypedValueError(FormatParameter list, std::string_view text) {
  // The "as source" keyword is valid for all three checked lists. Lists other than these three
  // never report an error.
  const bool asSource = text == keys::kAsSource;
  switch (list) {
    case FormatParameter::VideoBitRate:
      if (asSource || IsPositiveInteger(text)) return std::nullopt;
      return kVideoBitRateInvalidText;
    case FormatParameter::SampleRate:
      if (asSource || IsPositiveInteger(text)) return std::nullopt;
      return kSampleRateInvalidText;
    case FormatParameter::AudioBitRate:
      if (asSource || IsPositiveNumber(text)) return std::nullopt;
      return kAudioBitRateInvalidText;
    default: return std::nullopt;
  }
}

ListPlacement PlaceFormatList(ListDirection direction, int boxTop, int boxBottom, int rows, int maxHeight,
                              int windowHeight) {
  ListPlacement p;
  // A list that fits within maxHeight gets one spare row height beyond its rows; otherwise it is
  // exactly maxHeight.
  p.Height = rows * kFormatRowHeight > maxHeight ? maxHeight : rows * kFormatRowHeight + kFormatRowHeight;
  if (direction == ListDirection::Up) {
    p.Top = boxTop - p.Height;
    // For example, with the box's top at 300 and a height of 386, the top would be -86. The list
    // is then cut to height 300 at top 0.
    if (p.Top < 0) {  // a short window: the list fills the room above the box
      p.Height += p.Top;
      p.Top = 0;
    }
  } else {
    // The downward list starts one pixel above the box's bottom, overlapping its lower frame line.
    // It is cut at the window's bottom but kept at least one row high, and a windowHeight of 0 or
    // less skips the cut.
    p.Top = boxBottom - 1;
    if (windowHeight > 0 && p.Top + p.Height > windowHeight)
      p.Height = std::max(windowHeight - p.Top, kFormatRowHeight);
  }
  return p;
}

int FindRowByCaption(const std::vector<FormatListRow>& rows, std::string_view name) {
  name = TrimBlanks(name);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Caption == name) return static_cast<int>(i);
  return -1;
}

int ToggleCategory(std::vector<FormatListRow>& rows, int row, const NameTable& names) {
  if (row < 0 || row >= static_cast<int>(rows.size()) || rows[static_cast<std::size_t>(row)].Info.IsItem) return 0;
  const auto at = rows.begin() + row;
  if (at->Info.Collapsed) {
    at->Info.Collapsed = false;
    std::vector<FormatListRow> items = CategoryItemRows(names, at->Info.Number);
    const int count = static_cast<int>(items.size());
    // The category's formats are inserted right after it; the positive count tells the caller how
    // many items to insert.
    rows.insert(at + 1, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return count;
  }
  at->Info.Collapsed = true;
  // Collapsing erases everything up to the next category row, or up to the end. The count comes
  // back negative.
  const auto end = std::find_if(at + 1, rows.end(), [](const FormatListRow& r) { return !r.Info.IsItem; });
  const int count = static_cast<int>(end - (at + 1));
  rows.erase(at + 1, end);
  return -count;
}

std::optional<int> FindFormatContaining(const NameTable& names, int categories, std::string_view text) {
  const std::string wanted = Lower(text);
  if (wanted.empty()) return std::nullopt;
  // Captions are searched category by category and item by item, ignoring case, and the first one
  // containing the text wins. Empty names are skipped.
  for (int category = 0; category < categories; ++category)
    for (int item = 0; item < NameTable::kSize - 1; ++item) {
      const std::string& name = names.Name(category, item);
      if (!name.empty() && Lower(name).find(wanted) != std::string::npos) return FormatCodeOf(category, item);
    }
  return std::nullopt;
}

int RevealFormat(std::vector<FormatListRow>& rows, const NameTable& names, int code) {
  const auto find = [&](bool item, int number) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const FormatListRow& r) {
      return r.Info.IsItem == item && r.Info.Number == number;
    });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
  };
  if (const int row = find(true, code); row >= 0) return row;
  // The category row searched for is the one numbered code / 100. Its formats are expanded only if
  // it is collapsed; an expanded category lacking the format gives -1.
  const int category = find(false, code / 100);
  if (category < 0 || !rows[static_cast<std::size_t>(category)].Info.Collapsed) return -1;
  ToggleCategory(rows, category, names);
  return find(true, code);
}

std::vector<IniEntry> DialogOkEntries(const IniStore& formatIni, int code, std::string_view name,
                                      const FormatChoices& c) {
  using P = FormatParameter;
  // The order is: Description, the nine index entries, the three video value texts, the zoom, the
  // video encoder's mapped entries, the two audio value texts, and finally the mapped entries of
  // channel, volume and audio encoder.
  std::vector<IniEntry> entries{{"Description", std::string(name)}};
  for (P p : {P::VideoSize, P::VideoBitRate, P::VideoEncoder, P::FrameRate, P::SampleRate, P::AudioBitRate,
              P::Channel, P::Volume, P::AudioEncoder})
    entries.push_back({std::string(KeysOf(p).Index), std::to_string(c[p].Index)});
  for (P p : {P::VideoSize, P::VideoBitRate, P::FrameRate})
    entries.push_back({std::string(KeysOf(p).Value), c[p].Text});
  // No zoom entry is written when the zoom index is outside kZoomValues, for example -1 when
  // nothing is chosen.
  if (c.ZoomIndex >= 0 && c.ZoomIndex < static_cast<int>(kZoomValues.size()))
    entries.push_back({std::string(keys::kParaZoom), std::string(kZoomValues[static_cast<std::size_t>(c.ZoomIndex)])});
  AppendMapped(entries, formatIni, code, P::VideoEncoder, c[P::VideoEncoder]);
  for (P p : {P::SampleRate, P::AudioBitRate}) entries.push_back({std::string(KeysOf(p).Value), c[p].Text});
  for (P p : {P::Channel, P::Volume, P::AudioEncoder}) AppendMapped(entries, formatIni, code, p, c[p]);
  return entries;
}

}  // namespace zelvo
