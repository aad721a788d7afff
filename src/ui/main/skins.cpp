/*
 * Applies one colour theme to the whole application. ApplySkin looks up the theme's three colours,
 * switches to the Fusion style, sets a palette built from them and then installs a style sheet
 * filled in from the same colours. The palette covers what the sheet leaves alone, while the sheet
 * gives buttons, headers, group boxes, menus and progress bars their gradients and borders.
 */
#include "ui/main/skins.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

namespace zelvo::ui {

namespace {

// Three colour names per theme, read by QColor for the palette and inserted as text into the style
// sheet; kThemes holds one per skin index.
struct Theme {
  const char* accent;   // buttons' and headers' hue, highlight
  const char* light;    // the window face
  const char* border;
};

// The row tints of the batch list sit between light and white.
constexpr Theme kThemes[kSkinCount] = {
    {"#4A6FB5", "#E9EDF8", "#8EA6D4"},  // Default
    {"#6E6E6E", "#EFEFEF", "#A8A8A8"},  // Gray
    {"#D0852A", "#FBF5E8", "#E1B57A"},  // Orange
    {"#9A4F89", "#F8EEF5", "#C79BBC"},  // Purple
    {"#B8453F", "#FAEDED", "#D99A96"},  // Red
    {"#3F9A45", "#EEF9EE", "#8FCB93"},  // Green
    {"#3A8DB8", "#EAF4FA", "#8CC2DD"},  // Light blue
};

// The arg call fills %1 with accent, %2 with light and %3 with border, so button and header
// gradients run from white to the light colour and progress chunks take the accent.
QString StyleSheet(const Theme& t) {
  return QString(R"(
QMainWindow, QDialog { background: %2; }
QMenuBar { background: %2; border-bottom: 1px solid %3; }
QMenuBar::item:selected, QMenu::item:selected { background: %1; color: white; }
QMenu { background: white; border: 1px solid %3; }
QPushButton, QToolButton {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 %2);
  border: 1px solid %3; border-radius: 3px; padding: 3px 8px; color: black; }
QPushButton:hover, QToolButton:hover { border-color: %1; }
QPushButton:pressed, QToolButton:pressed { background: %3; }
QPushButton:disabled, QToolButton:disabled { color: #8A8A8A; border-color: #C8C8C8; }
QGroupBox { border: 1px solid %3; border-radius: 4px; margin-top: 8px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: %1; }
QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 %2);
  border: 0; border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 2px 4px; }
QProgressBar { border: 1px solid %3; border-radius: 3px; text-align: center; background: white; }
QProgressBar::chunk { background: %1; }
)")
      .arg(t.accent, t.light, t.border);
}

}  // namespace

bool ApplySkin(QApplication& app, int index) {
  // The index is checked before anything changes, so -1 or 7 leave style, palette and sheet
  // exactly as they were.
  if (index < 0 || index >= kSkinCount) return false;
  const Theme& t = kThemes[index];
  // Fusion draws every control from the palette, so the theme reaches all of them.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  QPalette p;
  p.setColor(QPalette::Window, QColor(t.light));
  // Base stays white under every theme so text fields and list cells keep a white ground, while
  // AlternateBase follows the light colour.
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(t.light));
  p.setColor(QPalette::Button, QColor(t.light));
  p.setColor(QPalette::Highlight, QColor(t.accent));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Link, QColor(t.accent));
  app.setPalette(p);
  app.setStyleSheet(StyleSheet(t));
  return true;
}

}  // namespace zelvo::ui
