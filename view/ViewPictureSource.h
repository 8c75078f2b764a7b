#pragma once
// The painter's view of the image view: reads the window-free view state
// (view/core/ViewState.h) and the neighbours the painter draws from (size
// model's prescan window, tone zones, sample points, live focus, colour
// profile) into one PictureState per paint.
//
// The sample points (gSamplePoints) are read directly; the neighbours above
// the view are reached through the PainterHost seam, and while none is
// installed the painter draws nothing of their kinds.  GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/Seam.h"
#include "view/QVImagePalette.h"

class SamplePointList;
class ViewState;

// The markers of the sample points in picture space: each point's camera
// pixel turned as a pixel and zoomed (truncated) to (px, py), its rectangle
// (px - 6, py - 6, px + 7, py + 7), its slot's colour and its selection.
std::vector<SampleMarker> SampleMarkersOf(const SamplePointList& points, const CameraFrame& frame, double zoom);

// What the painter takes from the rest of the program, once per paint.
class PainterHost {
 public:
  virtual ~PainterHost() = default;
  // The user's colour profile, or null for none.
  virtual std::shared_ptr<const std::vector<uint8_t>> IccProfile() = 0;
  // The false-colour table of the tone zones (asked only while the tone-zone
  // switch is on), or null for none.  Pending: the histogram's zone colours.
  virtual std::shared_ptr<const ToneZoneTable> ToneZones() = 0;
  // The live focus strip (prescan pixels); false for none.  Pending: live focus.
  virtual bool FocusStrip(ViewPoint& position, int& width) = 0;
  // The mouse cursor in picture space, x negative when not over the view.
  virtual ViewPoint CursorInPicture() = 0;
};
platform::Seam<PainterHost>& PainterHostSeam();

class ViewPictureSource : public PictureSource {
 public:
  explicit ViewPictureSource(ViewState& state);

  PictureState GatherPictureState() override;
  void WithDisplayImage(const std::function<void(const uint8_t*, int width, int height)>& fn) override;
  void WithDisplayImageVersion(
      const std::function<void(const uint8_t*, int width, int height, uint64_t version)>& fn) override;

 private:
  ViewState& state_;
};
