#pragma once
// Helpers shared by the view-core tests: a deterministic camera image, the
// display curve and the placement rule written out per insert direction.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/QVToneCurve.h"
#include "platform/Sound.h"
#include "view/core/ScanSequence.h"
#include "view/core/TileRenderer.h"
#include "view/core/ViewHost.h"
#include "view/core/ViewState.h"

namespace viewtest {

// A ViewHost whose notices the test records, installed while it lives.
struct FakeViewHost final : ViewHost {
  std::function<void(bool)> showSuperCheck, showViewCheck;
  std::function<void(const std::string&)> postStatusText;
  std::function<CaptureParameters()> captureParameters;
  std::function<void()> disableAllControls, enableAllControls, resetTimeReadouts;
  std::function<void(int)> showScanTime;
  std::function<void()> sendOperationDone, postNextScan;
  std::function<void(bool)> afterCaptureStep;

  FakeViewHost() { ViewHostSeam().Install(this); }
  ~FakeViewHost() override { ViewHostSeam().Remove(this); }
  FakeViewHost(const FakeViewHost&) = delete;
  FakeViewHost& operator=(const FakeViewHost&) = delete;

  void ShowSuperCheck(bool on) override { Call(showSuperCheck, on); }
  void ShowViewCheck(bool on) override { Call(showViewCheck, on); }
  void PostStatusText(const std::string& text) override { Call(postStatusText, text); }
  CaptureParameters GatherCaptureParameters() override {
    return captureParameters ? captureParameters() : CaptureParameters{};
  }
  void DisableAllControls() override { Call(disableAllControls); }
  void EnableAllControls() override { Call(enableAllControls); }
  void ResetTimeReadouts() override { Call(resetTimeReadouts); }
  void ShowScanTime(int seconds) override { Call(showScanTime, seconds); }
  void SendOperationDone() override { Call(sendOperationDone); }
  void PostNextScan() override { Call(postNextScan); }
  void AfterCaptureStep(bool stored) override { Call(afterCaptureStep, stored); }

 private:
  template <class F, class... A>
  static void Call(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
  }
};

// A renderer's owner whose requests the test records or answers.  A paint
// request without `requestPaint` is answered at once through `renderer`
// (set it once the renderer exists).
struct FakeRendererOwner : RendererOwner {
  std::function<std::shared_ptr<const ColorMaps>()> maps;
  std::function<void(const ViewRect&)> requestPaint;
  std::function<void()> repaintAll;
  std::function<void(std::shared_ptr<const RenderStatistics>, bool)> statisticsDone;
  TileRenderer* renderer = nullptr;

  std::shared_ptr<const ColorMaps> DisplayMaps() override { return maps ? maps() : nullptr; }
  void RequestPaint(const ViewRect& tile) override {
    if (requestPaint)
      requestPaint(tile);
    else if (renderer)
      renderer->PaintDone();
  }
  void RepaintAll() override {
    if (repaintAll) repaintAll();
  }
  void StatisticsDone(std::shared_ptr<const RenderStatistics> s, bool withRaw) override {
    if (statisticsDone) statisticsDone(std::move(s), withRaw);
  }
};

// A view state's owner: the renderer's requests as above (paints answered
// through `renderer`, which the state's constructor cannot set: call
// Attach(state) once it exists), and the state's own requests recorded.
struct FakeViewStateOwner final : ViewStateOwner {
  std::function<std::shared_ptr<const ColorMaps>()> maps;
  std::function<void(const ViewRect&)> invalidate, requestPaint;
  std::function<void(int)> drawScanMarker, selectTool;
  std::function<void()> layoutChanged, reportOutOfMemory, repaintAll;
  std::function<void(std::shared_ptr<const RenderStatistics>, bool)> statisticsDone;
  ViewState* state = nullptr;

  void Attach(ViewState& s) { state = &s; }

  void Invalidate(const ViewRect& r) override { Call(invalidate, r); }
  void DrawScanMarker(int row) override { Call(drawScanMarker, row); }
  void SelectTool(int tool) override { Call(selectTool, tool); }
  void LayoutChanged() override { Call(layoutChanged); }
  void ReportOutOfMemory() override { Call(reportOutOfMemory); }
  std::shared_ptr<const ColorMaps> DisplayMaps() override { return maps ? maps() : nullptr; }
  void RequestPaint(const ViewRect& tile) override {
    if (requestPaint)
      requestPaint(tile);
    else if (state)
      state->Renderer().PaintDone();
  }
  void RepaintAll() override { Call(repaintAll); }
  void StatisticsDone(std::shared_ptr<const RenderStatistics> s, bool withRaw) override {
    Call(statisticsDone, std::move(s), withRaw);
  }

 private:
  template <class F, class... A>
  static void Call(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
  }
};

// A scan's owner whose redraw requests the test sees.
struct FakeScanOwner final : ScanSequenceOwner {
  std::function<void(const ViewRect&)> redraw;
  std::function<void(int)> drawMarker;
  void Redraw(const ViewRect& r) override {
    if (redraw) redraw(r);
  }
  void DrawScanMarker(int row) override {
    if (drawMarker) drawMarker(row);
  }
};

// The platform's sound service for a test's scope: each file played is
// handed to `played` (any thread).
struct ScopedRecordingSounds final : platform::SoundService {
  std::function<void(const std::string&)> played;
  explicit ScopedRecordingSounds(std::function<void(const std::string&)> onPlay) : played(std::move(onPlay)) {
    platform::SetSoundService(this);
  }
  ~ScopedRecordingSounds() override { platform::SetSoundService(nullptr); }
  ScopedRecordingSounds(const ScopedRecordingSounds&) = delete;
  ScopedRecordingSounds& operator=(const ScopedRecordingSounds&) = delete;
  void Beep(int, int) override {}
  void PlayFile(const std::string& path) override {
    if (played) played(path);
  }
};

// Sample c (0 red, 1 green, 2 blue) of camera pixel i on line t: distinct for
// every pixel and channel of the small images the tests use.
inline uint16_t CameraSample(int i, int t, int c) {
  return static_cast<uint16_t>((t * 1009 + i * 31 + c * 7919 + 1) & 0xFFFF);
}

// count lines from `first`, `pixels` pixels each, as the prescan hands them over.
inline std::vector<uint16_t> CameraLines(int first, int count, int pixels) {
  std::vector<uint16_t> v(static_cast<size_t>(count) * pixels * 3);
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) v[(static_cast<size_t>(k) * pixels + i) * 3 + c] = CameraSample(i, first + k, c);
  return v;
}

// Where camera pixel i of line t lands for an insert direction's rotation
// (P pixels per line, L lines): row, column of the view's raw image.
struct RowColumn {
  int row, column;
};
inline RowColumn PlacedAt(int rotation, int i, int t, int P, int L) {
  switch (rotation) {
    case 270:  // From Left
      return {P - 1 - i, t};
    case 90:  // From Right
      return {i, L - 1 - t};
    case 180:  // From Bottom
      return {L - 1 - t, P - 1 - i};
    default:  // From Top
      return {t, i};
  }
}

// The display curve: 16 input bits, byte output, optional gains.
inline std::unique_ptr<ColorCorrectingToneCurve> DisplayCurve(bool gains) {
  auto curve = std::make_unique<ColorCorrectingToneCurve>();
  curve->SetInputBits(16);
  curve->BuildLut();
  if (gains) curve->SetGains(1.7, 0.6, 1.25);
  return curve;
}

}  // namespace viewtest
