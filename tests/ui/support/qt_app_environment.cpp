// One application object for the whole window-test binary, on the screenless
// platform unless one is chosen; the windows under test need it alive from
// the first test to the last.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "ui/main/application.h"
#include "ui/main/qt_dispatcher.h"

namespace {

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    // The program's own application object, so exceptions reaching the event
    // loop are shown as the program shows them, and its dispatcher, so
    // worker events reach the windows as they do in the program.
    app_ = std::make_unique<zelvo::ui::Application>(argc_, argv_);
    zelvo::ui::InstallQtDispatcher();
  }
  void TearDown() override {
    zelvo::InstallDispatcher(nullptr);
    app_.reset();
  }

 private:
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// gtest owns registered environments.
[[maybe_unused]] ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace

// SDL keeps a few bytes of its sound-driver state until SDL_Quit, which the
// program leaves to process exit because several players share SDL.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }
