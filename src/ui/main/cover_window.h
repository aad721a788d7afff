// The cover shown while the program starts: a borderless 399 x 239 picture,
// drawn by the program, replaced by "skin/mp4videocover.jpg" and then
// "skin/flvvideocover.jpg" beside the executable when they exist (the last
// one read is shown). It closes itself once the main window is showing.
//
// Threads: main thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <string>

namespace zelvo::ui {

class CoverWindow : public QWidget {
  Q_OBJECT
 public:
  // exeFolder ends with "/".
  explicit CoverWindow(const std::string& exeFolder);
  // Checked once a second: the cover closes when it is showing.
  void CloseWhenShown(QWidget* mainWindow);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  QPointer<QWidget> main_;
};

// The built-in cover picture, 399 x 239.
QImage BuiltInCover();
// A JPEG file decoded with libjpeg; a null image when it cannot be read.
QImage ReadJpeg(const std::string& path);

}  // namespace zelvo::ui
