// The windows' main-thread dispatcher: a worker's synchronous call becomes a
// blocking queued call onto the application object, and pumping is
// processEvents. Installed once the application object exists.
#pragma once

#include <memory>

#include "media/dispatcher.h"

namespace zelvo::ui {

class QtDispatcher final : public MainThreadDispatcher {
 public:
  bool IsMainThread() const override;
  void RunInMainThread(const std::function<void()>& fn) override;
  void ProcessPending() override;
};

// Installs a QtDispatcher as the process's dispatcher. Call in the main
// thread after the QApplication is made.
void InstallQtDispatcher();

}  // namespace zelvo::ui
