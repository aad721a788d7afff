// The two-level format list "lst1": category rows that expand and collapse
// (press on the glyph, or double click), format rows chosen with a press,
// hover selection, and typed text that jumps to the first format whose caption
// contains it. Formats the loaded libraries cannot write are greyed with the
// reason as their tooltip and cannot be chosen. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "settings/format_catalogue.h"
#include "settings/ini_store.h"

namespace zelvo {

class FormatListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit FormatListWidget(QWidget* parent = nullptr);
  ~FormatListWidget() override;

  // Builds the rows from the catalogue with the category states of
  // "lstformat"; asks the libraries (through formatIni) which formats they
  // cannot write.
  void Rebuild(const IniStore& settingsIni, const IniStore& formatIni);
  // Writes every category's collapsed flag under "lstformat".
  bool SaveState(IniStore& settingsIni) const;

  const std::vector<FormatListRow>& Rows() const { return rows_; }
  // Selects the row whose caption is name (blanks around it ignored); -1 when none.
  int SelectCaption(const QString& name);
  // Expands or collapses the category at row; nothing for a format row.
  void ToggleRow(int row);
  // Why a format cannot be chosen; empty when it can.
  QString UnavailableReason(int code) const;

  void keyboardSearch(const QString& search) override;

 signals:
  void formatChosen(int code, const QString& caption);
  void rowsChanged();     // rows were inserted or removed
  void closeRequested();  // Escape

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SyncItems();
  QListWidgetItem* MakeItem(const FormatListRow& row) const;
  void ActivateRow(int row);

  std::vector<FormatListRow> rows_;
  std::unique_ptr<NameTable> names_;
  std::map<int, QString> unavailable_;  // format code -> reason
  QString typed_;                       // text typed so far for the jump
  QElapsedTimer typedTimer_;
};

}  // namespace zelvo
