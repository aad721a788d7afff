/*
 * Lets the user pick an output folder from a tree that shows only directories across the whole
 * file system. The constructor builds the model, tree and buttons once. Choose clears the result,
 * preselects a folder through SelectFolder and runs the dialog modally, then returns whatever OnOk
 * stored. UpdateOk follows the tree's current entry so that Ok is enabled only on a folder. OnOk
 * asks the shared SystemActions whether the folder lies on an optical disc before accepting it, so
 * an empty return means nothing was accepted.
 */
#include "ui/main/folder_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/main/application.h"
#include "ui/main/system_actions.h"

namespace zelvo::ui {

FolderChooser::FolderChooser(SystemActions& actions, QWidget* owner) : QDialog(owner), actions_(actions) {
  setObjectName("fmDirectory");
  setWindowTitle("Brows");
  setFixedSize(322, 351);
  auto* label = new QLabel("Please select an output directory:");
  label->setObjectName("lblSelect");
  model_ = new QFileSystemModel(this);
  // No Files flag is given, so the tree lists folders and drives only, never plain files.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath("/");
  tree_ = new QTreeView;
  tree_->setObjectName("tvFolders");
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  // Column 0 holds the name; every other model column is hidden so the tree reads as a plain
  // folder list.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->setRootIndex(model_->index("/"));
  ok_ = new QPushButton("Ok");
  ok_->setObjectName("btnOk");
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  // Mouse and keyboard moves both change the current index, so Ok follows every move.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &FolderChooser::UpdateOk);
  connect(ok_, &QPushButton::clicked, this, &FolderChooser::OnOk);
  connect(cancel, &QPushButton::clicked, this, [this] {
    chosen_.clear();
    reject();
  });
}

QString FolderChooser::Choose(const QString& start) {
  // Cleared first so that a choice from an earlier call is not returned when the dialog is closed
  // through its close box.
  chosen_.clear();
  // A start that is empty or is not an existing folder falls back to the home folder.
  SelectFolder(QFileInfo(start).isDir() ? start : QDir::homePath());
  exec();
  return chosen_;
}

void FolderChooser::SelectFolder(const QString& path) {
  const QModelIndex index = model_->index(QDir(path).absolutePath());
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
  // Called directly because setCurrentIndex emits no currentChanged when the index is already
  // current.
  UpdateOk();
}

void FolderChooser::UpdateOk() {
  // Only an entry that stands for a folder can be accepted.
  const QModelIndex current = tree_->currentIndex();
  ok_->setEnabled(current.isValid() && model_->isDir(current));
}

void FolderChooser::OnOk() {
  const QModelIndex current = tree_->currentIndex();
  if (!current.isValid()) return;
  chosen_ = model_->filePath(current);
  // On refusal chosen_ is emptied and the dialog stays open, so the user can pick again.
  if (actions_.IsOnOpticalDisc(chosen_.toStdString())) {
    chosen_.clear();
    QMessageBox box(QMessageBox::Information, kApplicationTitle,
                    "Output folder cannot be located in CD-ROM.Please select another folder.", QMessageBox::Ok, this);
    box.setObjectName("cdromMessage");
    box.exec();
    return;
  }
  accept();
}

}  // namespace zelvo::ui
