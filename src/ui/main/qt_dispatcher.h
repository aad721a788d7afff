// The windows' main-thread dispatcher: a worker's synchronous call is queued
// under the dispatcher's own lock and the main thread is woken through a
// queued call that carries no data, so everything the call needs is published
// by that lock (and not only by the event queue's internals). Pumping is
// processEvents. Installed once the application object exists.
//
// Threads: made and destroyed in the main thread; RunInMainThread from any
// thread.
#pragma once

#include <memory>

#include "media/dispatcher.h"

namespace zelvo::ui {

class CallPump;

class QtDispatcher final : public MainThreadDispatcher {
 public:
  // Main thread, with the application object alive.
  QtDispatcher();
  ~QtDispatcher() override;
  bool IsMainThread() const override;
  void RunInMainThread(const std::function<void()>& fn) override;
  void ProcessPending() override;

 private:
  std::unique_ptr<CallPump> pump_;  // lives in the main thread
};

// Installs a QtDispatcher as the process's dispatcher. Call in the main
// thread after the QApplication is made.
void InstallQtDispatcher();

}  // namespace zelvo::ui
