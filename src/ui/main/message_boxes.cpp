/*
 * Shows the modal Qt message boxes the settings code asks for: a Yes/No question that reports
 * whether Yes was pressed, and a warning with only an OK button. Each box gets an object name so
 * it can be found by that name.
 */
#include "ui/main/message_boxes.h"

#include <QMessageBox>
#include <QString>

namespace zelvo::ui {

bool MessageBoxQuestion::AskYesNo(std::string_view caption, std::string_view text) {
  // The string_views need not end in a null character, so each is converted with its explicit
  // size.
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(caption.data(), static_cast<int>(caption.size())),
                  QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  box.setObjectName("questionBox");
  // Any way of closing the box other than Yes counts as No.
  return box.exec() == QMessageBox::Yes;
}

void ShowFolderWarning(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, "Warning", QString::fromStdString(text), QMessageBox::Ok, parent);
  box.setObjectName("folderWarning");
  box.exec();
}

}  // namespace zelvo::ui
