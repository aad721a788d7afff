// Fixture of the format chooser and parameter tests: a global object whose
// settings INI is a fresh file of the test and whose format INI is the shipped
// one (or a copy the test changes), the media libraries loaded, and helpers
// that drive the list and the combos as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <string>

#include "settings/global_object.h"
#include "settings/ini_store.h"
#include "settings/settings_keys.h"
#include "modal_answerer.h"
#include "test_media.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace zelvo::test {

class FormatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadMediaLibrariesForTests();
    folder_ = FreshTestFolder("ui-format");
    global_.SetProductName(kProductName);
    global_.SetSettingsIniPath(SettingsPath());
    global_.SetFormatIniPath(ExecutableFolder() + std::string(keys::kFormatIniName));
  }

  std::string SettingsPath() const { return folder_ + "/" + std::string(keys::kSettingsIniName); }
  // A value of the settings INI; "<none>" when it is missing.
  std::string Setting(const std::string& section, const std::string& key) const {
    const IniFile ini(SettingsPath());
    return ini.Read(section, key).value_or("<none>");
  }
  // A copy of the shipped format INI that the test may change; the global
  // object reads it from now on.
  IniFile CopyFormatIni() {
    const std::string copy = folder_ + "/" + std::string(keys::kFormatIniName);
    std::filesystem::copy_file(global_.FormatIniPath(), copy, std::filesystem::copy_options::overwrite_existing);
    global_.SetFormatIniPath(copy);
    return IniFile(copy);
  }

  static void ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // Lets queued work (the checks of a left combo) run.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QTest::qWait(1);
  }
  // Where the focus goes when the window is active again (a message box
  // that was shown has just been closed).
  static bool FocusReturnsTo(QWidget* widget) {
    return WaitUntil([widget] { return widget->window()->focusWidget() == widget || widget->hasFocus(); });
  }
  static void Paste(QComboBox* combo, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(combo, Qt::Key_V, Qt::ControlModifier);
  }
  // Selects item index of a combo with the arrow keys, as a user does.
  static void PickWithKeyboard(QComboBox* combo, int index) {
    combo->setFocus(Qt::TabFocusReason);
    if (index > 0 || combo->count() == 1) {
      combo->setCurrentIndex(index - 1);
      QTest::keyClick(combo, Qt::Key_Down);
    } else {
      combo->setCurrentIndex(1);
      QTest::keyClick(combo, Qt::Key_Up);
    }
    ASSERT_EQ(combo->currentIndex(), index);
  }

  // The row of a category (by index) or a format (by code); -1 when not shown.
  static int RowOf(QListWidget* list, bool item, int number) {
    for (int row = 0; row < list->count(); ++row) {
      const QListWidgetItem* it = list->item(row);
      if (it->data(Qt::UserRole).toBool() == item && it->data(Qt::UserRole + 2).toInt() == number) return row;
    }
    return -1;
  }
  // A press on a row, x pixels from its left edge (its middle when x < 0).
  static void ClickRow(QListWidget* list, int row, int x = -1) {
    list->scrollToItem(list->item(row));
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x < 0 ? r.center().x() : r.left() + x, r.center().y()));
  }
  // Expands the format's category when needed and presses on its row.
  static void ClickFormat(QListWidget* list, int code) {
    if (RowOf(list, true, code) < 0) ClickRow(list, RowOf(list, false, code / 100), 5);
    const int row = RowOf(list, true, code);
    ASSERT_GE(row, 0) << code;
    ClickRow(list, row);
  }

  GlobalObject global_;
  std::string folder_;
};

}  // namespace zelvo::test
