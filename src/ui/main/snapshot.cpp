/*
 * Writes preview pictures to disk as 24-bit BMP or JPEG, and stretches them to a chosen size.
 * SaveSnapshots picks the picture and format for each entry SnapshotFiles returns, and both
 * writers go through WriteReplacing, which fills a .part file beside the target and renames it
 * over the target only after the writer and the flush succeed. JPEG encoding lives in
 * CompressJpeg, where libjpeg's fatal errors jump back to a setjmp point and become an error text
 * instead of ending the program.
 */
#include "ui/main/snapshot.h"

#include <QImage>

#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "ui/edit/edit_math.h"

namespace zelvo::ui {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes through a temporary file in the same folder, renamed over path when
// the writer succeeded and the data reached the file.
template <typename Writer>
bool WriteReplacing(const std::string& path, std::string* error, Writer&& write) {
  // The temporary sits in the target's own folder, so the rename stays within one file system;
  // shot.bmp is first written as shot.bmp.part.
  const std::string temp = path + ".part";
  bool ok = false;
  {
    FilePtr f(std::fopen(temp.c_str(), "wb"));
    if (!f) {
      if (error) *error = "Cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    ok = write(f.get());
    ok = ok && std::fflush(f.get()) == 0 && !std::ferror(f.get());
  }
  // The inner scope has closed the file by now; a failed writer or flush skips the rename and the
  // temporary is removed below.
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    // A writer's own message, such as a JPEG error, is kept; only an empty error gets the generic
    // text with errno.
    if (error && error->empty()) *error = "Cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
  }
  return ok;
}

// Stores v least significant byte first: PutLE(p, 0x1234, 2) gives p[0] = 0x34 and p[1] = 0x12.
void PutLE(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// libjpeg reports fatal errors through a callback that must not return.
struct JpegError {
  // Must stay the first member: libjpeg keeps a pointer to it, and OnJpegError casts that pointer
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, e->text);
  std::longjmp(e->jump, 1);
}

// Separate function so no object with a destructor lives across setjmp.
bool CompressJpeg(const Bitmap& picture, int quality, std::FILE* out, std::string* error) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.text[0] = 0;
  // setjmp returns 0 on the first pass and 1 when OnJpegError jumps back; then cinfo is destroyed
  // and libjpeg's formatted message is reported.
  if (setjmp(err.jump)) {
    if (error) *error = std::string("JPEG: ") + err.text;
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;  // the bitmap's byte order, no conversion pass
  jpeg_set_defaults(&cinfo);
  // Quality is clamped into range: 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop hands over one bitmap row at a time,
  // top to bottom.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool WriteBmpFile(const Bitmap& picture, const std::string& path, std::string* error) {
  if (picture.Width() <= 0 || picture.Height() <= 0) {
    if (error) *error = "No picture to write to " + path;
    return false;
  }
  return WriteReplacing(path, error, [&](std::FILE* f) {
    const std::uint32_t stride = static_cast<std::uint32_t>(picture.Stride());
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(picture.Height());
    // The 14-byte file header and the 40-byte info header; the rest stays zero, which includes
    // compression 0 (none). For a 3x2 picture with a 12-byte stride, imageSize is 24 and the file
    // size is 78.
    std::uint8_t header[54] = {'B', 'M'};
    PutLE(header + 2, 54 + imageSize, 4);
    PutLE(header + 10, 54, 4);
    PutLE(header + 14, 40, 4);
    PutLE(header + 18, static_cast<std::uint32_t>(picture.Width()), 4);
    PutLE(header + 22, static_cast<std::uint32_t>(picture.Height()), 4);
    PutLE(header + 26, 1, 2);
    PutLE(header + 28, 24, 2);
    PutLE(header + 34, imageSize, 4);
    PutLE(header + 38, 3780, 4);  // 96 pixels per inch
    PutLE(header + 42, 3780, 4);
    if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
    // The bitmap's rows are already padded to 4 bytes; the file stores them bottom-up.
    for (int y = picture.Height() - 1; y >= 0; --y) {
      if (std::fwrite(picture.ScanLine(y), 1, stride, f) != stride) return false;
    }
    return true;
  });
}

bool WriteJpegFile(const Bitmap& picture, int quality, const std::string& path, std::string* error) {
  if (picture.Width() <= 0 || picture.Height() <= 0) {
    if (error) *error = "No picture to write to " + path;
    return false;
  }
  return WriteReplacing(path, error, [&](std::FILE* f) { return CompressJpeg(picture, quality, f, error); });
}

void StretchBitmap(const Bitmap& picture, int w, int h, Bitmap& out) {
  if (w <= 0 || h <= 0 || picture.Width() <= 0 || picture.Height() <= 0) {
    out.SetSize(0, 0);
    return;
  }
  // Wraps the picture's rows as a 3-byte-per-pixel BGR image so Qt's smooth scaling can be used.
  const QImage source(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(), QImage::Format_BGR888);
  const QImage scaled = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  out.SetSize(w, h);
  // Rows are copied one at a time, w*3 bytes each, since the scaled image's line length and out's
  // stride may differ.
  for (int y = 0; y < h; ++y) std::memcpy(out.ScanLine(y), scaled.constScanLine(y), static_cast<size_t>(w) * 3);
}

std::vector<std::string> SaveSnapshots(const Bitmap& full, const Bitmap& small, const std::string& folder,
                                       const SnapshotOptions& options, std::vector<std::string>* errors) {
  std::vector<std::string> written;
  // A failed file only adds its error and the loop continues, so one unwritable JPEG does not stop
  // the BMPs.
  for (const SnapshotFile& file : SnapshotFiles(options.Full, options.Small, options.Bmp, options.Jpg)) {
    const std::string path = (std::filesystem::path(folder) / file.Name).string();
    const Bitmap& picture = file.Small ? small : full;
    std::string error;
    const bool ok = file.Jpeg ? WriteJpegFile(picture, options.JpegQuality, path, &error)
                              : WriteBmpFile(picture, path, &error);
    if (ok) {
      written.push_back(path);
    } else if (errors) {
      errors->push_back(error);
    }
  }
  return written;
}

}  // namespace zelvo::ui
