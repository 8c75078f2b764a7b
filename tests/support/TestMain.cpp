#include <gtest/gtest.h>

#include <clocale>

// Test programs share this entry point.  Programs that need a QApplication
// create it in their own fixture.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
