// The message boxes the settings library asks the windows for: the option
// builder's Yes/No question and the output-folder fallback warning.
//
// Threads: main thread.
#pragma once

#include <string>
#include <string_view>

#include "settings/option_builder.h"

class QWidget;

namespace zelvo::ui {

class MessageBoxQuestion final : public YesNoQuestion {
 public:
  explicit MessageBoxQuestion(QWidget* parent) : parent_(parent) {}
  bool AskYesNo(std::string_view caption, std::string_view text) override;

 private:
  QWidget* parent_;
};

// "Warning" with an OK button.
void ShowFolderWarning(QWidget* parent, const std::string& text);

}  // namespace zelvo::ui
