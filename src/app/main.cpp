// The window program: the application with its main-thread dispatcher, the
// cover while the main window is made, then the event loop. Files named on
// the command line are added to the list.
#include <QTimer>

#include <string>
#include <vector>

#include "settings/global_object.h"
#include "ui/main/application.h"
#include "ui/main/cover_window.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_dispatcher.h"
#include "ui/main/system_actions.h"

int main(int argc, char** argv) {
  zelvo::ui::Application app(argc, argv);
  zelvo::ui::InstallQtDispatcher();

  zelvo::ui::CoverWindow cover(zelvo::ExecutableFolder());
  cover.show();
  cover.repaint();
  QCoreApplication::processEvents();

  zelvo::ui::MainWindow window(zelvo::ui::DesktopSystemActions());
  cover.CloseWhenShown(&window);
  window.show();

  std::vector<std::string> files;
  for (const QString& arg : app.arguments().mid(1))
    if (!arg.startsWith("-")) files.push_back(arg.toStdString());
  if (!files.empty())
    QTimer::singleShot(0, &window, [&window, files] { window.AddFiles(files); });
  return app.exec();
}
