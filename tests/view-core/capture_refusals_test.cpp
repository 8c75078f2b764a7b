// Which work a running capture refuses, and with which text.
#include "view/core/CaptureRefusals.h"

#include <gtest/gtest.h>

#include <string>

#include "view/core/ViewState.h"

namespace {

// Runs a table with one row per kind of work through RefusalText in the idle, prescanning and
// scanning states, comparing each answer with that row's text.
TEST(CaptureRefusals, EachWorkByCaptureState) {
  using W = ConflictingWork;
  struct Case {
    W work;
    // A null entry means the work goes ahead.
    const char* idle;
    const char* prescanning;
    // Scanning needs its own column: kDiagnostics is refused while prescanning but not while
    // scanning, and kCaptureStart the reverse.
    const char* scanning;
  } cases[] = {
      {W::kMenuCommand, nullptr, "Prescan/Scan in Progress", "Prescan/Scan in Progress"},
      {W::kCaptureStart, nullptr, nullptr, "Scan in Progress"},
      {W::kCameraWindow, nullptr, "Scanning in Progress", "Scanning in Progress"},
      {W::kDiagnostics, nullptr, "Scanning in Progress", nullptr},
  };
  // Turns null into a printable marker, since a std::string can't be built from null, and makes
  // EXPECT_EQ compare characters, not pointers.
  auto text = [](const char* t) { return std::string(t ? t : "(goes ahead)"); };
  for (const Case& c : cases) {
    // The rows share the checks below, so a failure names its row by the enum's number.
    SCOPED_TRACE(static_cast<int>(c.work));
    EXPECT_EQ(text(RefusalText(c.work, kCaptureIdle)), text(c.idle));
    EXPECT_EQ(text(RefusalText(c.work, kCapturePrescanning)), text(c.prescanning));
    EXPECT_EQ(text(RefusalText(c.work, kCaptureScanning)), text(c.scanning));
  }
}

}  // namespace
