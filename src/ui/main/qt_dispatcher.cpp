#include "ui/main/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace zelvo::ui {

bool QtDispatcher::IsMainThread() const {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void QtDispatcher::RunInMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  std::exception_ptr error;
  // The worker waits until the main thread has run the call; the main thread
  // runs it from its event loop, or from processEvents while it waits itself.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

void QtDispatcher::ProcessPending() { QCoreApplication::processEvents(); }

void InstallQtDispatcher() { InstallDispatcher(std::make_shared<QtDispatcher>()); }

}  // namespace zelvo::ui
