/*
 * Shows the start-up cover: a picture painted in code, replaced by JPEG files beside the
 * executable when they decode. It is drawn unscaled in a frameless window centred on the primary
 * screen. ReadJpeg decodes with libjpeg and turns its fatal errors into a null image.
 * CloseWhenShown checks the main window each second and closes the cover once that window is
 * visible or gone.
 */
#include "ui/main/cover_window.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "settings/global_object.h"

namespace zelvo::ui {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's error_exit must not return; jumping back to ReadJpeg's setjmp abandons the decode.
extern "C" void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(error->jump, 1);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

QImage ReadJpeg(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  // Everything the jump can skip is made before it, so nothing leaks.
  QImage image;
  // A nonzero return means OnJpegError jumped here; the decoder is destroyed, and the file closes
  // when file leaves scope.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file.get());
  jpeg_read_header(&info, TRUE);
  // RGB output gives three bytes per pixel, the layout of Format_RGB888, so each scanline decodes
  // straight into the image.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

QImage BuiltInCover() {
  QImage image(399, 239, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 239);
  sky.setColorAt(0, QColor(0x2F4E8C));
  sky.setColorAt(1, QColor(0x9DB8E6));
  p.fillRect(image.rect(), sky);
  // A strip of film frames across the picture.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 34, 220));
  p.drawRect(0, 138, 399, 54);
  p.setBrush(QColor(0xE8EEF9));
  // Small rectangles every 22 pixels along both edges of the strip, larger rounded ones every 66
  // pixels between them.
  for (int x = 8; x < 399; x += 22) {
    p.drawRect(x, 142, 10, 6);
    p.drawRect(x, 182, 10, 6);
  }
  p.setBrush(QColor(0x6E8FCB));
  for (int x = 14; x < 399; x += 66) p.drawRoundedRect(x, 151, 56, 28, 3, 3);
  p.setPen(Qt::white);
  QFont title("DejaVu Sans", 20, QFont::Bold);
  p.setFont(title);
  p.drawText(QRect(0, 36, 399, 40), Qt::AlignCenter, QString::fromUtf8(std::string(kProductName).c_str()));
  QFont sub("DejaVu Sans", 10);
  p.setFont(sub);
  p.drawText(QRect(0, 78, 399, 24), Qt::AlignCenter, "Convert video and audio for every player");
  // The right edge sits 10 pixels inside the picture.
  p.drawText(QRect(0, 204, 389, 24), Qt::AlignRight | Qt::AlignVCenter, "Loading...");
  return image;
}

CoverWindow::CoverWindow(const std::string& exeFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("frmCover");
  picture_ = BuiltInCover();
  for (const char* name : {"skin/mp4videocover.jpg", "skin/flvvideocover.jpg"}) {
    const std::string path = exeFolder + name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    QImage read = ReadJpeg(path);
    // A file that fails to decode keeps the earlier picture; when both decode, the second one is
    // shown.
    if (!read.isNull()) picture_ = read;
  }
  // The window takes the picture's size, so a JPEG of any size is shown whole.
  setFixedSize(picture_.size());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void CoverWindow::CloseWhenShown(QWidget* mainWindow) {
  main_ = mainWindow;
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this] {
    // QPointer becomes null if the main window is deleted, which also closes the cover.
    if (!main_ || main_->isVisible()) close();
  });
  timer->start();
}

void CoverWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

}  // namespace zelvo::ui
