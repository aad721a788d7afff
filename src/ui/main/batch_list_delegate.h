// Draws every row of the batch list: the skin's tint on odd rows, the
// focused row's fill and frame, the hand-drawn check box, single-line elided
// texts. A click on the check box (or Space on the focused row) toggles it.
//
// Threads: main thread.
#pragma once

#include <QStyledItemDelegate>

namespace zelvo::ui {

class BatchListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit BatchListDelegate(QObject* parent = nullptr);
  void SetSkinIndex(int index) { skinIndex_ = index; }
  int SkinIndex() const { return skinIndex_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  int skinIndex_ = 0;
};

}  // namespace zelvo::ui
