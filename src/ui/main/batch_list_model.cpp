/*
 * Holds the batch rows for Qt views as a flat five-column table. Each row lives in its own heap
 * block owned by rows_, and sources_ mirrors the rows' canonical source keys so duplicate adds can
 * be refused; Append, Remove and Clear keep the two in step. The setters change one field and emit
 * dataChanged only for the cells and roles that show it. Most of them skip the signal when the
 * value is unchanged.
 */
#include "ui/main/batch_list_model.h"

#include <filesystem>

namespace zelvo::ui {

namespace {
constexpr const char* kCaptions[kBatchColumnCount] = {"Source", "Length", "Trimmed Length", "Destination File",
                                                      "Progress"};
}

BatchListModel::BatchListModel(QObject* parent) : QAbstractTableModel(parent) {}
BatchListModel::~BatchListModel() = default;

// A valid parent means a cell is asked for children; a flat table has none.
int BatchListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }
int BatchListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kBatchColumnCount; }

QVariant BatchListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const BatchRow& r = Row(index.row());
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case kColSource: return QString::fromStdString(r.record.SourceFile);
      case kColLength: return QString::number(r.lengthSec);
      case kColTrimmed: return QString::number(r.trimmedSec);
      case kColDestination: return r.destination;
      case kColProgress: return r.progress;
      default: return {};
    }
  }
  if (role == Qt::CheckStateRole && index.column() == kColSource) return r.checked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::ToolTipRole) {
    // A failure message replaces the tooltip of every column, so hovering anywhere on a failed row
    // shows it.
    if (!r.failure.isEmpty()) return r.failure;
    if (index.column() == kColSource) return QString::fromStdString(r.record.SourceFile);
  }
  // Source and destination names align left; lengths and progress align right.
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (index.column() == kColSource || index.column() == kColDestination
                                                       ? Qt::AlignLeft
                                                       : Qt::AlignRight));
  return {};
}

bool BatchListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the Source column's check is editable; every other edit is refused.
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kColSource) return false;
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags BatchListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kColSource) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant BatchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kBatchColumnCount)
    return QString(kCaptions[section]);
  return {};
}

std::string BatchListModel::SourceKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  // weakly_canonical resolves the existing part of the path and normalises the rest, so a file
  // that does not exist still gets a key; on error the raw path is the key.
  return ec ? path : canonical.string();
}

void BatchListModel::Append(BatchRow row) {
  const int at = Count();
  beginInsertRows({}, at, at);
  // Callers keep keys unique (AddFilesToList tests HasSource first), since sources_ holds each key
  // once and Remove erases it.
  row.sourceKey = SourceKey(row.record.SourceFile);
  sources_.insert(row.sourceKey);
  // A separate heap block per row keeps references from Row and RecordOfRow valid while the vector
  // grows.
  rows_.push_back(std::make_unique<BatchRow>(std::move(row)));
  endInsertRows();
}

void BatchListModel::Remove(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  sources_.erase(Row(row).sourceKey);
  // Later rows shift up one index, but their blocks stay where they are.
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void BatchListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  sources_.clear();
  endResetModel();
}

void BatchListModel::SetChecked(int row, bool checked) {
  if (row < 0 || row >= Count() || Row(row).checked == checked) return;
  Row(row).checked = checked;
  emit dataChanged(index(row, kColSource), index(row, kColSource), {Qt::CheckStateRole});
}

void BatchListModel::SetAllChecks(CheckMode mode) {
  if (rows_.empty()) return;
  // Reverse flips each row on its own; one signal covers the whole Source column.
  for (auto& r : rows_) r->checked = mode == CheckMode::All ? true : mode == CheckMode::None ? false : !r->checked;
  emit dataChanged(index(0, kColSource), index(Count() - 1, kColSource), {Qt::CheckStateRole});
}

int BatchListModel::CheckedCount() const {
  int n = 0;
  for (const auto& r : rows_) n += r->checked ? 1 : 0;
  return n;
}

void BatchListModel::SetProgress(int row, const QString& text) {
  // Equal text returns early, so repeated reports of the same percentage cause no repaint.
  if (row < 0 || row >= Count() || Row(row).progress == text) return;
  Row(row).progress = text;
  emit dataChanged(index(row, kColProgress), index(row, kColProgress), {Qt::DisplayRole});
}

void BatchListModel::SetFailure(int row, const QString& text) {
  if (row < 0 || row >= Count()) return;
  Row(row).failure = text;
  // Every column is signalled, since data returns the failure as each column's tooltip.
  emit dataChanged(index(row, 0), index(row, kBatchColumnCount - 1), {Qt::ToolTipRole});
}

void BatchListModel::SetDestination(int row, const std::string& path) {
  if (row < 0 || row >= Count()) return;
  // OutputFile is stored even when the shown name is unchanged, such as the same file name in a
  // new folder; only the repaint is skipped.
  Row(row).record.OutputFile = path;
  const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
  if (Row(row).destination == name) return;
  Row(row).destination = name;
  emit dataChanged(index(row, kColDestination), index(row, kColDestination), {Qt::DisplayRole});
}

void BatchListModel::SetTrimmedLength(int row, int seconds) {
  if (row < 0 || row >= Count()) return;
  Row(row).trimmedSec = seconds;
  emit dataChanged(index(row, kColTrimmed), index(row, kColTrimmed), {Qt::DisplayRole});
}

void BatchListModel::RowChanged(int row) {
  if (row < 0 || row >= Count()) return;
  // No role list is given, so views refresh every role of every column in the row.
  emit dataChanged(index(row, 0), index(row, kBatchColumnCount - 1));
}

}  // namespace zelvo::ui
