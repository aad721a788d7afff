// The batch list's rows: each row owns its LvFilesRecord, its check and the
// five column texts. The list view shows it through BatchListDelegate.
//
// Threads: main thread, except RecordOfRow, which the conversion hook calls
// in the worker: while a run works nothing adds, removes or edits rows (the
// progress window is modal), and rows never move in memory.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "settings/files_record.h"

namespace zelvo::ui {

enum BatchColumn { kColSource = 0, kColLength, kColTrimmed, kColDestination, kColProgress, kBatchColumnCount };

struct BatchRow {
  LvFilesRecord record;
  bool checked = true;
  int lengthSec = 0;
  int trimmedSec = 0;
  QString destination;  // file name only
  QString progress;     // "" when added, "42%", "100%", "Stopped", "Failed", "Incomplete"
  std::string sourceKey;  // SourceKey of the source, set by Append
  QString failure;      // the last run's error or shortfall for this row, shown as its tooltip
};

class BatchListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit BatchListModel(QObject* parent = nullptr);
  ~BatchListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int Count() const { return static_cast<int>(rows_.size()); }
  // True when a row's source is this file: the paths are compared in their
  // canonical form, so a relative and an absolute path of one file match.
  bool HasSource(const std::string& path) const { return sources_.count(SourceKey(path)) != 0; }
  static std::string SourceKey(const std::string& path);
  void Append(BatchRow row);
  void Remove(int row);
  void Clear();

  BatchRow& Row(int row) { return *rows_.at(static_cast<size_t>(row)); }
  const BatchRow& Row(int row) const { return *rows_.at(static_cast<size_t>(row)); }
  // Any thread during a run (see above).
  const LvFilesRecord& RecordOfRow(int row) const { return rows_.at(static_cast<size_t>(row))->record; }

  bool Checked(int row) const { return Row(row).checked; }
  void SetChecked(int row, bool checked);
  enum class CheckMode { All, None, Reverse };
  void SetAllChecks(CheckMode mode);
  int CheckedCount() const;

  void SetProgress(int row, const QString& text);
  // The row's tooltip: a failed run's message, or what an incomplete one lacks.
  void SetFailure(int row, const QString& text);
  // The Destination File column: the file name of this path.
  void SetDestination(int row, const std::string& path);
  // The trim dialog's result: the Trimmed Length column.
  void SetTrimmedLength(int row, int seconds);
  // A row's record was edited in place; views redraw it.
  void RowChanged(int row);

 private:
  std::vector<std::unique_ptr<BatchRow>> rows_;
  std::unordered_set<std::string> sources_;  // the rows' SourceKey, for the add rule
};

}  // namespace zelvo::ui
