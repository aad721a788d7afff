/*
 * Shows the two-level format list as a QListWidget whose items mirror rows_, the FormatListRow
 * vector built and changed by the format_rules functions. ToggleRow and keyboardSearch change
 * rows_ first, then insert, take or rebuild items so that item i always stands for rows_[i]. Each
 * item carries its row's kind, collapsed flag and number in user roles, and FormatListDelegate
 * reads these to draw the row. The mouse and key handlers replace QListWidget's own: hover
 * selects, a press chooses, and Escape asks the owner to close the list.
 */
#include "ui/widgets/format_list_widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "settings/format_availability.h"
#include "ui/widgets/category_pictures.h"
#include "ui/widgets/format_rules.h"

namespace zelvo {

namespace {

// Number holds the category number on a category row and the format code on a format row. The
// delegate, MakeItem and ActivateRow each read it in that sense.
enum Role { kIsItemRole = Qt::UserRole, kCollapsedRole, kNumberRole };

const QColor kRowColour(0xF6, 0xF7, 0xF8);
const QColor kSelectedFill(0xB9, 0xCC, 0xEC);
const QColor kSelectedFrame(0x7A, 0xA0, 0xDA);
const QColor kItemText(0x00, 0x00, 0x80);
// The glyph is drawn from 1 pixel in and is 16 pixels wide, and the icon starts at 20, so this
// zone covers the glyph but not the icon.
constexpr int kGlyphZone = 20;  // a press this close to the left edge of a category row toggles it

// Rows as the list draws them: a selected row filled inset by 2 pixels and
// framed; a category bold with its glyph and icon; a format in navy.
class FormatListDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, kRowColour);
    if (option.state & QStyle::State_Selected) {
      // drawRect draws one pixel beyond the rectangle's right and bottom edges, so -3 on those
      // sides leaves the same 2-pixel gap as +2 on the top and left.
      const QRect inner = r.adjusted(2, 2, -3, -3);
      painter->fillRect(inner, kSelectedFill);
      painter->setPen(kSelectedFrame);
      painter->drawRect(inner);
    }
    const QString caption = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    if (!index.data(kIsItemRole).toBool()) {
      // The glyph points down while the category is expanded, that is, while it is not collapsed.
      const QPixmap glyph = ExpandGlyph(!index.data(kCollapsedRole).toBool());
      painter->drawPixmap(r.left() + 1, r.top() + (r.height() - glyph.height()) / 2, glyph);
      const QPixmap icon = CategoryIcon(index.data(kNumberRole).toInt());
      // The 20-pixel icon spans x 20 to 40, and the caption starts at 45; format captions start at
      // 25, indented under their category's glyph.
      painter->drawPixmap(r.left() + 20, r.top() + (r.height() - icon.height()) / 2, icon);
      font.setBold(true);
      painter->setFont(font);
      painter->setPen(Qt::black);
      painter->drawText(r.adjusted(45, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    } else {
      painter->setFont(font);
      const bool enabled = index.flags() & Qt::ItemIsEnabled;
      // Formats that were disabled as unavailable are drawn in the palette's disabled text colour
      // instead of navy.
      painter->setPen(enabled ? kItemText : option.palette.color(QPalette::Disabled, QPalette::Text));
      painter->drawText(r.adjusted(25, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Every row has the same fixed height. This matches setUniformItemSizes and the row-count
    // arithmetic in PlaceFormatList.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kFormatRowHeight);
  }
};

}  // namespace

FormatListWidget::FormatListWidget(QWidget* parent) : QListWidget(parent), names_(std::make_unique<NameTable>()) {
  setObjectName("lst1");
  setItemDelegate(new FormatListDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  setFrameShape(QFrame::Box);
  QPalette p = palette();
  p.setColor(QPalette::Base, kRowColour);
  setPalette(p);
}

FormatListWidget::~FormatListWidget() = default;

void FormatListWidget::Rebuild(const IniStore& settingsIni, const IniStore& formatIni) {
  // rows_ is built from the catalogue and names_, with each category's collapsed state read from
  // the settings.
  rows_ = BuildFormatList(settingsIni, *names_);
  unavailable_.clear();
  // Every catalogue format is checked, but only those with a non-empty reason are stored;
  // UnavailableReason returns an empty text for the rest.
  for (int code : AllFormatCodes())
    if (std::string reason = FormatUnavailableReason(formatIni, code); !reason.empty())
      unavailable_[code] = QString::fromStdString(reason);
  // Rebuilding the items clears the current row, so the owner selects the shown caption again
  // afterwards, as FormatChooser::Build does.
  SyncItems();
}

bool FormatListWidget::SaveState(IniStore& settingsIni) const { return SaveListState(settingsIni, rows_); }

QString FormatListWidget::UnavailableReason(int code) const {
  const auto it = unavailable_.find(code);
  return it == unavailable_.end() ? QString() : it->second;
}

QListWidgetItem* FormatListWidget::MakeItem(const FormatListRow& row) const {
  auto* item = new QListWidgetItem(QString::fromStdString(row.Caption));
  item->setData(kIsItemRole, row.Info.IsItem);
  item->setData(kCollapsedRole, row.Info.Collapsed);
  item->setData(kNumberRole, row.Info.Number);
  if (row.Info.IsItem) {
    if (const QString reason = UnavailableReason(row.Info.Number); !reason.isEmpty()) {
      // Without ItemIsEnabled, ActivateRow will not emit formatChosen for the row; the tooltip
      // shows why.
      item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
      item->setToolTip(reason);
    }
  }
  return item;
}

void FormatListWidget::SyncItems() {
  clear();
  for (const FormatListRow& row : rows_) addItem(MakeItem(row));
}

int FormatListWidget::SelectCaption(const QString& name) {
  const int row = FindRowByCaption(rows_, name.toStdString());
  setCurrentRow(row);
  if (row >= 0) scrollToItem(item(row));
  return row;
}

void FormatListWidget::ToggleRow(int row) {
  // ToggleCategory changes nothing and returns 0 for a bad row or a format row, so the guard below
  // only skips the item update. For example, expanding a 5-format category at row 3 returns 5, and
  // items 4 to 8 are made from rows_[4..8].
  const int changed = ToggleCategory(rows_, row, *names_);
  if (row < 0 || row >= count() || rows_[static_cast<std::size_t>(row)].Info.IsItem) return;
  item(row)->setData(kCollapsedRole, rows_[static_cast<std::size_t>(row)].Info.Collapsed);
  for (int i = 0; i < changed; ++i) insertItem(row + 1 + i, MakeItem(rows_[static_cast<std::size_t>(row + 1 + i)]));
  // Each take shifts the next row up, so removing at row + 1 repeatedly takes exactly the
  // category's former format rows.
  for (int i = 0; i < -changed; ++i) delete takeItem(row + 1);
  emit rowsChanged();
}

void FormatListWidget::ActivateRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  const FormatListRow& r = rows_[static_cast<std::size_t>(row)];
  if (!r.Info.IsItem) {
    ToggleRow(row);
  } else if (item(row)->flags() & Qt::ItemIsEnabled) {
    emit formatChosen(r.Info.Number, QString::fromStdString(r.Caption));
  }
}

void FormatListWidget::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Mouse tracking is on, so moves without a button held arrive here and the row under the pointer
  // becomes the current row.
  if (index.isValid() && index.row() != currentRow()) setCurrentRow(index.row());
  event->accept();
}

void FormatListWidget::mousePressEvent(QMouseEvent* event) {
  // The event is accepted without calling QListWidget's handler, so the base class's own selection
  // and dragging never run.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  const int row = index.row();
  setCurrentRow(row);
  if (!rows_[static_cast<std::size_t>(row)].Info.IsItem) {
    // A press on a category away from the glyph only selects the row; it does not toggle it.
    if (event->position().x() - visualRect(index).left() < kGlyphZone) ToggleRow(row);
    return;
  }
  // A format is chosen on the press itself, without waiting for the release.
  ActivateRow(row);
}

// The release is swallowed so QListWidget cannot act on it after the press has already chosen.
void FormatListWidget::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void FormatListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  const QModelIndex index = indexAt(event->position().toPoint());
  // A double click toggles a category wherever it lands on the row; on a format row it does
  // nothing.
  if (event->button() == Qt::LeftButton && index.isValid() && !rows_[static_cast<std::size_t>(index.row())].Info.IsItem)
    ToggleRow(index.row());
}

void FormatListWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    // Enter acts like a press on the current row: it toggles a category or chooses an enabled
    // format.
    case Qt::Key_Enter: ActivateRow(currentRow()); return;
    case Qt::Key_Escape: emit closeRequested(); return;
    default: QListWidget::keyPressEvent(event);
  }
}

void FormatListWidget::showEvent(QShowEvent* event) {
  typed_.clear();  // each opening starts a new search
  QListWidget::showEvent(event);
}

void FormatListWidget::keyboardSearch(const QString& search) {
  // Keys typed in quick succession add up to one text, as in any list.
  if (!typedTimer_.isValid() || typedTimer_.elapsed() > QApplication::keyboardInputInterval()) typed_.clear();
  typedTimer_.restart();
  typed_ += search;
  const std::optional<int> code =
      FindFormatContaining(*names_, static_cast<int>(DeviceCatalogue().size()), typed_.toStdString());
  if (!code) return;
  const std::size_t before = rows_.size();
  // RevealFormat may expand the format's category. A change in the row count triggers a full item
  // rebuild and a rowsChanged so an open list is placed again.
  const int row = RevealFormat(rows_, *names_, *code);
  if (rows_.size() != before) {
    SyncItems();
    emit rowsChanged();
  }
  // row is -1 when neither the format nor its category row could be found, and then nothing is
  // selected.
  if (row < 0) return;
  setCurrentRow(row);
  scrollToItem(item(row), QAbstractItemView::PositionAtCenter);
}

}  // namespace zelvo
