/*
 * Builds a shared test clip once per process, prepares window tests once, and drives a modal
 * dialog from inside its own exec() loop.
 */
#include "edit_test_support.h"

#include <QDialog>

#include <gtest/gtest.h>

#include "test_media.h"
#include "ui/main/qt_dispatcher.h"

namespace zelvo::test {

const std::string& Clip640x480() {
  // The static runs the lambda once per process; a failed write is reported once, and its path is
  // still returned.
  static const std::string path = [] {
    ClipOptions o;
    o.path = FixtureDir() + "/edit_640x480.mp4";
    o.width = 640;
    o.height = 480;
    o.seconds = 3.0;
    o.videoBitRate = 800000;
    std::string error;
    if (!WriteClip(o, &error)) ADD_FAILURE() << error;
    return o.path;
  }();
  return path;
}

void PrepareWindowTests() {
  LoadMediaLibrariesForTests();
  // LoadMediaLibrariesForTests runs on every call, but the static installs the dispatcher only on
  // the first.
  static const bool installed = [] {
    ui::InstallQtDispatcher();
    return true;
  }();
  (void)installed;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

int RunModalAfter(QDialog& dialog, const std::function<void(std::function<void()>)>& queueAfterShowing,
                  const std::function<void()>& body) {
  bool ran = false;
  // queueAfterShowing must schedule this lambda to run after exec() starts; ran shows whether it
  // did.
  queueAfterShowing([&] {
    ran = true;
    body();
    // A failed assertion leaves the body early: never leave the test waiting.
    if (dialog.isVisible()) dialog.reject();
  });
  const int result = dialog.exec();
  EXPECT_TRUE(ran) << "the dialog closed before the test could drive it";
  return result;
}

}  // namespace zelvo::test
