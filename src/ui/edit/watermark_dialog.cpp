/*
 * Builds and runs the watermark dialog: a fixed-geometry form with three tab pages beside a
 * preview player. Its controls are loaded from the selected row's record when the dialog is shown,
 * and Accept writes them back to that row. Each change to a slider, check box, font, colour, text
 * or image path re-runs CaptureLive, which copies all control values into live_ under liveLock_.
 * OnHook runs on the player's decoder thread and draws from that copy and the row's crop, filling
 * positions_. The constructor must build the controls before connecting them, because
 * ConnectControls gathers sliders and check boxes with findChildren. Cancel, Accept and done each
 * turn the hook off and close the media.
 */
#include "ui/edit/watermark_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

#include "player/preview_player.h"
#include "ui/edit/edit_rows.h"
#include "ui/edit/dialog_player.h"
#include "ui/edit/form_helpers.h"
#include "ui/widgets/selection_slider.h"
#include "ui/widgets/video_surface_widget.h"

namespace zelvo::ui {

namespace {

// Starting and cleared value of the picture transparency slider, whose range is 0 to 255;
// BuildImagePage and ClearImage both use it so the slider and its echo box agree.
constexpr int kClearedAlpha = 125;

// Horizontal slider with the given object name, range and fixed geometry; the parent widget owns
// it through Qt's object tree.
QSlider* MakeSlider(QWidget* parent, const char* name, int min, int max, QRect geometry) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setRange(min, max);
  s->setGeometry(geometry);
  return s;
}

// Read-only line edit that starts at "0" and echoes a slider's value; ConnectControls keeps its
// text in step, so the user never types into it.
QLineEdit* MakeBox(QWidget* parent, const char* name, QRect geometry) {
  auto* e = new QLineEdit("0", parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setGeometry(geometry);
  return e;
}

// Spin box for the Effect page whose inner editor is locked, so values change only through the
// arrow buttons or through the slider it is linked to.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, QRect geometry) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(min, max);
  if (auto* edit = s->findChild<QLineEdit*>()) edit->setReadOnly(true);  // the arrows only
  s->setGeometry(geometry);
  return s;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setGeometry(geometry);
  return c;
}

// The colour list's standard colours.
const std::pair<const char*, QRgb> kColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000},   {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},   {"White", 0xFFFFFF},
};

// A 12x12 solid-colour pixmap, used as the icon beside each colour list entry, including a
// Custom... entry added by SelectColour.
QIcon Swatch(const QColor& c) {
  QPixmap p(12, 12);
  p.fill(c);
  return QIcon(p);
}

// The record keeps colours as 0x00BBGGRR.
QColor ColourOfRecord(std::uint32_t bgr) { return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff); }
// Inverse of ColourOfRecord: red goes in the low byte, green in the next and blue in the third,
// and alpha is dropped. For example, red 255, green 0, blue 0 gives 0x000000FF, which
// ColourOfRecord turns back into red 255.
std::uint32_t RecordOfColour(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
         (static_cast<std::uint32_t>(c.blue()) << 16);
}

}  // namespace

// Builds the widgets, wires them, then attaches the four player callbacks. The player already
// exists at this point, so the lambdas can route file open, position, state and per-frame drawing
// back into this dialog.
WatermarkDialog::WatermarkDialog(EditRows& rows, QWidget* owner)
    : QDialog(owner), rows_(rows), player_(std::make_unique<PreviewPlayer>()) {
  setObjectName("frmWaterMark");
  setWindowTitle("Watermark");
  BuildControls();
  ConnectControls();
  EnsurePlayerLibraries(nullptr);  // failure: showing stays silent
  ConnectDialogPlayer(*player_, {[this](std::int64_t duration, int& w, int& h) { OnFileOpen(duration, w, h); },
                                 [this](std::int64_t pts) { OnPosition(pts); },
                                 [this](PlayState state) { OnState(state); },
                                 [this](Bitmap& bitmap) { OnHook(bitmap); }});
}

// Pairs with ConnectDialogPlayer in the constructor, on the same player.
WatermarkDialog::~WatermarkDialog() { ReleaseDialogPlayer(*player_); }

// Lays out the preview group on the left and the tab pages on the right at fixed coordinates; the
// width is fixed at 786 and the height is capped at 415.
void WatermarkDialog::BuildControls() {
  setFixedWidth(786);
  setMaximumHeight(415);
  resize(786, 415);
  auto* source = new QGroupBox("Source Preview", this);
  source->setGeometry(8, 8, 380, 330);
  imgPreview_ = new VideoSurfaceWidget(source);
  imgPreview_->setObjectName("imgPreview");
  imgPreview_->setGeometry(8, 20, 364, 236);
  trcPreview_ = new SelectionSlider(source);
  trcPreview_->setObjectName("trcPreview");
  trcPreview_->setGeometry(8, 262, 305, 25);
  // The bar's range equals its pixel width, 305, so one step is one pixel; SeekTarget and
  // BarPosition convert between this range and the duration using maximum().
  trcPreview_->setRange(0, 305);
  spdBtnPlay_ = MakeSpeedButton(source, "spdBtnPlay", "play", QStyle::SP_MediaPlay, {318, 262, 26, 24});
  spdBtnPause_ = MakeSpeedButton(source, "spdBtnPause", "pause", QStyle::SP_MediaPause, {346, 262, 26, 24});
  lblPTS_ = MakeLabel(source, "lblPTS", "Play Time", {8, 296, 180, 16});
  lblLength_ = MakeLabel(source, "lblLength", "Length", {190, 296, 180, 16});

  pages_ = new QTabWidget(this);
  pages_->setGeometry(396, 8, 382, 330);
  pageText_ = BuildTextPage();
  pageImage_ = BuildImagePage();
  pageEffect_ = BuildEffectPage();
  pages_->addTab(pageText_, "Add Text");
  pages_->addTab(pageImage_, "Add Image");
  pages_->addTab(pageEffect_, "Effect");
  // Only the Add Image page is usable at first. The Add Text and Effect pages stay disabled, but
  // their controls are still built and connected, and CaptureLive and Accept still read them.
  pageText_->setEnabled(false);
  pageEffect_->setEnabled(false);
  pages_->setCurrentWidget(pageImage_);

  btnOk_ = MakeButton(this, "btnOk", "&Ok", {600, 380, 84, 26});
  btnCancel_ = MakeButton(this, "btnCancel", "&Cancel", {694, 380, 84, 26});
  auto* imgOutput = new QLabel(this);
  imgOutput->setObjectName("imgOutput");
  imgOutput->setVisible(false);
}

// Builds the Add Text page: font, size and colour choosers, four style boxes, the text editor, and
// 0 to 100 position sliders, each echoed by a read-only box. The size list stays empty until
// LoadRecord fills it.
QWidget* WatermarkDialog::BuildTextPage() {
  auto* page = new QWidget;
  page->setObjectName("pageText");
  MakeLabel(page, "lblFont", "Font:", {8, 10, 70, 16});
  suiFontCmb_ = new QFontComboBox(page);
  suiFontCmb_->setObjectName("suiFontCmb");
  suiFontCmb_->setGeometry(80, 6, 150, 24);
  MakeLabel(page, "lblFontSize", "Font Size:", {238, 10, 70, 16});
  suiFontSizeCmb_ = new QComboBox(page);
  suiFontSizeCmb_->setObjectName("suiFontSizeCmb");
  suiFontSizeCmb_->setGeometry(306, 6, 60, 24);
  MakeLabel(page, "lblFontColor", "Font Color:", {8, 40, 70, 16});
  suiColorBoxcmb_ = new QComboBox(page);
  suiColorBoxcmb_->setObjectName("suiColorBoxcmb");
  suiColorBoxcmb_->setGeometry(80, 36, 150, 24);
  // Each entry carries its QColor as item data, which SelectedColour and SelectColour read back;
  // the name is display text only.
  for (const auto& [name, rgb] : kColours) suiColorBoxcmb_->addItem(Swatch(QColor(rgb)), name, QColor(rgb));
  MakeLabel(page, "lblFontStyle", "Font Style:", {8, 68, 70, 16});
  suiChkBold_ = MakeCheck(page, "suiChkBold", "Bold", {80, 66, 60, 20});
  suiChkItalic_ = MakeCheck(page, "suiChkItalic", "Italic", {140, 66, 60, 20});
  suiChkUnderline_ = MakeCheck(page, "suiChkUnderline", "Underline", {200, 66, 80, 20});
  suiChkStrikeOut_ = MakeCheck(page, "suiChkStrikeOut", "StrikeOut", {282, 66, 80, 20});
  edtFont_ = new QTextEdit(page);
  edtFont_->setObjectName("edtFont");
  // Plain text only, so the string that CaptureLive and Accept take from toPlainText matches what
  // the user sees.
  edtFont_->setAcceptRichText(false);
  edtFont_->setGeometry(8, 92, 332, 86);
  MakeLabel(page, "lblTextHoriz", "Horizontal Position:", {8, 188, 120, 16});
  trcTextHoriz_ = MakeSlider(page, "trcTextHoriz", 0, 100, {130, 186, 180, 20});
  edtTextHoriz_ = MakeBox(page, "edtTextHoriz", {314, 184, 36, 22});
  MakeLabel(page, "lblTextHorizPct", "%", {354, 188, 14, 16});
  MakeLabel(page, "lblTextVert", "Vertical Position:", {8, 216, 120, 16});
  trcTextVert_ = MakeSlider(page, "trcTextVert", 0, 100, {130, 214, 180, 20});
  edtTextVert_ = MakeBox(page, "edtTextVert", {314, 212, 36, 22});
  MakeLabel(page, "lblTextVertPct", "%", {354, 216, 14, 16});
  btnClearText_ = MakeButton(page, "btnClearText", "Clear Text", {8, 248, 90, 24});
  // Transparency of the text: never used.
  auto* tranLabel = MakeLabel(page, "lblTextTran", "Transparency:", {8, 276, 90, 16});
  auto* tran = MakeSlider(page, "trcTextTran", 0, 255, {100, 276, 180, 20});
  auto* tranBox = MakeBox(page, "edtTextTran", {284, 274, 36, 22});
  // The transparency row is built and then hidden; CaptureLive still runs when its slider changes,
  // but CaptureLive does not read that slider.
  for (QWidget* w : {static_cast<QWidget*>(tranLabel), static_cast<QWidget*>(tran), static_cast<QWidget*>(tranBox)}) {
    w->setVisible(false);
  }
  return page;
}

// Builds the Add Image page: a read-only path filled by Brows, 0 to 100 position sliders, a 0 to
// 255 transparency slider, each echoed by a box, and the two blend styles, stored as 1 and 2.
QWidget* WatermarkDialog::BuildImagePage() {
  auto* page = new QWidget;
  page->setObjectName("pageImage");
  MakeLabel(page, "lblImage", "Image:", {8, 12, 50, 16});
  edtAddImage_ = new QLineEdit(page);
  edtAddImage_->setObjectName("edtAddImage");
  edtAddImage_->setReadOnly(true);
  edtAddImage_->setGeometry(60, 8, 220, 24);
  btnBrows_ = MakeButton(page, "btnBrows", "&Brows", {288, 8, 76, 24});
  MakeLabel(page, "lblImageHoriz", "Horizontal Position:", {8, 50, 120, 16});
  trcImageHoriz_ = MakeSlider(page, "trcImageHoriz", 0, 100, {130, 48, 180, 20});
  edtImageHoriz_ = MakeBox(page, "edtImageHoriz", {314, 46, 36, 22});
  MakeLabel(page, "lblImageHorizPct", "%", {354, 50, 14, 16});
  MakeLabel(page, "lblImageVert", "Vertical Position:", {8, 84, 120, 16});
  trcImageVert_ = MakeSlider(page, "trcImageVert", 0, 100, {130, 82, 180, 20});
  edtImageVert_ = MakeBox(page, "edtImageVert", {314, 80, 36, 22});
  MakeLabel(page, "lblImageVertPct", "%", {354, 84, 14, 16});
  MakeLabel(page, "lblImageAlpha", "Transparency:", {8, 118, 120, 16});
  trcImageAlpha_ = MakeSlider(page, "trcImageAlpha", 0, 255, {130, 116, 180, 20});
  edtImageAlpha_ = MakeBox(page, "edtImageAlpha", {314, 114, 36, 22});
  // This runs before ConnectControls, so the echo box is filled by hand here; later changes reach
  // the box through the mirror connection.
  trcImageAlpha_->setValue(kClearedAlpha);
  edtImageAlpha_->setText(QString::number(kClearedAlpha));
  rbTransparent1_ = new QRadioButton("Transparent style 1", page);
  rbTransparent1_->setObjectName("rbTransparent1");
  rbTransparent1_->setGeometry(8, 150, 160, 20);
  // Style 1 is the default; CaptureLive and Accept map this button to 1 and the other button to 2.
  rbTransparent1_->setChecked(true);
  rbTransparent2_ = new QRadioButton("Transparent style 2", page);
  rbTransparent2_->setObjectName("rbTransparent2");
  rbTransparent2_->setGeometry(180, 150, 160, 20);
  btnClearImage_ = MakeButton(page, "btnClearImage", "Clear Image", {8, 184, 90, 24});
  return page;
}

// Builds the Effect page from a table. Each row yields a label, a slider and a spin box with the
// same range, stored into the dialog's members through pointers and then linked both ways.
QWidget* WatermarkDialog::BuildEffectPage() {
  auto* page = new QWidget;
  page->setObjectName("pageEffect");
  // One effect row; slider and box point at the dialog's member pointers so the loop can fill
  // them.
  struct Row {
    const char* label;
    const char* text;
    const char* bar;
    const char* spin;
    int min, max, value;
    QSlider** slider;
    QSpinBox** box;
  };
  // Defaults: brightness and saturation are 255 within 0 to 512, and contrast and exposure are 0.
  // ResetEffects restores these same values.
  const Row rows[] = {
      {"lblBrightness", "Brightness:", "trcBrightness", "spedtBrightness", 0, 512, 255, &trcBrightness_,
       &spedtBrightness_},
      {"lblContrast", "Contrast:", "trcContrast", "spedtContrast", -100, 100, 0, &trcContrast_, &spedtContrast_},
      {"lblSaturation", "Saturation:", "trcSaturation", "spedtSaturation", 0, 512, 255, &trcSaturation_,
       &spedtSaturation_},
      {"lblExposure", "Exposure:", "trcExposure", "spedtExposure", -255, 512, 0, &trcExposure_, &spedtExposure_},
  };
  int y = 10;
  for (const Row& r : rows) {
    MakeLabel(page, r.label, r.text, {8, y + 2, 80, 16});
    *r.slider = MakeSlider(page, r.bar, r.min, r.max, {90, y, 200, 20});
    *r.box = MakeSpin(page, r.spin, r.min, r.max, {296, y - 2, 70, 24});
    (*r.slider)->setValue(r.value);
    (*r.box)->setValue(r.value);
    QSlider* slider = *r.slider;
    QSpinBox* box = *r.box;
    // Two-way link: a change on either side sets the other. Qt emits valueChanged only when the
    // value actually changes, so the pair settles after one round instead of looping.
    connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
    connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    // Rows are 34 pixels apart; after the four rows, y is 10 + 4 × 34 = 146, which is where the
    // process check boxes are placed.
    y += 34;
  }
  chkProcessText_ = MakeCheck(page, "chkProcessText", "Process  Added Text", {8, y, 170, 20});
  chkProcessImage_ = MakeCheck(page, "chkProcessImage", "Process  Added Image", {180, y, 180, 20});
  btnReset_ = MakeButton(page, "btnReset", "Reset", {8, y + 30, 80, 24});
  // Auto adjust: mirrored, used by nothing else.
  auto* autoLabel = MakeLabel(page, "lblAutoadjust", "Auto adjust:", {8, y + 64, 80, 16});
  auto* autoBar = MakeSlider(page, "trcAutoadjust", 0, 10, {90, y + 62, 200, 20});
  auto* autoSpin = MakeSpin(page, "spedtAutoadjust", 0, 10, {296, y + 60, 70, 24});
  auto* autoRadio = new QRadioButton("Audio adjust", page);
  connect(autoBar, &QSlider::valueChanged, autoSpin, &QSpinBox::setValue);
  connect(autoSpin, &QSpinBox::valueChanged, autoBar, &QSlider::setValue);
  // The auto-adjust label, slider, spin box and the radio button, which has no geometry, are all
  // hidden.
  for (QWidget* w : {static_cast<QWidget*>(autoLabel), static_cast<QWidget*>(autoBar),
                     static_cast<QWidget*>(autoSpin), static_cast<QWidget*>(autoRadio)}) {
    w->setVisible(false);
  }
  return page;
}

// Wires every control. It must run after all pages are built, because the last block gathers
// sliders and check boxes with findChildren, which finds only descendants that already exist.
void WatermarkDialog::ConnectControls() {
  // Echoes a slider into its read-only box; the box is the connection's context object, so the
  // link ends if the box is destroyed.
  const auto mirror = [this](QSlider* bar, QLineEdit* box) {
    connect(bar, &QSlider::valueChanged, box, [box](int v) { box->setText(QString::number(v)); });
  };
  mirror(trcTextHoriz_, edtTextHoriz_);
  mirror(trcTextVert_, edtTextVert_);
  mirror(trcImageHoriz_, edtImageHoriz_);
  mirror(trcImageVert_, edtImageVert_);
  mirror(trcImageAlpha_, edtImageAlpha_);

  // Font controls act on the text box's own font, so it shows the text as drawn.
  connect(suiFontCmb_, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
    // With no text the family is not applied here; TextChanged applies the current family once
    // text appears.
    if (edtFont_->toPlainText().isEmpty()) return;
    QFont font = edtFont_->font();
    font.setFamily(f.family());
    edtFont_->setFont(font);
  });
  // Text that is not a number, such as an empty size list, is ignored, and so is any change while
  // the editor is empty.
  connect(suiFontSizeCmb_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    bool ok = false;
    const int size = text.toInt(&ok);
    if (edtFont_->toPlainText().isEmpty() || !ok) return;
    QFont font = edtFont_->font();
    font.setPointSize(size);
    edtFont_->setFont(font);
  });
  // Sets both the current character format colour and the palette's Text colour, so new and
  // existing text show the chosen colour.
  connect(suiColorBoxcmb_, &QComboBox::currentIndexChanged, this, [this] {
    if (edtFont_->toPlainText().isEmpty()) return;
    edtFont_->setTextColor(SelectedColour());
    QPalette pal = edtFont_->palette();
    pal.setColor(QPalette::Text, SelectedColour());
    edtFont_->setPalette(pal);
  });
  // Connects a style check box to the matching QFont setter through a pointer to member. Unlike
  // the family, size and colour handlers, these apply even when the text is empty.
  const auto style = [this](QCheckBox* box, void (QFont::*set)(bool)) {
    connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
      QFont font = edtFont_->font();
      (font.*set)(on);
      edtFont_->setFont(font);
    });
  };
  style(suiChkBold_, &QFont::setBold);
  style(suiChkItalic_, &QFont::setItalic);
  style(suiChkUnderline_, &QFont::setUnderline);
  style(suiChkStrikeOut_, &QFont::setStrikeOut);
  // TextChanged keeps the text sliders' enabled state and the editor font in step with whether any
  // text exists.
  connect(edtFont_, &QTextEdit::textChanged, this, &WatermarkDialog::TextChanged);
  connect(edtAddImage_, &QLineEdit::textChanged, this, &WatermarkDialog::ImageChanged);

  connect(btnClearText_, &QPushButton::clicked, this, &WatermarkDialog::ClearText);
  connect(btnClearImage_, &QPushButton::clicked, this, &WatermarkDialog::ClearImage);
  connect(btnReset_, &QPushButton::clicked, this, &WatermarkDialog::ResetEffects);
  connect(btnBrows_, &QPushButton::clicked, this, &WatermarkDialog::Browse);
  connect(btnOk_, &QPushButton::clicked, this, &WatermarkDialog::Accept);
  // Cancel stops the hook and closes the media before reject(); reject() then reaches done(),
  // which turns the hook off again, closes the media and frees the holder.
  connect(btnCancel_, &QPushButton::clicked, this, [this] {
    player_->SetHook(false);
    player_->CloseMedia(true);
    reject();
  });
  connect(spdBtnPlay_, &QToolButton::clicked, this, &WatermarkDialog::Play);
  connect(spdBtnPause_, &QToolButton::clicked, this, &WatermarkDialog::PauseClicked);
  // Seeks only on release, so a drag does not issue a seek at every step; SeekTarget converts the
  // bar value using the bar's maximum and durationUs_.
  connect(trcPreview_, &QSlider::sliderReleased, this, [this] {
    player_->Seek(0, false, SeekTarget(trcPreview_->value(), trcPreview_->maximum(), durationUs_));
  });

  // Every control the hook draws from hands its value over at once.
  for (QSlider* s : findChildren<QSlider*>()) connect(s, &QSlider::valueChanged, this, &WatermarkDialog::CaptureLive);
  for (QCheckBox* c : findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, &WatermarkDialog::CaptureLive);
  connect(rbTransparent1_, &QRadioButton::toggled, this, &WatermarkDialog::CaptureLive);
  connect(suiFontCmb_, &QFontComboBox::currentFontChanged, this, &WatermarkDialog::CaptureLive);
  // Size changes arrive here by index, while the font-size handler above listens by text; either
  // way CaptureLive re-reads the current text.
  connect(suiFontSizeCmb_, &QComboBox::currentIndexChanged, this, &WatermarkDialog::CaptureLive);
  connect(suiColorBoxcmb_, &QComboBox::currentIndexChanged, this, &WatermarkDialog::CaptureLive);
  connect(edtFont_, &QTextEdit::textChanged, this, &WatermarkDialog::CaptureLive);
  connect(edtAddImage_, &QLineEdit::textChanged, this, &WatermarkDialog::CaptureLive);
}

// Colour stored as item data of the current entry; black when there is no valid data, for example
// while nothing is selected.
QColor WatermarkDialog::SelectedColour() const {
  const QVariant v = suiColorBoxcmb_->currentData();
  return v.isValid() ? v.value<QColor>() : QColor(Qt::black);
}

// Selects the entry whose data equals colour. If none matches, it appends a Custom... entry with
// that colour and selects it, so the list grows by one for each distinct non-standard colour
// loaded.
void WatermarkDialog::SelectColour(const QColor& colour) {
  for (int i = 0; i < suiColorBoxcmb_->count(); ++i) {
    if (suiColorBoxcmb_->itemData(i).value<QColor>() == colour) {
      suiColorBoxcmb_->setCurrentIndex(i);
      return;
    }
  }
  suiColorBoxcmb_->addItem(Swatch(colour), "Custom...", colour);
  suiColorBoxcmb_->setCurrentIndex(suiColorBoxcmb_->count() - 1);
}

// Builds a complete LiveEffects from the widgets without the lock, then takes liveLock_ only for
// the move. OnHook therefore waits only for a short swap, never for widget reads.
void WatermarkDialog::CaptureLive() {
  LiveEffects v;
  v.Text = edtFont_->toPlainText().toStdString();
  v.Font.Name = suiFontCmb_->currentFont().family().toStdString();
  bool ok = false;
  const int size = suiFontSizeCmb_->currentText().toInt(&ok);
  // Size falls back to 7, the smallest list entry, when the list is empty or its text is not a
  // number.
  v.Font.Size = ok ? size : 7;
  // rgb() carries alpha in the top byte; masking keeps 0x00RRGGBB, which is a different byte order
  // from the 0x00BBGGRR that Accept stores through RecordOfColour.
  v.Font.Colour = SelectedColour().rgb() & 0xffffff;
  v.Font.Bold = suiChkBold_->isChecked();
  v.Font.Italic = suiChkItalic_->isChecked();
  v.Font.Underline = suiChkUnderline_->isChecked();
  v.Font.StrikeOut = suiChkStrikeOut_->isChecked();
  v.TextHoriz = trcTextHoriz_->value();
  v.TextVert = trcTextVert_->value();
  v.ImageFile = edtAddImage_->text().toStdString();
  v.ImageHoriz = trcImageHoriz_->value();
  v.ImageVert = trcImageVert_->value();
  v.Alpha = trcImageAlpha_->value();
  v.Style = rbTransparent1_->isChecked() ? 1 : 2;
  v.Brightness = trcBrightness_->value();
  v.Contrast = trcContrast_->value();
  v.Saturation = trcSaturation_->value();
  v.Exposure = trcExposure_->value();
  v.ProcessText = chkProcessText_->isChecked();
  v.ProcessPicture = chkProcessImage_->isChecked();
  const std::lock_guard lock(liveLock_);
  live_ = std::move(v);
}

// Loads only on a show the program requests. A spontaneous show from the window system returns
// early, so the user's edits are not overwritten by reloading the record. fileShown follows the
// open attempt.
void WatermarkDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  ShowFile();
  emit fileShown();
}

// Loads the selected row, or selects the first row, into the controls and copies its crop for the
// frame. CaptureLive then gives the hook the loaded values, and the row's file is opened. With no
// rows, only the defaults are captured.
void WatermarkDialog::ShowFile() {
  if (rows_.Count() > 0) {
    int row = rows_.Selected();
    if (row < 0) row = rows_.SelectFirst();
    if (row >= 0) {
      const LvFilesRecord& record = rows_.Record(row);
      LoadRecord(record);
      const std::lock_guard lock(liveLock_);
      // Margins take the crop in the order top, bottom, left, right.
      crop_ = Margins{record.CropTop, record.CropBottom, record.CropLeft, record.CropRight};
    }
  }
  CaptureLive();
  if (rows_.Count() > 0) OpenSelectedRow();
}

// Sets every control from the record. The size list is rebuilt with 7 to 70 before the font is
// applied, so setCurrentText can find the stored size.
void WatermarkDialog::LoadRecord(const LvFilesRecord& record) {
  // Zero or negative stored values put the slider at 0; for example, -5 gives 0.
  const auto setBar = [](QSlider* bar, int value) { bar->setValue(value > 0 ? value : 0); };
  setBar(trcTextHoriz_, record.TextXPercent);
  setBar(trcTextVert_, record.TextYPercent);
  setBar(trcImageHoriz_, record.PictureXPercent);
  setBar(trcImageVert_, record.PictureYPercent);
  setBar(trcImageAlpha_, record.PictureAlpha);
  (record.PictureBlend == 1 ? rbTransparent1_ : rbTransparent2_)->setChecked(true);
  suiFontSizeCmb_->clear();
  for (int s = 7; s <= 70; ++s) suiFontSizeCmb_->addItem(QString::number(s));
  trcBrightness_->setValue(record.Brightness);
  trcContrast_->setValue(record.Contrast);
  trcSaturation_->setValue(record.Saturation);
  trcExposure_->setValue(record.Exposure);
  chkProcessText_->setChecked(record.ProcessText);
  chkProcessImage_->setChecked(record.ProcessPicture);
  if (!record.WatermarkText.empty()) {
    const FontDescription& f = record.WatermarkFont;
    // The text is set first, so the family, size and colour handlers, which skip empty text, act
    // when the combos change below.
    edtFont_->setPlainText(QString::fromStdString(record.WatermarkText));
    QFont font = edtFont_->font();
    font.setFamily(QString::fromStdString(f.Name));
    font.setPointSize(f.Size);
    edtFont_->setFont(font);
    suiFontCmb_->setCurrentFont(QFont(QString::fromStdString(f.Name)));
    suiFontSizeCmb_->setCurrentText(QString::number(f.Size));
    // The record keeps the colour as 0x00BBGGRR; a colour outside the standard list gains a
    // Custom... entry.
    SelectColour(ColourOfRecord(f.Color));
    QPalette pal = edtFont_->palette();
    pal.setColor(QPalette::Text, SelectedColour());
    edtFont_->setPalette(pal);
    suiChkBold_->setChecked(f.Bold);
    suiChkItalic_->setChecked(f.Italic);
    suiChkUnderline_->setChecked(f.Underline);
    suiChkStrikeOut_->setChecked(f.StrikeOut);
  } else {
    // No text: each combo goes to its first entry, so the size becomes 7 and the colour becomes
    // the first standard one.
    suiFontCmb_->setCurrentIndex(0);
    suiFontSizeCmb_->setCurrentIndex(0);
    suiColorBoxcmb_->setCurrentIndex(0);
  }
  if (!record.PictureFile.empty()) {
    edtAddImage_->setText(QString::fromStdString(record.PictureFile));
    trcImageAlpha_->setValue(record.PictureAlpha);
  }
  // Called explicitly so the sliders' enabled state matches the loaded text and path even when no
  // change signal fired, for example when both stay empty.
  TextChanged();
  ImageChanged();
  setWindowTitle(WatermarkCaption(QString::fromStdString(record.SourceFile)));
}

// Opens the selected or first row's file into the preview; after a successful open the buttons
// show the playing state, with play off and pause on.
void WatermarkDialog::OpenSelectedRow() {
  int row = rows_.Selected();
  if (row < 0) row = rows_.SelectFirst();
  // Repeats the constructor's library check, so if the libraries are not available nothing is
  // opened.
  if (row < 0 || !EnsurePlayerLibraries(nullptr)) return;
  if (player_->OpenMedia(rows_.Caption(row).toStdString(), imgPreview_, false)) {
    spdBtnPlay_->setEnabled(false);
    spdBtnPause_->setEnabled(true);
  }
}

// Called when the player opens a file. It reports the preview size through the reference
// parameters, makes sure a picture holder exists before turning the hook on, and resets the bar
// for the new duration.
void WatermarkDialog::OnFileOpen(std::int64_t duration, int& screenWidth, int& screenHeight) {
  screenWidth = imgPreview_->width();
  screenHeight = imgPreview_->height();
  {
    const std::lock_guard lock(liveLock_);
    // Created under the lock because OnHook may also create or use the holder on the decoder
    // thread.
    if (!holder_) holder_ = std::make_unique<Bitmap>();
  }
  player_->SetHook(true);
  durationUs_ = duration;
  lblLength_->setText("Duration:    " + TimeText(duration));
  lblPTS_->setText("0.0");
  trcPreview_->ResetForFile(duration > 0);
}

// While the user holds the bar, position updates leave it alone so a drag is not pulled back;
// otherwise BarPosition maps pts onto the bar's range.
void WatermarkDialog::OnPosition(std::int64_t pts) {
  lblPTS_->setText("Time:    " + TimeText(pts));
  if (!trcPreview_->isSliderDown()) trcPreview_->SetPositionQuietly(BarPosition(pts, trcPreview_->maximum(), durationUs_));
}

// Only the end state is handled: the bar and player go back to 0, playback pauses, the buttons
// show the stopped state, the bar is disabled and the holder is freed. Play enables the bar again.
void WatermarkDialog::OnState(PlayState state) {
  if (state != PlayState::psEnd) return;
  trcPreview_->SetPositionQuietly(0);
  player_->Seek(4, false, 0);
  player_->Pause();
  spdBtnPlay_->setEnabled(true);
  spdBtnPause_->setEnabled(false);
  trcPreview_->ClearSelection();
  trcPreview_->setEnabled(false);
  FreeHolder();
}

// Runs on the decoder thread for each frame and holds liveLock_ for the whole draw, so
// CaptureLive, ClearImage and FreeHolder wait until the frame is done. It recreates the holder if
// a clear removed it and draws the effects before the crop frame.
void WatermarkDialog::OnHook(Bitmap& bitmap) {
  const std::lock_guard lock(liveLock_);
  if (!holder_) holder_ = std::make_unique<Bitmap>();
  DrawLiveEffects(bitmap, live_, holder_.get(), positions_);
  DrawCropFrame(bitmap, crop_, FrameInsets{1, 2});
}

// Drops the picture holder under the lock; OnHook creates a new one on its next call.
void WatermarkDialog::FreeHolder() {
  const std::lock_guard lock(liveLock_);
  holder_.reset();
}

// Copies positions_ under the lock, since OnHook writes them on the decoder thread.
LivePositions WatermarkDialog::Positions() const {
  const std::lock_guard lock(liveLock_);
  return positions_;
}

bool WatermarkDialog::HasPictureHolder() const {
  const std::lock_guard lock(liveLock_);
  return holder_ != nullptr;
}

// Enables the text position sliders only when text exists, then applies the chosen family, size
// and colour to the editor; the size is 7 when the list is empty or its text is not a number. The
// blocker silences edtFont_ while its font and palette change, so this handler and CaptureLive are
// not re-entered.
void WatermarkDialog::TextChanged() {
  const bool empty = edtFont_->toPlainText().isEmpty();
  trcTextHoriz_->setEnabled(!empty);
  trcTextVert_->setEnabled(!empty);
  if (empty) return;
  QFont font = edtFont_->font();
  font.setFamily(suiFontCmb_->currentFont().family());
  bool ok = false;
  const int size = suiFontSizeCmb_->currentText().toInt(&ok);
  font.setPointSize(suiFontSizeCmb_->count() == 0 || !ok ? 7 : size);
  const QSignalBlocker block(edtFont_);
  edtFont_->setFont(font);
  QPalette pal = edtFont_->palette();
  pal.setColor(QPalette::Text, SelectedColour());
  edtFont_->setPalette(pal);
}

// An empty path disables the image position and transparency sliders; their values are left as
// they are.
void WatermarkDialog::ImageChanged() {
  const bool empty = edtAddImage_->text().isEmpty();
  for (QSlider* s : {trcImageHoriz_, trcImageVert_, trcImageAlpha_}) s->setEnabled(!empty);
}

// Clearing the editor fires textChanged, so TextChanged disables the position sliders; the stored
// positions are zeroed under the lock, and the sliders and boxes are reset to 0.
void WatermarkDialog::ClearText() {
  edtFont_->clear();
  {
    const std::lock_guard lock(liveLock_);
    positions_.TextX = positions_.TextY = 0;
  }
  trcTextHoriz_->setValue(0);
  trcTextVert_->setValue(0);
  edtTextHoriz_->setText("0");
  edtTextVert_->setText("0");
}

// Turns the hook off while the picture is reset and the holder is freed, then turns it back on at
// the end, whatever its earlier state.
void WatermarkDialog::ClearImage() {
  player_->SetHook(false);
  edtAddImage_->clear();
  trcImageHoriz_->setValue(0);
  trcImageVert_->setValue(0);
  trcImageAlpha_->setValue(kClearedAlpha);
  {
    const std::lock_guard lock(liveLock_);
    positions_.PictureX = positions_.PictureY = 0;
    holder_.reset();
  }
  player_->SetHook(true);
}

// Restores the Effect defaults set in BuildEffectPage; the linked spin boxes follow through their
// connections.
void WatermarkDialog::ResetEffects() {
  trcBrightness_->setValue(255);
  trcContrast_->setValue(0);
  trcSaturation_->setValue(255);
  trcExposure_->setValue(0);
  chkProcessText_->setChecked(false);
  chkProcessImage_->setChecked(false);
}

// Uses the injected chooser when one is set, otherwise a file dialog limited to .bmp files. A
// cancelled dialog returns an empty string, which leaves the path unchanged.
void WatermarkDialog::Browse() {
  const QString file = chooser_ ? chooser_()
                                : QFileDialog::getOpenFileName(this, QString(), QString(), "Bitmap files (*.bmp)");
  if (!file.isEmpty()) edtAddImage_->setText(file);
}

// Writes the controls into the selected row and calls RecordChanged; with no selected row nothing
// is written. Font values come from the editor's own font, not from the combos. Either way, the
// hook is stopped, the media is closed and the dialog is accepted.
void WatermarkDialog::Accept() {
  const int row = rows_.Selected();
  if (row >= 0) {
    LvFilesRecord& r = rows_.Record(row);
    const QFont font = edtFont_->font();
    r.WatermarkText = edtFont_->toPlainText().toStdString();
    r.WatermarkFont.Name = font.family().toStdString();
    r.WatermarkFont.Size = font.pointSize();
    r.WatermarkFont.Bold = font.bold();
    r.WatermarkFont.Italic = font.italic();
    r.WatermarkFont.Underline = font.underline();
    r.WatermarkFont.StrikeOut = font.strikeOut();
    r.WatermarkFont.Color = RecordOfColour(SelectedColour());
    // Positions are copied under the lock once; StorePosition then pairs each one with its slider
    // percent to produce the pixel and percent fields.
    const LivePositions at = Positions();
    const StoredPosition tx = StorePosition(at.TextX, trcTextHoriz_->value());
    const StoredPosition ty = StorePosition(at.TextY, trcTextVert_->value());
    const StoredPosition px = StorePosition(at.PictureX, trcImageHoriz_->value());
    const StoredPosition py = StorePosition(at.PictureY, trcImageVert_->value());
    r.TextX = tx.Pixels, r.TextXPercent = tx.Percent;
    r.TextY = ty.Pixels, r.TextYPercent = ty.Percent;
    r.PictureX = px.Pixels, r.PictureXPercent = px.Percent;
    r.PictureY = py.Pixels, r.PictureYPercent = py.Percent;
    r.PictureFile = edtAddImage_->text().toStdString();
    r.PictureAlpha = trcImageAlpha_->value();
    r.PictureBlend = rbTransparent1_->isChecked() ? 1 : 2;
    r.Brightness = trcBrightness_->value();
    r.Contrast = trcContrast_->value();
    r.Saturation = trcSaturation_->value();
    r.Exposure = trcExposure_->value();
    r.ProcessText = chkProcessText_->isChecked();
    r.ProcessPicture = chkProcessImage_->isChecked();
    rows_.RecordChanged(row);
  }
  player_->SetHook(false);
  player_->CloseMedia(true);
  accept();
}

// Resumes playback; the bar is usable only when the file has a positive duration.
void WatermarkDialog::Play() {
  player_->Resume();
  spdBtnPlay_->setEnabled(false);
  spdBtnPause_->setEnabled(true);
  trcPreview_->setEnabled(durationUs_ > 0);
}

void WatermarkDialog::PauseClicked() {
  player_->Pause();
  spdBtnPause_->setEnabled(false);
  spdBtnPlay_->setEnabled(true);
}

// accept() and reject() both reach here, as does closing with Escape, so every close turns the
// hook off, closes the media and frees the holder, even after Accept or Cancel has already done
// so.
void WatermarkDialog::done(int result) {
  player_->SetHook(false);
  player_->CloseMedia(false);
  FreeHolder();
  QDialog::done(result);
}

}  // namespace zelvo::ui
