#include "ui/main/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace zelvo::ui {

namespace {

// One synchronous call: handed over and finished under its own lock, so the
// worker's data and the main thread's results are published by that lock
// (and not only by the event queue's internals).
struct Call {
  std::mutex lock;
  std::condition_variable finished;
  const std::function<void()>* fn = nullptr;  // guarded by lock until done
  bool done = false;                          // guarded by lock
  std::exception_ptr error;                   // guarded by lock
};

}  // namespace

bool QtDispatcher::IsMainThread() const {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void QtDispatcher::RunInMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<Call>();
  {
    std::lock_guard<std::mutex> guard(call->lock);
    call->fn = &fn;
  }
  // The main thread runs the call from its event loop, or from
  // processEvents while it waits itself; the worker waits here meanwhile.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [call] {
        std::unique_lock<std::mutex> guard(call->lock);
        const std::function<void()>* f = call->fn;
        guard.unlock();
        std::exception_ptr error;
        try {
          (*f)();
        } catch (...) {
          error = std::current_exception();
        }
        guard.lock();
        call->error = error;
        call->done = true;
        call->finished.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> guard(call->lock);
  call->finished.wait(guard, [&] { return call->done; });
  if (call->error) std::rethrow_exception(call->error);
}

void QtDispatcher::ProcessPending() { QCoreApplication::processEvents(); }

void InstallQtDispatcher() { InstallDispatcher(std::make_shared<QtDispatcher>()); }

}  // namespace zelvo::ui
