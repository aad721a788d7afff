// The format panel in the main window: one format of each catalogue category
// chosen in the panel and converted through the window's Start gives a valid
// file of that format; the Settings command opens the format settings dialog,
// whose Ok the panel then shows; the list's state is kept when the window closes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "media/media_probe.h"
#include "settings/format_catalogue.h"
#include "support/format_fixture.h"
#include "support/window_test_support.h"
#include "ui/edit/format_settings_dialog.h"
#include "ui/main/main_window.h"
#include "ui/widgets/format_list_widget.h"
#include "ui/widgets/format_options_panel.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// The container the probe finds, by the format's engine format.
const std::map<std::string, std::string> kDemuxerOfFormat = {
    {"ipod", "mov,mp4,m4a,3gp,3g2,mj2"}, {"psp", "mov,mp4,m4a,3gp,3g2,mj2"}, {"ps3", "mov,mp4,m4a,3gp,3g2,mj2"},
    {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"},  {"mov", "mov,mp4,m4a,3gp,3g2,mj2"}, {"3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
    {"asf", "asf"},                      {"avi", "avi"},                     {"swf", "swf"},
    {"vob", "mpeg"},                     {"mpegts", "mpegts"},               {"matroska", "matroska,webm"},
    {"mp3", "mp3"},
};

class FormatMainWindowTest : public test::FormatFixture {
 protected:
  void SetUp() override {
    FormatFixture::SetUp();
    output_ = folder_ + "/out";
    fs::create_directories(output_);
    std::ofstream(SettingsPath()) << "[settings]\nOutPutDir=" << output_ << "\n";
  }
  // A one-second clip, so that 25 conversions stay quick.
  std::string Clip() {
    test::ClipOptions o;
    o.path = folder_ + "/holiday.mp4";
    o.seconds = 1.0;
    std::string error;
    EXPECT_TRUE(test::WriteClip(o, &error)) << error;
    return o.path;
  }
  std::set<std::string> Outputs() const {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(output_)) files.insert(entry.path().string());
    return files;
  }
  std::string output_;
};

TEST_F(FormatMainWindowTest, OneFormatOfEachCategoryConvertsThroughStart) {
  const int kCodes[] = {0,    100,  203,  300,  403,  500,  602,  701,  803,  902,  1002, 1100, 1200,
                        1301, 1400, 1500, 1600, 1700, 1800, 1901, 2000, 2108, 2200, 2301, 2400};
  ASSERT_EQ(std::size(kCodes), DeviceCatalogue().size());
  test::ObservingActions actions;
  ui::MainWindow window(actions, SettingsPath());
  window.show();
  ASSERT_EQ(window.AddFiles({Clip()}), 1);
  FormatChooser* chooser = window.FormatPanel()->Chooser();
  const IniFile formats(global_.FormatIniPath());

  for (int code : kCodes) {
    const CatalogueFormat f = ReadCatalogueFormat(formats, code);
    SCOPED_TRACE(std::to_string(code) + " " + FormatCaption(code));
    QTest::mouseClick(chooser->DropButton(), Qt::LeftButton);
    ASSERT_TRUE(chooser->IsListOpen());
    ClickFormat(chooser->List(), code);
    ASSERT_FALSE(chooser->IsListOpen());
    ASSERT_EQ(Setting("settings", "FormatCode"), std::to_string(code));

    const std::set<std::string> before = Outputs();
    test::MessageBoxAnswerer answers;
    window.Actions().start->trigger();  // returns when the run is over
    EXPECT_TRUE(answers.Texts().isEmpty()) << answers.Texts().join(" | ").toStdString();
    std::set<std::string> made;
    for (const std::string& file : Outputs())
      if (!before.count(file)) made.insert(file);
    ASSERT_EQ(made.size(), 1u);
    const std::string out = *made.begin();
    EXPECT_EQ(fs::path(out).extension().string(), "." + f.FileExt);

    MediaProbe probe;
    ASSERT_TRUE(probe.ProbeFile(out)) << probe.LastErrMsg();
    EXPECT_EQ(probe.GetFormatName(), kDemuxerOfFormat.at(f.Format));
    const bool video = f[FormatParameter::VideoEncoder].Enabled;
    EXPECT_EQ(probe.VideoStreamCount(), video ? 1 : 0);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    probe.CloseFile();
    const test::DecodedFacts decoded = test::DecodeFile(out);
    EXPECT_EQ(decoded.decodeErrors, 0);
    if (video) {
      EXPECT_GT(decoded.videoFrames, 10);
    }
    EXPECT_GT(decoded.audioSamples, 0);
  }
  window.close();
}

TEST_F(FormatMainWindowTest, SettingsCommandOpensTheDialogAndOkShowsItsFormat) {
  test::ObservingActions actions;
  auto window = std::make_unique<ui::MainWindow>(actions, SettingsPath());
  window->show();
  FormatOptionsPanel* panel = window->FormatPanel();
  ASSERT_EQ(panel->Chooser()->Box()->text().toStdString(), FormatCaption(1));
  // The main window's list state goes to the INI before the dialog builds its own list.
  QTest::mouseClick(panel->Chooser()->DropButton(), Qt::LeftButton);
  ClickRow(panel->Chooser()->List(), RowOf(panel->Chooser()->List(), false, 22), 5);
  panel->Chooser()->CloseList();

  bool dialogSawExpanded = false;
  test::WhenModal("frmSettings", [&](QWidget* w) {
    auto* dialog = static_cast<FormatSettingsDialog*>(w);
    FormatListWidget* list = dialog->Panel()->Chooser()->List();
    dialogSawExpanded = RowOf(list, true, 2200) >= 0;
    QTest::mouseClick(dialog->Panel()->Chooser()->DropButton(), Qt::LeftButton);
    ClickFormat(list, 2200);  // Matroska
    PickWithKeyboard(dialog->Panel()->Parameters()->Combo(FormatParameter::Channel), 1);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
  });
  window->Actions().settings->trigger();  // returns when the dialog is closed
  EXPECT_TRUE(dialogSawExpanded);
  EXPECT_EQ(Setting("settings", "FormatCode"), "2200");
  EXPECT_EQ(panel->Chooser()->Box()->text(), "MKV - Matroska Video (*.mkv)");
  EXPECT_EQ(panel->Parameters()->Combo(FormatParameter::Channel)->currentIndex(), 1);

  // Closing keeps the list's state: category 22 stays open, 0 closed.
  window->close();
  window.reset();
  EXPECT_EQ(Setting("lstformat", "22"), "0");
  EXPECT_EQ(Setting("lstformat", "0"), "1");
}

}  // namespace
