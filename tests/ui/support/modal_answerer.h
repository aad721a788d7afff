// Window-test helpers: waiting on a condition with a deadline while the event
// loop runs, and answering the message boxes a window shows.
#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace zelvo::test {

// Runs the event loop until cond holds; false when the deadline passes first.
inline bool WaitUntil(const std::function<bool()>& cond, int deadlineMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() > deadlineMs) return false;
    QTest::qWait(5);
  }
  return true;
}

// Answers every message box that comes up while it lives with OK (or its
// escape button), keeping each box's title and text.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      titles_ << box->windowTitle();
      texts_ << box->text();
      if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
      else
        box->reject();
    });
    timer_.start(2);
  }
  const QStringList& Texts() const { return texts_; }
  const QStringList& Titles() const { return titles_; }
  // Waits until count boxes were answered.
  bool WaitForCount(int count) { return WaitUntil([&] { return texts_.size() >= count; }); }

 private:
  QTimer timer_;
  QStringList texts_;
  QStringList titles_;
};

}  // namespace zelvo::test
