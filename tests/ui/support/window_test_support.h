// What the window tests share: an observer of the system actions, a folder
// with a settings INI of the test's own, and a way to act on a modal dialog
// once it is up (tests drive modal windows from the event loop they run).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "test_media.h"
#include "ui/main/system_actions.h"

namespace zelvo::test {

// Records what the windows ask of the desktop; never performs it.
class ObservingActions final : public ui::SystemActions {
 public:
  void OpenFolder(const std::string& folder, bool maximised) override {
    openedFolders.push_back(folder);
    lastMaximised = maximised;
  }
  void OpenAddress(const std::string& url) override { openedAddresses.push_back(url); }
  bool PowerOff(std::string&) override {
    ++powerOffs;
    return true;
  }
  bool IsOnOpticalDisc(const std::string& folder) override {
    for (const std::string& f : opticalFolders)
      if (folder == f) return true;
    return false;
  }
  std::vector<std::string> openedFolders, openedAddresses, opticalFolders;
  bool lastMaximised = false;
  int powerOffs = 0;
};

// A fresh folder for the test with a settings INI inside and an output folder.
class WindowFolder {
 public:
  explicit WindowFolder(const std::string& settingsBody = "FormatCode=1900\n")
      : root_(FreshTestFolder("ui")), output_(root_ + "/out") {
    std::filesystem::create_directories(output_);
    std::ofstream(SettingsPath()) << "[settings]\nOutPutDir=" << output_ << "\n" << settingsBody;
  }
  std::string SettingsPath() const { return root_ + "/settings.ini"; }
  const std::string& Root() const { return root_; }
  const std::string& Output() const { return output_; }

 private:
  std::string root_, output_;
};

// n copies of a clip under other names in folder: name0.ext, name1.ext, ...
inline std::vector<std::string> CopiesOf(const std::string& clip, const std::string& folder, int n,
                                         const std::string& name = "clip") {
  std::vector<std::string> paths;
  const std::string ext = std::filesystem::path(clip).extension().string();
  for (int i = 0; i < n; ++i) {
    const std::string p = folder + "/" + name + std::to_string(i) + ext;
    std::filesystem::copy_file(clip, p, std::filesystem::copy_options::overwrite_existing);
    paths.push_back(p);
  }
  return paths;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits, running the event loop, until cond holds; false after the deadline.
inline bool WaitFor(const std::function<bool()>& cond, int deadlineMs = 120000) {
  return QTest::qWaitFor(cond, deadlineMs);
}

// The modal widget named name, or else the shown window of that name (the
// progress window of a run does not block the main window); null when neither
// is up.
inline QWidget* UpWindow(const QString& name) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal->objectName() == name) return modal;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == name) return w;
  return nullptr;
}

// Runs act on the first modal widget (or shown window) whose objectName is
// name once it is up; checked from the event loop every few milliseconds
// until the deadline.
inline void WhenModal(const QString& name, std::function<void(QWidget*)> act, int deadlineMs = 120000) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, name, act, clock, deadlineMs] {
    QWidget* modal = UpWindow(name);
    // Acted on once it can take input: shown and exposed on the screen.
    if (modal && modal->windowHandle() && modal->windowHandle()->isExposed()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    } else if (clock->elapsed() > deadlineMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window " << name.toStdString() << " appeared";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
    }
  });
  timer->start();
}

// Clicks the child button with this objectName, as the user's click does
// (pressed, released, clicked).
inline void Click(QWidget* parent, const char* name) {
  auto* b = parent->findChild<QAbstractButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  ASSERT_TRUE(b->isEnabled()) << name;
  b->click();
}

}  // namespace zelvo::test
