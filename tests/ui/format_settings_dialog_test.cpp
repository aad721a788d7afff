// The format settings dialog: the twin of the main window's panel that
// stores nothing until Ok. Driven through its real widgets against a
// temporary settings INI and the shipped format INI.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <string>

#include "settings/app_settings.h"
#include "settings/ini_store.h"
#include "support/format_fixture.h"
#include "support/modal_answerer.h"
#include "ui/edit/format_settings_dialog.h"
#include "ui/widgets/format_list_widget.h"
#include "ui/widgets/format_options_panel.h"

using namespace zelvo;
using namespace zelvo::test;
using P = FormatParameter;

namespace {

// Each test gets a fresh dialog reached only through its panel's real widgets, so whatever it
// shows comes from the settings INI that the fixture's SettingsPath names.
class FormatSettingsDialogTest : public FormatFixture {
 protected:
  void Show() { ShowActive(&dialog_); }
  QComboBox* Combo(P list) const { return dialog_.Panel()->Parameters()->Combo(list); }
  QComboBox* Zoom() const { return dialog_.Panel()->Parameters()->ZoomCombo(); }
  FormatChooser* Chooser() const { return dialog_.Panel()->Chooser(); }
  std::string SettingsBytes() const { return ReadText(SettingsPath()); }
  // Returns "<missing>" when the file cannot be opened, so a test can tell "never written" from
  // "written but empty" and check that nothing is stored before Ok.
  static std::string ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
  }

  // One dialog serves the whole test and is shown again with Show, so a second showing proves what
  // it reloads from the file rather than what it kept in memory.
  FormatSettingsDialog dialog_{global_};
};

TEST_F(FormatSettingsDialogTest, OkWritesEveryChoiceOfTheShownFormatAndMakesItCurrent) {
  Show();
  EXPECT_EQ(dialog_.windowTitle(), "Settings");
  EXPECT_EQ(dialog_.size(), QSize(475, 370));
  EXPECT_EQ(Chooser()->Box()->text().toStdString(), DefaultFormatName());
  EXPECT_EQ(Zoom()->itemText(0), "Full screen");

  // The list opens downward from the box, 247 pixels at most.
  QTest::mouseClick(Chooser()->DropButton(), Qt::LeftButton);
  ASSERT_TRUE(Chooser()->IsListOpen());
  FormatListWidget* list = Chooser()->List();
  // The open list's top edge sits one pixel above the box's bottom edge, overlapping its border:
  // its y is the box's top in dialog coordinates plus its height minus 1.
  EXPECT_EQ(list->y(), Chooser()->Box()->mapTo(&dialog_, QPoint(0, 0)).y() + Chooser()->Box()->height() - 1);
  EXPECT_EQ(list->height(), 247);
  ClickFormat(list, 1900);  // Flash Video Format
  EXPECT_FALSE(Chooser()->IsListOpen());
  EXPECT_EQ(Chooser()->Box()->text(), "Flash Video Format (*.flv)");
  EXPECT_EQ(Combo(P::VideoEncoder)->itemText(0), "flv");

  // The fixture helper makes keyboard picks: zoom item 2 and channel item 1. Together with the
  // typed size, these are the choices that Ok must store.
  PickWithKeyboard(Zoom(), 2);
  PickWithKeyboard(Combo(P::Channel), 1);
  QComboBox* size = Combo(P::VideoSize);
  size->setFocus(Qt::TabFocusReason);
  size->lineEdit()->clear();
  QTest::keyClicks(size, "500x300");
  EXPECT_EQ(SettingsBytes(), "<missing>");  // nothing is stored before Ok

  // Records every message box shown while it lives. Ok here must show none, and the check waits
  // until after Settle so that a box shown late would still be counted.
  MessageBoxAnswerer answers;
  QTest::mouseClick(dialog_.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  Settle();
  EXPECT_TRUE(answers.Texts().isEmpty());
  // The typed size is in no list, so it is stored as index -1 with its text. Zoom index 2 is
  // stored as "pan" and channel index 1 as "1". The other pairs are the values the dialog showed
  // for this format without any change.
  const std::pair<const char*, const char*> kStored[] = {
      {"Description", "Flash Video Format (*.flv)"},
      {"iVideoSize", "-1"}, {"paraVideoSize", "500x300"}, {"iVideoBitRate", "3"}, {"paraVideoBitRate", "768"},
      {"iFrameRate", "3"}, {"paraFrameRate", "25"}, {"iVideoEncoder", "0"}, {"paraVideoEncoder", "flv"},
      {"paraZoom", "pan"}, {"iSampleRate", "2"}, {"paraSampleRate", "44100"}, {"iAudioBitRate", "3"},
      {"paraAudioBitRate", "96"}, {"iChannel", "1"}, {"paraChannel", "1"}, {"iVolume", "3"},
      {"paraVolume", "256"}, {"iAudioEncoder", "0"}, {"paraAudioEncoder", "libmp3lame"},
  };
  // The key is streamed after the check so a failure names the setting that differs.
  for (const auto& [key, value] : kStored) EXPECT_EQ(Setting("formatInfo1900", key), value) << key;
  EXPECT_EQ(Setting("settings", "FormatCode"), "1900");
  EXPECT_EQ(Setting("settings", "FormatName"), "Flash Video Format (*.flv)");
  EXPECT_EQ(Setting("lstformat", "19"), "0");  // its category was opened in the dialog
  EXPECT_EQ(Setting("lstformat", "18"), "1");

  // The next showing brings the typed size back as text.
  Show();
  EXPECT_EQ(Chooser()->Box()->text(), "Flash Video Format (*.flv)");
  EXPECT_EQ(Combo(P::VideoSize)->currentText(), "500x300");
  // The index is -1 because "500x300" matches no item, the same index that was stored under
  // iVideoSize.
  EXPECT_EQ(Combo(P::VideoSize)->currentIndex(), -1);
  EXPECT_EQ(Zoom()->currentIndex(), 2);
  EXPECT_EQ(Combo(P::Channel)->currentIndex(), 1);
}

// "center" is in no zoom item, so nothing is selected. Ok must then keep the stored word rather
// than replace it with a listed one, and it still writes the Description of the default format.
TEST_F(FormatSettingsDialogTest, StoredCenterZoomShowsNoSelectionAndOkKeepsIt) {
  {
    // The braces end the IniFile before Show reads the same file.
    IniFile settings(SettingsPath());
    ASSERT_TRUE(settings.Write("formatInfo1", {{"paraZoom", "center"}}));
  }
  Show();
  EXPECT_EQ(Zoom()->currentIndex(), -1);
  QTest::mouseClick(dialog_.OkButton(), Qt::LeftButton);
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(Setting("formatInfo1", "paraZoom"), "center");
  EXPECT_EQ(Setting("formatInfo1", "Description"), DefaultFormatName());
}

TEST_F(FormatSettingsDialogTest, DefaultThenCancelChangesNothing) {
  {
    IniFile settings(SettingsPath());
    ASSERT_TRUE(settings.Write("formatInfo1", {{"iVideoBitRate", "0"}, {"paraVideoBitRate", "384"},
                                               {"iVolume", "0"}, {"paraVolume", "64"}, {"paraZoom", "lbox"}}));
  }
  // The whole file's bytes are kept so that any write at all by Default or Cancel shows up as a
  // difference.
  const std::string before = SettingsBytes();
  Show();
  EXPECT_EQ(Combo(P::VideoBitRate)->currentText(), "384");
  QTest::mouseClick(dialog_.Panel()->DefaultButton(), Qt::LeftButton);
  EXPECT_EQ(Combo(P::VideoBitRate)->currentText(), "768");  // the catalogue's defaults, shown ...
  EXPECT_EQ(Combo(P::Volume)->currentText(), "100%");
  EXPECT_EQ(Zoom()->currentIndex(), 0);
  EXPECT_EQ(SettingsBytes(), before);  // ... and not stored
  QTest::mouseClick(dialog_.CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
  EXPECT_EQ(SettingsBytes(), before);

  // Nothing of the cancelled showing survives.
  Show();
  EXPECT_EQ(Combo(P::VideoBitRate)->currentText(), "384");
  // Stored "lbox" comes back as zoom index 1, beside "pan" as 2 in the first test and "Full
  // screen" as item 0.
  EXPECT_EQ(Zoom()->currentIndex(), 1);
}

// 321 is odd and is rounded down to 320. The first Ok only corrects the value and reports it. The
// second Ok writes, and since 320x240 then matches the size list's first item, iVideoSize is
// stored as 0 and not -1.
TEST_F(FormatSettingsDialogTest, OddTypedSizeIsCorrectedBeforeOkWrites) {
  Show();
  QComboBox* size = Combo(P::VideoSize);
  size->setFocus(Qt::TabFocusReason);
  size->lineEdit()->clear();
  QTest::keyClicks(size, "321x240");
  MessageBoxAnswerer answers;
  QTest::mouseClick(dialog_.OkButton(), Qt::LeftButton);
  ASSERT_TRUE(answers.WaitForCount(1));
  EXPECT_EQ(answers.Texts()[0], "Frame Size must be a multiple of 2.\nThe correct value:320x240");
  EXPECT_TRUE(dialog_.isVisible());  // Ok stopped to show the corrected size
  EXPECT_EQ(size->currentText(), "320x240");
  EXPECT_EQ(SettingsBytes(), "<missing>");

  QTest::mouseClick(dialog_.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(Setting("formatInfo1", "paraVideoSize"), "320x240");
  EXPECT_EQ(Setting("formatInfo1", "iVideoSize"), "0");
  Settle();
  // The second Ok raised no further box.
  EXPECT_EQ(answers.Texts().size(), 1);
}

// A letter typed into a numeric combo raises the message at once and leaves the text as it was,
// with no Ok needed.
TEST_F(FormatSettingsDialogTest, TypedLettersAreRefusedKeyByKey) {
  Show();
  MessageBoxAnswerer answers;
  QComboBox* rate = Combo(P::AudioBitRate);
  rate->setFocus(Qt::TabFocusReason);
  const QString before = rate->currentText();
  QTest::keyClick(rate, Qt::Key_Q);
  ASSERT_TRUE(answers.WaitForCount(1));
  EXPECT_EQ(answers.Texts()[0], "Please enter numerical.");
  EXPECT_EQ(rate->currentText(), before);
}

}  // namespace
