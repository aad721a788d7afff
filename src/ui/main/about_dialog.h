// The about box: product name and version, the web address as a link, Ok.
// Threads: main thread.
#pragma once

#include <QDialog>

namespace zelvo {
class GlobalObject;
}

namespace zelvo::ui {

class SystemActions;

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  AboutDialog(const GlobalObject& global, SystemActions& actions, QWidget* owner);
};

}  // namespace zelvo::ui
