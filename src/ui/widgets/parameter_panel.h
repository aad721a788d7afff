// The parameter combos of a format: "Video Options" (frame size, encoder, bit
// rate, frame rate, zoom) and "Audio Options" (sample rate, encoder, channel,
// bit rate, volume), filled from the format INI with the user's choices from
// the settings INI selected. A group whose encoder list is empty is greyed.
//
// In "write at once" mode every change is stored in the format's section of
// the settings INI when it is made; in "write on Ok" mode nothing is stored
// and the owner takes Choices(). In both, typed values are filtered key by
// key and checked when the combo is left, with the messages of format_rules.h.
// Main thread.
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "ui/widgets/format_rules.h"

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;

namespace zelvo {

struct ParameterPanelOptions {
  bool WriteAtOnce = true;
  std::array<const char*, 3> ZoomItems = {"Full Screen", "Letter Box", "Pan and Scan"};
  Qt::Orientation Groups = Qt::Horizontal;  // the two groups side by side or one above the other
  int Columns = 1;                          // label and combo pairs side by side in a group
};

class FormatParameterPanel : public QWidget {
  Q_OBJECT

 public:
  FormatParameterPanel(const GlobalObject& global, const ParameterPanelOptions& options, QWidget* parent = nullptr);

  // Fills the combos for a format from the two INI files.
  void Load(int code);
  int Code() const { return code_; }
  // "Default": the catalogue's default items and zoom item 0; written at once
  // in that mode, only shown in the other.
  void ResetToDefaults();
  // The frame size as committed when its combo is left (also run by Start):
  // Invalid and Corrected have shown their message; a greyed box commits
  // nothing (AsSource).
  FrameSizeCheck::Result CommitFrameSize();
  // Every check of a typed value at once, as before Ok: false after the first
  // refusal, whose message was shown.
  bool CheckTypedValues();
  FormatChoices Choices() const;

  QComboBox* Combo(FormatParameter list) const { return combos_[static_cast<int>(list)]; }
  QComboBox* ZoomCombo() const { return zoom_; }
  QGroupBox* VideoGroup() const { return videoGroup_; }
  QGroupBox* AudioGroup() const { return audioGroup_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* AddCombo(FormatParameter list, const char* name, const char* label, bool editable);
  QComboBox* NewCombo(const char* name, const char* label, bool editable, QWidget* group);
  void Show(const FormatPanel& panel);
  void ShowList(FormatParameter list, const ParameterList& items, bool enabled);
  void OnActivated(FormatParameter list, int index);
  void OnTextEdited(FormatParameter list);
  void LeaveCheck(FormatParameter list);
  bool CheckTyped(FormatParameter list);
  void Recover(FormatParameter list);
  bool FilterKey(FormatParameter list, QKeyEvent* event);
  void Write(FormatParameter list, int index, const std::string& text);
  void ShowMessage(std::string_view text);
  void ShowWriteFailure();
  int IndexOfText(FormatParameter list) const;
  std::optional<FormatParameter> ListOf(QObject* combo) const;

  const GlobalObject& global_;
  ParameterPanelOptions options_;
  int code_ = -1;
  CatalogueFormat catalogue_;  // of the shown format
  std::array<QComboBox*, kFormatParameterCount> combos_{};
  std::array<QLabel*, kFormatParameterCount> labels_{};
  QComboBox* zoom_ = nullptr;
  QLabel* zoomLabel_ = nullptr;
  QGroupBox* videoGroup_ = nullptr;
  QGroupBox* audioGroup_ = nullptr;
  // A combo was left and its check is queued; the check runs once.
  std::array<bool, kFormatParameterCount> pendingCheck_{};
};

}  // namespace zelvo
