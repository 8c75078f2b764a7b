#pragma once
// The painter's view of the image view: reads the window-free view state
// (view/core/ViewState.h) and the neighbours the painter draws from (size
// model's prescan window, tone zones, sample points, live focus, colour
// profile) into one PictureState per paint.
//
// The neighbours that are reached through hooks may be absent; an empty
// hook draws nothing of its kind.  GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include "view/QVImagePalette.h"

class ViewState;

class ViewPictureSource : public PictureSource {
 public:
  struct Hooks {
    // QVHistogram::LookupZoneColor: level -> colour, true for false colour.
    std::function<bool(double level, ColorRef& color)> lookupZoneColor;
    // The sample points' markers in picture space (SamplePointList).
    std::function<std::vector<SampleMarker>()> sampleMarkers;
    // QVFocus::GetStripPosition and GetStripWidth (prescan pixels).
    std::function<void(ViewPoint& position, int& width)> focusStrip;
    // GetIccProfileData: the user's colour profile, or null for none.
    std::function<std::shared_ptr<const std::vector<uint8_t>>()> iccProfile;
    // The mouse cursor in picture space, x negative when not over the view.
    std::function<ViewPoint()> cursorInPicture;
  };

  explicit ViewPictureSource(ViewState& state, Hooks hooks = {});

  Hooks& GetHooks() { return hooks_; }

  PictureState GatherPictureState() override;
  void WithDisplayImage(const std::function<void(const uint8_t*, int width, int height)>& fn) override;

 private:
  ViewState& state_;
  Hooks hooks_;
};
