// Small helpers that place the dialogs' controls at their fixed positions
// with their object names.
//
// Threads: main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace zelvo::ui {

inline QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(geometry);
  return l;
}

inline QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(geometry);
  return b;
}

// A flat button with an icon and a hint, as the preview controls have.
inline QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon,
                                    QRect geometry) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setGeometry(geometry);
  return b;
}

}  // namespace zelvo::ui
