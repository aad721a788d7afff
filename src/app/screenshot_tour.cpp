/*
 * Drives the screenshot tour with timers on the event loop. StartScreenshotTour adds the files,
 * selects the first row, and then walks the main window, the edit dialogs, the format list, four
 * dialogs and a conversion run, saving a grab of each. Each dialog is modal, so a WhenUp is armed
 * before the call that shows it. Its timer fires inside the dialog's own event loop, saves the
 * dialog and closes it, and that lets the call return to the next step. The application quits once
 * window.Start() returns.
 */
#include "screenshot_tour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>

#include "ui/main/batch_list_model.h"
#include "ui/main/main_edits.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_panel.h"
#include "ui/main/run_control.h"
#include "ui/widgets/format_list_widget.h"
#include "ui/widgets/format_options_panel.h"

namespace zelvo::ui {

namespace {

// QPixmap::save picks PNG from the file suffix; a failed save is only reported, so the tour goes
// on.
void Save(QWidget* w, const std::string& folder, const char* name) {
  const QString path = QString::fromStdString(folder) + "/" + name;
  if (!w->grab().save(path)) std::fprintf(stderr, "zelvo: cannot write %s\n", path.toLocal8Bit().constData());
}

// Calls act with the modal dialog named name once it is on the screen and
// settled (a few event-loop turns after it is exposed).
void WhenUp(const QString& name, std::function<void(QWidget*)> act, int settleMs = 400) {
  // The timer is made on the heap, polls every 20 ms, and deletes itself after act has run.
  auto* timer = new QTimer;
  auto seen = std::make_shared<QElapsedTimer>();
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != name) {
      // The progress window is shown without blocking the main window.
      modal = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name) modal = w;
    }
    const bool up = modal && modal->windowHandle() && modal->windowHandle()->isExposed();
    if (!up) return;
    // seen starts at the first tick on which the window is exposed and is never reset. With
    // settleMs 700, act therefore runs about 700 ms (35 ticks) after that tick.
    if (!seen->isValid()) seen->start();
    if (seen->elapsed() < settleMs) return;
    // The timer is stopped before act, so a dialog that stays open during act cannot make it fire
    // a second time.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(20);
}

void CloseWith(QWidget* dialog, const char* button) {
  // Clicking the named button runs the dialog's own handling of it; without such a button, the
  // widget is closed as a QDialog.
  if (auto* b = dialog->findChild<QAbstractButton*>(button)) b->click();
  else static_cast<QDialog*>(dialog)->reject();
}

// Lets the event loop run for ms milliseconds (players keep playing).
void Pump(int ms) {
  // A nested loop, so timers, repaints and playback go on while the caller waits.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The preview panel playing the first row, then the three edit dialogs with
// the row's crop, text and colour edits drawn on their previews.
void EditTour(MainWindow& window, const std::string& folder) {
  window.Edits().Panel().Play();
  Pump(900);
  Save(&window, folder, "main-window-preview.png");
  window.Edits().Panel().Stop();

  // The edits are written straight into the first row's record, so the dialogs opened below draw
  // them on their previews.
  LvFilesRecord& row = window.Model().Row(0).record;
  row.CropTop = row.CropBottom = 24;
  row.CropLeft = row.CropRight = 32;
  row.CropUpView = row.CropDownView = 18;
  row.CropLeftView = row.CropRightView = 24;
  row.WatermarkText = "Zelvo";
  row.WatermarkFont.Name = "DejaVu Sans";
  row.WatermarkFont.Size = 20;
  row.WatermarkFont.Color = 0xFFFFFF;
  row.WatermarkFont.Bold = true;
  row.TextX = 40;
  row.TextY = 30;
  row.TextXPercent = 12;
  row.TextYPercent = 12;
  row.Saturation = 400;
  const auto shoot = [folder](const char* file) {
    return [folder, file](QWidget* d) {
      Save(d, folder, file);
      CloseWith(d, "btnCancel");
    };
  };
  // The timer is armed first because OpenTrim returns only after the armed timer has saved and
  // cancelled the modal dialog.
  WhenUp("frmTrim", shoot("trim.png"), 700);
  window.Edits().OpenTrim();
  WhenUp("frmCrop", shoot("crop.png"), 700);
  window.Edits().OpenCrop();
  WhenUp("frmWaterMark", shoot("watermark.png"), 700);
  window.Edits().OpenWatermark();
}

}  // namespace

void StartScreenshotTour(MainWindow& window, const std::vector<std::string>& files, const std::string& folder) {
  // The 500 ms delay lets the shown main window settle before the files go in; the next 400 ms
  // lets the list fill before the first grab.
  QTimer::singleShot(500, &window, [&window, files, folder] {
    window.AddFiles(files);
    window.Model().SetChecked(1, false);
    window.FileList().setCurrentIndex(window.Model().index(0, 0));
    QTimer::singleShot(400, &window, [&window, folder] {
      Save(&window, folder, "main-window.png");
      EditTour(window, folder);

      // The format list open on the current format's category.
      FormatChooser* chooser = window.FormatPanel()->Chooser();
      chooser->ToggleList(true);
      FormatListWidget* list = chooser->List();
      const std::vector<FormatListRow>& rows = list->Rows();
      // Expands the category row whose Number is the current code over 100, unless it is already
      // open. For example, code 2200 opens category 22.
      for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        if (!rows[static_cast<std::size_t>(row)].Info.IsItem &&
            rows[static_cast<std::size_t>(row)].Info.Number == chooser->CurrentCode() / 100) {
          if (rows[static_cast<std::size_t>(row)].Info.Collapsed) list->ToggleRow(row);
          break;
        }
      list->SelectCaption(chooser->CurrentName());
      // Lets the opened list paint before it is grabbed.
      QApplication::processEvents();
      Save(&window, folder, "format-list.png");
      chooser->CloseList();

      WhenUp("frmSettings", [folder](QWidget* d) {
        Save(d, folder, "format-settings.png");
        CloseWith(d, "btnCancel");
      });
      window.ShowFormatSettings();

      WhenUp("frmPreference", [folder](QWidget* d) {
        Save(d, folder, "preferences.png");
        CloseWith(d, "btnCancel");
      });
      window.ShowPreferences();

      WhenUp("frmFileInfo", [folder](QWidget* d) {
        Save(d, folder, "file-information.png");
        CloseWith(d, "btnOk");
      });
      window.ShowFileInfo();

      WhenUp("frmAbout", [folder](QWidget* d) {
        Save(d, folder, "about.png");
        CloseWith(d, "btnOk");
      });
      window.ShowAbout();

      // The run is held at its first progress report so the window shows
      // figures and a picture, then goes on to its end. Short clips need
      // reports more often than every half second to be caught mid-run.
      window.Component().SetProgressInterval(100);
      // held is shared by the progress hook and the progress window's timer. It turns true once,
      // at the first non-empty progress cell, and never turns back.
      auto held = std::make_shared<bool>(false);
      QObject::connect(&window.Model(), &BatchListModel::dataChanged, &window,
                       [&window, held](const QModelIndex& from) {
                         if (*held || from.column() != kColProgress) return;
                         if (window.Model().index(from.row(), kColProgress).data().toString().isEmpty()) return;
                         *held = true;
                         // Pause is posted rather than called, so it runs after the model's
                         // dataChanged emission has finished.
                         QTimer::singleShot(0, &window, [&window] { window.Run().Pause(); });
                       });
      // A settle time of 0 acts on the first exposed tick; the wait for a picture is left to the
      // inner timer.
      WhenUp("frmProgress", [folder, held, &window](QWidget* d) {
        if (auto* open = d->findChild<QAbstractButton*>("ckOpen")) open->setChecked(false);
        // Parented to the dialog, so this timer goes away with it.
        auto* again = new QTimer(d);
        QObject::connect(again, &QTimer::timeout, d, [=, &window] {
          if (!*held) return;
          again->stop();
          // After 600 ms the paused run's figures and picture have been painted; the grab is
          // taken, and Resume lets the run go on to its end.
          QTimer::singleShot(600, d, [=, &window] {
            Save(d, folder, "progress.png");
            window.Run().Resume();
          });
        });
        again->start(20);
      }, 0);
      window.Start();
      QApplication::quit();
    });
  });
}

}  // namespace zelvo::ui
