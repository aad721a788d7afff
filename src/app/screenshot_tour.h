// The documentation's screenshots, taken by the program itself: it adds the
// given files, then shows the main window, a run's progress window,
// Preferences, File information and About in turn and saves each as a PNG in
// a folder. Used by scripts/screenshots.sh under a virtual X server.
#pragma once

#include <string>
#include <vector>

namespace zelvo::ui {

class MainWindow;

// Starts the tour from the event loop; the application quits at its end.
void StartScreenshotTour(MainWindow& window, const std::vector<std::string>& files, const std::string& folder);

}  // namespace zelvo::ui
