// Skins, Preferences, the folder chooser, file information, About and the
// application's error display, driven through the real widgets.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/engine_exception.h"
#include "support/window_test_support.h"
#include "ui/main/application.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/file_info_dialog.h"
#include "ui/main/folder_chooser.h"
#include "ui/main/main_window.h"
#include "ui/main/preferences_dialog.h"

using namespace zelvo;
using namespace zelvo::ui;
namespace fs = std::filesystem;

namespace {

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    // The window reads and writes its settings at this path, and Settings() reads the same file
    // back so each test can check what was stored.
    window_ = std::make_unique<MainWindow>(actions_, folder_.SettingsPath());
    window_->show();
  }
  // The window is closed and destroyed here, before the folder and actions members it was built
  // over are torn down.
  void TearDown() override {
    window_->close();
    window_.reset();
  }
  // Returns the whole settings file as text; tests search it for key=value pairs or compare it
  // byte for byte.
  std::string Settings() { return test::ReadAll(folder_.SettingsPath()); }

  // Members are constructed in declaration order, so the actions and folder exist before the
  // window that uses them, and the window, declared last, would also be destroyed first.
  test::ObservingActions actions_;
  test::WindowFolder folder_;
  std::unique_ptr<MainWindow> window_;
};

// Counts the times a widget is hidden.
class HideCounter : public QObject {
 public:
  int hides = 0;
  // Returning false lets the Hide event still reach the watched widget; the filter only counts.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) ++hides;
    return false;
  }
};

TEST_F(DialogsTest, SkinMenuTicksTheStoredSkinAndSwitchesThemes) {
  const MainActions& a = window_->Actions();
  // Emitting aboutToShow by hand runs the menu's refresh of the check marks, as opening the menu
  // would.
  emit a.skinMenu->aboutToShow();
  EXPECT_TRUE(a.skins[0]->isChecked());  // nothing stored: Default
  // Seven skin entries, indices 0 to 6; only Default is ticked when no skinIndex is stored.
  for (int i = 1; i < 7; ++i) EXPECT_FALSE(a.skins[static_cast<size_t>(i)]->isChecked());
  const QString defaultSheet = qApp->styleSheet();

  // The hide count tells a real theme switch, which hides the window and shows it again, apart
  // from a no-op.
  HideCounter counter;
  window_->installEventFilter(&counter);
  // Triggering the entry that is already ticked must neither hide the window nor write skinIndex.
  a.skins[0]->trigger();  // the ticked one: nothing happens
  EXPECT_EQ(counter.hides, 0);
  EXPECT_TRUE(a.skins[0]->isChecked());
  EXPECT_EQ(Settings().find("skinIndex"), std::string::npos);

  // Switching to Red hides the window once and shows it again, changes the application style sheet
  // and stores skinIndex=4.
  a.skins[4]->trigger();  // Red
  EXPECT_EQ(counter.hides, 1);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_NE(qApp->styleSheet(), defaultSheet);
  EXPECT_EQ(window_->SkinIndex(), 4);
  EXPECT_NE(Settings().find("skinIndex=4"), std::string::npos);
  emit a.skinMenu->aboutToShow();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a.skins[static_cast<size_t>(i)]->isChecked(), i == 4) << i;
  // The filter is removed while the counter is still alive, before Default is restored so later
  // tests start from the default theme.
  window_->removeEventFilter(&counter);
  a.skins[0]->trigger();
}

TEST_F(DialogsTest, PreferencesKeepOneSizeAndOneFormatAndDefaultThenCancelWritesNothing) {
  // Appended values give the dialog a non-default start: BMP only, quality 55, priority 3 and four
  // threads.
  std::ofstream(folder_.SettingsPath(), std::ios::app) << "snapJpg=0\njpgCmp=55\npriority=3\nthreads=4\n";
  const std::string before = Settings();
  // The handler is registered before ShowPreferences, which blocks in the dialog's modal loop; the
  // handler runs inside that loop.
  test::WhenModal("frmPreference", [&](QWidget* d) {
    auto* bmp = d->findChild<QCheckBox*>("ckBmp");
    auto* jpg = d->findChild<QCheckBox*>("ckJpg");
    auto* full = d->findChild<QCheckBox*>("ckFullSize");
    auto* small = d->findChild<QCheckBox*>("ckSmallSize");
    auto* spin = d->findChild<QSpinBox*>("spnQuality");
    auto* slider = d->findChild<QSlider*>("trcQuality");
    EXPECT_TRUE(bmp->isChecked());
    EXPECT_FALSE(jpg->isChecked());
    EXPECT_FALSE(spin->isEnabled());  // quality only with JPG
    EXPECT_EQ(spin->value(), 55);
    EXPECT_TRUE(d->findChild<QRadioButton*>("rbPriority3")->isChecked());
    auto* threads = d->findChild<QSpinBox*>("spnThreads");
    EXPECT_EQ(threads->value(), 4);
    // A click on the only ticked format is undone, so at least one format always stays on; the two
    // sizes follow the same rule.
    bmp->click();  // the only format ticked: stays ticked
    EXPECT_TRUE(bmp->isChecked());
    jpg->click();
    EXPECT_TRUE(spin->isEnabled());
    bmp->click();
    EXPECT_FALSE(bmp->isChecked());
    jpg->click();  // now JPG is the only one
    EXPECT_TRUE(jpg->isChecked());
    small->click();
    full->click();  // Small already off: Full stays
    EXPECT_TRUE(full->isChecked());
    spin->setValue(80);
    EXPECT_EQ(slider->value(), 80);
    slider->setValue(12);
    EXPECT_EQ(spin->value(), 12);
    // Default restores BMP only, full size only, quality 20, priority 1 and threads 0, which the
    // spin box shows as "Automatic".
    test::Click(d, "btnDefault");
    EXPECT_TRUE(bmp->isChecked());
    EXPECT_FALSE(jpg->isChecked());
    EXPECT_TRUE(full->isChecked());
    EXPECT_FALSE(small->isChecked());
    EXPECT_EQ(spin->value(), 20);
    EXPECT_TRUE(d->findChild<QRadioButton*>("rbPriority1")->isChecked());
    EXPECT_EQ(threads->value(), 0);
    EXPECT_EQ(threads->text(), "Automatic");
    test::Click(d, "btnCancel");
  });
  window_->ShowPreferences();
  // Cancel after edits and after Default must leave the settings file exactly as before.
  EXPECT_EQ(Settings(), before);  // byte for byte

  // Second pass: ticking JPG adds it beside BMP, and Ok stores both formats, the untouched quality
  // 55, priority 0 and three threads.
  test::WhenModal("frmPreference", [&](QWidget* d) {
    d->findChild<QCheckBox*>("ckJpg")->click();
    d->findChild<QRadioButton*>("rbPriority0")->click();
    d->findChild<QSpinBox*>("spnThreads")->setValue(3);
    test::Click(d, "btnOk");
  });
  window_->ShowPreferences();
  const std::string after = Settings();
  for (const char* kv : {"snapJpg=1", "snapBmp=1", "jpgCmp=55", "priority=0", "snapFullSize=1", "snapSmallSize=1", "threads=3"})
    EXPECT_NE(after.find(kv), std::string::npos) << kv << "\n" << after;
}

TEST_F(DialogsTest, FolderChooserRefusesOpticalDiscsAndStaysOpen) {
  const std::string disc = folder_.Root() + "/disc";
  const std::string plain = folder_.Root() + "/plain";
  fs::create_directories(disc);
  fs::create_directories(plain);
  // Listing the disc folder among the observing actions' optical folders makes the chooser treat
  // it as a disc.
  actions_.opticalFolders = {disc};
  const std::string before = Settings();
  int refusals = 0;
  // The outer handler runs in the chooser's modal loop; its Ok click opens the refusal box, whose
  // handler is registered just before.
  test::WhenModal("fmDirectory", [&](QWidget* d) {
    auto* chooser = static_cast<FolderChooser*>(d);
    chooser->SelectFolder(QString::fromStdString(disc));
    test::WhenModal("cdromMessage", [&](QWidget* box) {
      ++refusals;
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(),
                "Output folder cannot be located in CD-ROM.Please select another folder.");
      EXPECT_EQ(box->windowTitle(), kApplicationTitle);
      static_cast<QMessageBox*>(box)->accept();
      // Back in the chooser, still open, nothing chosen; then a plain folder.
      QTimer::singleShot(0, chooser, [&, chooser] {
        EXPECT_TRUE(chooser->isVisible());
        EXPECT_TRUE(chooser->ChosenPath().isEmpty());
        chooser->SelectFolder(QString::fromStdString(plain));
        test::Click(chooser, "btnOk");
      });
    });
    test::Click(d, "btnOk");
  });
  // Returns once the chooser accepts the plain folder: one refusal, the path shown in edDirectory
  // and stored as OutPutDir.
  window_->BrowseOutputFolder();
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(window_->findChild<QLineEdit*>("edDirectory")->text().toStdString(), plain);
  EXPECT_NE(Settings().find("OutPutDir=" + plain), std::string::npos);

  // The open request goes through the observing actions, which record the folder path.
  window_->OpenOutputFolder();
  EXPECT_EQ(actions_.openedFolders, std::vector<std::string>{plain});
}

TEST_F(DialogsTest, FileInformationAndAFileWithoutVideo) {
  FileInfoDialog dialog(window_.get());
  // The expected texts describe a two-second 320x240 clip at 25 frames per second, 50 frames in
  // all, with stereo 44100 Hz AAC sound.
  dialog.Fill(test::VideoAudioMp4());
  auto text = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text(); };
  EXPECT_EQ(text("lblDuration"), "2.000 Second");
  EXPECT_EQ(text("lblResolution"), "320x240");
  EXPECT_EQ(text("lblFrameRate"), "25");
  EXPECT_EQ(text("lblTotalFrame"), "50");
  EXPECT_EQ(text("lblSampleRate"), "44100");
  EXPECT_EQ(text("lblChannel"), "2");
  EXPECT_TRUE(text("lblAudioFormat").startsWith("aac")) << text("lblAudioFormat").toStdString();
  EXPECT_FALSE(text("lblFileName").isEmpty());

  // Sound only: name and duration emptied, the rest kept from the last file.
  dialog.Fill(test::AudioOnlyMp3());
  EXPECT_TRUE(text("lblFileName").isEmpty());
  EXPECT_TRUE(text("lblDuration").isEmpty());
  EXPECT_EQ(text("lblResolution"), "320x240");
  EXPECT_EQ(text("lblSampleRate"), "44100");
}

// The stream's codec under "Format" (not the container's names), tags with
// unprintable bytes as their number, and "unknown" for a bit rate the file
// does not state.
TEST_F(DialogsTest, FileInformationShowsCodecsReadableTagsAndUnknownBitRates) {
  FileInfoDialog dialog(window_.get());
  auto text = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text().toStdString(); };
  dialog.Fill(test::VideoAudioMp4());
  // rfind with position 0 is a prefix test: the text must begin with "mpeg4 ".
  EXPECT_EQ(text("lblVideoFormat").rfind("mpeg4 ", 0), 0u) << text("lblVideoFormat");
  EXPECT_EQ(text("lblVideoFormat").find("mov,mp4"), std::string::npos);
  // std::stoi throws on a label that is not a number, which also fails the test.
  EXPECT_GT(std::stoi(text("lblVideoBitRate")), 0);

  dialog.Fill(test::Mp3InAvi());
  EXPECT_EQ(text("lblAudioFormat"), "mp3 (0x0055)");
  EXPECT_EQ(text("lblVideoFormat").rfind("mpeg4 ", 0), 0u) << text("lblVideoFormat");

  dialog.Fill(test::VideoWithoutBitRateMkv());
  EXPECT_EQ(text("lblVideoBitRate"), "unknown");
}

TEST_F(DialogsTest, VideoInformationCommandShowsTheSelectedRow) {
  // One copy is added, so the popup's video information entry refers to that single row.
  ASSERT_EQ(window_->AddFiles(test::CopiesOf(test::VideoAudioMp4(), folder_.Root(), 1)), 1);
  test::WhenModal("frmFileInfo", [](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "File infomation");
    EXPECT_EQ(d->findChild<QLabel*>("lblResolution")->text(), "320x240");
    test::Click(d, "btnOk");
  });
  // The popup is prepared as if it were opened, before its entry is triggered.
  emit window_->Actions().popup->aboutToShow();
  window_->Actions().popVideoInfo->trigger();
}

TEST_F(DialogsTest, AboutShowsNameVersionAndLink) {
  test::WhenModal("frmAbout", [&](QWidget* d) {
    const QString product = d->findChild<QLabel*>("lblProduct")->text();
    EXPECT_TRUE(product.startsWith("Zelvo FLV Video Converter ")) << product.toStdString();
    auto* link = d->findChild<QLabel*>("lblWeb");
    // The activated link goes through the observing actions, which must record it exactly once.
    emit link->linkActivated("https://zelvo.example/");
    test::Click(d, "btnOk");
  });
  window_->Actions().about->trigger();
  EXPECT_EQ(actions_.openedAddresses, std::vector<std::string>{"https://zelvo.example/"});
}

// An exception that reaches the event loop is shown, the program goes on:
// engine errors with a warning icon, others with an error icon.
TEST_F(DialogsTest, ErrorsReachingTheEventLoopAreShown) {
  // Each case pairs a throwing callable with the icon and the text expected in errorDisplay.
  struct Case {
    std::function<void()> raise;
    QMessageBox::Icon icon;
    QString text;
  } cases[] = {{[] { throw EngineException("Could not open input file"); }, QMessageBox::Warning, "Could not open input file."},
               {[] { throw std::runtime_error("Something failed."); }, QMessageBox::Critical, "Something failed."}};
  for (const Case& c : cases) {
    bool shown = false;
    test::WhenModal("errorDisplay", [&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      shown = true;
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->text(), c.text);
      EXPECT_EQ(box->windowTitle(), kApplicationTitle);
      box->accept();
    });
    // Throwing inside a timer callback makes the exception leave from the event loop; WaitFor
    // processes events until the box has been shown.
    QTimer::singleShot(0, window_.get(), c.raise);
    EXPECT_TRUE(test::WaitFor([&] { return shown; }));
  }
  // The window is still visible after both errors, so the program went on.
  EXPECT_TRUE(window_->isVisible());
}

}  // namespace
