// Helpers of the edit dialog and preview panel tests: a batch list of plain
// records, a clip made for these tests, and waits on conditions.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/files_record.h"
#include "ui/edit/edit_rows.h"
#include "ui/main/system_actions.h"

namespace zelvo::test {

// The rows of a batch list, as the dialogs see them.
class TestRows : public ui::EditRows {
 public:
  int Add(const std::string& path) {
    LvFilesRecord r;
    r.SourceFile = path;
    records.push_back(r);
    trimmed.emplace_back();
    return static_cast<int>(records.size()) - 1;
  }
  int Count() const override { return static_cast<int>(records.size()); }
  int Selected() const override { return selected; }
  int SelectFirst() override { return selected = records.empty() ? -1 : 0; }
  QString Caption(int row) const override { return QString::fromStdString(records.at(row).SourceFile); }
  LvFilesRecord& Record(int row) override { return records.at(static_cast<size_t>(row)); }
  void RecordChanged(int) override { ++changes; }
  void SetTrimmedLength(int row, std::int64_t seconds) override { trimmed.at(static_cast<size_t>(row)) = seconds; }

  std::vector<LvFilesRecord> records;
  std::vector<std::optional<std::int64_t>> trimmed;
  int selected = -1;
  int changes = 0;
};

// Records what the windows ask of the desktop instead of doing it.
class ObservedActions : public ui::SystemActions {
 public:
  void OpenFolder(const std::string& folder, bool) override { opened.push_back(folder); }
  void OpenAddress(const std::string&) override {}
  bool PowerOff(std::string&) override { return true; }
  bool IsOnOpticalDisc(const std::string&) override { return false; }
  std::vector<std::string> opened;
};

// A window's child by object name; a missing one fails the test.
template <typename T>
T* ChildOf(const QWidget& w, const char* name) {
  T* c = w.findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// 640 x 480, 25 fps MPEG-4 with AAC sound, 3 s (made once per process).
const std::string& Clip640x480();

// Loads the media libraries and installs the windows' dispatcher (once).
void PrepareWindowTests();

// Waits for the condition, with the event loop running; false at the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

int RunModalAfter(QDialog& dialog, const std::function<void(std::function<void()>)>& queueAfterShowing,
                  const std::function<void()>& body);

// Shows the modal dialog and runs body from its event loop once showing has
// opened the file (the player pumps events while it opens one, so a body
// queued earlier could run before the dialog's loop started). A body that
// returns early (a failed assertion) leaves the dialog closed. Returns
// exec()'s result.
template <typename Dialog>
int RunModal(Dialog& dialog, const std::function<void()>& body) {
  return RunModalAfter(
      dialog,
      [&dialog](std::function<void()> run) {
        QObject::connect(&dialog, &Dialog::fileShown, &dialog, std::move(run),
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
      },
      body);
}

}  // namespace zelvo::test
