// The preview panel inside the real main window, with a real player: the
// stored volume and mute, play with an empty list, pause twice, stop, the
// log lines, snapshots and double-click play.
#include "ui/main/preview_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "media/bitmap.h"
#include "player/preview_player.h"
#include "support/edit_test_support.h"
#include "support/window_test_support.h"
#include "ui/edit/trim_dialog.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/main_edits.h"
#include "ui/main/main_menus.h"
#include "ui/main/main_window.h"
#include "ui/widgets/video_surface_widget.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;

class PreviewPanelTest : public ::testing::Test {
 protected:
  void Open(const std::string& settings) {
    test::PrepareWindowTests();
    folder_ = std::make_unique<test::WindowFolder>("FormatCode=1900\n" + settings);
    window_ = std::make_unique<MainWindow>(actions_, folder_->SettingsPath());
    window_->show();
  }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
  }
  PreviewPanel& Panel() { return window_->Edits().Panel(); }
  template <typename T>
  T* Child(const char* name) {
    T* c = Panel().findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  bool Enabled(const char* button) { return Child<QToolButton>(button)->isEnabled(); }

  test::ObservingActions actions_;
  std::unique_ptr<test::WindowFolder> folder_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(PreviewPanelTest, StoredVolumeAndMute) {
  Open("volume=129\nmute=1\n");
  EXPECT_EQ(Child<QSlider>("trcVolume")->value(), 64);
  EXPECT_EQ(Child<QSlider>("trcVolume")->maximum(), 128);
  EXPECT_TRUE(Child<QCheckBox>("ckMute")->isChecked());
  EXPECT_TRUE(Panel().Player().Mute());
  EXPECT_TRUE(Enabled("imgbtnPlay"));
  EXPECT_FALSE(Enabled("imgbtnPAuse"));
  EXPECT_FALSE(Enabled("imgbtnStop"));
  EXPECT_FALSE(Enabled("imgbtnSnap"));
  EXPECT_FALSE(Child<QSlider>("trcPreview")->isEnabled());
  // A click on Mute stores it.
  Child<QCheckBox>("ckMute")->click();
  EXPECT_FALSE(Panel().Player().Mute());
  EXPECT_NE(test::ReadAll(folder_->SettingsPath()).find("mute=0"), std::string::npos);
}

TEST_F(PreviewPanelTest, PlayWithEmptyListAddsThenPlaysPauseTwiceStop) {
  Open("");
  const std::string clip = test::Clip640x480();
  // The user's choice in the add dialog: the window adds the clip.
  int adds = 0;
  Panel().SetAddFiles([&] {
    ++adds;
    window_->AddFiles({clip});
  });
  Child<QToolButton>("imgbtnPlay")->click();
  ASSERT_EQ(adds, 1);
  ASSERT_EQ(window_->Model().Count(), 1);
  EXPECT_FALSE(Panel().Stopped());
  EXPECT_FALSE(Enabled("imgbtnPlay"));
  EXPECT_TRUE(Enabled("imgbtnPAuse") && Enabled("imgbtnStop") && Enabled("imgbtnSnap"));
  EXPECT_EQ(Child<QLabel>("lblPTS")->text(), "0:00:03");
  EXPECT_TRUE(Child<QSlider>("trcPreview")->isEnabled());
  ASSERT_TRUE(test::WaitFor([&] { return Child<QLabel>("lblTime")->text() != "00:00:00"; }, 10000));
  const QString log = window_->LogMemo()->toPlainText();
  EXPECT_TRUE(log.contains("duration: 3.0")) << log.toStdString();
  EXPECT_TRUE(log.contains("frame size: 640x480")) << log.toStdString();

  Child<QToolButton>("imgbtnPAuse")->click();
  EXPECT_TRUE(Panel().PausedState());
  EXPECT_TRUE(Panel().Player().IsPaused());
  Panel().Pause();  // a second pause changes nothing
  EXPECT_TRUE(Panel().PausedState());
  EXPECT_TRUE(Panel().Player().IsPaused());
  EXPECT_TRUE(Enabled("imgbtnPlay") && Enabled("imgbtnStop") && Enabled("imgbtnSnap"));
  EXPECT_FALSE(Enabled("imgbtnPAuse"));
  Child<QToolButton>("imgbtnPlay")->click();  // resumes
  EXPECT_FALSE(Panel().Player().IsPaused());

  // The main thread busy while the clip plays on: positions queue up, still
  // on their way when Stop closes the player; they must not undo the stop.
  const double from = Panel().Player().MasterClock();
  for (int i = 0; i < 2000 && Panel().Player().MasterClock() < from + 0.3; ++i) QThread::msleep(5);
  Child<QToolButton>("imgbtnStop")->click();
  test::WaitFor([] { return false; }, 300);
  EXPECT_TRUE(Panel().Stopped());
  EXPECT_FALSE(Panel().Player().IsOpen());
  EXPECT_EQ(Child<QLabel>("lblTime")->text(), "00:00:00");
  EXPECT_EQ(Child<QLabel>("lblPTS")->text(), "00:00:00");
  EXPECT_FALSE(Child<QSlider>("trcPreview")->isEnabled());
  EXPECT_EQ(Child<QSlider>("trcPreview")->value(), 0);
  const QImage shown = Child<VideoSurfaceWidget>("pan1")->Composed();
  QImage black(shown.size(), shown.format());
  black.fill(Qt::black);
  EXPECT_TRUE(shown == black) << "the stopped preview is blank";

  // A double click on the row plays it again.
  QTreeView& list = window_->FileList();
  emit list.doubleClicked(window_->Model().index(0, 0));
  EXPECT_FALSE(Panel().Stopped());
  // Clearing the list stops the preview.
  window_->ClearList();
  EXPECT_TRUE(Panel().Stopped());
}

// The edit commands and the row pop-up's "Video Infomation" stop the preview
// before their window shows, so only one player plays the file.
TEST_F(PreviewPanelTest, RowCommandsStopThePreviewFirst) {
  Open("");
  window_->AddFiles({test::Clip640x480()});
  struct Case {
    QAction* MainActions::*command;
    const char* window;
  };
  const Case cases[] = {{&MainActions::trim, "frmTrim"},
                        {&MainActions::crop, "frmCrop"},
                        {&MainActions::effects, "frmWaterMark"},
                        {&MainActions::popVideoInfo, "frmFileInfo"}};
  for (const Case& c : cases) {
    emit window_->FileList().doubleClicked(window_->Model().index(0, 0));
    ASSERT_FALSE(Panel().Stopped()) << c.window;
    ASSERT_TRUE(Panel().Player().IsOpen()) << c.window;
    bool stoppedWhenShown = false;
    test::WhenModal(c.window, [&](QWidget* w) {
      stoppedWhenShown = Panel().Stopped() && !Panel().Player().IsOpen();
      static_cast<QDialog*>(w)->reject();
    });
    emit window_->Actions().popup->aboutToShow();
    (window_->Actions().*c.command)->trigger();
    EXPECT_TRUE(stoppedWhenShown) << c.window;
  }
}

// The preview's and the kept trim dialog's players run pending events while
// they stop, so they go while the main window is still whole, not among its
// children when the window's own parts are gone (an event delivered then
// reached a half-destroyed widget).
TEST_F(PreviewPanelTest, PlayersStopWhileTheMainWindowIsWhole) {
  Open("");
  window_->AddFiles({test::Clip640x480()});
  test::WhenModal("frmTrim", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  window_->Edits().OpenTrim();
  Panel().Play();
  ASSERT_TRUE(Panel().Player().IsOpen());
  MainWindow* window = window_.get();
  std::vector<std::string> goneWhileWhole;
  for (QObject* o : std::vector<QObject*>{&Panel(), window_->Edits().Trim()}) {
    QObject::connect(o, &QObject::destroyed, [&goneWhileWhole, window, name = o->objectName().toStdString()] {
      if (qobject_cast<MainWindow*>(window)) goneWhileWhole.push_back(name);
    });
  }
  window_->close();
  window_.reset();
  std::sort(goneWhileWhole.begin(), goneWhileWhole.end());
  EXPECT_EQ(goneWhileWhole, (std::vector<std::string>{"PreviewPanel", "frmTrim"}));
}

TEST_F(PreviewPanelTest, SnapshotWritesOnlyTheChosenFilesAndOpensTheFolder) {
  const std::string snaps = test::FreshTestFolder("snap") + "/shots/new";
  Open("SnapOutPutDir=" + snaps + "\nsnapFullSize=0\nsnapSmallSize=1\nsnapBmp=2\nsnapJpg=1\njpgCmp=50\n");
  window_->AddFiles({test::Clip640x480()});
  Panel().Play();
  ASSERT_TRUE(test::WaitFor([&] {
    std::int64_t pts = -1;
    Panel().Player().CaptureFrameEx(pts);
    return pts >= 0;
  }, 10000));
  Panel().Pause();
  Child<QToolButton>("imgbtnSnap")->click();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(snaps)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Snapshot_small.jpg"});
  const QImage small(QString::fromStdString(snaps + "/Snapshot_small.jpg"));
  EXPECT_EQ(small.size(), QSize(243, 171));
  EXPECT_EQ(actions_.openedFolders, std::vector<std::string>{snaps});
}

// The progress window's snapshot: the conversion's latest picture at full
// size and the progress picture as the small one; no folder opened.
TEST_F(PreviewPanelTest, SnapshotOfTheConversion) {
  const std::string snaps = test::FreshTestFolder("snap") + "/run";
  Open("SnapOutPutDir=" + snaps + "\n");
  Panel().SnapshotOfConversion(nullptr, QImage());
  EXPECT_FALSE(fs::exists(snaps));
  Bitmap latest(320, 240);
  QImage drawn(372, 210, QImage::Format_RGB32);
  drawn.fill(Qt::darkBlue);
  Panel().SnapshotOfConversion(&latest, drawn);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(snaps)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_full.jpg", "Snapshot_small.bmp",
                                             "Snapshot_small.jpg"}));
  EXPECT_EQ(QImage(QString::fromStdString(snaps + "/Snapshot_full.bmp")).size(), QSize(320, 240));
  EXPECT_EQ(QImage(QString::fromStdString(snaps + "/Snapshot_small.jpg")).size(), QSize(372, 210));
  EXPECT_TRUE(actions_.openedFolders.empty());
}

}  // namespace
}  // namespace zelvo::ui
