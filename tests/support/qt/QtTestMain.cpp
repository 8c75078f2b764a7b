#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

// Entry point of the test programs that drive widgets: one QApplication for
// the whole program, on the offscreen platform unless told otherwise.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
