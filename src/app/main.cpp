// The window program: the application with its main-thread dispatcher, the
// cover while the main window is made, then the event loop. Files named on
// the command line are added to the list; --settings FILE uses another
// settings INI.
#include <QTimer>

#include <string>
#include <vector>

#include "component/temporary_outputs.h"
#include "settings/global_object.h"
#include "settings/ini_store.h"
#include "settings/output_naming.h"
#include "ui/main/application.h"
#include "ui/main/cover_window.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_dispatcher.h"
#include "ui/main/quit_signals.h"
#include "ui/main/system_actions.h"
#include "screenshot_tour.h"

int main(int argc, char** argv) {
  zelvo::ui::Application app(argc, argv);
  zelvo::ui::InstallQtDispatcher();

  zelvo::ui::CoverWindow cover(zelvo::ExecutableFolder());
  cover.show();
  cover.repaint();
  QCoreApplication::processEvents();

  std::vector<std::string> files;
  QString tourFolder, settingsPath;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--screenshot-tour" && i + 1 < args.size()) tourFolder = args[++i];
    else if (args[i] == "--settings" && i + 1 < args.size()) settingsPath = args[++i];
    else if (!args[i].startsWith("-")) files.push_back(args[i].toStdString());
  }

  {
    // Outputs that a run which ended abruptly left under their temporary names.
    zelvo::GlobalObject global;
    zelvo::InitializeGlobalObject(global);
    const zelvo::IniFile settings(settingsPath.isEmpty() ? global.SettingsIniPath() : settingsPath.toStdString());
    zelvo::RemoveStaleTemporaryOutputs(zelvo::StoredOutputFolder(settings));
  }

  zelvo::ui::MainWindow window(zelvo::ui::DesktopSystemActions(), settingsPath.toStdString());
  // A logout's SIGTERM, SIGHUP and Ctrl-C end the program as Cancel would.
  zelvo::ui::QuitSignals quitSignals;
  zelvo::ui::QuitWindowOnSignals(quitSignals, window);
  cover.CloseWhenShown(&window);
  window.show();

  if (!tourFolder.isEmpty()) {
    // The documentation's pictures; nothing is opened or powered off.
    zelvo::ui::StartScreenshotTour(window, files, tourFolder.toStdString());
  } else if (!files.empty())
    QTimer::singleShot(0, &window, [&window, files] { window.AddFiles(files); });
  return app.exec();
}
