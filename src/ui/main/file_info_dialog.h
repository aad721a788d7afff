// File information of the batch list's selected row: name, duration, the
// first video stream's format, size, rate and bit rate, the first audio
// stream's format, sample rate, channels and bit rate. Probes through a
// conversion component of its own. Created once and reused; a file without
// video leaves the fields of the previous file as they were.
//
// Threads: main thread.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QLabel;

namespace zelvo {
class Converter;
}

namespace zelvo::ui {

class FileInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FileInfoDialog(QWidget* owner);
  ~FileInfoDialog() override;
  // Fills the fields for path (empty: an empty list) and shows the dialog modally.
  int ShowFile(const std::string& path);
  // Fills the fields without showing (ShowFile's first part).
  void Fill(const std::string& path);

 protected:
  void done(int result) override;

 private:
  std::unique_ptr<Converter> converter_;
  QLabel* name_;
  QLabel* duration_;
  QLabel* videoFormat_;
  QLabel* resolution_;
  QLabel* frameRate_;
  QLabel* totalFrame_;
  QLabel* videoBitRate_;
  QLabel* audioFormat_;
  QLabel* sampleRate_;
  QLabel* channel_;
  QLabel* audioBitRate_;
};

}  // namespace zelvo::ui
