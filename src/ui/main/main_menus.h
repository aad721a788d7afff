// The main window's menus, tool buttons and row pop-up: every command as one
// QAction, so buttons, menu items and pop-up items lead to the same operation.
//
// Threads: main thread.
#pragma once

#include <array>

class QAction;
class QMainWindow;
class QMenu;
class QToolButton;
class QWidget;
class QHBoxLayout;

namespace zelvo::ui {

struct MainActions {
  // File
  QAction* add = nullptr;
  QAction* remove = nullptr;
  QAction* clear = nullptr;
  QAction* start = nullptr;
  QAction* settings = nullptr;  // hidden: the format settings dialog
  QAction* exit = nullptr;
  // Edit
  QAction* crop = nullptr;
  QAction* trim = nullptr;
  QAction* effects = nullptr;
  QAction* checkAll = nullptr;
  QAction* uncheckAll = nullptr;
  QAction* reverseCheck = nullptr;
  QAction* check = nullptr;
  QAction* uncheck = nullptr;
  // Tools, Help
  QAction* preference = nullptr;
  std::array<QAction*, 7> skins{};
  QAction* help = nullptr;
  QAction* about = nullptr;
  // The row pop-up's own items (the same operations).
  QAction* popVideoInfo = nullptr;

  QMenu* fileMenu = nullptr;
  QMenu* editMenu = nullptr;
  QMenu* toolsMenu = nullptr;
  QMenu* skinMenu = nullptr;
  QMenu* helpMenu = nullptr;
  QMenu* popup = nullptr;

  QToolButton* btnAdd = nullptr;
  QToolButton* btnRemove = nullptr;
  QToolButton* btnClear = nullptr;
  QToolButton* btnEdit = nullptr;
  QToolButton* btnStart = nullptr;
  QToolButton* btnExit = nullptr;
  QToolButton* btnSettings = nullptr;  // hidden
};

// Builds the menu bar of window and the tool buttons into buttonRow.
MainActions BuildMainMenus(QMainWindow& window, QHBoxLayout& buttonRow);

}  // namespace zelvo::ui
