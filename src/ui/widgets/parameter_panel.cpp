/*
 * Builds two groups of labelled combos, fills them from LoadFormatPanel's result, and checks the
 * values typed into the four editable combos. Keys pass through eventFilter and FilterKey one by
 * one. Leaving a combo, pressing Return or a refused paste sets pendingCheck_ for its list and
 * calls LeaveCheck, mostly through a zero-delay timer. LeaveCheck runs CheckTyped or
 * CommitFrameSize once; on a refusal the message is shown and Recover picks an item. Every
 * accepted value goes through Write, which stores only in write-at-once mode, under the code_ that
 * Load sets.
 */
#include "ui/widgets/parameter_panel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "settings/format_availability.h"
#include "settings/ini_store.h"
#include "settings/settings_keys.h"

namespace zelvo {

namespace {

using P = FormatParameter;

// The lists whose combos are created editable; OnActivated uses this to drop a queued leave check
// only for them, the only combos that can have one.
bool IsEditable(P list) {
  return list == P::VideoSize || list == P::VideoBitRate || list == P::SampleRate || list == P::AudioBitRate;
}
// Chooses the group a list's combo is placed in and whose enabled flag it follows; zoom is the
// group's fifth combo but no FormatParameter, so it is handled apart.
bool IsVideo(P list) {
  return list == P::VideoSize || list == P::VideoBitRate || list == P::FrameRate || list == P::VideoEncoder;
}
// Position of a list in combos_, labels_ and pendingCheck_, which are indexed by the enum's value.
int Slot(P list) { return static_cast<int>(list); }

// Combo entries: the selected one filled inset by 2 pixels and framed, the
// others white; one line, vertically centred, 3 pixels in, cut with an ellipsis.
class ComboItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // save and restore keep the pen changes made here from reaching the next item the view paints
    // with the same painter.
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, Qt::white);
    if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
      const QRect inner = r.adjusted(2, 2, -3, -3);
      painter->fillRect(inner, QColor(0xB9, 0xCC, 0xEC));
      painter->setPen(QColor(0x7A, 0xA0, 0xDA));
      painter->drawRect(inner);
    }
    // Items disabled in ShowList, such as unavailable encoders, are drawn in the palette's
    // disabled text colour so they look greyed.
    const bool enabled = index.flags() & Qt::ItemIsEnabled;
    painter->setPen(enabled ? Qt::black : option.palette.color(QPalette::Disabled, QPalette::Text));
    const QRect text = r.adjusted(3, 0, -3, 0);
    const QString caption = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    painter->restore();
  }
};

}  // namespace

FormatParameterPanel::FormatParameterPanel(const GlobalObject& global, const ParameterPanelOptions& options,
                                           QWidget* parent)
    : QWidget(parent), global_(global), options_(options) {
  videoGroup_ = new QGroupBox("Video Options", this);
  audioGroup_ = new QGroupBox("Audio Options", this);
  auto* video = new QGridLayout(videoGroup_);
  auto* audio = new QGridLayout(audioGroup_);
  // The five combos of a group fill its grid row by row.
  const int columns = std::max(1, options_.Columns);
  int slot = 0;
  const auto place = [&slot, columns](QGridLayout* grid, QComboBox* combo) {
    const int row = slot / columns, column = slot % columns;
    ++slot;
    grid->addWidget(combo->property("label").value<QLabel*>(), row, column * 2);
    grid->addWidget(combo, row, column * 2 + 1);
    // Only the combo columns stretch, so labels keep their natural width.
    grid->setColumnStretch(column * 2 + 1, 1);
  };
  place(video, AddCombo(P::VideoSize, "cmbVideoSize", "Frame Size:", true));
  place(video, AddCombo(P::VideoEncoder, "cmbVideoEncoder", "Encoder:", false));
  place(video, AddCombo(P::VideoBitRate, "cmbVideoBitRate", "BitRate (Kbps):", true));
  place(video, AddCombo(P::FrameRate, "cmbFrameRate", "FrameRate (Fps):", false));
  // Zoom is made with NewCombo, not AddCombo, so it has no slot in combos_, no key filter and its
  // own write path below.
  zoom_ = NewCombo("cmbZoom", "Zoom:", false, videoGroup_);
  zoomLabel_ = zoom_->property("label").value<QLabel*>();
  place(video, zoom_);
  // Restart at slot 0 so the audio grid fills from its own row 0.
  slot = 0;
  place(audio, AddCombo(P::SampleRate, "cmbSamplerate", "SampleRate (Hz):", true));
  place(audio, AddCombo(P::AudioEncoder, "cmbAudioEncoder", "Encoder:", false));
  place(audio, AddCombo(P::Channel, "cmbChannel", "Channel:", false));
  place(audio, AddCombo(P::AudioBitRate, "cmbAudioBitRate", "BitRate (Kbps):", true));
  place(audio, AddCombo(P::Volume, "cmbVolume", "Volume:", false));
  // A zoom choice is stored only in write-at-once mode; otherwise the owner reads it as ZoomIndex
  // from Choices.
  connect(zoom_, &QComboBox::activated, this, [this](int index) {
    if (!options_.WriteAtOnce) return;
    IniFile settings(global_.SettingsIniPath());
    if (!WriteZoomChoice(settings, code_, index)) ShowWriteFailure();
  });

  // Side by side for Horizontal, one above the other for any other orientation.
  QBoxLayout* layout = options_.Groups == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                                         : static_cast<QBoxLayout*>(new QVBoxLayout(this));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(videoGroup_);
  layout->addWidget(audioGroup_);
}

// The label is kept as the combo's "label" property so the constructor and AddCombo can fetch it
// without a separate map; setBuddy gives the label's mnemonic focus to the combo.
QComboBox* FormatParameterPanel::NewCombo(const char* name, const char* label, bool editable, QWidget* group) {
  auto* combo = new QComboBox(group);
  combo->setObjectName(name);
  combo->setEditable(editable);
  combo->setItemDelegate(new ComboItemDelegate(combo));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  if (editable) {
    // NoInsert keeps Return from adding the typed text as a new item, so a typed value that is no
    // item gives -1 from IndexOfText.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);  // an inline completion would add text the key filters do not see
  }
  auto* caption = new QLabel(label, group);
  caption->setBuddy(combo);
  combo->setProperty("label", QVariant::fromValue(caption));
  return combo;
}

QComboBox* FormatParameterPanel::AddCombo(P list, const char* name, const char* label, bool editable) {
  QComboBox* combo = NewCombo(name, label, editable, IsVideo(list) ? videoGroup_ : audioGroup_);
  combos_[Slot(list)] = combo;
  labels_[Slot(list)] = combo->property("label").value<QLabel*>();
  connect(combo, &QComboBox::activated, this, [this, list](int index) { OnActivated(list, index); });
  if (editable) {
    // The filter watches the combo itself for key presses and focus loss; eventFilter maps the
    // watched object back to its list with ListOf.
    combo->installEventFilter(this);
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, list] { OnTextEdited(list); });
    // Return runs the leave check at once, not through a timer, as if the combo had been left.
    connect(combo->lineEdit(), &QLineEdit::returnPressed, this, [this, list] {
      pendingCheck_[Slot(list)] = true;
      LeaveCheck(list);
    });
  }
  return combo;
}

void FormatParameterPanel::Load(int code) {
  // Set first because Write and ResetToDefaults use it to pick the format's section.
  code_ = code;
  const IniFile formats(global_.FormatIniPath());
  const IniFile settings(global_.SettingsIniPath());
  Show(LoadFormatPanel(formats, settings, code));
}

void FormatParameterPanel::ShowList(P list, const ParameterList& items, bool groupEnabled) {
  QComboBox* combo = Combo(list);
  combo->clear();
  for (const std::string& item : items.Items) combo->addItem(QString::fromStdString(item));
  // Shows every item without scrolling; at least 1 so an empty list still gets a valid value.
  combo->setMaxVisibleItems(std::max(1, combo->count()));
  if (list == P::VideoEncoder || list == P::AudioEncoder) {
    // An encoder the libraries lack is shown greyed and cannot be chosen.
    const CatalogueFormat& format = catalogue_;
    // Greying needs QStandardItemModel, the default model of QComboBox; the null check skips it
    // for any other model.
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    for (int i = 0; model != nullptr && i < combo->count(); ++i)
      if (!EncoderItemAvailable(format, list, items.Items[static_cast<std::size_t>(i)])) {
        model->item(i)->setEnabled(false);
        model->item(i)->setToolTip("The media libraries have no encoder for this item.");
      }
  }
  // An index of -1 clears the selection; an editable combo then shows the stored typed text, or
  // nothing when the list is disabled.
  combo->setCurrentIndex(items.Selected);
  if (combo->isEditable() && items.Selected < 0) combo->setEditText(items.Enabled ? QString::fromStdString(items.Text) : QString());
  // The combo needs both its list and its group enabled, while its label follows only the group,
  // so a disabled list in an enabled group keeps a normal label.
  const bool enabled = items.Enabled && groupEnabled;
  combo->setEnabled(enabled);
  labels_[Slot(list)]->setEnabled(groupEnabled);
}

void FormatParameterPanel::Show(const FormatPanel& panel) {
  catalogue_ = panel.Catalogue;
  for (P list : kFormatParameters)
    ShowList(list, panel.Catalogue[list], IsVideo(list) ? panel.VideoEnabled : panel.AudioEnabled);
  zoom_->clear();
  // Without zoom the combo stays empty, is greyed, and Choices reports ZoomIndex -1.
  if (panel.Zoom.Enabled)
    for (const char* item : options_.ZoomItems) zoom_->addItem(item);
  zoom_->setMaxVisibleItems(std::max(1, zoom_->count()));
  zoom_->setCurrentIndex(panel.Zoom.Selected);
  zoom_->setEnabled(panel.Zoom.Enabled && panel.VideoEnabled);
  zoomLabel_->setEnabled(panel.VideoEnabled);
  // Checks queued before the reload are dropped, so a timer firing later leaves the new values
  // alone.
  pendingCheck_.fill(false);
}

// nullopt for the zoom combo or any other watched object, which eventFilter then lets through
// untouched.
std::optional<FormatParameter> FormatParameterPanel::ListOf(QObject* combo) const {
  for (P list : kFormatParameters)
    if (Combo(list) == combo) return list;
  return std::nullopt;
}

int FormatParameterPanel::IndexOfText(P list) const {
  QComboBox* combo = Combo(list);
  // Exact and case-sensitive: a typed "640X480" does not match an item "640x480" and gives -1.
  return combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void FormatParameterPanel::ShowMessage(std::string_view text) {
  QMessageBox::information(this, QString::fromStdString(global_.ProductName()),
                           QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void FormatParameterPanel::ShowWriteFailure() {
  ShowMessage("The choice could not be saved to " + global_.SettingsIniPath() + ".");
}

// Every store goes through here; with WriteAtOnce off it stores nothing and the dialog takes
// Choices on Ok instead.
void FormatParameterPanel::Write(P list, int index, const std::string& text) {
  if (!options_.WriteAtOnce) return;
  IniFile settings(global_.SettingsIniPath());
  const IniFile formats(global_.FormatIniPath());
  if (!WriteChoice(settings, formats, code_, list, index, text)) ShowWriteFailure();
}

// Choosing an item replaces whatever was typed, so a queued leave check for this combo is dropped.
void FormatParameterPanel::OnActivated(P list, int index) {
  const std::string text = Combo(list)->itemText(index).toStdString();
  if (IsEditable(list)) pendingCheck_[Slot(list)] = false;
  // A chosen item is checked like typed text; one the check refuses gets the message and Recover
  // and is not stored.
  if (TypedValueError(list, text)) {
    // A catalogue item that is no valid value.
    CheckTyped(list);
    return;
  }
  Write(list, index, text);
}

void FormatParameterPanel::OnTextEdited(P list) {
  if (list == P::VideoSize) return;  // a typed size is committed when the combo is left
  const std::string text = Combo(list)->currentText().toStdString();
  if (text.empty()) return;  // on the way to a new value
  // A valid number is stored on each keystroke, with index -1 when it matches no item.
  if (!TypedValueError(list, text)) {
    Write(list, IndexOfText(list), text);
    return;
  }
  // Only a paste gets past the key filter: refuse it once the paste is done.
  pendingCheck_[Slot(list)] = true;
  // LeaveCheck then finds pendingCheck_ set and refuses the text through CheckTyped.
  QTimer::singleShot(0, this, [this, list] { LeaveCheck(list); });
}

bool FormatParameterPanel::eventFilter(QObject* watched, QEvent* event) {
  const std::optional<P> list = ListOf(watched);
  if (!list) return false;
  if (event->type() == QEvent::KeyPress) return FilterKey(*list, static_cast<QKeyEvent*>(event));
  if (event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Its own drop-down and a message box or another window taking over are no leaving.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
    // Several focus losses before the timer fires queue several calls, but only the first finds
    // the flag set and runs the check.
    pendingCheck_[Slot(*list)] = true;
    // After the press that moved the focus is done, so a message box does not
    // swallow it half-way.
    QTimer::singleShot(0, this, [this, l = *list] { LeaveCheck(l); });
  }
  return false;
}

bool FormatParameterPanel::FilterKey(P list, QKeyEvent* event) {
  const QString text = event->text();
  // Keys that type nothing, shortcuts (paste included) and control keys pass.
  if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
  // The first code point of the typed text; toUcs4 also covers characters outside the basic plane.
  const char32_t key = text.toUcs4().value(0);
  // Other control characters, such as Return, Tab and Escape, pass unfiltered; Backspace is the
  // only one judged by the key rules.
  if (key != kBackspaceKey && (key < 0x20 || key == 0x7F)) return false;
  const KeyVerdict verdict = list == P::VideoSize
                                 ? FrameSizeKey(Combo(list)->currentText().toStdString(), key)
                                 : NumberKey(key);
  // Returning true eats the key, so the combo never sees it.
  if (verdict == KeyVerdict::Accept) return false;
  QApplication::beep();
  if (verdict == KeyVerdict::RefuseWithMessage) ShowMessage(kEnterNumericalText);
  return true;
}

void FormatParameterPanel::LeaveCheck(P list) {
  if (!pendingCheck_[Slot(list)]) return;
  // Cleared before any message is shown, so a call queued meanwhile finds nothing to do.
  pendingCheck_[Slot(list)] = false;
  // A hidden panel or a greyed combo has nothing to check, as after the dialog closed or after a
  // load that greyed the group.
  if (!isVisible() || !Combo(list)->isEnabled()) return;
  if (list == P::VideoSize)
    CommitFrameSize();
  else
    CheckTyped(list);
}

// Returns true when the text is accepted; on refusal the message is shown and Recover replaces the
// text.
bool FormatParameterPanel::CheckTyped(P list) {
  const std::optional<std::string_view> error = TypedValueError(list, Combo(list)->currentText().toStdString());
  if (!error) return true;
  ShowMessage(*error);
  Recover(list);
  return false;
}

void FormatParameterPanel::Recover(P list) {
  // Item 1 as the original did; a list of one item falls back to it, so the
  // box never keeps a refused text.
  QComboBox* combo = Combo(list);
  // The recovered item is stored only when it passes the same check, so a refused catalogue item
  // is shown but never written; with no items nothing is selected and only the focus returns.
  if (combo->count() > 0) {
    combo->setCurrentIndex(combo->count() > 1 ? 1 : 0);
    const std::string text = combo->currentText().toStdString();
    const bool valid = list == P::VideoSize ? CheckFrameSize(text).Outcome != FrameSizeCheck::Invalid
                                            : !TypedValueError(list, text);
    if (valid)
      Write(list, combo->currentIndex(), text);
  }
  // Focus goes back to the refused combo so the value can be corrected there.
  combo->setFocus(Qt::OtherFocusReason);
}

FrameSizeCheck::Result FormatParameterPanel::CommitFrameSize() {
  QComboBox* combo = Combo(P::VideoSize);
  pendingCheck_[Slot(P::VideoSize)] = false;
  if (!combo->isEnabled()) return FrameSizeCheck::AsSource;  // a format without pictures: nothing to commit
  const std::string typed = combo->currentText().toStdString();
  const FrameSizeCheck check = CheckFrameSize(typed);
  // A typed size that is no item is stored with index 0.
  const int index = std::max(IndexOfText(P::VideoSize), 0);
  // AsSource is neither stored nor refused here.
  switch (check.Outcome) {
    case FrameSizeCheck::AsSource: break;
    case FrameSizeCheck::Invalid:
      ShowMessage(kFrameSizeInvalidText);
      Recover(P::VideoSize);
      break;
    case FrameSizeCheck::Valid: Write(P::VideoSize, index, typed); break;
    // A size that is not a multiple of 2 comes back corrected in check.Text; it is shown after
    // kFrameSizeEvenText, put in the box and stored, with the index found for the typed text.
    case FrameSizeCheck::Corrected: {
      QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kInputErrorCaption.data(), kInputErrorCaption.size()),
                      QString::fromUtf8(kFrameSizeEvenText.data(), kFrameSizeEvenText.size()) +
                          QString::fromStdString(check.Text),
                      QMessageBox::Ok, this);
      // exec blocks until Ok, so the box shows the corrected value only after the message was
      // dismissed.
      box.exec();
      combo->setEditText(QString::fromStdString(check.Text));
      combo->setFocus(Qt::OtherFocusReason);
      Write(P::VideoSize, index, check.Text);
      break;
    }
  }
  return check.Outcome;
}

bool FormatParameterPanel::CheckTypedValues() {
  // Clears every queued leave check, so none fires after this pass.
  pendingCheck_.fill(false);
  const FrameSizeCheck::Result size = CommitFrameSize();
  // Corrected counts as a refusal although the corrected size was stored, so Ok stops and the
  // corrected value is seen first.
  if (size == FrameSizeCheck::Invalid || size == FrameSizeCheck::Corrected) return false;
  for (P list : {P::VideoBitRate, P::SampleRate, P::AudioBitRate})
    if (Combo(list)->isEnabled() && !CheckTyped(list)) return false;
  return true;
}

FormatChoices FormatParameterPanel::Choices() const {
  FormatChoices choices;
  for (P list : kFormatParameters) {
    QComboBox* combo = Combo(list);
    choices[list].Text = combo->currentText().toStdString();
    // Editable combos report the item matching their text, so a typed value equal to an item
    // counts as that item and any other text gives -1; the others report their selection.
    choices[list].Index = combo->isEditable() ? IndexOfText(list) : combo->currentIndex();
  }
  // -1 when the zoom combo is empty.
  choices.ZoomIndex = zoom_->currentIndex();
  return choices;
}

void FormatParameterPanel::ResetToDefaults() {
  const IniFile formats(global_.FormatIniPath());
  if (options_.WriteAtOnce) {
    IniFile settings(global_.SettingsIniPath());
    FormatPanel panel;
    // Show runs whether or not the write succeeded, with the panel ResetToCatalogueDefaults filled
    // in.
    if (!ResetToCatalogueDefaults(settings, formats, code_, panel)) ShowWriteFailure();
    Show(panel);
    return;
  }
  // Only shown: the dialog stores nothing before Ok.
  const CatalogueFormat catalogue = ReadCatalogueFormat(formats, code_);
  for (P list : kFormatParameters) {
    const int index = catalogue[list].DefaultIndex;
    // A default index outside the list clears the selection (-1) rather than pointing past the
    // items.
    Combo(list)->setCurrentIndex(index >= 0 && index < Combo(list)->count() ? index : -1);
  }
  // Zoom item 0 is the default; an empty zoom combo is left as it is.
  if (zoom_->count() > 0) zoom_->setCurrentIndex(0);
  // Checks queued before the reset are dropped so they do not refuse the reset values.
  pendingCheck_.fill(false);
}

}  // namespace zelvo
