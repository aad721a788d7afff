// A conversion run from the main window: Start, the progress window, the rows'
// progress, Pause and Cancel, and the end-of-run actions, with real clips,
// the real component on its worker thread and real output files.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <algorithm>

#include "media/media_probe.h"
#include "support/window_test_support.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/main_window.h"
#include "ui/main/progress_window.h"
#include "ui/main/run_control.h"
#include "ui/main/window_texts.h"

using namespace zelvo;
using namespace zelvo::ui;
namespace fs = std::filesystem;

namespace {

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    window_ = std::make_unique<MainWindow>(actions_, folder_.SettingsPath());
    window_->show();
  }
  void TearDown() override {
    window_->close();
    window_.reset();
  }
  QString Progress(int row) { return window_->Model().index(row, kColProgress).data().toString(); }
  ProgressWindow* ProgressWin() { return window_->findChild<ProgressWindow*>("frmProgress"); }

  test::ObservingActions actions_;
  test::WindowFolder folder_;
  std::unique_ptr<MainWindow> window_;
};

struct OutputFacts {
  std::string format;
  int videoStreams = 0, audioStreams = 0;
  test::DecodedFacts decoded;
};

OutputFacts Inspect(const std::string& path) {
  OutputFacts f;
  MediaProbe probe;
  if (!probe.ProbeFile(path)) return f;
  f.format = probe.GetFormatName();
  f.videoStreams = probe.VideoStreamCount();
  f.audioStreams = probe.AudioStreamCount();
  probe.CloseFile();
  f.decoded = test::DecodeFile(path);
  return f;
}

TEST_F(RunTest, StartWithoutACheckedRowDoesNothing) {
  window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 2));
  window_->Actions().uncheckAll->trigger();
  window_->Actions().start->trigger();
  // The window may exist (the preview panel connects to it); it is never shown.
  EXPECT_TRUE(ProgressWin() == nullptr || !ProgressWin()->isVisible());
  EXPECT_EQ(window_->Component().TaskCount(), 0);
  EXPECT_TRUE(fs::is_empty(folder_.Output()));
}

// Three clips, the first and the last checked: two tasks mapped to rows 0 and
// 2, both converted to valid files of the chosen format, the rows at "100%",
// the progress window following both and gone at the end, the output folder
// opened and the machine powered off (after the countdown) once.
TEST_F(RunTest, TwoCheckedRowsOfThreeConvertEndToEnd) {
  const auto clips = test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 3);
  // A name already taken in the output folder is not overwritten.
  std::ofstream(folder_.Output() + "/clip0_(new).flv") << "keep";
  ASSERT_EQ(window_->AddFiles(clips), 3);
  window_->Model().SetChecked(1, false);
  std::ofstream(folder_.SettingsPath(), std::ios::app) << "threads=1\n";  // as Preferences stores it

  std::set<QString> progressLabels;
  test::WhenModal("frmProgress", [&](QWidget* w) {
    // The shut-down box starts unticked; the open-folder box is ticked.
    auto* shutDown = w->findChild<QCheckBox*>("ckShutDown");
    EXPECT_FALSE(shutDown->isChecked());
    EXPECT_TRUE(w->findChild<QCheckBox*>("ckOpen")->isChecked());
    shutDown->setChecked(true);
  });
  std::vector<std::pair<int, QString>> rowProgress;
  QObject::connect(&window_->Model(), &BatchListModel::dataChanged, [&](const QModelIndex& from, const QModelIndex&) {
    if (from.column() == kColProgress) rowProgress.emplace_back(from.row(), Progress(from.row()));
    if (ProgressWin()) progressLabels.insert(ProgressWin()->findChild<QLabel*>("lblProgress")->text());
  });
  int countdowns = 0;
  test::WhenModal("shutdownCountdown", [&](QWidget* box) {
    ++countdowns;
    EXPECT_EQ(actions_.powerOffs, 0);  // nothing before the user's word or the countdown's end
    test::Click(box, "btnShutDownNow");
  });

  window_->Actions().start->trigger();  // returns once the run and its end actions are over

  EXPECT_EQ(window_->Run().TaskRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(window_->Component().CodecThreads(), 1);
  EXPECT_EQ(Progress(0), "100%");
  EXPECT_EQ(Progress(1), "");
  EXPECT_EQ(Progress(2), "100%");
  ASSERT_NE(ProgressWin(), nullptr);
  EXPECT_FALSE(ProgressWin()->isVisible());
  EXPECT_TRUE(progressLabels.count("[1/2]") || progressLabels.count("[2/2]"));
  EXPECT_EQ(ProgressWin()->findChild<QLabel*>("lblProgress")->text(), "[2/2]");
  EXPECT_EQ(ProgressWin()->findChild<QLabel*>("lblOutput")->text().toStdString(), ShortenedRunPath(clips[2]));
  EXPECT_EQ(actions_.openedFolders, std::vector<std::string>{folder_.Output()});
  EXPECT_EQ(countdowns, 1);
  EXPECT_EQ(actions_.powerOffs, 1);
  // Rows 0 and 2 showed progress; row 1 never did.
  for (const auto& [row, text] : rowProgress) EXPECT_NE(row, 1);

  EXPECT_EQ(test::ReadAll(folder_.Output() + "/clip0_(new).flv"), "keep");
  for (const std::string& out : {folder_.Output() + "/clip0_(new_1).flv", folder_.Output() + "/clip2_(new).flv"}) {
    const OutputFacts f = Inspect(out);
    EXPECT_EQ(f.format, "flv") << out;
    EXPECT_EQ(f.videoStreams, 1) << out;
    EXPECT_EQ(f.audioStreams, 1) << out;
    EXPECT_GE(f.decoded.videoFrames, 45) << out;
    EXPECT_EQ(f.decoded.width, 320) << out;
    EXPECT_GT(f.decoded.audioSamples, 0) << out;
    EXPECT_EQ(f.decoded.decodeErrors, 0) << out;
  }
  EXPECT_FALSE(fs::exists(folder_.Output() + "/clip1_(new).flv"));
  // The run is over: the tasks are gone and the commands are back.
  EXPECT_EQ(window_->Component().TaskCount(), 0);
  EXPECT_TRUE(window_->Actions().start->isEnabled());
  EXPECT_TRUE(window_->Actions().add->isEnabled());
}

TEST_F(RunTest, TrimmedRowConvertsOnlyItsRange) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  LvFilesRecord& row = window_->SelectedRecord();
  row.TrimStart = 500000;
  row.TrimLength = 1000000;
  test::WhenModal("frmProgress", [](QWidget* w) { w->findChild<QCheckBox*>("ckOpen")->setChecked(false); });
  window_->Start();
  EXPECT_EQ(Progress(0), "100%");
  EXPECT_TRUE(actions_.openedFolders.empty());  // unticked this time
  const OutputFacts f = Inspect(folder_.Output() + "/clip0_(new).flv");
  // One second at 25 frames per second, give or take the frames at the cut.
  EXPECT_GE(f.decoded.videoFrames, 23);
  EXPECT_LE(f.decoded.videoFrames, 27);
}

// Paused as soon as the second task shows its first picture, then cancelled:
// the first row stays finished, the others show "Stopped", the progress
// window shows the paused state (and "Paused" only while paused) and closes,
// and no end action runs.
TEST_F(RunTest, PauseThenCancelKeepsFinishedRowsAndStopsTheCurrentOne) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 3)), 3);
  bool paused = false;
  QObject::connect(&window_->Run(), &RunControl::previewArrived, [&](int task) {
    if (task != 1 || paused) return;
    paused = true;
    // The worker waits for this call, so it is held at its next packet.
    test::Click(ProgressWin(), "btnPause");
  });
  test::WhenModal("frmProgress", [&](QWidget* w) {
    ASSERT_TRUE(test::WaitFor([&] { return paused; }));
    auto* progress = static_cast<ProgressWindow*>(w);
    EXPECT_FALSE(w->findChild<QPushButton*>("btnPause")->isEnabled());
    EXPECT_TRUE(w->findChild<QPushButton*>("btnResume")->isEnabled());
    EXPECT_TRUE(progress->PausedShown());
    EXPECT_EQ(w->findChild<QLabel*>("lblPaused")->text(), "Paused");
    test::Click(w, "btnResume");
    EXPECT_FALSE(progress->PausedShown());
    test::Click(w, "btnPause");
    EXPECT_TRUE(progress->PausedShown());
    // The 100 ms timer draws the held picture into the preview box.
    EXPECT_TRUE(test::WaitFor([&] {
      return progress->Picture().pixelColor(186, 105) != QColor(0xA6CAF0);
    }));
    test::Click(w, "btnCancel");
  });
  window_->Start();
  ASSERT_TRUE(paused);
  EXPECT_EQ(Progress(0), "100%");
  EXPECT_EQ(Progress(1), "Stopped");  // not its last percentage
  EXPECT_EQ(Progress(2), "Stopped");  // queued, never converted
  EXPECT_FALSE(ProgressWin()->isVisible());
  EXPECT_TRUE(actions_.openedFolders.empty());
  EXPECT_EQ(actions_.powerOffs, 0);
  EXPECT_TRUE(test::WaitFor([&] { return window_->Actions().start->isEnabled(); }));
  EXPECT_TRUE(fs::exists(folder_.Output() + "/clip0_(new).flv"));
  EXPECT_FALSE(fs::exists(folder_.Output() + "/clip2_(new).flv"));
  EXPECT_EQ(window_->Component().TaskCount(), 0);
}

// The row's effects are drawn on the frames the worker converts: a row with
// no saturation gives grey pictures where the test pattern is colourful.
TEST_F(RunTest, RowEffectsReachTheConvertedFrames) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  window_->SelectedRecord().Saturation = 0;
  test::WhenModal("frmProgress", [](QWidget* w) { w->findChild<QCheckBox*>("ckOpen")->setChecked(false); });
  window_->Start();
  ASSERT_EQ(Progress(0), "100%");
  const Bitmap& picture = window_->PreviewPicture();
  ASSERT_GT(picture.Width(), 0);
  int coloured = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, p += 3)
      if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 6) ++coloured;
  }
  EXPECT_EQ(coloured, 0);
}

// A checked row whose file went away gives no task and does not shift the
// rows of the tasks after it; its tooltip says why.
TEST_F(RunTest, UnreadableCheckedRowIsSkippedWithoutShiftingTaskRows) {
  const auto clips = test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 3);
  ASSERT_EQ(window_->AddFiles(clips), 3);
  fs::remove(clips[1]);
  window_->Start();
  EXPECT_EQ(window_->Run().TaskRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Progress(0), "100%");
  EXPECT_EQ(Progress(1), "");
  EXPECT_EQ(Progress(2), "100%");
  EXPECT_FALSE(window_->Model().index(1, 0).data(Qt::ToolTipRole).toString().isEmpty());
  EXPECT_TRUE(fs::exists(folder_.Output() + "/clip2_(new).flv"));
}

// A row that fails after an earlier successful run shows "Failed" with the
// message as its tooltip, not the earlier "100%"; the next good run shows
// "100%" again without the old tooltip.
TEST_F(RunTest, FailedRowShowsFailedAndANewStartClearsIt) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  auto untickOpen = [] {
    test::WhenModal("frmProgress", [](QWidget* w) { w->findChild<QCheckBox*>("ckOpen")->setChecked(false); });
  };
  untickOpen();
  window_->Start();
  ASSERT_EQ(Progress(0), "100%");
  // A sample rate the format's audio encoder refuses.
  std::ofstream(folder_.SettingsPath(), std::ios::app) << "[formatInfo1900]\nparaSampleRate=12345\n";
  untickOpen();
  window_->Start();
  EXPECT_EQ(Progress(0), "Failed");
  const QString tooltip = window_->Model().index(0, kColProgress).data(Qt::ToolTipRole).toString();
  EXPECT_FALSE(tooltip.isEmpty());

  std::ofstream(folder_.SettingsPath(), std::ios::app) << "paraSampleRate=44100\n";
  untickOpen();
  window_->Start();
  EXPECT_EQ(Progress(0), "100%");
  EXPECT_TRUE(window_->Model().index(0, kColProgress).data(Qt::ToolTipRole).toString().isEmpty());
}

// A source that ends early converts, but its row says so: "Incomplete" with
// the reason as the tooltip, and the output is kept.
TEST_F(RunTest, ASourceThatEndsEarlyShowsIncompleteWithItsReason) {
  const std::string cut = folder_.Root() + "/cut.flv";
  std::string error;
  ASSERT_TRUE(test::WriteCutFlv(cut, 8, 0.5, &error)) << error;
  ASSERT_EQ(window_->AddFiles({cut}), 1);
  test::WhenModal("frmProgress", [](QWidget* w) { w->findChild<QCheckBox*>("ckOpen")->setChecked(false); });
  window_->Start();
  EXPECT_EQ(Progress(0), "Incomplete");
  const QString tooltip = window_->Model().index(0, kColProgress).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tooltip.endsWith("of 8.0 s: the source ends early")) << tooltip.toStdString();
  bool kept = false;
  for (const auto& e : std::filesystem::directory_iterator(folder_.Output()))
    kept = kept || e.path().filename().string().rfind("cut_(new).", 0) == 0;
  EXPECT_TRUE(kept);
}

// Closing the main window during a run asks first: "Keep Converting" leaves
// the run and the window as they were, "Stop and Quit" stops the run and
// closes. The run is held by a pause so that it is still working when asked.
TEST_F(RunTest, ClosingDuringARunAsksToStopOrKeepConverting) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  bool asked = false, stopAsked = false;
  test::WhenModal("frmProgress", [&](QWidget* progress) {
    test::Click(progress, "btnPause");
    // The main window is not blocked: Exit is there, the rest is locked.
    EXPECT_TRUE(window_->Actions().exit->isEnabled());
    EXPECT_FALSE(window_->Actions().editMenu->menuAction()->isEnabled());
    EXPECT_FALSE(window_->centralWidget()->isEnabled());
    EXPECT_FALSE(QApplication::activeModalWidget() == progress);

    test::WhenModal("msgStopAndQuit", [&](QWidget* box) {
      asked = true;
      test::Click(box, "btnKeepConverting");
    }, 20000);
    window_->Actions().exit->trigger();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(window_->Run().Running());

    test::WhenModal("msgStopAndQuit", [&](QWidget* box) {
      stopAsked = true;
      test::Click(box, "btnStopAndQuit");
    }, 20000);
    window_->close();
  });
  window_->Start();  // returns once the run has ended
  EXPECT_TRUE(stopAsked);
  EXPECT_FALSE(window_->Run().Running());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(ProgressWin()->isVisible());
}

}  // namespace
