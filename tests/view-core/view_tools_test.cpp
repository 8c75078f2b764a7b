// The zoom steps, the tool selection rules and the cursor rules of the mouse
// tools, without a window.
#include "view/core/ViewTools.h"

#include <gtest/gtest.h>

#include <vector>

#include "ViewCoreTestSupport.h"
#include "view/core/CropDrag.h"
#include "view/core/ViewState.h"
#include "view/core/ZoomSteps.h"

namespace {

// A level need not be a step itself. Just below a step, both directions treat that step as already
// reached: 1199 goes in to 1600 and out to 800, the same as 1200 does.
TEST(ZoomSteps, ZoomInAndOutFromStepsAndBetweenThem) {
  struct Step {
    double from, to;
  };
  // At the low end a step can be passed over: 1 goes in to 3, although 2 is what 0.5 leads to.
  const Step in[] = {{100, 200}, {37.5, 50},  {1199, 1600}, {1200, 1600}, {0.5, 2},  {1.5, 3},
                     {1, 3},     {8.33, 16.7}, {16.7, 25},  {66.6, 100},  {800, 1200}};
  for (const Step& c : in) EXPECT_DOUBLE_EQ(ZoomInStep(c.from), c.to) << "in from " << c.from;
  // Going out from 3 likewise lands on 1, not 2, while 2 and 1.5 each drop by exactly one, to 1
  // and 0.5.
  const Step out[] = {{100, 66.6}, {37.5, 33.3}, {2, 1},      {1.5, 0.5},   {1600, 1200},
                      {16.7, 8.33}, {3, 1},       {1200, 800}, {1199, 800}, {50, 33.3}};
  for (const Step& c : out) EXPECT_DOUBLE_EQ(ZoomOutStep(c.from), c.to) << "out from " << c.from;
  // Far beyond the last step, out goes to the one before the last.
  EXPECT_DOUBLE_EQ(ZoomOutStep(5000), 1200);
  // Whether a step is possible at all.
  EXPECT_TRUE(CanZoomInFrom(1200));
  EXPECT_FALSE(CanZoomInFrom(1600));
  EXPECT_TRUE(CanZoomOutFrom(1.5));
  // The lower limit is judged by the starting level: 1.5 may still go out, and lands on 0.5, but 1
  // itself may not.
  EXPECT_FALSE(CanZoomOutFrom(1));
  EXPECT_FALSE(CanZoomOutFrom(0.5));
}

// Builds a ViewState with no window and records what it reports through its owner: the tools
// selected and the number of redraws. The callbacks capture this, so a fixture must stay where it
// was constructed.
struct ToolFixture {
  ToolFixture() {
    owner.selectTool = [this](int tool) { selected.push_back(tool); };
    owner.invalidate = [this](const ViewRect&) { ++redraws; };
    ViewState::Hooks h;
    h.captureGeometry = [](int& l, int& p, int& b) {
      l = 40;
      p = 30;
      b = 16;
    };
    h.extraLines = [] { return 0; };
    // The crop covers the whole 40-line, 30-pixel image; its rectangle gives the width before the
    // height.
    h.prescanCrop = [] { return PrescanCrop{{0, 0, 30, 40}, false}; };
    state = std::make_unique<ViewState>(owner, h, 0, 0, TileRenderer::Mode::kManual);
    owner.Attach(*state);
    // Any selection reported during construction or Attach is dropped, so the tests see only the
    // ones they cause.
    selected.clear();
  }
  viewtest::FakeViewHost host;
  // Declared before state so that it is destroyed after it, since the state is constructed with
  // this owner.
  viewtest::FakeViewStateOwner owner;
  std::unique_ptr<ViewState> state;
  std::vector<int> selected;
  int redraws = 0;
};

TEST(ViewTools, SetToolKeepsThePreviousToolAndRedrawsAroundCropAndFocusPick) {
  ToolFixture f;
  ViewState& s = *f.state;
  ASSERT_EQ(s.GetTool(), kToolMeter);
  s.SetTool(kToolZoom);
  EXPECT_EQ(s.previousTool, kToolMeter);
  EXPECT_EQ(f.redraws, 0) << "neither tool draws anything of its own";
  s.SetTool(kToolZoom);  // the current tool: nothing
  // One entry after two calls shows that repeating the current tool is not reported either.
  EXPECT_EQ(f.selected, std::vector<int>{kToolZoom});
  s.SetTool(kToolCrop);
  EXPECT_EQ(f.redraws, 1) << "the crop handles appear";
  s.SetTool(kToolHand);
  EXPECT_EQ(f.redraws, 2) << "and go";
  EXPECT_EQ(s.previousTool, kToolCrop);

  // While a modifier tool is active the previous tool stays.
  s.modifierToolActive = true;
  // Without the flag this change would have stored the hand tool as the previous one.
  s.SetTool(kToolGrid);
  EXPECT_EQ(s.previousTool, kToolCrop);
  s.modifierToolActive = false;
}

TEST(ViewTools, FocusPickRemembersTheToolChosenMeanwhile) {
  ToolFixture f;
  ViewState& s = *f.state;
  s.SetTool(kToolGrid);
  // The tool to return to is fixed here; until the pick ends, SetTool replaces that value instead
  // of the active tool.
  s.BeginFocusPick();
  EXPECT_EQ(s.GetTool(), kToolFocusPick);
  EXPECT_EQ(s.focusReturnTool, kToolCrop) << "a grid tool comes back as the crop tool";
  s.BeginFocusPick();  // already picking: nothing
  EXPECT_EQ(s.focusReturnTool, kToolCrop);
  s.SetTool(kToolHand);  // the toolbar meanwhile: only remembered
  EXPECT_EQ(s.GetTool(), kToolFocusPick);
  // Ending the pick activates the remembered hand tool, not the crop tool noted at the start.
  s.EndFocusPick();
  EXPECT_EQ(s.GetTool(), kToolHand);
  s.EndFocusPick();  // not picking: nothing
  EXPECT_EQ(s.GetTool(), kToolHand);
}

TEST(ViewTools, CropCursorByHitCodeAndBothLocks) {
  ToolFixture f;
  f.state->SetTool(kToolCrop);
  struct Case {
    int code;
    ViewCursor free, bothLocks;
  };
  // With both locks on, the edges and corners lose their resize cursors, but moving from inside
  // stays possible. kCropTestingOff shows the move cursor too, yet falls back to the arrow under
  // both locks.
  const Case cases[] = {
      {kCropLeft, ViewCursor::kCropHorizontal, ViewCursor::kArrow},
      {kCropRight, ViewCursor::kCropHorizontal, ViewCursor::kArrow},
      {kCropTop, ViewCursor::kCropVertical, ViewCursor::kArrow},
      {kCropBottom, ViewCursor::kCropVertical, ViewCursor::kArrow},
      {kCropTopLeft, ViewCursor::kCropFalling, ViewCursor::kArrow},
      {kCropBottomRight, ViewCursor::kCropFalling, ViewCursor::kArrow},
      {kCropTopRight, ViewCursor::kCropRising, ViewCursor::kArrow},
      {kCropBottomLeft, ViewCursor::kCropRising, ViewCursor::kArrow},
      {kCropInside, ViewCursor::kCropMove, ViewCursor::kCropMove},
      {kCropOutside, ViewCursor::kArrow, ViewCursor::kArrow},
      {kCropTestingOff, ViewCursor::kCropMove, ViewCursor::kArrow},
  };
  for (const Case& c : cases) {
    CursorQuery q;
    q.cropHit = [&c] { return c.code; };
    EXPECT_EQ(UpdateToolAndCursor(*f.state, q), c.free) << c.code;
    q.fileSizeLock = q.cropRatioLock = true;
    EXPECT_EQ(UpdateToolAndCursor(*f.state, q), c.bothLocks) << c.code;
    // The query is reused, so fileSizeLock is still set here and is the single lock being tried.
    q.cropRatioLock = false;  // one lock alone changes nothing
    EXPECT_EQ(UpdateToolAndCursor(*f.state, q), c.free) << c.code;
  }
}

TEST(ViewTools, GuideUnderThePointerTakesTheGuideToolOnlyWhileTheRulersShow) {
  ToolFixture f;
  ViewState& s = *f.state;
  s.guides = {{40.0, 1}, {60.0, 0}};
  CursorQuery over;
  over.guideUnderCursor = 1;
  EXPECT_EQ(UpdateToolAndCursor(s, over), ViewCursor::kMeter) << "rulers hidden: no guide tool";
  s.rulersShown = true;
  // At rotation 270 the horizontal guide runs vertically on screen.
  EXPECT_EQ(UpdateToolAndCursor(s, over), ViewCursor::kGuideVertical);
  EXPECT_EQ(s.GetTool(), kToolGuide);
  EXPECT_EQ(s.currentGuide, 1);
  s.SetRotation(0);
  // The cursor follows the guide's direction on screen, so going from 270 to 0, a quarter turn,
  // swaps it for the same guide.
  EXPECT_EQ(CursorOfTool(s, over), ViewCursor::kGuideHorizontal);
  // Away from the guide: a release keeps the guide tool, a move gives it up.
  CursorQuery away;
  away.buttonRelease = true;
  UpdateToolAndCursor(s, away);
  EXPECT_EQ(s.GetTool(), kToolGuide);
  away.buttonRelease = false;
  // Giving up the guide tool brings back the meter, the tool active before the pointer reached the
  // guide.
  EXPECT_EQ(UpdateToolAndCursor(s, away), ViewCursor::kMeter);
  EXPECT_EQ(s.GetTool(), kToolMeter);
}

TEST(ViewTools, WaitCursorAndTheDragsThatKeepTheirCursor) {
  ToolFixture f;
  ViewState& s = *f.state;
  CursorQuery q;
  s.waitCursor = true;
  EXPECT_EQ(UpdateToolAndCursor(s, q), ViewCursor::kMeter) << "a tool's own cursor stays";
  s.SetTool(kToolNone);
  EXPECT_EQ(UpdateToolAndCursor(s, q), ViewCursor::kWait) << "the wait cursor replaces the arrow";
  s.waitCursor = false;
  s.SetTool(kToolHand);
  // A drag by the active tool leaves the cursor alone. It is cleared again below so that the
  // pointer position decides the remaining cases.
  s.dragTool = kToolHand;
  EXPECT_EQ(UpdateToolAndCursor(s, q), ViewCursor::kUnchanged);
  s.dragTool = kToolNone;
  q.inClient = false;
  EXPECT_EQ(UpdateToolAndCursor(s, q), ViewCursor::kFrameworkDefault);
  // Back in the client area but off the picture, so the arrow below comes from inPicture alone,
  // even with the hand tool active.
  q.inClient = true;
  q.inPicture = false;
  EXPECT_EQ(UpdateToolAndCursor(s, q), ViewCursor::kArrow);
}

}  // namespace
