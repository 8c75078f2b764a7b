/*
 * Writes test screenshots to disk; the widget form renders to an image and hands it to the image
 * form, whose failures are non-fatal.
 */
#include "tests/support/qt/Screens.h"

#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

void SaveScreen(const QImage& image, const QString& name) {
  const char* dir = std::getenv("PELORIN_SCREENS");
  if (!dir || !*dir) return;
  const QString folder = QString::fromLocal8Bit(dir);
  EXPECT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
  const QString path = QDir(folder).filePath(name);
  // The suffix of `name` picks the file format.
  EXPECT_TRUE(image.save(path)) << path.toStdString();
}

void SaveScreen(QWidget* widget, const QString& name) {
  const char* dir = std::getenv("PELORIN_SCREENS");
  // Checked here too, so an unwanted screenshot costs no rendering.
  if (!dir || !*dir) return;
  SaveScreen(widget->grab().toImage(), name);
}

}  // namespace testsupport
