// The camera layer's prescan into the view's own state: the simulated insert
// streams its scene, the view places every band by its rotation (the insert
// direction), and the whole raw image matches the scene sample for sample
// while another thread reads the buffers (run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ViewCoreTestSupport.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "camera/QVCameraPrescan.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "tests/support/SimulatedCamera.h"
#include "view/core/ViewState.h"

namespace {

// Runs one full capture for each insert direction, each with its own simulator, camera and view,
// then recomputes every sample from the capture plan and looks for it where the rotation should
// have put it.
TEST(PrescanIntoView, EveryDirectionLandsWhereTheRotationPutsIt) {
  BeginCameraRun();
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped(&messages);
  auto curve = viewtest::DisplayCurve(false);
  for (int direction : {1, 2, 3, 4}) {
    const int rotation = direction == 1 ? 270 : direction == 2 ? 0 : direction == 3 ? 90 : 180;
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    testsupport::SimulatedCamera sim({.transport = sim::Transport::Usb, .clockFactor = 100.0, .modelCode = 5});
    sim::InstallPrescanStreaming(sim.Insert());
    QVCamera camera;
    ASSERT_TRUE(camera.IsConnected());

    ViewState::Hooks h;
    h.captureGeometry = [&camera](int& l, int& p, int& b) { camera.GetCaptureGeometry(l, p, b); };
    h.extraLines = [] { return 2 * (8 - 0); };
    viewtest::FakeViewStateOwner owner;
    owner.maps = [&curve] { return curve->Maps(); };
    ViewState state(owner, h, 0, 0, TileRenderer::Mode::kThread);
    owner.Attach(state);
    // The rotation has to be in place before the capture, because each band is placed by it as it
    // arrives.
    state.SetRotation(rotation);

    CaptureParameters p;
    p.lineTime = p.effectiveLineTime = 40;
    p.fastPrescanLineTime = 40;
    p.outputPixelsAcross = 3000;
    p.outputLines = 4000;
    p.resolutionStep = 2;
    p.insertRotation = direction;

    // A reader of the raw and the display image while the bands arrive.
    std::atomic<bool> done{false};
    // Nothing is checked in this thread; it only makes reads overlap the band writes. The sum
    // gives the reads a use, and hasRaw skips the time before there is a raw image.
    std::thread reader([&] {
      uint16_t rgb[3];
      uint64_t sum = 0;
      while (!done.load()) {
        const ImageGeometry g = state.Geometry();
        if (g.hasRaw) {
          state.Buffers().GetRawPixel(g.displayHeight / 2, g.displayWidth / 2, rgb);
          sum += rgb[0];
          state.Buffers().WithDisplayImage([&](const uint8_t* d, int w, int) {
            if (d && w > 0) sum += d[0];
          });
        }
        std::this_thread::yield();
      }
      (void)sum;
    });
    bool ok = false;
    std::thread worker([&] { ok = camera.PrescanCapture(state, p); });
    worker.join();
    // Set only after the capture has ended, so the reader overlaps all of it. Both joins come
    // before the first assertion that can return, since destroying a joinable std::thread
    // terminates the program.
    done = true;
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(messages.Texts().empty());

    const auto plan = sim::CurrentCapturePlan(sim.Insert());
    ASSERT_TRUE(plan);
    const ImageGeometry g = state.Geometry();
    // The 3000 by 4000 output arrives at a quarter each way: 3000 / 4 = 750 and 4000 / 4 = 1000.
    ASSERT_EQ(g.cameraWidth, 750);
    ASSERT_EQ(g.cameraHeight, 1000);
    int bad = 0;
    state.Buffers().WithRawImage([&](const uint16_t* raw, int width, int) {
      ASSERT_NE(raw, nullptr);
      for (int t = 0; t < plan->lines; ++t)
        for (int i = 0; i < plan->pixels; ++i) {
          const auto at = viewtest::PlacedAt(rotation, i, t, 750, 1000);
          // Three samples per pixel, rows of the buffer's own width: at width 750, row 2, column 5
          // starts at (2 * 750 + 5) * 3 = 4515.
          const uint16_t* px = raw + (static_cast<size_t>(at.row) * width + at.column) * 3;
          // Every mismatch is counted but only the first five are reported; a misplaced image
          // could otherwise print up to 750 * 1000 * 3 = 2,250,000 failures.
          for (int c = 0; c < 3; ++c)
            if (px[c] != sim::ExpectedSample(*plan, c, i, t) && ++bad <= 5)
              ADD_FAILURE() << "line " << t << " pixel " << i << " channel " << c;
        }
    });
    EXPECT_EQ(bad, 0);
    state.StopRenderer();
  }
}

}  // namespace
