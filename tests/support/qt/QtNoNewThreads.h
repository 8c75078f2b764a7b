#pragma once
// testsupport::NoNewThreads for widget tests.  Qt's raster painter shares a
// large fill out among a pool of threads of its own, and a paint that finds
// no thread of that pool and can start none waits for good (a button paints
// itself again inside the press of its click).  So the pool's threads are
// started first, by a large translucent fill, and then no thread can be
// started; they stay idle for the scope (Qt ends an idle pool thread after
// 30 s).  Run no event loop inside the scope all the same: other parts of Qt
// start threads of their own.
//
//   { testsupport::QtNoNewThreads none; ClickPanelButton(...); }

#include <QColor>
#include <QImage>
#include <QPainter>

#include "tests/support/NoNewThreads.h"

namespace testsupport {

class QtNoNewThreads {
 public:
  QtNoNewThreads() = default;
  QtNoNewThreads(const QtNoNewThreads&) = delete;
  QtNoNewThreads& operator=(const QtNoNewThreads&) = delete;

  static bool ThreadStartFails() { return NoNewThreads::ThreadStartFails(); }

 private:
  static bool StartPaintThreads() {
    QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 255, 0, 128));
    return true;
  }

  bool painted_ = StartPaintThreads();  // before none_
  NoNewThreads none_;
};

}  // namespace testsupport
