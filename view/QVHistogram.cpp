/*
 * Draws the histogram pane and turns mouse and combo input into changes of the zoom, the tone
 * zones, the stored settings and the meter's sample size. New counts are stored and a repaint is
 * requested; the paint event then renders the pane into an image from the counts, zoom, zones and
 * marker. Presses on the bars go to the zoom and presses on the zone strip to the zone editor,
 * whose answer decides whether the attached view must render again. Settings come from the preset
 * host, and preset n sits at combo entry n + 2. Without a view only the background and the empty
 * frame are drawn.
 */
#include "view/QVHistogram.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

#include "imaging/QVExposure.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/NumberText.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/HistogramPresetHost.h"
#include "view/QuorvelView.h"

QVHistogram* gHistogram = nullptr;

// Built on the first call, so code that runs during another unit's static initialisation also
// finds it ready.
platform::Seam<HistogramPresetHost>& HistogramPresetHostSeam() {
  static platform::Seam<HistogramPresetHost> seam;
  return seam;
}

HistogramDialogHooks& GetHistogramDialogHooks() {
  static HistogramDialogHooks hooks;
  return hooks;
}

namespace {

// A COLORREF (red in the low byte) as a colour.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The inverse of FromColorRef; alpha is dropped.
uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// The low byte is red, so 0xD08040 is red 0x40, green 0x80, blue 0xD0, a blue tone, and 0x0000FF
// below is pure red.
const QColor kFrameColour = FromColorRef(0xD08040);
const QColor kMeterColour = FromColorRef(0xE08080);
const QColor kZoomTextColour = FromColorRef(0x0000FF);

QColor BarColour(int displayMode) {
  switch (displayMode) {
    case kDisplayRed: return FromColorRef(0x0000FF);
    case kDisplayGreen: return FromColorRef(0x00FF00);
    case kDisplayBlue: return FromColorRef(0xFF0000);
    case kDisplayMonochrome:
    case kDisplayLuminance: return FromColorRef(0x808080);
    default: return Qt::black;
  }
}

// An installed hook answers in place of the dialog. QColorDialog returns an invalid colour when
// cancelled, which becomes nullopt here, so callers can tell a cancel from black.
std::optional<SettingColor> AskColour(SettingColor initial, QWidget* parent) {
  if (const auto& hook = GetHistogramDialogHooks().chooseColour) return hook(initial, parent);
  const QColor chosen = QColorDialog::getColor(FromColorRef(initial), parent, QStringLiteral("Zone Colour"));
  if (!chosen.isValid()) return std::nullopt;
  return ToColorRef(chosen);
}

// The event's own modifiers count first; the polled key state is a second source and may be
// absent, in which case the key counts as not held.
bool KeyHeld(Qt::KeyboardModifiers modifiers, Qt::KeyboardModifier modifier, int key) {
  if (modifiers & modifier) return true;
  platform::KeyState* keys = platform::GetKeyState();
  return keys && keys->IsKeyDown(key);
}
bool AltHeld(Qt::KeyboardModifiers m) { return KeyHeld(m, Qt::AltModifier, platform::kKeyAlt); }
bool CtrlHeld(Qt::KeyboardModifiers m) { return KeyHeld(m, Qt::ControlModifier, platform::kKeyControl); }

// A vertical run of pixels from row `top` to row `bottom` (both included).
void Column(QPainter& p, int x, int top, int bottom, const QColor& colour) {
  // Both ends count, hence the + 1: rows 10 to 12 are three pixels. A run whose bottom lies above
  // its top draws nothing.
  if (bottom >= top) p.fillRect(x, top, 1, bottom - top + 1, colour);
}

// A GDI-style rectangle: a 1-pixel black frame on [left, right) x [top,
// bottom), its inside filled.
void FramedRect(QPainter& p, int left, int top, int right, int bottom, const QColor& fill) {
  if (right - left < 1 || bottom - top < 1) return;
  p.fillRect(left, top, right - left, bottom - top, Qt::black);
  // The frame takes one pixel on each side: from 10 to 14 the black covers 10 to 13 and the fill
  // 11 to 12. At a width or height of 2 or less only black remains.
  if (right - left > 2 && bottom - top > 2) p.fillRect(left + 1, top + 1, right - left - 2, bottom - top - 2, fill);
}

constexpr int kComboLeft = 11;
constexpr int kComboGap = 3;
constexpr int kPresetWidth = 170;
constexpr int kSampleWidth = 80;

}  // namespace

QVHistogram::QVHistogram(QWidget* parent) : QWidget(parent) {
  // The graph and the combos below it; narrower than the window by a
  // scroll bar's width.
  setMinimumSize(262, 178);
  // Without a focus policy the pane would get no key events, and keyPressEvent could not pass its
  // shortcut on.
  setFocusPolicy(Qt::ClickFocus);
  // Delivers move events with no button down, which UpdateCursor needs to show what a press would
  // do.
  setMouseTracking(true);
  // Qt no longer clears the background, so DrawPane has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);

  // The read-outs in one row above the graph, each after its caption.
  struct Readout {
    // Each row pairs a caption with the address of the member that receives its label, so one loop
    // can create and place all of them.
    const char* caption;
    QLabel** text;
  };
  const Readout readouts[] = {{"R", &redText_}, {"G", &greenText_}, {"B", &blueText_},
                              {"Avg", &averageText_}, {"EV", &evText_}};
  int x = kComboLeft;
  for (const Readout& r : readouts) {
    auto* caption = new QLabel(QString::fromLatin1(r.caption), this);
    // A second character marks a longer caption, which gets 24 pixels instead of 12. From x = 11,
    // R's caption is at 11 and its value at 23, and G starts at 55.
    caption->setGeometry(x, 6, r.caption[1] ? 24 : 12, 18);
    x += r.caption[1] ? 24 : 12;
    *r.text = new QLabel(QStringLiteral("--"), this);
    (*r.text)->setGeometry(x, 6, 30, 18);
    x += 32;
  }

  presetCombo_ = new QComboBox(this);
  presetCombo_->resize(kPresetWidth, presetCombo_->sizeHint().height());
  sampleSizeCombo_ = new QComboBox(this);
  sampleSizeCombo_->addItems({QStringLiteral("1 x 1"), QStringLiteral("3 x 3"), QStringLiteral("5 x 5")});
  sampleSizeCombo_->setCurrentIndex(2);
  sampleSizeCombo_->resize(kSampleWidth, sampleSizeCombo_->sizeHint().height());
  // QComboBox emits activated for the user's choices, not for setCurrentIndex, so selecting an
  // entry from code does not run these handlers.
  connect(presetCombo_, &QComboBox::activated, this, [this](int entry) { OnPresetChoice(entry); });
  connect(sampleSizeCombo_, &QComboBox::activated, this, [this](int item) { OnSampleSizeChoice(item); });
  FillPresetCombo();
  PlaceCombos();
}

QVHistogram::~QVHistogram() {
  // Cleared only if it points to this pane, so destroying another instance leaves the registered
  // one reachable.
  if (gHistogram == this) gHistogram = nullptr;
}

// Takes the view's present counts at once instead of waiting for the next SetDisplayHistogram.
// Null detaches: the old counts stay, but DrawPane stops after the frame. A marker of -1 lies
// outside 0 to 255 and is not drawn.
void QVHistogram::AttachToView(QuorvelView* view) {
  view_ = view;
  if (view_) counts_ = view_->State().Statistics()->display;
  FillPresetCombo();
  marker_ = -1;
}

// --- meter -------------------------------------------------------------------------------------

void QVHistogram::ShowMeterValues(short r, short g, short b, double ev, int x, int y) {
  (void)x, (void)y;
  const MeterTexts t = FormatMeterValues(r, g, b, ev);
  redText_->setText(QString::fromStdString(t.red));
  greenText_->setText(QString::fromStdString(t.green));
  blueText_->setText(QString::fromStdString(t.blue));
  averageText_->setText(QString::fromStdString(t.average));
  evText_->setText(QString::fromStdString(t.ev));
}

// Reads the labels back, so before the first ShowMeterValues each text is "--".
MeterTexts QVHistogram::ReadoutTexts() const {
  return {redText_->text().toStdString(), greenText_->text().toStdString(), blueText_->text().toStdString(),
          averageText_->text().toStdString(), evText_->text().toStdString()};
}

void QVHistogram::InvalidateGraph() {
  if (!platform::IsGuiThread()) {
    // Only the one pane is reached from other threads; it may be gone when
    // the call arrives (the call is dropped then).
    platform::PostToGui(this, [this] { InvalidateGraph(); });
    return;
  }
  // Limited to the rows from the bars to the zone strip; the read-outs above and the combos below
  // need no repaint.
  update(0, HistogramLayout::kBarsTop, width(), HistogramLayout::kZonesBottom - HistogramLayout::kBarsTop);
}

// --- display histogram and zoom ----------------------------------------------------------------

void QVHistogram::SetDisplayHistogram(const DisplayHistogram& counts) {
  counts_ = counts;
  InvalidateGraph();
}

std::array<int, 256> QVHistogram::BarHeights() {
  // The same inputs as in DrawPane, so these are the heights a repaint would draw.
  return HistogramBarHeights(counts_, zoom_.Zoom(), Layout().bars.Height());
}

void QVHistogram::ToggleZoomOff() {
  zoom_.ToggleZoomOff();
  InvalidateGraph();
}

// --- tone zones ----------------------------------------------------------------------------------

std::unique_ptr<HistogramSetting> QVHistogram::CreateSettingFromSliders() const {
  auto record = std::make_unique<HistogramSetting>();
  FillSettingFromSliders(*record);
  return record;
}

// Null is ignored. The drag is cancelled first because the editor's dragged position is an index
// into the zones, which the next call replaces.
void QVHistogram::ApplySetting(const HistogramSetting* record) {
  if (!record) return;
  editor_.CancelDrag();
  zones_.ApplySetting(*record);
  RestartViewRendering();
  InvalidateGraph();
}

// Drawing, pressing and the cursor all ask this, so a hidden strip neither shows nor reacts.
bool QVHistogram::ZonesShown() const { return view_ && view_->GetToneZones(); }

void QVHistogram::RestartViewRendering() {
  if (view_) view_->RestartRendering();
}

// --- combos --------------------------------------------------------------------------------------

void QVHistogram::PlaceCombos() {
  const int top = HistogramLayout::kZonesBottom + kComboGap;
  presetCombo_->move(kComboLeft, top);
  sampleSizeCombo_->move(kComboLeft + kPresetWidth + 6, top);
}

// The three commands take entries 0 to 2, and the host's names follow from entry 3. Without a host
// only the commands are listed.
void QVHistogram::FillPresetCombo() {
  presetCombo_->clear();
  presetCombo_->addItems({QStringLiteral("New Setting ..."), QStringLiteral("Update Current Setting ..."),
                          QStringLiteral("Delete Current Setting ...")});
  HistogramPresetHost* host = HistogramPresetHostSeam().Get();
  if (!host) return;
  for (const std::string& name : host->PresetNames()) presetCombo_->addItem(QString::fromStdString(name));
  SelectPresetEntry(host->CurrentPreset());
}

void QVHistogram::SelectPresetEntry(int index) {
  // The lower bound keeps a preset number below 1 from selecting a command, the upper one skips
  // entries the combo lacks. With three names there are six entries: preset 3 selects entry 5,
  // preset 4 changes nothing.
  if (index >= 1 && index + 2 < presetCombo_->count()) presetCombo_->setCurrentIndex(index + 2);
}

void QVHistogram::OnPresetChoice(int entry) {
  HistogramPresetHost* host = HistogramPresetHostSeam().Get();
  if (!host) return;
  const int32_t n = host->CurrentPreset();
  // A negative entry stands for the current setting, which is then selected again through the
  // branch below.
  if (entry < 0) entry = n + 2;
  // Entries after the commands are presets, so entry 5 selects preset 3. The combo is set as well,
  // since this can be called without a user's choice.
  if (entry > kDeleteSetting) {
    host->SelectPreset(static_cast<int32_t>(entry - 2));
    SelectPresetEntry(entry - 2);
    return;
  }
  switch (entry) {
    case kNewSetting: {
      // The host appends the new entry to this combo and selects it.
      const int32_t index = host->AddNamedPreset(CreateSettingFromSliders());
      if (index > 0) {
        presetCombo_->setCurrentIndex(presetCombo_->count() - 1);
        // Called directly because setCurrentIndex emits no activated. The last entry is a preset,
        // so this second call takes the branch above and ends there.
        OnPresetChoice(presetCombo_->currentIndex());
        return;
      }
      break;
    }
    case kUpdateSetting: {
      HistogramSetting* current = host->Preset(n);
      // Writes straight into the host's record. Setting 1 and unchangeable ones are left alone,
      // and the combo then leaves the command entry again.
      if (n > 1 && current && current->IsChangeable()) FillSettingFromSliders(*current);
      break;
    }
    case kDeleteSetting: {
      HistogramSetting* current = host->Preset(n);
      // Checked before the question, so a protected setting is never asked about. Setting 1 cannot
      // be deleted here, which is why it can serve as the fallback after a deletion.
      if (!current || !current->IsChangeable() || n <= 1) break;
      if (!platform::Messages().Confirm("Delete " + current->SettingName + "?")) break;
      if (host->DeletePreset(n)) {  // its entry goes from this combo with it
        host->SelectPreset(1);
        SelectPresetEntry(1);
        return;
      }
      break;
    }
    default: break;
  }
  // A command that did nothing (or was cancelled): the combo shows the
  // current setting again.
  SelectPresetEntry(host->CurrentPreset());
}

void QVHistogram::EnableSampleSizeCombo(bool on) { sampleSizeCombo_->setEnabled(on); }

void QVHistogram::SyncSampleSizeCombo() {
  if (!gSamplePoints) return;
  const int item = ItemOfSampleSize(gSamplePoints->GetSampleSize());
  // A negative item means the combo has no entry for this size; the selection then stays as it is.
  if (item >= 0) sampleSizeCombo_->setCurrentIndex(item);
}

void QVHistogram::OnSampleSizeChoice(int item) {
  // The view, when there is one, takes the new size; otherwise it goes directly to the sample
  // points. The neutral balance is computed afterwards, with the new size in force.
  if (gView) {
    gView->SetMeterSampleSize(SampleSizeOfItem(item));
  } else if (gSamplePoints) {
    gSamplePoints->SetSampleSize(static_cast<int16_t>(SampleSizeOfItem(item)));
  }
  if (gExposure) gExposure->ComputeNeutralBalance();
  InvalidateGraph();
}

// --- drawing -------------------------------------------------------------------------------------

void QVHistogram::DrawPane(QPainter& p) {
  const HistogramLayout l = Layout();
  // Covers every pixel, which the opaque-paint attribute and RenderPane's uninitialised image both
  // rely on.
  p.fillRect(rect(), palette().color(QPalette::Button));
  p.fillRect(l.bars.left, l.bars.top, l.bars.Width(), l.bars.Height(), Qt::white);
  p.setPen(kFrameColour);
  // A one-pixel pen makes drawRect cover one pixel more than the given width and height, hence the
  // - 1.
  p.drawRect(l.bars.left, l.bars.top, l.bars.Width() - 1, l.bars.Height() - 1);
  if (!view_) return;

  const double zoom = zoom_.Zoom();
  const std::array<int, 256> heights = HistogramBarHeights(counts_, zoom, l.bars.Height());
  const bool dragging = editor_.IsDragging();
  const bool zonesShown = ZonesShown();
  // During a drag the strip shrinks to start at the ramp's last row, and the ramp is painted
  // white, leaving a clear band for the bounds' numbers. With the zones hidden, the grey ramp runs
  // down through their area instead.
  const int stripTop = dragging ? l.ramp.bottom - 1 : l.zones.top;
  const QColor barColour = BarColour(view_->GetDisplayMode());
  const int rampBottom = zonesShown ? l.ramp.bottom - 2 : l.zones.bottom - 2;
  for (int i = 0; i < 256; ++i) {
    // Level i stands one pixel right of the frame: level 0 at left + 1, level 255 at left + 256.
    // The marks below use the same offset on the bars.
    const int x = l.ramp.left + i + 1;
    Column(p, x, l.ramp.top + 1, rampBottom, dragging ? QColor(Qt::white) : QColor(i, i, i));
    // A bar of h pixels standing on row bottom - 2, inside the frame.
    if (heights[i] >= 1) Column(p, x, std::max(l.bars.bottom - 1 - heights[i], l.bars.top + 1), l.bars.bottom - 2, barColour);
  }

  // The sample points' and the meter's marks.
  if (gSamplePoints) {
    uint8_t levels[SamplePointList::kMaxPoints];
    int16_t count = 0;
    gSamplePoints->GreyLevels8(levels, count);
    // Bounded by the array's size as well as by the reported count, so a larger count cannot read
    // past levels.
    for (int k = 0; k < count && k < SamplePointList::kMaxPoints; ++k)
      Column(p, l.bars.left + levels[k] + 1, l.bars.top + 1, l.bars.bottom - 2,
             FromColorRef(gSamplePoints->MarkerColor(k)));
  }
  if (marker_ >= 0 && marker_ <= 255) Column(p, l.bars.left + marker_ + 1, l.bars.top + 1, l.bars.bottom - 2, kMeterColour);

  if (zonesShown) {
    const int rampLeft = l.ramp.left;
    // Starting at -1 puts the first zone's left edge exactly on the ramp's left edge.
    int previous = -1;
    const std::vector<ToneZone>& zones = zones_.Zones();
    for (size_t k = 0; k < zones.size(); ++k) {
      const ToneZone& z = zones[k];
      // Neighbours overlap. With bounds 99 and 255, the first zone covers offsets 0 to 101 and the
      // second 100 to 257. The black columns at 99 and 100 form the border, and the second zone's
      // fill then replaces the first one's frame at 101. This needs the zones drawn from left to
      // right.
      const int v = std::clamp(z.bound, -1, 255);
      FramedRect(p, rampLeft + 1 + previous, stripTop, rampLeft + 3 + v, l.zones.bottom,
                 z.falseColour ? FromColorRef(z.colour) : QColor(Qt::white));
      // The last zone has no neighbour on its right, so it gets no border columns.
      if (k + 1 < zones.size()) {
        Column(p, rampLeft + v, stripTop, l.zones.bottom - 2, Qt::black);
        Column(p, rampLeft + v + 1, stripTop, l.zones.bottom - 2, Qt::black);
      }
      previous = v;
    }
    if (dragging) {
      QFont font(QStringLiteral("Times New Roman"));
      font.setPointSizeF(6.7);
      p.setFont(font);
      p.setPen(Qt::black);
      for (const ZoneLabel& label : editor_.Labels(rampLeft))
        p.drawText(QRect(label.x, l.ramp.top, 30, 12), Qt::AlignLeft | Qt::AlignTop, QString::number(label.bound));
    }
    p.fillRect(l.ramp.left, stripTop, l.ramp.Width(), 1, Qt::black);
  }

  if (zoom > 1.0) {
    char text[32];
    platform::CFormat(text, sizeof text, "%.1fx", zoom);
    p.setPen(kZoomTextColour);
    p.drawText(QRect(l.bars.left + 5, l.bars.bottom - 20, 60, 18), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(text));
  }
}

QImage QVHistogram::RenderPane() {
  // At least 1 x 1, because a QPainter cannot paint on an empty image.
  QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter p(&image);
  DrawPane(p);
  p.end();
  return image;
}

void QVHistogram::paintEvent(QPaintEvent*) {
  // Drawn off-screen, then copied in one piece.
  const QImage image = RenderPane();
  QPainter p(this);
  p.drawImage(0, 0, image);
}

void QVHistogram::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceCombos();
}

// --- mouse and keys ------------------------------------------------------------------------------

void QVHistogram::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  const HistogramLayout l = Layout();
  const bool alt = AltHeld(event->modifiers());
  const bool ctrl = CtrlHeld(event->modifiers());
  if (PaneContains(l.bars, pos.x(), pos.y())) {
    // A press on the bars only changes the zoom and the pane; the view's picture does not depend
    // on it, so it is not rendered again.
    zoomPressPoint_ = pos;
    zoom_.Click(alt);
    InvalidateGraph();
    return;
  }
  if (!PaneContains(l.zones, pos.x(), pos.y())) {
    InvalidateGraph();
    return;
  }
  if (!ZonesShown()) return;
  // The editor changes the zones and reports what it did. Removing, splitting or toggling renders
  // the view at once, while a started drag waits for the release.
  switch (editor_.Press(l.LevelAt(pos.x()), pos.x(), alt, ctrl)) {
    case ZonePress::kRemoved:
    case ZonePress::kSplit:
    case ZonePress::kToggled: RestartViewRendering(); break;
    case ZonePress::kChooseColour: {
      // A negative position means there is no zone to colour. The pointer is not used after the
      // modal dialog: its colour is passed by value beforehand, and the answer goes through the
      // editor.
      const ToneZone* zone = editor_.DraggedPosition() >= 0 ? &zones_.Zones()[editor_.DraggedPosition()] : nullptr;
      if (zone) {
        if (std::optional<SettingColor> chosen = AskColour(zone->colour, this)) editor_.SetChosenColour(*chosen);
      }
      RestartViewRendering();
      break;
    }
    case ZonePress::kDragStarted: setCursor(Qt::SizeHorCursor); break;
    default: break;
  }
  InvalidateGraph();
}

void QVHistogram::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // While a drag runs, each move redraws just the pane; the view follows on release, which spares
  // it a rendering per mouse step.
  if (editor_.IsDragging()) {
    setCursor(Qt::SizeHorCursor);
    editor_.Move(pos.x());
    InvalidateGraph();
    return;
  }
  UpdateCursor(pos, event->modifiers());
}

void QVHistogram::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !editor_.IsDragging()) return QWidget::mouseReleaseEvent(event);
  // Tells whether the drag changed the zones, so a press and release without effect does not
  // restart the view's rendering.
  const bool changed = editor_.Release();
  InvalidateGraph();
  if (changed) RestartViewRendering();
  // The drag is over by now, so the resize cursor gives way to the one fitting the pointer's
  // place.
  UpdateCursor(event->position().toPoint(), event->modifiers());
}

void QVHistogram::UpdateCursor(const QPoint& p, Qt::KeyboardModifiers modifiers) {
  const HistogramLayout l = Layout();
  if (!ZonesShown() || !PaneContains(l.zones, p.x(), p.y())) {
    unsetCursor();
    return;
  }
  // Asks with the same level and modifiers that a press would pass, so the cursor announces the
  // action before the click.
  switch (editor_.CursorAt(l.LevelAt(p.x()), AltHeld(modifiers), CtrlHeld(modifiers))) {
    case ZoneCursor::kDrag: setCursor(Qt::SizeHorCursor); break;
    case ZoneCursor::kRemove: setCursor(Qt::ForbiddenCursor); break;
    case ZoneCursor::kColour: setCursor(Qt::PointingHandCursor); break;
    case ZoneCursor::kSplit: setCursor(Qt::SplitHCursor); break;
    default: unsetCursor(); break;
  }
}

void QVHistogram::keyPressEvent(QKeyEvent* event) {
  // Ctrl and the period key belong to the view even while this pane has the focus. sendEvent
  // delivers synchronously and does not take ownership of the event. Without a view, the key gets
  // the default handling.
  if (event->key() == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier) && view_) {
    QCoreApplication::sendEvent(view_, event);
    return;
  }
  QWidget::keyPressEvent(event);
}
