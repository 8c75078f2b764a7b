#pragma once
// testsupport::NoNewThreads for widget tests.  Qt's raster painter shares a
// large fill out among a pool of threads of its own (as many as the cores),
// and a paint that needs one more thread of that pool and can start none
// waits for good.  So the pool is filled first: large translucent fills until
// it holds a thread a core (Qt ends an idle pool thread after 30 s, far past
// the scope); then no thread can be started.  Inside the scope run no event
// loop (other parts of Qt start threads of their own), and prefer a button's
// click() to a mouse click, which repaints the button at once.
//
//   { testsupport::QtNoNewThreads none; button->click(); }

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <dirent.h>

#include <fstream>
#include <string>

#include "tests/support/NoNewThreads.h"

namespace testsupport {

class QtNoNewThreads {
 public:
  QtNoNewThreads() = default;
  QtNoNewThreads(const QtNoNewThreads&) = delete;
  QtNoNewThreads& operator=(const QtNoNewThreads&) = delete;

  static bool ThreadStartFails() { return NoNewThreads::ThreadStartFails(); }

 private:
  // The pool threads this process has (Qt names them "Thread (pooled)").
  static int PoolThreads() {
    int n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        n += name == "Thread (pooled)";
      }
      closedir(tasks);
    }
    return n;
  }
  static bool FillPaintPool() {
    // A fill starts a pool thread only while all the others are busy: on a
    // loaded machine it takes a few.
    QImage image(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    int before = -1, sameFor = 0;
    while (sameFor < 50) {
      QPainter painter(&image);
      painter.fillRect(image.rect(), QColor(0, 255, 0, 128));
      painter.end();
      const int now = PoolThreads();
      if (now >= QThread::idealThreadCount()) break;
      sameFor = now == before ? sameFor + 1 : 0;
      before = now;
    }
    return true;
  }

  bool filled_ = FillPaintPool();  // before none_
  NoNewThreads none_;
};

}  // namespace testsupport
