// The window program's termination signals: SIGTERM raised in this process
// reaches the real main window through the program's own handler, with a
// modal dialog open or during a run, and the event loop ends within a few
// seconds with the dialogs and the window closed and the run stopped.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "support/window_test_support.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/main_window.h"
#include "ui/main/quit_signals.h"
#include "ui/main/run_control.h"

using namespace zelvo;
using namespace zelvo::ui;

namespace {

constexpr int kDeadlineMs = 5000;

class QuitSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    window_ = std::make_unique<MainWindow>(actions_, folder_.SettingsPath());
    window_->show();
    ASSERT_TRUE(signals_.Installed());
    QuitWindowOnSignals(signals_, *window_);
  }
  void TearDown() override {
    window_->close();
    window_.reset();
  }
  // Runs the application's event loop as the program does, with what to do
  // first; returns its exit code and the time from the signal to its end.
  int RunProgramLoop(const std::function<void()>& first) {
    QTimer::singleShot(0, window_.get(), first);
    // A loop the signal does not end is ended here, and the test fails.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(-1); });
    guard.start(120000);
    return QApplication::exec();
  }
  void RaiseWhenUp(const QString& name, const std::function<void(QWidget*)>& before = {}) {
    test::WhenModal(name, [this, before](QWidget* w) {
      if (before) before(w);
      raised_.start();
      std::raise(SIGTERM);
    });
  }

  test::ObservingActions actions_;
  test::WindowFolder folder_;
  std::unique_ptr<MainWindow> window_;
  QuitSignals signals_;
  QElapsedTimer raised_;
};

TEST_F(QuitSignalTest, SigtermWithAModalDialogOpenClosesItAndQuits) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  QWidget* dialog = nullptr;
  RaiseWhenUp("frmWaterMark", [&](QWidget* w) { dialog = w; });
  const int code = RunProgramLoop([this] {
    emit window_->Actions().editMenu->aboutToShow();  // enables the row commands
    window_->Actions().effects->trigger();
  });
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_LT(raised_.elapsed(), kDeadlineMs);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(QuitSignalTest, SigtermDuringARunStopsItAndQuits) {
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  // Held by a pause, so the signal comes while the task works.
  RaiseWhenUp("frmProgress", [](QWidget* progress) { test::Click(progress, "btnPause"); });
  const int code = RunProgramLoop([this] { window_->Start(); });
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_LT(raised_.elapsed(), kDeadlineMs);
  EXPECT_FALSE(window_->isVisible());
  // The worker has ended before the window went.
  EXPECT_FALSE(window_->Component().Working() && !window_->Component().AllDone());
  // What the stopped task wrote was closed properly before it took its final
  // name: no temporary file is left, and any output there opens and decodes.
  for (const auto& e : std::filesystem::directory_iterator(folder_.Output())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".zelvo-part"), std::string::npos) << name;
    EXPECT_EQ(test::DecodeFile(e.path().string()).decodeErrors, 0) << name;
  }
}

}  // namespace
