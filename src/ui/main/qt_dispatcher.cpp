#include "ui/main/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace zelvo::ui {

namespace {

// One synchronous call; its fields are guarded by the pump's lock_.
struct Call {
  const std::function<void()>* fn = nullptr;
  bool done = false;
  std::exception_ptr error;
};

}  // namespace

// The main thread's end of the dispatcher: the waiting calls and the slot
// the queued wake-up runs.
class CallPump final : public QObject {
  Q_OBJECT

 public:
  // Any thread other than the pump's: queues the call, wakes the main
  // thread and waits until the call has run.
  void Run(const std::function<void()>& fn) {
    auto call = std::make_shared<Call>();
    call->fn = &fn;
    std::unique_lock<std::mutex> guard(lock_);
    queue_.push_back(call);
    guard.unlock();
    // A string-named slot: the posted event is Qt's own and carries nothing
    // of ours. One wake-up per call, so none is lost.
    QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
    guard.lock();
    finished_.wait(guard, [&] { return call->done; });
    if (call->error) std::rethrow_exception(call->error);
  }

  // Main thread: runs every waiting call, each outside the lock.
  Q_INVOKABLE void RunPending() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!queue_.empty()) {
      std::shared_ptr<Call> call = queue_.front();
      queue_.pop_front();
      const std::function<void()>* fn = call->fn;
      guard.unlock();
      std::exception_ptr error;
      try {
        (*fn)();
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      call->error = error;
      call->done = true;
      finished_.notify_all();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable finished_;          // signalled when a call is done
  std::deque<std::shared_ptr<Call>> queue_;   // guarded by lock_
};

QtDispatcher::QtDispatcher() : pump_(std::make_unique<CallPump>()) {}

QtDispatcher::~QtDispatcher() {
  // Normally the main thread; otherwise the pump is left to its own thread.
  if (pump_->thread() != QThread::currentThread()) pump_.release()->deleteLater();
}

bool QtDispatcher::IsMainThread() const {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void QtDispatcher::RunInMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  pump_->Run(fn);
}

void QtDispatcher::ProcessPending() { QCoreApplication::processEvents(); }

void InstallQtDispatcher() { InstallDispatcher(std::make_shared<QtDispatcher>()); }

}  // namespace zelvo::ui

#include "qt_dispatcher.moc"
