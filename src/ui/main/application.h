// The program's application object: the application-wide error display for
// exceptions that reach the event loop, and the application title.
//
// Threads: main thread.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>

class QWidget;

namespace zelvo::ui {

inline constexpr const char* kApplicationTitle = "Mirta Video Converter";

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  // Exceptions raised by an event handler are shown and the program goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an exception as the application does: engine errors with a warning
// icon, others with an error icon, the application title as caption and a
// final "." where the text lacks one.
void ShowApplicationError(QWidget* parent, std::exception_ptr error);

}  // namespace zelvo::ui
