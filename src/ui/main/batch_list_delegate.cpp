/*
 * Paints each batch-list cell by hand and handles the Source column's check box. paint fills the
 * cell with the skin's row tint or a focus colour and frames the current row across all its cells.
 * It draws the check box in the Source column, then the model's text elided to one line with the
 * model's alignment. editorEvent turns a left click inside the check strip, or Space or Select,
 * into a setData on the check state, so the model stays the only holder of the check.
 */
#include "ui/main/batch_list_delegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

#include "ui/main/batch_list_model.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

namespace {
// The check box occupies the first 16 pixels of the Source cell; clicks are tested against the
// same strip.
constexpr int kCheckWidth = 16;   // the check box's column strip
constexpr int kTextIndent = 3;    // the first column's text starts inside its label area
}

BatchListDelegate::BatchListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void BatchListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const QRect r = option.rect;
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const bool focusedRow = view && view->currentIndex().isValid() && view->currentIndex().row() == index.row();
  const bool listHasFocus = view && view->hasFocus();
  QColor fill = QColor::fromRgb(RowBackground(skinIndex_, index.row()));
  // The current row's colour replaces the tint, with a darker shade while the list has keyboard
  // focus.
  if (focusedRow) fill = listHasFocus ? QColor(0xB9CCEC) : QColor(0xE5ECF8);
  painter->fillRect(r, fill);
  if (focusedRow) {
    // The frame runs along the whole row: top and bottom on every cell, the
    // ends on the first and last column.
    painter->setPen(listHasFocus ? QColor(0x7AA0DA) : QColor(0x98B5E2));
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
    if (index.column() == index.model()->columnCount() - 1) painter->drawLine(r.topRight(), r.bottomRight());
  }
  QRect textRect = r.adjusted(2, 0, -2, 0);
  if (index.column() == kColSource) {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(Qt::black, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRect(QPoint(r.left() + 2, r.top() + 2), QPoint(r.left() + 14, r.bottom() - 2)));
    if (checked) {
      // The box and tick sit at fixed offsets from the cell's top, sized for the 18-pixel minimum
      // height that sizeHint enforces.
      const QPoint a(r.left() + 4, r.top() + 6), b(r.left() + 6, r.top() + 11), c(r.left() + 11, r.top() + 5);
      painter->drawLine(a, b);
      painter->drawLine(b, c);
    }
    // Source text starts 19 pixels in, past the check strip and a small indent.
    textRect = r.adjusted(kCheckWidth + kTextIndent, 0, -2, 0);
  }
  painter->setPen(option.palette.color(QPalette::Text));
  const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
  const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                     textRect.width());
  // AlignVCenter is added to the model's horizontal alignment; text wider than the cell ends in an
  // ellipsis.
  painter->drawText(textRect, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
  painter->restore();
}

QSize BatchListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  // Rows are never shorter than 18 pixels, the height the hand-drawn check box is laid out for.
  s.setHeight(std::max(s.height(), 18));
  return s;
}

bool BatchListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Other columns return false so the view's default handling of the event goes on.
  if (index.column() != kColSource) return false;
  auto toggle = [&] {
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  };
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* me = static_cast<QMouseEvent*>(event);
    const QRect box(option.rect.left(), option.rect.top(), kCheckWidth, option.rect.height());
    // Returns setData's result; a release outside the strip, or with another button, falls through
    // to false.
    if (me->button() == Qt::LeftButton && box.contains(me->position().toPoint())) return toggle();
  } else if (event->type() == QEvent::KeyPress) {
    const auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->key() == Qt::Key_Space || ke->key() == Qt::Key_Select) return toggle();
  }
  return false;
}

}  // namespace zelvo::ui
