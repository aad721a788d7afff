// The window program's answer to SIGTERM, SIGHUP and SIGINT (a logout, a
// closed terminal, Ctrl-C): in every state it ends as Cancel would — the run
// stopped with its output closed properly, the open dialogs closed — and then
// quits, so that a logout never waits on a modal dialog.
//
// The handler only writes the signal's number into a pipe (async-signal-safe);
// a socket notifier in the main thread reads it and tells quitRequested. A
// second signal while the first is being handled ends the process at once
// with the signal's default action.
//
// Threads: construct, destroy and receive quitRequested in the main thread.
// The pipe and the count of signals received are process-wide, as signal
// dispositions are; one QuitSignals may exist at a time.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zelvo::ui {

class MainWindow;

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; on failure (no pipe, another QuitSignals alive)
  // Installed() is false and the signals keep their dispositions.
  explicit QuitSignals(QObject* parent = nullptr);
  // Restores the dispositions the constructor found.
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  bool Installed() const { return installed_; }

 signals:
  void quitRequested(int signalNumber);

 private:
  void ReadSignals();

  bool installed_ = false;
  QSocketNotifier* notifier_ = nullptr;
};

// What the window program does on a signal: the window stops its run, closes
// its dialogs and itself (MainWindow::QuitForSignal), then the application's
// event loops end with the exit code 128 + the signal's number.
void QuitWindowOnSignals(QuitSignals& source, MainWindow& window);

}  // namespace zelvo::ui
