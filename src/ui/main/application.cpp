/*
 * Provides the program's application object, whose notify override turns any exception that
 * escapes an event handler into a message box instead of ending the program. ShowApplicationError
 * chooses the box's icon and text from the exception's type.
 */
#include "ui/main/application.h"

#include <QMessageBox>

#include "engine/engine_exception.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(kApplicationTitle);
  setApplicationDisplayName(kApplicationTitle);
  setQuitOnLastWindowClosed(true);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowApplicationError(activeWindow(), std::current_exception());
    // Returning false reports the event as unhandled, and the event loop keeps running.
    return false;
  }
}

void ShowApplicationError(QWidget* parent, std::exception_ptr error) {
  QMessageBox::Icon icon = QMessageBox::Critical;
  std::string text;
  try {
    // Rethrowing is how the exception_ptr's type is tested: the first matching handler decides the
    // icon and the text.
    std::rethrow_exception(error);
  } catch (const EngineException& e) {
    icon = QMessageBox::Warning;
    text = e.what();
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown error";
  }
  QMessageBox box(icon, kApplicationTitle, QString::fromStdString(ErrorDisplayText(text)), QMessageBox::Ok, parent);
  box.setObjectName("errorDisplay");
  box.exec();
}

}  // namespace zelvo::ui
