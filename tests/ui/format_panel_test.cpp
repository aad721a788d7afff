// The format chooser and parameter panel in "write at once" mode, driven
// through its real widgets on a plain window, against a temporary settings
// INI and the shipped format INI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/ini_store.h"
#include "support/format_fixture.h"
#include "support/modal_answerer.h"
#include "ui/widgets/format_list_widget.h"
#include "ui/widgets/format_options_panel.h"

using namespace zelvo;
using namespace zelvo::test;
using P = FormatParameter;

namespace {

// Each test builds its own window through MakeWindow against the fixture's settings INI. Calling
// MakeWindow again replaces window_, and the new panel reads the settings the earlier one wrote,
// which is how the tests check that state survives a new window.
class FormatPanelTest : public FormatFixture {
 protected:
  // A window of the main window's size with the panel in its lower part.
  void MakeWindow() {
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 700);
    auto* layout = new QVBoxLayout(window_.get());
    // The stretch pushes the button and the panel to the bottom of the 900x700 window, leaving the
    // room above the box that the upward-opening list needs in
    // ListOpensAboveTheBoxAndClosesOnEveryRule.
    layout->addStretch(1);
    // A control outside the panel: giving it the focus commits a typed combo value, and pressing
    // it closes the open list.
    other_ = new QPushButton("Other", window_.get());
    layout->addWidget(other_);
    panel_ = new FormatOptionsPanel(global_, MainWindowFormatStyle(), window_.get());
    layout->addWidget(panel_);
    ShowActive(window_.get());
    panel_->Build();
  }
  // Shortcut to the parameter panel's combo for one list.
  QComboBox* Combo(P list) const { return panel_->Parameters()->Combo(list); }
  FormatChooser* Chooser() const { return panel_->Chooser(); }

  std::unique_ptr<QWidget> window_;
  // Not owned here: window_ deletes both with itself, and MakeWindow assigns them afresh.
  FormatOptionsPanel* panel_ = nullptr;
  QPushButton* other_ = nullptr;
};

// Each row types or pastes a frame size, leaves the box, and checks the message, the box text and
// both stored keys. 321x240 has an odd width, so it becomes 320x240 with a message; 0x0 rises to
// 2x2; 640x480 matches item 1 and stores index 1; 500x300 is kept as typed with index 0. A refused
// text is replaced by item 1.
TEST_F(FormatPanelTest, TypedFrameSizeIsCommittedWhenTheBoxIsLeft) {
  const struct {
    const char* text;
    bool paste;
    const char* message;  // empty: none
    const char* title;
    const char* box;      // the box afterwards
    const char* stored;   // paraVideoSize; "<none>": not written
    const char* index;    // iVideoSize
  } kCases[] = {
      {"321x240", false, "Frame Size must be a multiple of 2.\nThe correct value:320x240", "Input Error!", "320x240",
       "320x240", "0"},
      {"0x0", false, "Frame Size must be a multiple of 2.\nThe correct value:2x2", "Input Error!", "2x2", "2x2", "0"},
      {"640x480", false, "", "", "640x480", "640x480", "1"},
      {"500x300", false, "", "", "500x300", "500x300", "0"},
      {"as source", true, "", "", "as source", "<none>", "<none>"},
      // Refused: item 1 takes its place.
      {"abc", true, "Frame Size is not a valid value!", "Zelvo FLV Video Converter", "640x480", "640x480", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove(SettingsPath());
    // A new window per row; assigning window_ destroys the previous one.
    MakeWindow();
    QComboBox* size = Combo(P::VideoSize);
    ASSERT_TRUE(size->isEnabled());
    size->setFocus(Qt::TabFocusReason);
    // Cleared first so the box holds exactly the row's text before it is left.
    size->lineEdit()->clear();
    // Created before the text goes in, so it also catches a message raised while typing.
    MessageBoxAnswerer answers;
    // Pasted texts carry letters or spaces that the frame-size key filter refuses when typed after
    // other characters, as FormatRules.KeyFilters shows; the assertion below checks that the whole
    // pasted text reached the box.
    if (c.paste)
      Paste(size, c.text);
    else
      QTest::keyClicks(size, c.text);
    ASSERT_EQ(size->currentText(), c.text);
    // Moving the focus to the other button is what commits the text and runs the check.
    other_->setFocus(Qt::TabFocusReason);
    if (*c.message != '\0') {
      ASSERT_TRUE(answers.WaitForCount(1));
      EXPECT_EQ(answers.Texts()[0], c.message);
      EXPECT_EQ(answers.Titles()[0], c.title);
      // After the message box is answered, the focus goes back to the size box.
      EXPECT_TRUE(FocusReturnsTo(size));
    } else {
      // With no message expected, pending events are let run first so that a late message would
      // still show up in answers.
      Settle();
      EXPECT_TRUE(answers.Texts().isEmpty()) << answers.Texts().join("|").toStdString();
    }
    EXPECT_EQ(size->currentText(), c.box);
    EXPECT_EQ(Setting("formatInfo1", "paraVideoSize"), c.stored);
    EXPECT_EQ(Setting("formatInfo1", "iVideoSize"), c.index);
  }
}

// Bit-rate keys: a letter is refused with a message and leaves the text as it was, while Backspace
// and a digit go through, turning the last character of before into 5. The frame-size box refuses
// keys silently, so the message count stays at one.
TEST_F(FormatPanelTest, KeyFiltersDropRefusedKeys) {
  MakeWindow();
  MessageBoxAnswerer answers;
  QComboBox* rate = Combo(P::VideoBitRate);
  rate->setFocus(Qt::TabFocusReason);
  const QString before = rate->currentText();
  // Cursor at the end, so Backspace removes the last character.
  rate->lineEdit()->end(false);
  QTest::keyClick(rate, Qt::Key_A);
  ASSERT_TRUE(answers.WaitForCount(1));
  EXPECT_EQ(answers.Texts()[0], "Please enter numerical.");
  EXPECT_EQ(rate->currentText(), before);
  QTest::keyClick(rate, Qt::Key_Backspace);
  QTest::keyClick(rate, Qt::Key_5);
  EXPECT_EQ(rate->currentText(), before.chopped(1) + "5");

  QComboBox* size = Combo(P::VideoSize);
  size->setFocus(Qt::TabFocusReason);
  size->lineEdit()->clear();
  // Trace: 1, 2, x and 3 go in; the second x is refused because the text already has one; 4 goes
  // in; a and the dot are refused after digits, leaving 12x34.
  QTest::keyClicks(size, "12x3x4a.");
  EXPECT_EQ(size->currentText(), "12x34");  // the second x and the rest dropped, no message
  EXPECT_EQ(answers.Texts().size(), 1);
}

// Each keystroke writes the typed text at once, with index -1 because the text is typed rather
// than picked. A pasted word fails the bit-rate check: the combo falls back to item 1, 512, which
// is stored in place of the typed value.
TEST_F(FormatPanelTest, TypedRatesAreStoredAndPastedLettersRefused) {
  MakeWindow();
  QComboBox* rate = Combo(P::VideoBitRate);
  rate->setFocus(Qt::TabFocusReason);
  rate->lineEdit()->clear();
  QTest::keyClicks(rate, "900");
  EXPECT_EQ(Setting("formatInfo1", "paraVideoBitRate"), "900");
  EXPECT_EQ(Setting("formatInfo1", "iVideoBitRate"), "-1");

  MessageBoxAnswerer answers;
  // Selecting all makes the paste replace the whole text, so the check sees "fast" alone.
  rate->lineEdit()->selectAll();
  Paste(rate, "fast");
  ASSERT_TRUE(answers.WaitForCount(1));
  EXPECT_EQ(answers.Texts()[0], "Video BitRate is not a valid value!");
  EXPECT_EQ(rate->currentIndex(), 1);
  EXPECT_EQ(rate->currentText(), "512");
  EXPECT_EQ(Setting("formatInfo1", "paraVideoBitRate"), "512");
  EXPECT_TRUE(FocusReturnsTo(rate));

  // Emptied and left: refused the same way.
  ShowActive(window_.get());  // the closed message box gave the window back
  QComboBox* sampleRate = Combo(P::SampleRate);
  sampleRate->setFocus(Qt::TabFocusReason);
  sampleRate->lineEdit()->clear();
  // Leaving the emptied box runs the check; an empty text is invalid, as the empty case in
  // TypedValueChecks shows.
  other_->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(answers.WaitForCount(2));
  EXPECT_EQ(answers.Texts()[1], "Audio SampleRate is not a valid value!");
  // Once refused, the box gets a listed value back instead of staying empty.
  EXPECT_EQ(sampleRate->currentText(), "32000");
}

// Every pick writes its index key and its value key at once. Picking libx264 also writes its Gop,
// Coder and Level values; volume item 0 stores 64 and item 3 stores 256; zoom items 0, 1 and 2
// store full, lbox and pan.
TEST_F(FormatPanelTest, EveryChoiceIsWrittenAtOnce) {
  MakeWindow();
  const struct {
    P list;  // kFormatParameterCount: the zoom
    int index;
    std::vector<std::pair<const char*, const char*>> stored;
  } kCases[] = {
      {P::VideoEncoder, 1, {{"iVideoEncoder", "1"}, {"paraVideoEncoder", "mpeg4"}}},
      {P::VideoEncoder, 0, {{"iVideoEncoder", "0"}, {"paraVideoEncoder", "libx264"}, {"paraGop", "250"},
                            {"paraCoder", "0"}, {"paraLevel", "13"}}},
      {P::FrameRate, 3, {{"iFrameRate", "3"}, {"paraFrameRate", "25"}}},
      {P::VideoSize, 1, {{"iVideoSize", "1"}, {"paraVideoSize", "640x480"}}},
      {P::VideoBitRate, 4, {{"iVideoBitRate", "4"}, {"paraVideoBitRate", "1500"}}},
      {P::SampleRate, 0, {{"iSampleRate", "0"}, {"paraSampleRate", "22050"}}},
      {P::AudioBitRate, 1, {{"iAudioBitRate", "1"}, {"paraAudioBitRate", "96"}}},
      {P::AudioEncoder, 0, {{"iAudioEncoder", "0"}, {"paraAudioEncoder", "aac"}}},
      {P::Channel, 1, {{"iChannel", "1"}, {"paraChannel", "1"}}},
      {P::Volume, 0, {{"iVolume", "0"}, {"paraVolume", "64"}}},
      {P::Volume, 3, {{"iVolume", "3"}, {"paraVolume", "256"}}},
  };
  for (const auto& c : kCases) {
    // objectName names the combo in a failure trace.
    SCOPED_TRACE(Combo(c.list)->objectName().toStdString() + " " + std::to_string(c.index));
    PickWithKeyboard(Combo(c.list), c.index);
    for (const auto& [key, value] : c.stored) EXPECT_EQ(Setting("formatInfo1", key), value) << key;
  }
  QComboBox* zoom = panel_->Parameters()->ZoomCombo();
  // Picks go 2, 1, 0, so each one differs from the pick before it.
  for (const auto& [index, value] : {std::pair{2, "pan"}, std::pair{1, "lbox"}, std::pair{0, "full"}}) {
    PickWithKeyboard(zoom, index);
    EXPECT_EQ(Setting("formatInfo1", "paraZoom"), value);
  }
}

// The three picks first move bit rate, volume and zoom off their defaults, so that the Default
// button's writes show. 768 is item 2 of the bit-rate list, 100% is volume item 3 stored as 256,
// and zoom item 0 stores full.
TEST_F(FormatPanelTest, DefaultWritesTheCatalogueDefaults) {
  MakeWindow();
  PickWithKeyboard(Combo(P::VideoBitRate), 0);
  PickWithKeyboard(Combo(P::Volume), 7);
  PickWithKeyboard(panel_->Parameters()->ZoomCombo(), 2);
  QTest::mouseClick(panel_->DefaultButton(), Qt::LeftButton);
  // formatInfo1's defaults: 320x240, 768, 29.97, h264, 128, 44100, aac, stereo, 100%.
  const std::pair<const char*, const char*> kStored[] = {
      {"paraVideoSize", "320x240"}, {"paraVideoBitRate", "768"}, {"iVideoBitRate", "2"},
      {"paraFrameRate", "29.97"},   {"paraVideoEncoder", "libx264"}, {"paraAudioBitRate", "128"},
      {"paraSampleRate", "44100"},  {"paraAudioEncoder", "aac"}, {"paraChannel", "2"},
      {"paraVolume", "256"},        {"iVolume", "3"},             {"paraZoom", "full"},
  };
  for (const auto& [key, value] : kStored) EXPECT_EQ(Setting("formatInfo1", key), value) << key;
  EXPECT_EQ(Combo(P::VideoBitRate)->currentText(), "768");
  EXPECT_EQ(Combo(P::Volume)->currentText(), "100%");
  EXPECT_EQ(panel_->Parameters()->ZoomCombo()->currentIndex(), 0);
}

TEST_F(FormatPanelTest, ListOpensAboveTheBoxAndClosesOnEveryRule) {
  MakeWindow();
  FormatChooser* chooser = Chooser();
  QLineEdit* box = chooser->Box();
  FormatListWidget* list = chooser->List();
  EXPECT_EQ(box->objectName(), "edt1");
  EXPECT_EQ(list->objectName(), "lst1");
  EXPECT_EQ(chooser->DropButton()->objectName(), "imgbtn1");
  EXPECT_EQ(box->text(), "iPod Video H.264 (*.mp4)");

  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(chooser->IsListOpen());
  // The box's top mapped into window_, the frame the list's geometry is checked in; the list's
  // bottom edge must sit right on it.
  const QPoint boxTop = box->mapTo(window_.get(), QPoint(0, 0));
  EXPECT_EQ(list->geometry().bottom() + 1, boxTop.y());
  // Twenty pixels a row plus one row: 25 collapsed categories give 520, cut to the 386 maximum.
  EXPECT_EQ(list->height(), 25 * 20 + 20 > 386 ? 386 : 25 * 20 + 20);
  EXPECT_EQ(list->width(), 316);
  EXPECT_TRUE(list->hasFocus());

  // Hover selects. The pointer first goes to another row: a move to where
  // the pointer already is (as in a repeated run) sends no event.
  QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(1)).center());
  QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(4)).center());
  EXPECT_EQ(list->currentRow(), 4);

  QTest::mouseClick(box, Qt::LeftButton);  // the box toggles
  EXPECT_FALSE(chooser->IsListOpen());
  // Each close rule is checked from a freshly opened list: another button, another combo, the
  // application losing focus, then Escape.
  QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser->IsListOpen());
  QTest::mouseClick(other_, Qt::LeftButton);  // a press on any other control
  EXPECT_FALSE(chooser->IsListOpen());
  QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser->IsListOpen());
  QTest::mouseClick(Combo(P::Volume), Qt::LeftButton);
  EXPECT_FALSE(chooser->IsListOpen());
  QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser->IsListOpen());
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(qApp, &deactivate);  // the application loses the focus
  EXPECT_FALSE(chooser->IsListOpen());
  QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
  ASSERT_TRUE(chooser->IsListOpen());
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(chooser->IsListOpen());
}

}  // namespace

namespace {

TEST_F(FormatPanelTest, ChoosingAFormatStoresItAndReloadsTheCombos) {
  MakeWindow();
  FormatChooser* chooser = Chooser();
  FormatListWidget* list = chooser->List();
  QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
  ClickFormat(list, 403);  // PSP H.264/AVC Video
  EXPECT_FALSE(chooser->IsListOpen());
  EXPECT_EQ(chooser->Box()->text(), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(chooser->CurrentCode(), 403);
  EXPECT_EQ(Setting("settings", "FormatCode"), "403");
  EXPECT_EQ(Setting("settings", "FormatName"), "PSP H.264/AVC Video (*.mp4)");
  const CatalogueFormat psp = ReadCatalogueFormat(IniFile(global_.FormatIniPath()), 403);
  QComboBox* sizes = Combo(P::VideoSize);
  // The size combo holds exactly the catalogue's items for 403, starting from the first.
  ASSERT_EQ(sizes->count(), static_cast<int>(psp[P::VideoSize].Items.size()));
  EXPECT_EQ(sizes->itemText(0).toStdString(), psp[P::VideoSize].Items[0]);
  // A change now goes to the new format's section.
  PickWithKeyboard(Combo(P::Channel), 1);
  EXPECT_EQ(Setting("formatInfo403", "paraChannel"), "1");
  EXPECT_EQ(Setting("formatInfo1", "paraChannel"), "<none>");
}

// Only a press near the row's left edge, at x 5, toggles a category; a press on the caption at x
// 100 does not, but a double click does. Zune's three formats take the list from 25 rows to 28,
// and 28 rows would need 580 pixels, so the height stays at the 386 maximum.
TEST_F(FormatPanelTest, GlyphExpandsAndCollapsesAndTheStateIsKept) {
  MakeWindow();
  FormatChooser* chooser = Chooser();
  FormatListWidget* list = chooser->List();
  QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
  ASSERT_EQ(list->count(), 25);  // a fresh settings INI: every category collapsed
  const int zune = RowOf(list, false, 6);  // "Microsoft Zune", three formats
  ClickRow(list, zune, 5);
  ASSERT_EQ(list->count(), 28);
  EXPECT_EQ(list->item(zune + 1)->text(), "Microsoft Zune MPEG-4 Video (*.mp4)");
  EXPECT_EQ(list->item(zune + 3)->text(), "Microsoft Zune Windows Media Video (*.wmv)");
  EXPECT_TRUE(chooser->IsListOpen());
  ClickRow(list, zune, 5);
  EXPECT_EQ(list->count(), 25);
  ClickRow(list, zune, 100);  // a press on the caption does nothing ...
  EXPECT_EQ(list->count(), 25);
  const QRect r = list->visualItemRect(list->item(zune));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());  // ... a double click does
  EXPECT_EQ(list->count(), 28);
  EXPECT_EQ(list->height(), 386);  // resized with the rows

  // SaveListState writes one key per category: 0 for the expanded Zune category 6, and 1 for a
  // collapsed one such as 5.
  ASSERT_TRUE(panel_->SaveListState());
  EXPECT_EQ(Setting("lstformat", "6"), "0");
  EXPECT_EQ(Setting("lstformat", "5"), "1");
  window_.reset();
  // A new window built from the saved state opens Zune again, with 28 rows.
  MakeWindow();
  list = Chooser()->List();
  EXPECT_EQ(list->count(), 28);
  EXPECT_EQ(list->item(RowOf(list, false, 6) + 1)->text(), "Microsoft Zune MPEG-4 Video (*.mp4)");
}

// Format 300's nine lists are all set to null in a copy of the format INI. The default format
// keeps every combo enabled; after choosing 300, each combo is disabled and empty, the zoom combo
// is disabled, and every label in the video and audio groups is greyed.
TEST_F(FormatPanelTest, FormatWithOnlyNullListsGreysBothGroups) {
  IniFile formats = CopyFormatIni();
  ASSERT_TRUE(formats.Write("formatInfo300", {{"VideoSize", "null"}, {"VideoBitRate", "null"}, {"FrameRate", "null"},
                                              {"VideoEncoder", "null"}, {"AudioBitRate", "null"},
                                              {"SampleRate", "null"}, {"AudioEncoder", "null"}, {"Channel", "null"},
                                              {"Volume", "null"}}));
  MakeWindow();
  for (P list : kFormatParameters) EXPECT_TRUE(Combo(list)->isEnabled());
  QTest::mouseClick(Chooser()->DropButton(), Qt::LeftButton);
  ClickFormat(Chooser()->List(), 300);
  EXPECT_EQ(Setting("settings", "FormatCode"), "300");
  for (P list : kFormatParameters) {
    EXPECT_FALSE(Combo(list)->isEnabled()) << Combo(list)->objectName().toStdString();
    EXPECT_EQ(Combo(list)->count(), 0);
  }
  EXPECT_FALSE(panel_->Parameters()->ZoomCombo()->isEnabled());
  for (QGroupBox* group : {panel_->Parameters()->VideoGroup(), panel_->Parameters()->AudioGroup()})
    for (QLabel* label : group->findChildren<QLabel*>()) EXPECT_FALSE(label->isEnabled()) << label->text().toStdString();
}

// Format 1901 gets msmpeg4v1 as its video encoder, which the tooltip says the libraries lack: its
// row is disabled with that tooltip, and a click on it neither closes the list nor writes a
// FormatCode. Format 1900 lists two audio encoders; it can still be chosen, with its second audio
// item disabled.
TEST_F(FormatPanelTest, FormatsTheLibrariesCannotWriteAreGreyed) {
  IniFile formats = CopyFormatIni();
  ASSERT_TRUE(formats.Write("formatInfo1901", {{"VideoEncoder", "msmpeg4v1"}}));
  ASSERT_TRUE(formats.Write("formatInfo1900", {{"AudioEncoder", "mp3,wma9"}}));
  MakeWindow();
  FormatListWidget* list = Chooser()->List();
  QTest::mouseClick(Chooser()->DropButton(), Qt::LeftButton);
  // Category 19 is expanded first so that its formats become rows of the list.
  ClickRow(list, RowOf(list, false, 19), 5);
  const int swf = RowOf(list, true, 1901);
  ASSERT_GE(swf, 0);
  EXPECT_FALSE(list->item(swf)->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(list->item(swf)->toolTip(), "The media libraries have no video encoder for msmpeg4v1.");
  ClickRow(list, swf);
  EXPECT_TRUE(Chooser()->IsListOpen());
  EXPECT_EQ(Setting("settings", "FormatCode"), "<none>");

  // Flash video itself can be chosen; its encoder the libraries lack is greyed.
  ClickFormat(list, 1900);
  EXPECT_EQ(Setting("settings", "FormatCode"), "1900");
  QComboBox* audio = Combo(P::AudioEncoder);
  ASSERT_EQ(audio->count(), 2);
  EXPECT_TRUE(audio->model()->flags(audio->model()->index(0, 0)) & Qt::ItemIsEnabled);
  EXPECT_FALSE(audio->model()->flags(audio->model()->index(1, 0)) & Qt::ItemIsEnabled);
}

// A typed letter jumps to the first format caption containing it and expands that format's
// category. K lands on a Sony Walkman format, code 700, and Return chooses it and closes the list.
// keyboardSearch with a longer text finds the Matroska format the same way.
TEST_F(FormatPanelTest, TypingInTheListJumpsToAFormat) {
  MakeWindow();
  FormatListWidget* list = Chooser()->List();
  QTest::mouseClick(Chooser()->DropButton(), Qt::LeftButton);
  QTest::keyClick(list, Qt::Key_K);  // the first caption with a "k": a Walkman format, its category opened
  ASSERT_GE(list->currentRow(), 0);
  EXPECT_EQ(list->currentItem()->text(), "Sony Walkman MPEG-4 Video (*.mp4)");
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(Chooser()->IsListOpen());
  EXPECT_EQ(Setting("settings", "FormatCode"), "700");

  QTest::mouseClick(Chooser()->DropButton(), Qt::LeftButton);
  list->keyboardSearch("MKV");
  EXPECT_EQ(list->currentItem()->text(), "MKV - Matroska Video (*.mkv)");
}

}  // namespace

namespace {

// The stored code decides the box text: code 1900 is shown as Flash Video even though the stored
// FormatName is the iPod caption. The combos are loaded for 1900, whose first video encoder is
// flv.
TEST_F(FormatPanelTest, TheBoxNamesTheStoredCodesFormat) {
  {
    // The block ends this IniFile's life before MakeWindow builds the panel.
    IniFile settings(SettingsPath());
    ASSERT_TRUE(settings.Write("settings", {{"FormatCode", "1900"}, {"FormatName", "iPod Video H.264 (*.mp4)"}}));
  }
  MakeWindow();
  EXPECT_EQ(Chooser()->Box()->text(), "Flash Video Format (*.flv)");
  EXPECT_EQ(Combo(P::VideoEncoder)->itemText(0), "flv");
}

}  // namespace
