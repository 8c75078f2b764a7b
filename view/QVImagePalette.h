#pragma once
// The image painter.  The picture is the whole display image at the current
// zoom (display size x zoom / 100); the view places and scrolls it in its
// area, and the painter only draws: on every paint it converts
// the damaged part of the visible picture from the 8-bit display image
// (nearest neighbour), applies the display mode, the tone-zone false colour
// and the crop mask, passes the pixels through the colour transform to the
// display's profile, draws them unscaled, draws the overlays (meter points,
// crop frame and handles, grid, guides, ruler-origin cross-hair, focus strip,
// prescan window) and finally signals the paint-done event on which the
// view's workers wait.
//
// It also answers the crop tools' question which crop handle lies under a
// point (HitTestCrop).
//
// GUI thread only.  The painter takes no lock of its own; the display image
// is read under the image lock (PictureSource::WithDisplayImage) for the time
// of one conversion.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "view/DisplayColorTransform.h"
#include "view/PictureCoordinates.h"

namespace platform {
class ManualResetEvent;
}

class QPainter;

// The answer of the crop hit test.
enum CropHit : int {
  kCropHitLeft = 0,
  kCropHitTop = 1,
  kCropHitRight = 2,
  kCropHitBottom = 3,
  kCropHitTopLeft = 4,
  kCropHitTopRight = 5,
  kCropHitBottomLeft = 6,
  kCropHitBottomRight = 7,
  kCropHitInside = 8,
  kCropHitOutside = 9,
  kCropHitOff = 10,
};

// A colour as the settings hold it: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
inline constexpr ColorRef MakeColorRef(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// The false colour of every level 0..255 (QVHistogram::LookupZoneColor):
// where falseColor[level] is set the pixel takes color[level].
struct ToneZoneTable {
  std::array<ColorRef, 256> color{};
  std::array<bool, 256> falseColor{};

  // Built from a lookup (level -> colour, true when that level shows false
  // colour); without one no level shows false colour.
  static ToneZoneTable FromLookup(const std::function<bool(double level, ColorRef& color)>& lookup);
};

// One meter-point marker (SamplePointList::MarkerRect, MarkerColor, IsSelected).
struct SampleMarker {
  ViewRect rect;  // picture space
  ColorRef color = 0;
  bool selected = false;
};

// Everything the painter reads from the view and its neighbours, gathered
// once per paint.
struct PictureState {
  CameraFrame frame;            // camera size and rotation
  double zoom = 100.0;          // percent
  int displayMode = 0;          // DisplayMode 0..5
  bool toneZones = false;
  bool cropMask = false;
  bool grid = false;
  bool super = false;           // the "Super" switch
  bool view = false;            // the "View" switch
  CropPercent crop;
  ColorRef cropMaskColor = 0;
  int cropMaskTransparency = 128;  // 0..256
  ColorRef gridColor = 0;
  int gridWidth = 50, gridHeight = 50;
  int gridOffsetX = 0, gridOffsetY = 0;
  std::vector<GuideLine> guides;
  bool guidesShown = true;
  ColorRef guideColor = 0;
  int guidePattern = 0;         // 1 dashed, 2 short dashes, 3 dotted, else solid
  int tool = 10;                // ViewTool
  int dragTool = 10;
  int centringX = 0, centringY = 0;
  // The mouse cursor in picture space while it lies over the view (the
  // ruler-origin cross-hair); x negative: not over it.
  ViewPoint cursor{-1, -1};
  // The prescan window (QVSize::PrescanWindowRect) in camera-orientation
  // prescan pixels, its origin and the prescan-to-scan scale.
  ViewRect prescanWindow;
  ViewPoint prescanWindowOrigin;
  double prescanToScanScale = 1.0;
  // The live-focus strip (QVFocus::GetStripPosition, GetStripWidth), in
  // prescan pixels; x or y negative: none.
  ViewPoint focusStrip{-1, -1};
  int focusStripWidth = 0;
  std::shared_ptr<const ToneZoneTable> zones;  // null: no false colour
  std::vector<SampleMarker> markers;
  // The image's colour profile (GetIccProfileData); empty: sRGB.
  std::shared_ptr<const std::vector<uint8_t>> profile;
};

// What the painter asks of the view.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The view's state for the paint in progress.
  virtual PictureState GatherPictureState() = 0;
  // Calls fn with the display image (3 bytes a pixel, red, green, blue, rows
  // of width pixels; null when there is none) under the image lock.
  virtual void WithDisplayImage(const std::function<void(const uint8_t*, int width, int height)>& fn) = 0;
  // The same, with the display image's version: a number that changes
  // whenever its pixels or its size may have changed; 0 when not known, and
  // the painter then keeps nothing it composed from it.
  virtual void WithDisplayImageVersion(
      const std::function<void(const uint8_t*, int width, int height, uint64_t version)>& fn) {
    WithDisplayImage([&](const uint8_t* display, int width, int height) { fn(display, width, height, 0); });
  }
  // A paint has ended (after the paint-done event was set).
  virtual void PicturePainted() {}
};

// The pixel work of one paint, without a widget: the rectangle `r` (picture
// space, inside the W x H picture) of the display image as Format_RGB32
// pixels, rows of r.Width() words in `out`.  `inside` is the area that
// counts as inside for tone zones and crop mask (picture space); `allInside`
// (the View switch) makes every pixel inside.
struct ComposeOptions {
  int displayMode = 0;
  bool toneZones = false;
  bool cropMask = false;
  ViewRect inside;
  bool allInside = false;
  const ToneZoneTable* zones = nullptr;
  ColorRef maskColor = 0;
  int maskTransparency = 128;
};
void ComposePicture(const uint8_t* display, int displayWidth, int displayHeight, int pictureWidth,
                    int pictureHeight, const ViewRect& r, const ComposeOptions& options, uint32_t* out);

// The painter.  The view owns one and calls Paint from its paint event with
// a QPainter whose coordinates are picture space (translated by the
// picture's placement in the view).
class QVImagePalette {
 public:
  // The unusable-profile message text.
  static const char* UnusableProfileText() { return DisplayColorTransform::kUnusableProfileText; }

  explicit QVImagePalette(PictureSource* source);
  ~QVImagePalette();
  QVImagePalette(const QVImagePalette&) = delete;
  QVImagePalette& operator=(const QVImagePalette&) = delete;

  // The event set at the end of every paint (the view's paint-done event).
  void SetPaintDoneEvent(platform::ManualResetEvent* event) { paintDone_ = event; }
  // The display's colour profile; empty: sRGB.
  void SetDisplayProfile(std::vector<uint8_t> bytes) {
    transform_.SetDisplayProfile(std::move(bytes));
    kept_.displayVersion = 0;
  }
  const std::vector<uint8_t>& DisplayProfile() const { return transform_.DisplayProfile(); }

  // One paint.  `painter` works in picture space; `picture` is the picture's
  // size (display size x zoom / 100); `damaged` the part to redraw and
  // `visible` the part of the picture inside the view's area, both in
  // picture space.  Only their intersection is converted; the overlays are
  // drawn (clipped by the painter) and the paint-done event is set, also
  // when no image pixel was drawn.
  //
  // A paint of the whole visible part keeps the pixels it converted (after
  // the colour transform); a later paint that lies inside them and finds
  // everything they came from as it was (the display image's version, its
  // size, the picture's size, display mode, tone zones, crop mask, inside
  // area, colour profiles) copies them instead of converting again: the
  // redraws of an unchanged picture while the turntable turns cost a copy.
  void Paint(QPainter& painter, const QRect& damaged, const QRect& visible, QSize picture);

  // Where the picture's top-left corner lies in the view's area (the view's
  // layout keeps it current); the hit test maps points with it.
  void SetPictureOrigin(QPoint origin) { origin_ = origin; }
  QPoint PictureOrigin() const { return origin_; }

  // The crop rectangle in picture space, from the view's crop and the
  // picture size of the last paint (also kept for the hit test).
  ViewRect CropRectInPicture(const CropPercent& crop);
  // Which crop handle lies under (x, y), a point in the view's area.  10
  // while hit testing is off.  The handles are those of the last paint that
  // drew them.
  int HitTestCrop(int x, int y) const;
  void SetHitTesting(bool on) { hitTesting_ = on; }
  bool HitTesting() const { return hitTesting_; }

  // The eight handles in picture space: left, top, right, bottom edge,
  // top-left, top-right, bottom-left, bottom-right corner.
  const std::array<ViewRect, 8>& HandleRects() const { return handles_; }
  // The 6 x 6 handles about the crop rectangle, each moved 2 pixels inside.
  static std::array<ViewRect, 8> LayOutHandles(const ViewRect& crop);

  // Whether the last paint drew its pixels from the kept picture.
  bool LastPaintCopied() const { return lastCopied_; }

  // Whether the last paint used a colour transform.
  bool ColorTransformActive() const { return transform_.Active(); }
  int ColorTransformBuilds() const { return transform_.BuildCount(); }

 private:
  void DrawOverlays(QPainter& painter, const PictureState& s);

  PictureSource* source_;
  platform::ManualResetEvent* paintDone_ = nullptr;
  QSize picture_;
  QPoint origin_;
  std::array<ViewRect, 8> handles_{};
  ViewRect crop_;
  bool hitTesting_ = false;
  short gridCellWidth_ = 50;
  short gridCellHeight_ = 50;
  // What the kept pixels were composed from, and the pixels.
  struct KeptPicture {
    uint64_t displayVersion = 0;  // 0: nothing kept
    int displayWidth = 0, displayHeight = 0;
    QSize picture;
    ComposeOptions options;  // zones: null, the table is below
    ToneZoneTable zones;
    std::vector<uint8_t> profile;
    ViewRect rect;  // picture space
    std::vector<uint32_t> pixels;
  };
  bool Matches(const KeptPicture& kept, uint64_t version, int dw, int dh, const ComposeOptions& o,
               const std::vector<uint8_t>& profile) const;

  DisplayColorTransform transform_;
  std::vector<uint32_t> pixels_;  // the bitmap of one paint, kept to spare allocations
  KeptPicture kept_;
  bool lastCopied_ = false;
};
