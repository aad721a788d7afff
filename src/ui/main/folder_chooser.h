// The output folder chooser ("Brows"): a tree of folders only, Ok and
// Cancel. A folder on a CD/DVD file system is refused with a message and the
// dialog stays open. Created once by its owner and reused.
//
// Threads: main thread.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace zelvo::ui {

class SystemActions;

class FolderChooser : public QDialog {
  Q_OBJECT
 public:
  FolderChooser(SystemActions& actions, QWidget* owner);
  // Shows the dialog with start selected (the home folder when it is no
  // folder); returns the accepted folder, empty when none was.
  QString Choose(const QString& start);
  QString ChosenPath() const { return chosen_; }
  // Selects a folder in the tree (the tests choose through it too).
  void SelectFolder(const QString& path);

 private:
  void UpdateOk();
  void OnOk();

  SystemActions& actions_;
  QString chosen_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QPushButton* ok_;
};

}  // namespace zelvo::ui
