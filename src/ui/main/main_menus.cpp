/*
 * Builds every menu item, pop-up item and tool button of the main window and returns their
 * pointers together in one MainActions value. Each command is one QAction parented to the window.
 * The tool buttons and the pop-up's Add, Remove, Clear and Start items own no command; they
 * forward to the menu actions. A handler connected to a menu action therefore serves every way of
 * reaching it. Settings, its button and the effects item start hidden, and enabled states are left
 * to the caller, with Bind keeping each bound button in step with its action.
 */
#include "ui/main/main_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

#include "ui/main/skins.h"

namespace zelvo::ui {

namespace {

QAction* Action(QWidget& owner, const char* caption, const char* name) {
  // Parenting to owner ties the action's lifetime to the window; the object name lets code and
  // tests find it.
  auto* a = new QAction(caption, &owner);
  a->setObjectName(name);
  return a;
}

QToolButton* Button(const QString& caption, const char* name, QStyle::StandardPixmap icon, QWidget& owner,
                    QHBoxLayout& row) {
  auto* b = new QToolButton(&owner);
  b->setObjectName(name);
  b->setText(caption);
  b->setIcon(owner.style()->standardIcon(icon));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Gives every button in the row a common minimum width.
  b->setMinimumWidth(78);
  row.addWidget(b);
  return b;
}

// A button that runs an action and follows its enabled state, keeping its
// own caption (and mnemonic) as specified.
void Bind(QToolButton* b, QAction* a) {
  // The click goes through trigger, so the button runs exactly what the menu item runs.
  QObject::connect(b, &QToolButton::clicked, a, &QAction::trigger);
  QObject::connect(a, &QAction::enabledChanged, b, &QToolButton::setEnabled);
  // enabledChanged reports only later changes, so the current state is copied once here.
  b->setEnabled(a->isEnabled());
}

}  // namespace

MainActions BuildMainMenus(QMainWindow& w, QHBoxLayout& row) {
  MainActions m;
  QMenuBar* bar = w.menuBar();
  m.add = Action(w, "&Add", "mnuAdd");
  m.remove = Action(w, "&Remove", "mnuRemove");
  m.clear = Action(w, "&Clear", "mnuClear");
  m.start = Action(w, "&Start", "mnuStart");
  m.settings = Action(w, "Se&ttings", "mnuSettings");
  m.settings->setVisible(false);
  m.exit = Action(w, "&Exit", "mnuExit");
  m.fileMenu = bar->addMenu("&File");
  m.fileMenu->setObjectName("mnuFile");
  // Settings is added even though it is hidden, so making the action visible is enough to show the
  // item.
  m.fileMenu->addActions({m.add, m.remove, m.clear, m.start});
  m.fileMenu->addSeparator();
  m.fileMenu->addActions({m.settings, m.exit});

  m.crop = Action(w, "&Crop", "mnuCrop");
  m.trim = Action(w, "&Trim", "mnuTrim");
  m.effects = Action(w, "&Video Effect && Water Mark", "mnuEffects");
  m.effects->setVisible(false);  // made visible when the menu opens
  m.checkAll = Action(w, "&Check All", "mnuCheckAll");
  m.uncheckAll = Action(w, "&Uncheck All", "mnuUncheckAll");
  m.reverseCheck = Action(w, "&Reverse Check", "mnuReverseCheck");
  m.check = Action(w, "C&heck", "mnuCheck");
  m.uncheck = Action(w, "U&ncheck", "mnuUncheck");
  m.editMenu = bar->addMenu("&Edit");
  m.editMenu->setObjectName("mnuEdit");
  m.editMenu->addActions({m.crop, m.trim, m.effects});
  m.editMenu->addSeparator();
  m.editMenu->addActions({m.checkAll, m.uncheckAll, m.reverseCheck});
  m.editMenu->addSeparator();
  m.editMenu->addActions({m.check, m.uncheck});

  m.preference = Action(w, "&Preference", "mnuPreference");
  m.toolsMenu = bar->addMenu("&Tools");
  m.toolsMenu->setObjectName("mnuTools");
  m.toolsMenu->addAction(m.preference);
  m.skinMenu = m.toolsMenu->addMenu("&Skin");
  m.skinMenu->setObjectName("mnuSkin");
  for (int i = 0; i < kSkinCount; ++i) {
    // The caption is converted to a QString inside Action, so the temporary string only has to
    // live for the call. The name given here is replaced on the next line with a numbered one:
    // mnuSkin0, mnuSkin1 and so on.
    m.skins[static_cast<size_t>(i)] = Action(w, std::string(kSkinNames[static_cast<size_t>(i)]).c_str(), "mnuSkinItem");
    m.skins[static_cast<size_t>(i)]->setObjectName(QString("mnuSkin%1").arg(i));
    // Checkable so the skin menu can tick the stored skin.
    m.skins[static_cast<size_t>(i)]->setCheckable(true);
    m.skinMenu->addAction(m.skins[static_cast<size_t>(i)]);
  }

  m.help = Action(w, "&Help", "mnuHelpItem");
  m.about = Action(w, "&About", "mnuAbout");
  m.helpMenu = bar->addMenu("&Help");
  m.helpMenu->setObjectName("mnuHelp");
  m.helpMenu->addActions({m.help, m.about});

  // The row pop-up: the same commands, plus file information.
  m.popVideoInfo = Action(w, "Video Infomation", "popVideoInfo");
  m.popup = new QMenu(&w);
  m.popup->setObjectName("popFiles");
  auto* popAdd = Action(w, "Add", "popAdd");
  auto* popRemove = Action(w, "Remove", "popRemove");
  auto* popClear = Action(w, "Clear", "popClear");
  auto* popStart = Action(w, "Start", "popStart");
  // The pop-up's file items are separate actions that forward to the File actions, so the main
  // window can enable them apart from the File menu and the buttons.
  QObject::connect(popAdd, &QAction::triggered, m.add, &QAction::trigger);
  QObject::connect(popRemove, &QAction::triggered, m.remove, &QAction::trigger);
  QObject::connect(popClear, &QAction::triggered, m.clear, &QAction::trigger);
  QObject::connect(popStart, &QAction::triggered, m.start, &QAction::trigger);
  // crop, trim and effects are the Edit menu's own actions, so enabling or showing them in one
  // place affects both menus.
  m.popup->addActions({m.crop, m.trim, m.effects, m.popVideoInfo});
  m.popup->addSeparator();
  m.popup->addActions({popAdd, popRemove, popClear});
  m.popup->addSeparator();
  m.popup->addAction(popStart);

  m.btnAdd = Button("&Add", "btnAdd", QStyle::SP_FileDialogNewFolder, w, row);
  m.btnRemove = Button("&Remove", "btnRemove", QStyle::SP_TrashIcon, w, row);
  m.btnClear = Button("&Clear", "btnClear", QStyle::SP_DialogResetButton, w, row);
  m.btnEdit = Button("&Edit", "btnEdit", QStyle::SP_FileDialogDetailedView, w, row);
  m.btnStart = Button("&Start", "btnStart", QStyle::SP_MediaPlay, w, row);
  m.btnSettings = Button("&Settings", "btnSettings", QStyle::SP_FileDialogInfoView, w, row);
  m.btnSettings->setVisible(false);
  // The stretch pushes Exit to the right end of the row.
  row.addStretch(1);
  m.btnExit = Button("&Exit", "btnExit", QStyle::SP_DialogCloseButton, w, row);
  // Alt+E belongs to the Edit menu: the two buttons whose captions share the
  // letter keep it underlined but take no shortcut.
  m.btnEdit->setShortcut({});
  m.btnExit->setShortcut({});
  Bind(m.btnAdd, m.add);
  Bind(m.btnRemove, m.remove);
  Bind(m.btnClear, m.clear);
  Bind(m.btnStart, m.start);
  // Bind follows the enabled state, not visibility, which is why the Settings button was hidden
  // separately above.
  Bind(m.btnSettings, m.settings);
  // Exit is connected without Bind, so the button stays enabled whatever the exit action's state.
  QObject::connect(m.btnExit, &QToolButton::clicked, m.exit, &QAction::trigger);
  // m is captured by value; the popup and btnEdit pointers stay valid because both objects are
  // children of w. The pop-up opens at the button's bottom-left corner, mapped to screen
  // coordinates.
  QObject::connect(m.btnEdit, &QToolButton::clicked, &w, [m, &w] {
    m.popup->popup(m.btnEdit->mapToGlobal(QPoint(0, m.btnEdit->height())));
    (void)w;
  });
  // Returned by value: the struct holds only pointers, and every object it points to belongs to w.
  return m;
}

}  // namespace zelvo::ui
