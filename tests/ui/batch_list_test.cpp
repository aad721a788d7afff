// The batch list of the main window, driven through its commands and menus
// against generated clips and a settings INI of the test's own.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/modal_answerer.h"
#include "support/window_test_support.h"
#include "settings/app_settings.h"
#include "settings/format_catalogue.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/main_window.h"
#include "ui/widgets/format_chooser.h"
#include "ui/widgets/format_options_panel.h"

using namespace zelvo;
using namespace zelvo::ui;
namespace fs = std::filesystem;

namespace {

class BatchListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    window_ = std::make_unique<MainWindow>(actions_, folder_.SettingsPath());
    window_->show();
  }
  void TearDown() override {
    window_->close();
    window_.reset();
  }
  // Three distinct clips: copies of the standard one under other names.
  std::vector<std::string> Clips(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      const std::string p = folder_.Root() + "/clip" + std::to_string(i) + ".mp4";
      fs::copy_file(test::VideoAudioMp4(), p, fs::copy_options::overwrite_existing);
      paths.push_back(p);
    }
    return paths;
  }
  QString Cell(int row, int column) { return window_->Model().index(row, column).data().toString(); }

  test::ObservingActions actions_;
  test::WindowFolder folder_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(BatchListTest, AddingFillsRowsAndSkipsFoldersDuplicatesAndUnreadableFiles) {
  const auto clips = Clips(2);
  EXPECT_FALSE(window_->Actions().start->isEnabled());
  test::MessageBoxAnswerer answers;
  EXPECT_EQ(window_->AddFiles({clips[0], folder_.Root(), clips[0], test::RandomBytesFile(), clips[1]}), 2);
  EXPECT_EQ(answers.Texts().size(), 1);  // the unreadable file, told once
  BatchListModel& model = window_->Model();
  ASSERT_EQ(model.Count(), 2);
  EXPECT_EQ(Cell(0, kColSource), QString::fromStdString(clips[0]));
  EXPECT_EQ(Cell(0, kColLength), "2");
  EXPECT_EQ(Cell(0, kColTrimmed), "2");
  // The name Start writes; nothing is written yet.
  EXPECT_EQ(Cell(0, kColDestination), "clip0_(new).flv");
  EXPECT_EQ(Cell(0, kColProgress), "");
  EXPECT_TRUE(model.Checked(0));
  EXPECT_EQ(model.Row(1).record.SelIndex, 4);
  EXPECT_EQ(model.Row(1).record.Zoom, "lbox");
  EXPECT_EQ(model.Row(0).record.DurationSec, 2);
  EXPECT_EQ(window_->SelectedRow(), 0);
  EXPECT_TRUE(window_->Actions().start->isEnabled());
  EXPECT_EQ(window_->Component().TaskCount(), 0);  // the tasks only probed the files

  // Adding the same file again gives no second row.
  EXPECT_EQ(window_->AddFiles({clips[1]}), 0);
  EXPECT_EQ(model.Count(), 2);
}

TEST_F(BatchListTest, FileWithoutKnownDurationShowsZero) {
  // A raw MPEG-4 video stream carries no duration.
  const std::string raw = folder_.Root() + "/raw.m4v";
  test::ClipOptions o;
  o.path = raw;
  o.format = "m4v";
  o.audioCodec.clear();
  std::string error;
  ASSERT_TRUE(test::WriteClip(o, &error)) << error;
  ASSERT_EQ(window_->AddFiles({raw}), 1);
  EXPECT_EQ(Cell(0, kColLength), "0");
  EXPECT_EQ(Cell(0, kColTrimmed), "0");
}

TEST_F(BatchListTest, RemoveSelectsTheRowInItsPlaceAndClearEmptiesTheList) {
  window_->AddFiles(Clips(3));
  int stops = 0;
  QObject::connect(window_.get(), &MainWindow::previewStopRequested, [&] { ++stops; });
  QTreeView& list = window_->FileList();
  list.setCurrentIndex(window_->Model().index(2, 0));
  window_->Actions().remove->trigger();
  ASSERT_EQ(window_->Model().Count(), 2);
  EXPECT_EQ(window_->SelectedRow(), 1);  // the new last row

  list.setCurrentIndex(window_->Model().index(0, 0));
  window_->Actions().remove->trigger();
  ASSERT_EQ(window_->Model().Count(), 1);
  EXPECT_EQ(window_->SelectedRow(), 0);
  EXPECT_EQ(Cell(0, kColSource).toStdString(), folder_.Root() + "/clip1.mp4");
  EXPECT_EQ(stops, 0);

  window_->Actions().clear->trigger();
  EXPECT_EQ(window_->Model().Count(), 0);
  EXPECT_EQ(stops, 1);
  // Start, Remove and Clear stay enabled once a file was added.
  EXPECT_TRUE(window_->Actions().start->isEnabled());
  EXPECT_TRUE(window_->Actions().remove->isEnabled());
}

TEST_F(BatchListTest, CheckCommandsAndTheCheckBoxClick) {
  window_->AddFiles(Clips(3));
  BatchListModel& m = window_->Model();
  const MainActions& a = window_->Actions();
  a.uncheckAll->trigger();
  EXPECT_EQ(m.CheckedCount(), 0);
  window_->FileList().setCurrentIndex(m.index(1, 0));
  a.check->trigger();
  EXPECT_TRUE(m.Checked(1));
  a.reverseCheck->trigger();
  EXPECT_TRUE(m.Checked(0));
  EXPECT_FALSE(m.Checked(1));
  EXPECT_TRUE(m.Checked(2));
  a.checkAll->trigger();
  EXPECT_EQ(m.CheckedCount(), 3);
  a.uncheck->trigger();
  EXPECT_FALSE(m.Checked(1));

  // A click on the drawn box toggles the row's check; a click on the text does not.
  QTreeView& list = window_->FileList();
  const QRect cell = list.visualRect(m.index(0, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
  EXPECT_FALSE(m.Checked(0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 60, cell.center().y()));
  EXPECT_FALSE(m.Checked(0));
}

TEST_F(BatchListTest, RowCommandsNeedARowAndTheEffectsItemShowsWithTheMenu) {
  const MainActions& a = window_->Actions();
  EXPECT_FALSE(a.effects->isVisible());
  emit a.editMenu->aboutToShow();
  EXPECT_TRUE(a.effects->isVisible());
  EXPECT_FALSE(a.crop->isEnabled());
  EXPECT_FALSE(a.checkAll->isEnabled());
  window_->AddFiles(Clips(1));
  emit a.popup->aboutToShow();
  EXPECT_TRUE(a.crop->isEnabled());
  EXPECT_TRUE(a.popVideoInfo->isEnabled());
  window_->FileList().selectionModel()->clearSelection();
  emit a.editMenu->aboutToShow();
  EXPECT_FALSE(a.trim->isEnabled());
}

// Files and folders dropped on the window: a folder adds its media files,
// recursively, in name order.
TEST_F(BatchListTest, DroppedFoldersAndFilesAreAdded) {
  const std::string dropped = folder_.Root() + "/dropped";
  fs::create_directories(dropped + "/inner");
  test::CopiesOf(test::VideoAudioMp4(), dropped + "/inner", 1, "b");
  test::CopiesOf(test::VideoAudioMp4(), dropped, 1, "a");
  std::ofstream(dropped + "/notes.txt") << "not media";
  const auto single = Clips(1);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped)), QUrl::fromLocalFile(QString::fromStdString(single[0]))});
  // As a drag arrives: entered (and accepted), then dropped.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &drop);
  ASSERT_EQ(window_->Model().Count(), 3);
  EXPECT_EQ(Cell(0, kColSource).toStdString(), dropped + "/a0.mp4");
  EXPECT_EQ(Cell(1, kColSource).toStdString(), dropped + "/inner/b0.mp4");
  EXPECT_EQ(Cell(2, kColSource).toStdString(), single[0]);
}

TEST_F(BatchListTest, AltLetterOpensTheMenuAndSharedLettersMoveBetweenItems) {
  window_->AddFiles(Clips(1));  // the row commands are enabled with a selected row
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QMenu* edit = window_->Actions().editMenu;
  QTest::keyClick(window_.get(), Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::activePopupWidget() == edit; }, 5000));
  // "&Crop" and "&Check All" share C: the letter moves between them, runs neither.
  QTest::keyClick(edit, Qt::Key_C);
  QAction* first = edit->activeAction();
  QTest::keyClick(edit, Qt::Key_C);
  QAction* second = edit->activeAction();
  EXPECT_NE(first, second);
  for (QAction* a : {first, second})
    EXPECT_TRUE(a == window_->Actions().crop || a == window_->Actions().checkAll) << a->text().toStdString();
  EXPECT_TRUE(edit->isVisible());
  edit->close();
}

// The Destination File column shows what Start writes: the format's
// extension without any add-time suffix, the first free name in the output
// folder; it follows the format and the output folder as they change, and a
// run writes exactly that name.
TEST_F(BatchListTest, DestinationColumnShowsTheNameStartWrites) {
  const auto clips = Clips(1);
  std::ofstream(folder_.Output() + "/clip0_(new).flv") << "taken";
  ASSERT_EQ(window_->AddFiles(clips), 1);
  EXPECT_EQ(Cell(0, kColDestination), "clip0_(new_1).flv");

  // Another format chosen in the panel (as its list does: stored, then told).
  FormatChooser* chooser = window_->FormatPanel()->Chooser();
  {
    IniFile settings(folder_.SettingsPath());
    WriteChosenFormat(settings, 2400, FormatCaption(2400));
  }
  emit chooser->formatChanged(2400);
  EXPECT_EQ(Cell(0, kColDestination), "clip0_(new).mp3");
  const std::string other = folder_.Root() + "/other";
  fs::create_directories(other);
  std::ofstream(other + "/clip0_(new).mp3") << "taken";
  window_->findChild<QLineEdit*>("edDirectory")->setText(QString::fromStdString(other));
  EXPECT_EQ(Cell(0, kColDestination), "clip0_(new_1).mp3");

  test::WhenModal("frmProgress", [](QWidget* w) { w->findChild<QCheckBox*>("ckOpen")->setChecked(false); });
  window_->Start();
  EXPECT_EQ(Cell(0, kColProgress), "100%");
  EXPECT_TRUE(fs::exists(other + "/clip0_(new_1).mp3"));
  EXPECT_EQ(Cell(0, kColDestination), "clip0_(new_1).mp3");  // the file written
}

// One file named once relative to the working folder and once absolutely
// (and through a "..") is one row.
TEST_F(BatchListTest, SameFileByRelativeAndAbsolutePathIsOneRow) {
  const auto clips = Clips(1);
  const fs::path cwd = fs::current_path();
  fs::current_path(folder_.Root());
  const int added = window_->AddFiles({"clip0.mp4", clips[0], folder_.Root() + "/../" +
                                                                  fs::path(folder_.Root()).filename().string() +
                                                                  "/clip0.mp4"});
  fs::current_path(cwd);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(window_->Model().Count(), 1);
}

// Files that cannot be opened are named in one message with the library's
// reason, whether added, named on the command line or dropped; a dropped
// folder's files that are no media by their name are not listed.
TEST_F(BatchListTest, FilesNotAddedAreListedInOneMessage) {
  const std::string dropped = folder_.Root() + "/dropped";
  fs::create_directories(dropped);
  fs::copy_file(test::ZeroByteFile(), dropped + "/empty.mp4");
  fs::copy_file(test::TruncatedFile(), dropped + "/cut.mp4");
  fs::copy_file(test::RandomBytesFile(), dropped + "/noise.avi");
  std::ofstream(dropped + "/notes.txt") << "not media";
  test::CopiesOf(test::VideoAudioMp4(), dropped, 1, "good");

  test::MessageBoxAnswerer answers;
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &drop);
  ASSERT_EQ(answers.Texts().size(), 1);
  ASSERT_EQ(window_->Model().Count(), 1) << answers.Texts()[0].toStdString();
  const QString text = answers.Texts()[0];
  EXPECT_TRUE(text.startsWith("These 3 files were not added:")) << text.toStdString();
  for (const char* name : {"empty.mp4: ", "cut.mp4: ", "noise.avi: "})
    EXPECT_TRUE(text.contains("\n" + QString(name))) << name << " in " << text.toStdString();
  EXPECT_FALSE(text.contains("notes.txt"));
  EXPECT_FALSE(text.contains(QString::fromStdString(dropped)));  // names, not the path again
  // Each line carries a reason after the name.
  for (const QString& line : text.split('\n').mid(2)) EXPECT_GT(line.section(": ", 1).size(), 3) << line.toStdString();

  // A single file given alone gets the box too.
  EXPECT_EQ(window_->AddFiles({dropped + "/noise.avi"}), 0);
  ASSERT_EQ(answers.Texts().size(), 2);
  EXPECT_TRUE(answers.Texts()[1].startsWith("This file was not added:\n\nnoise.avi: "));
}

}  // namespace
