// platform::Image as Qt's pictures.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/image.h"

namespace platform::linux_backend {

// A deep copy: RGBA (not premultiplied) or RGB, rows top to bottom.
inline QImage to_qimage(const Image& image) {
  const QImage::Format format =
      image.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  const QImage view(image.pixels.data(), image.width, image.height,
                    static_cast<qsizetype>(image.width) * image.channels, format);
  return view.copy();
}

inline QIcon to_qicon(const Image& image) { return QIcon(QPixmap::fromImage(to_qimage(image))); }

}  // namespace platform::linux_backend
