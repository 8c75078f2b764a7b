/*
 * Turns a packed RGB display image into the picture on screen and draws the overlays on top. A
 * paint gathers one state from the source, fixes the picture size and crop, composes the damaged
 * pixels with display mode, tone zones and crop mask, and runs them through the colour transform
 * before drawing. A composition that covers the whole visible part is kept together with the
 * inputs it depended on, so a later paint with equal inputs copies from it. Painting also leaves
 * behind the crop and handle rectangles that hit testing reads, so a hit test relies on an earlier
 * paint.
 */
#include "view/QVImagePalette.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/Event.h"

namespace {

// A ColorRef holds red in its low byte, then green, then blue, the reverse of the order PackRgb
// writes.
QColor ToQColor(ColorRef c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// ViewRect's right and bottom are exclusive, whereas QRect::right() is the last column, so the
// edges are built from left plus width and top plus height.
ViewRect ToViewRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// A negative amount shrinks the rectangle; the crop and prescan frames use that for their inner
// line.
ViewRect Grow(const ViewRect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// A one-pixel frame just inside r (the right and bottom edges are the last
// column and row of r).
void FrameRect(QPainter& p, const ViewRect& r, const QColor& color) {
  if (r.IsEmpty()) return;
  const int w = r.Width(), h = r.Height();
  p.fillRect(r.left, r.top, w, 1, color);
  p.fillRect(r.left, r.bottom - 1, w, 1, color);
  p.fillRect(r.left, r.top, 1, h, color);
  p.fillRect(r.right - 1, r.top, 1, h, color);
}

// An ellipse ring in the bounding box r (right and bottom exclusive): the
// band of `width` pixels centred on the ellipse's outline.
void DrawEllipseRing(QPainter& p, const ViewRect& r, const QColor& color, int width) {
  const QRectF outline(r.left, r.top, r.Width(), r.Height());
  const double half = width / 2.0;
  QPainterPath ring;
  // Two ellipses, half the band width outside and inside the outline. The odd-even rule leaves the
  // area within the inner one unfilled, so the picture shows through.
  ring.addEllipse(outline.adjusted(-half, -half, half, half));
  ring.addEllipse(outline.adjusted(half, half, -half, -half));
  ring.setFillRule(Qt::OddEvenFill);
  p.fillPath(ring, color);
}

// Gives 0xAARRGGBB with full alpha, as QImage::Format_RGB32 expects. The parts are not masked, so
// each must already be within 0 to 255 or it spills into its neighbour.
inline uint32_t PackRgb(int r, int g, int b) {
  return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

}  // namespace

// Asks the lookup once per integer level, so composing reads a table instead of calling a function
// per pixel. An empty lookup gives the default table.
ToneZoneTable ToneZoneTable::FromLookup(const std::function<bool(double, ColorRef&)>& lookup) {
  ToneZoneTable t;
  if (!lookup) return t;
  for (int level = 0; level < 256; ++level) {
    ColorRef c = 0;
    t.falseColor[level] = lookup(level, c);
    t.color[level] = c;
  }
  return t;
}

// Writes the pixels of r, given in picture coordinates, row by row without padding; out must have
// room for width times height values. The display image is three bytes per pixel with rows of dw *
// 3 bytes.
void ComposePicture(const uint8_t* display, int dw, int dh, int W, int H, const ViewRect& r,
                    const ComposeOptions& o, uint32_t* out) {
  const int w = r.Width(), h = r.Height();
  if (w <= 0 || h <= 0 || !out) return;
  // Without a usable display image or picture size the area becomes black, so the caller still has
  // defined pixels to draw.
  if (!display || dw <= 0 || dh <= 0 || W <= 0 || H <= 0) {
    std::fill(out, out + static_cast<size_t>(w) * h, PackRgb(0, 0, 0));
    return;
  }
  // Nearest neighbour: picture column x shows display column x * dw / W.
  std::vector<int> columns(static_cast<size_t>(w));
  // The byte offset of each source column is worked out once and reused for all rows. With dw 100
  // and W 50, picture column 10 reads display column 20, offset 60. The clamp keeps columns
  // outside the picture within the row.
  for (int i = 0; i < w; ++i) {
    const int64_t c = static_cast<int64_t>(r.left + i) * dw / W;
    columns[i] = static_cast<int>(std::clamp<int64_t>(c, 0, dw - 1)) * 3;
  }
  // With no mode, zones or mask in force, rows are copied straight through without the per-pixel
  // decisions.
  const bool plain = (o.displayMode < 1 || o.displayMode > 5) && !o.toneZones && !o.cropMask;

  // The mask blend per channel: c x k + c_mask x t / 256, with t at least 1.
  std::array<std::array<uint8_t, 256>, 3> mask{};
  if (o.cropMask) {
    // A larger t brings in more of the mask colour: at 128, a channel of 100 under a mask channel
    // of 200 becomes 50 + 100 = 150, and at 256 only the mask colour is left.
    const int t = std::clamp(o.maskTransparency, 1, 256);
    const double k = (256 - t) / 256.0;
    const int m[3] = {static_cast<int>((o.maskColor & 0xFF) * t / 256.0),
                      static_cast<int>(((o.maskColor >> 8) & 0xFF) * t / 256.0),
                      static_cast<int>(((o.maskColor >> 16) & 0xFF) * t / 256.0)};
    for (int ch = 0; ch < 3; ++ch)
      for (int c = 0; c < 256; ++c) mask[ch][c] = static_cast<uint8_t>(std::min(255, static_cast<int>(c * k + m[ch])));
  }

  for (int j = 0; j < h; ++j) {
    const int y = r.top + j;
    const int64_t sr = std::clamp<int64_t>(static_cast<int64_t>(y) * dh / H, 0, dh - 1);
    const uint8_t* src = display + static_cast<size_t>(sr) * dw * 3;
    uint32_t* dst = out + static_cast<size_t>(j) * w;
    if (plain) {
      for (int i = 0; i < w; ++i) {
        const uint8_t* px = src + columns[i];
        dst[i] = PackRgb(px[0], px[1], px[2]);
      }
      continue;
    }
    const bool rowInside = o.allInside || (y >= o.inside.top && y < o.inside.bottom);
    for (int i = 0; i < w; ++i) {
      const uint8_t* px = src + columns[i];
      int red = px[0], green = px[1], blue = px[2];
      // The display mode comes first, so zones and mask work on its result. For the pixel 200,
      // 100, 50, mode 4 gives 116 and mode 5 gives 124, both cut down to whole numbers.
      switch (o.displayMode) {
        case 1:
          green = blue = red;
          break;
        case 2:
          red = blue = green;
          break;
        case 3:
          red = green = blue;
          break;
        case 4:
          red = green = blue = (red + green + blue) / 3;
          break;
        case 5:
          red = green = blue = static_cast<int>(0.299 * red + 0.587 * green + 0.114 * blue);
          break;
        default:
          break;
      }
      if (o.toneZones || o.cropMask) {
        const int x = r.left + i;
        const bool inside = o.allInside || (rowInside && x >= o.inside.left && x < o.inside.right);
        if (o.toneZones && inside && o.zones) {
          // The average of three bytes stays within 0 to 255 and so indexes the table directly.
          // Levels without a false colour keep their pixel.
          const int level = (red + green + blue) / 3;
          if (o.zones->falseColor[level]) {
            const ColorRef c = o.zones->color[level];
            red = c & 0xFF;
            green = (c >> 8) & 0xFF;
            blue = (c >> 16) & 0xFF;
          }
        }
        // The mask touches outside pixels and the zones inside ones, so no pixel receives both.
        if (o.cropMask && !inside) {
          red = mask[0][red];
          green = mask[1][green];
          blue = mask[2][blue];
        }
      }
      dst[i] = PackRgb(red, green, blue);
    }
  }
}

QVImagePalette::QVImagePalette(PictureSource* source) : source_(source) {}

QVImagePalette::~QVImagePalette() = default;

// Works from picture_, so the picture size must be set first; Paint does so before calling it. The
// result is stored for the overlays and hit testing.
ViewRect QVImagePalette::CropRectInPicture(const CropPercent& crop) {
  crop_ = ::CropRectInPicture(picture_.width(), picture_.height(), crop);
  return crop_;
}

// Each handle is a 6 x 6 square centred two pixels inside the crop edge: with the left edge at 100
// it covers columns 99 to 104. The array order must agree with the kCropHit constants, which index
// it in HitTestCrop and DrawOverlays.
std::array<ViewRect, 8> QVImagePalette::LayOutHandles(const ViewRect& c) {
  const int mx = c.left + (c.right - c.left) / 2;
  const int my = c.top + (c.bottom - c.top) / 2;
  auto at = [](int x, int y) { return ViewRect{x - 3, y - 3, x + 3, y + 3}; };
  return {
      at(c.left + 2, my),           // left edge
      at(mx, c.top + 2),            // top edge
      at(c.right - 2, my),          // right edge
      at(mx, c.bottom - 2),         // bottom edge
      at(c.left + 2, c.top + 2),    // top-left
      at(c.right - 2, c.top + 2),   // top-right
      at(c.left + 2, c.bottom - 2), // bottom-left
      at(c.right - 2, c.bottom - 2) // bottom-right
  };
}

int QVImagePalette::HitTestCrop(int x, int y) const {
  if (!hitTesting_) return kCropHitOff;
  // The handles and crop are in picture coordinates, so the picture's origin is taken off the
  // point first.
  const int px = x - origin_.x(), py = y - origin_.y();
  static constexpr int kOrder[8] = {kCropHitTop,     kCropHitLeft,     kCropHitBottom,     kCropHitRight,
                                    kCropHitTopLeft, kCropHitTopRight, kCropHitBottomLeft, kCropHitBottomRight};
  // Edge handles are tried before corner ones, so where they overlap on a small crop the edge
  // wins. The drawing puts edges over corners to match.
  for (int hit : kOrder)
    if (handles_[hit].Contains(px, py)) return hit;
  return crop_.Contains(px, py) ? kCropHitInside : kCropHitOutside;
}

void QVImagePalette::Paint(QPainter& painter, const QRect& damaged, const QRect& visible, QSize picture) {
  PictureState s = source_ ? source_->GatherPictureState() : PictureState{};
  picture_ = QSize(std::max(0, picture.width()), std::max(0, picture.height()));
  const int W = picture_.width(), H = picture_.height();

  // The damaged part of the visible picture.
  const ViewRect r = IntersectRects(IntersectRects({0, 0, W, H}, ToViewRect(visible)), ToViewRect(damaged));
  // Must follow the new picture_ size and precede the options below, which may take crop_ as the
  // inside area.
  CropRectInPicture(s.crop);

  const std::vector<uint8_t> none;
  const std::vector<uint8_t>& profile = s.profile ? *s.profile : none;
  // Prepared before any pixels are composed, since both branches below apply it. A missing profile
  // is passed as an empty span.
  transform_.Prepare(std::span<const uint8_t>(profile.data(), profile.size()));

  lastCopied_ = false;
  if (!r.IsEmpty()) {
    ComposeOptions o;
    o.displayMode = s.displayMode;
    o.cropMask = s.cropMask;
    // With s.view set the whole picture counts as inside: zones apply everywhere and the mask
    // nowhere.
    o.allInside = s.view;
    o.inside = s.super ? ImageRectToPicture(s.prescanWindow, s.frame, s.zoom) : crop_;
    o.zones = s.zones.get();
    // Zones are on only when a table exists; Matches relies on this when it dereferences o.zones.
    o.toneZones = s.toneZones && o.zones;
    o.maskColor = s.cropMaskColor;
    o.maskTransparency = s.cropMaskTransparency;
    // The whole visible part is composed into the kept picture; a part of
    // it only into the paint's own bitmap.
    const ViewRect whole = IntersectRects({0, 0, W, H}, ToViewRect(visible));
    const bool keep = r == whole;
    bool drawn = false, fromKept = false;
    if (source_) {
      // The display pointer is used only within this callback. If the callback does not run, drawn
      // stays false and the area is filled with black further down.
      source_->WithDisplayImageVersion([&](const uint8_t* display, int dw, int dh, uint64_t version) {
        drawn = true;
        // Version 0 marks an image that cannot be recognised again, so the kept picture is dropped
        // and this one is not kept.
        if (version == 0) {
          kept_.displayVersion = 0;
        } else if (Matches(kept_, version, dw, dh, o, profile) && IntersectRects(kept_.rect, r) == r) {
          lastCopied_ = fromKept = true;
          return;
        }
        if (!keep || version == 0) {
          // The scratch buffer grows but does not shrink, so it can hold more pixels than this
          // paint uses.
          pixels_.resize(std::max(pixels_.size(), static_cast<size_t>(r.Width()) * r.Height()));
          ComposePicture(display, dw, dh, W, H, r, o, pixels_.data());
          return;
        }
        kept_.displayVersion = version;
        kept_.displayWidth = dw;
        kept_.displayHeight = dh;
        kept_.picture = picture_;
        kept_.options = o;
        // The zones pointer belongs to this paint's state, so the table's contents are copied
        // instead and later compared by value.
        kept_.options.zones = nullptr;
        kept_.zones = o.zones ? *o.zones : ToneZoneTable{};
        kept_.profile = profile;
        kept_.rect = r;
        kept_.pixels.resize(static_cast<size_t>(r.Width()) * r.Height());
        ComposePicture(display, dw, dh, W, H, r, o, kept_.pixels.data());
        // Kept pixels are stored after the transform. Drawing from them must not apply it again,
        // and the profile has to be part of the match.
        transform_.Apply(kept_.pixels.data(), kept_.pixels.size());
        fromKept = true;
      });
    }
    if (fromKept) {
      // From the kept picture, whose rows are the kept rectangle's width.
      const QImage image(reinterpret_cast<const uchar*>(kept_.pixels.data()), kept_.rect.Width(), kept_.rect.Height(),
                         kept_.rect.Width() * 4, QImage::Format_RGB32);
      // The source rectangle is relative to the kept one: with r.left 140 and a kept left of 100,
      // copying starts at column 40.
      painter.drawImage(QPoint(r.left, r.top), image,
                        QRect(r.left - kept_.rect.left, r.top - kept_.rect.top, r.Width(), r.Height()));
    } else {
      const size_t count = static_cast<size_t>(r.Width()) * r.Height();
      if (!drawn) {
        pixels_.resize(std::max(pixels_.size(), count));
        ComposePicture(nullptr, 0, 0, W, H, r, o, pixels_.data());
      }
      // Limited to this paint's pixels, because the buffer may be longer.
      transform_.Apply(pixels_.data(), count);
      const QImage image(reinterpret_cast<const uchar*>(pixels_.data()), r.Width(), r.Height(), r.Width() * 4,
                         QImage::Format_RGB32);
      painter.drawImage(QPoint(r.left, r.top), image);
    }
  }

  // The overlays are clipped by the view's area only: the frame about a
  // centred picture lies just outside it.
  DrawOverlays(painter, s);

  // Signalled after the overlays, and also when the damaged area was empty.
  if (paintDone_) paintDone_->Set();
  if (source_) source_->PicturePainted();
}

// Tells whether the kept pixels would come out the same if composed now. It does not look at the
// rectangle; Paint checks that itself. A version of 0 means nothing is kept.
bool QVImagePalette::Matches(const KeptPicture& k, uint64_t version, int dw, int dh, const ComposeOptions& o,
                             const std::vector<uint8_t>& profile) const {
  if (k.displayVersion == 0 || k.displayVersion != version || k.displayWidth != dw || k.displayHeight != dh ||
      k.picture != picture_ || k.profile != profile)
    return false;
  const ComposeOptions& ko = k.options;
  if (ko.displayMode != o.displayMode || ko.toneZones != o.toneZones || ko.cropMask != o.cropMask ||
      ko.allInside != o.allInside || ko.maskColor != o.maskColor || ko.maskTransparency != o.maskTransparency)
    return false;
  // The inside area counts only where a pixel's outcome depends on it.
  if ((o.toneZones || o.cropMask) && !o.allInside && !(ko.inside == o.inside)) return false;
  if (o.toneZones && (k.zones.color != o.zones->color || k.zones.falseColor != o.zones->falseColor)) return false;
  return true;
}

// Draws in picture coordinates, later steps lying over earlier ones. Besides drawing, it updates
// the handle rectangles and the grid cell size.
void QVImagePalette::DrawOverlays(QPainter& p, const PictureState& s) {
  const int W = picture_.width(), H = picture_.height();
  p.setRenderHint(QPainter::Antialiasing, false);
  const ViewRect imageArea =
      ImageRectToPicture({0, 0, s.frame.cameraWidth, s.frame.cameraHeight}, s.frame, s.zoom);
  const QRect imageClip(imageArea.left, imageArea.top, imageArea.Width(), imageArea.Height());

  // 1. Meter points: a black ring whose middle shows the marker colour; a
  // selected point gets a white ring with black edges around it.
  if (!s.view && !s.markers.empty()) {
    // The save and restore confine the image clip to the markers; the overlays that follow may lie
    // outside the image area.
    p.save();
    p.setClipRect(imageClip, Qt::IntersectClip);
    for (const SampleMarker& m : s.markers) {
      DrawEllipseRing(p, m.rect, Qt::black, 4);
      // The narrower coloured band over the black one leaves a black edge of one pixel on each
      // side.
      DrawEllipseRing(p, m.rect, ToQColor(m.color), 2);
      if (m.selected) {
        const ViewRect g = Grow(m.rect, 2);
        DrawEllipseRing(p, g, Qt::black, 4);
        DrawEllipseRing(p, g, Qt::white, 2);
      }
    }
    p.restore();
  }

  // 2. Frame about a picture centred in a larger view.
  if (s.centringX + s.centringY > 0 && W + H > 0) FrameRect(p, {-1, -1, W + 1, H + 1}, Qt::black);

  // 3. Crop frame and, with the crop tool, its handles.
  if (!s.view) {
    FrameRect(p, Grow(crop_, -1), Qt::white);
    FrameRect(p, crop_, Qt::black);
    if (s.tool == 1) {
      // The handles are laid out only here, so they keep their last positions while another tool
      // is active.
      handles_ = LayOutHandles(crop_);
      static constexpr int kDrawOrder[8] = {kCropHitTopLeft, kCropHitTopRight, kCropHitBottomLeft,
                                            kCropHitBottomRight, kCropHitTop, kCropHitRight,
                                            kCropHitBottom, kCropHitLeft};
      for (int i : kDrawOrder) {
        const ViewRect& hr = handles_[i];
        FrameRect(p, Grow(hr, 1), Qt::white);
        p.fillRect(hr.left, hr.top, hr.Width(), hr.Height(), Qt::black);
      }
    }
  }

  // 4. Grid over the picture, or over the crop while the mask is on.
  if (!s.view && s.grid) {
    // Clamped before the cast so that a large value does not wrap: 40000 becomes 32767. A size of
    // zero or less falls back to 50 below.
    gridCellWidth_ = static_cast<short>(std::clamp(s.gridWidth, -32768, 32767));
    gridCellHeight_ = static_cast<short>(std::clamp(s.gridHeight, -32768, 32767));
    const int cw = gridCellWidth_ > 0 ? gridCellWidth_ : 50;
    const int ch = gridCellHeight_ > 0 ? gridCellHeight_ : 50;
    const ViewRect area = s.cropMask ? crop_ : ViewRect{0, 0, W, H};
    const QColor color = ToQColor(s.gridColor);
    int64_t x = static_cast<int64_t>(area.left) + s.gridOffsetX;
    // Moves a start left of the area forward by whole cells to the first line inside it. With left
    // 100, offset -70 and cell 50, x is 30, two cells are added and the first line is at 130.
    if (x < area.left) x += (area.left - x + cw - 1) / cw * cw;
    for (; x < area.right; x += cw) p.fillRect(static_cast<int>(x), area.top, 1, area.Height(), color);
    int64_t y = static_cast<int64_t>(area.top) + s.gridOffsetY;
    if (y < area.top) y += (area.top - y + ch - 1) / ch * ch;
    for (; y < area.bottom; y += ch) p.fillRect(area.left, static_cast<int>(y), area.Width(), 1, color);
  }

  // 5. Guides.
  if (!s.view && s.guidesShown && !s.guides.empty()) {
    QPen pen(ToQColor(s.guideColor), 1.0);
    // Qt's default square cap would lengthen each dash and narrow the gaps of the patterns below.
    pen.setCapStyle(Qt::FlatCap);
    switch (s.guidePattern) {
      case 1:
        pen.setDashPattern({5, 5});
        break;
      case 2:
        pen.setDashPattern({2, 5});
        break;
      case 3:
        pen.setStyle(Qt::DotLine);
        break;
      default:
        break;
    }
    p.setPen(pen);
    for (const GuideLine& g : s.guides) {
      // Written as a negated range test so that a NaN position is skipped too.
      if (!(g.position >= 0.0 && g.position <= 100.0)) continue;
      const ViewRect line = GuideToPictureLine(g, s.frame, s.zoom);
      p.drawLine(line.left, line.top, line.right, line.bottom);
    }
  }

  // 6. Cross-hair while the rulers' origin is being placed.
  if (s.dragTool == 8) {
    const ViewPoint c = s.cursor;
    if (c.x >= 0 && c.y >= 0 && c.x < W && c.y < H) {
      p.fillRect(0, c.y, W, 1, QColor(0x80, 0x80, 0x80));
      p.fillRect(c.x, 0, 1, H, QColor(0x80, 0x80, 0x80));
    }
  }

  // 7. The live-focus strip.
  if (s.tool == 4 && s.focusStrip.x >= 0 && s.focusStrip.y >= 0) {
    const int x = s.focusStrip.x, y = s.focusStrip.y, w = s.focusStripWidth;
    ViewRect marker{x, y - 3, x + w, y + 3};
    bool ok = true;
    if (s.view) {
      const double f = s.prescanToScanScale;
      // Guards the divisions below; without a positive scale the strip is not drawn.
      ok = f > 0.0;
      if (ok) {
        // Converts prescan coordinates to those of the scan: x 120 with origin 20 and scale 0.25
        // gives 400, and a width of 50 becomes 200.
        const int left = static_cast<int>((x - s.prescanWindowOrigin.x) / f);
        const int top = static_cast<int>((y - s.prescanWindowOrigin.y) / f);
        marker = {left, top, left + static_cast<int>(w / f), top + static_cast<int>(3 / f)};
      }
    }
    if (ok) {
      ViewRect pr = ImageRectToPicture(marker, s.frame, s.zoom);
      if (s.frame.rotation == 180) pr.bottom = pr.top + 6;
      if (s.frame.rotation == 90) pr.right = pr.left + 6;
      p.save();
      p.setClipRect(imageClip, Qt::IntersectClip);
      p.setPen(QPen(Qt::black, 2, Qt::DashLine));
      p.setBrush(Qt::white);
      // QPainter puts the outline at left plus width, so one is taken off each size, but not below
      // zero.
      p.drawRect(QRect(pr.left, pr.top, std::max(0, pr.Width() - 1), std::max(0, pr.Height() - 1)));
      p.restore();
    }
  }

  // 8. The prescan window: black, with a red frame outside and inside it.
  if (s.super && !s.view) {
    // The same rectangle Paint uses as the inside area when s.super is set, so the frame follows
    // the border of the mask.
    const ViewRect pw = ImageRectToPicture(s.prescanWindow, s.frame, s.zoom);
    const QColor red(255, 0, 0);
    FrameRect(p, pw, Qt::black);
    FrameRect(p, Grow(pw, 1), red);
    FrameRect(p, Grow(pw, -1), red);
  }
}
