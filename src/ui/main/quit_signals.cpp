/*
 * Turns SIGTERM, SIGHUP and SIGINT into a Qt signal. The handler writes the signal number as one
 * byte into a non-blocking pipe, and a socket notifier on the read end calls ReadSignals in the
 * main thread, which emits quitRequested with the last number read. QuitWindowOnSignals then has
 * the window quit and the application exit.
 */
#include "ui/main/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "ui/main/main_window.h"

namespace zelvo::ui {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Process-wide by nature: the handler can reach nothing else.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void OnQuitSignal(int signalNumber) {
  // Only the constructor sets g_received back to zero, so any later signal of the three kinds
  // takes this path.
  if (g_received.fetch_add(1) > 0) {
    // The first is still being handled: this one ends the process.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    return;
  }
  // write may change errno, which the interrupted code could be reading.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_received = 0;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::ReadSignals);
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  installed_ = true;
}

QuitSignals::~QuitSignals() {
  if (!installed_) return;
  // The dispositions are restored before the pipe closes, so the handler no longer runs once its
  // descriptors go.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  delete notifier_;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::ReadSignals() {
  unsigned char byte = 0;
  int last = 0;
  while (read(g_pipe[0], &byte, 1) == 1) last = byte;
  if (last != 0) emit quitRequested(last);
}

void QuitWindowOnSignals(QuitSignals& source, MainWindow& window) {
  QObject::connect(&source, &QuitSignals::quitRequested, &window, [&window](int signalNumber) {
    window.QuitForSignal();
    // SIGTERM (15) gives exit code 143, SIGINT (2) gives 130.
    QCoreApplication::exit(128 + signalNumber);
  });
}

}  // namespace zelvo::ui
