#include "app/panel/CustomControls.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTimer>
#include <QValidator>
#include <QKeyEvent>
#include <QFocusEvent>

#include <algorithm>
#include <cstdio>

#include "camera/CameraTime.h"
#include "platform/Clock.h"
#include "platform/Keys.h"
#include "platform/NumberText.h"
#include "platform/Sound.h"
#include "platform/qt/IconCache.h"

namespace {

constexpr int kIconSize = 16;

void DrawArrow(QPainter& p, bool up, const QColor& color) {
  QPainterPath path;
  if (up) {
    path.moveTo(8, 3);
    path.lineTo(14, 12);
    path.lineTo(2, 12);
  } else {
    path.moveTo(2, 4);
    path.lineTo(14, 4);
    path.lineTo(8, 13);
  }
  path.closeSubpath();
  p.fillPath(path, color);
}

void DrawLock(QPainter& p, bool closed) {
  p.setPen(QPen(QColor(60, 60, 60), 1.6));
  p.setBrush(Qt::NoBrush);
  if (closed) {
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
  } else {
    p.drawArc(QRectF(8.5, 0.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(8.5, 5), QPointF(8.5, 8));
  }
  p.fillRect(QRectF(3, 8, 10, 7), closed ? QColor(200, 150, 20) : QColor(160, 160, 160));
}

void DrawCamera(QPainter& p, const QColor& body, bool wide) {
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  if (wide) {
    p.drawRoundedRect(QRectF(0.5, 4, 15, 8), 2, 2);
  } else {
    p.drawRoundedRect(QRectF(1, 4, 14, 10), 2, 2);
    p.drawRect(QRectF(5, 2, 6, 3));
  }
  p.setBrush(QColor(230, 230, 230));
  p.drawEllipse(QPointF(8, wide ? 8 : 9), 3, 3);
}

}  // namespace

namespace {

QIcon DrawPanelIcon(int id) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (id) {
    case 138: DrawLock(p, false); break;
    case 139: DrawLock(p, true); break;
    case 142:  // width: a double arrow across
    case 143: {  // height: a double arrow up and down
      p.setPen(QPen(QColor(40, 40, 40), 1.4));
      const bool across = id == 142;
      const auto at = [across](double a, double b) { return across ? QPointF(a, b) : QPointF(b, a); };
      p.drawLine(at(2, 8), at(14, 8));
      p.drawPolyline(QPolygonF({at(5, 5), at(2, 8), at(5, 11)}));
      p.drawPolyline(QPolygonF({at(11, 5), at(14, 8), at(11, 11)}));
      break;
    }
    case 144: DrawArrow(p, true, QColor(30, 60, 150)); break;
    case 145: DrawArrow(p, false, QColor(30, 60, 150)); break;
    case 253: DrawArrow(p, true, QColor(20, 120, 40)); break;
    // The Pano page's jogs: 242 up fast, 243 up, 244 down fast, 245 down.
    case 242:
    case 244:
      p.scale(1.0, 0.6);
      DrawArrow(p, id == 242, QColor(40, 40, 40));
      p.translate(0, 10);
      DrawArrow(p, id == 242, QColor(40, 40, 40));
      break;
    case 243: DrawArrow(p, true, QColor(40, 40, 40)); break;
    case 245: DrawArrow(p, false, QColor(40, 40, 40)); break;
    case 254: DrawArrow(p, false, QColor(20, 120, 40)); break;
    case 182:
    case 190: DrawCamera(p, QColor(50, 50, 50), false); break;
    case 246: DrawCamera(p, QColor(50, 50, 50), true); break;
    case 183:
      DrawCamera(p, QColor(150, 150, 150), false);
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawLine(2, 2, 14, 14);
      p.drawLine(14, 2, 2, 14);
      break;
    case 208:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(30, 80, 170));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.fillRect(QRectF(7, 7, 2, 6), Qt::white);
      p.fillRect(QRectF(7, 3.5, 2, 2), Qt::white);
      break;
    case 255: {
      // Fit: four corners pointing outwards around a frame.
      p.setPen(QPen(QColor(40, 40, 40), 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(4.5, 4.5, 7, 7));
      for (const QPointF& c : {QPointF(1.5, 1.5), QPointF(14.5, 1.5), QPointF(1.5, 14.5), QPointF(14.5, 14.5)}) {
        const double dx = c.x() < 8 ? 3 : -3, dy = c.y() < 8 ? 3 : -3;
        p.drawLine(c, QPointF(c.x() + dx, c.y()));
        p.drawLine(c, QPointF(c.x(), c.y() + dy));
      }
      break;
    }
    case 278: DrawLock(p, false); break;
    case 280: {
      QFont f = p.font();
      f.setPixelSize(9);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor(150, 0, 150));
      p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("16"));
      break;
    }
    case 168:  // the Focus page's channel toggles: off (a ring), on (a filled dot)
    case 185:
    case 186:
    case 187:
    case 188:
    case 189: {
      const bool on = id >= 187;
      const QColor colour = id == 168 || id == 189 ? QColor(200, 0, 0) : id == 185 || id == 188 ? QColor(0, 160, 0)
                                                                                                 : QColor(0, 0, 210);
      p.setPen(QPen(colour, 1.6));
      p.setBrush(on ? colour : QColor(Qt::transparent));
      p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
      break;
    }
    case 257:  // sound: a loudspeaker
      p.setPen(QPen(QColor(40, 40, 40), 1.2));
      p.setBrush(QColor(90, 90, 90));
      p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(5, 6), QPointF(9, 2), QPointF(9, 14), QPointF(5, 10),
                               QPointF(2, 10)}));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(7, 4, 6, 8), -60 * 16, 120 * 16);
      break;
    default:
      p.end();
      return {};
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

// Drawn once: see platform/qt/IconCache.h.
QIcon PanelIcon(int id) {
  return platform::CachedIcon(QStringLiteral("panel %1").arg(id), [id] { return DrawPanelIcon(id); });
}

QIcon ToolbarIcon(int command) {
  if (command == 32815) {
    QPixmap logo(236, 29);
    logo.fill(QColor(24, 40, 72));
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(240, 200, 90));
    p.drawText(QRect(8, 0, 110, 29), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QUORVEL"));
    f.setBold(false);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(118, 0, 112, 29), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Pelorin"));
    p.end();
    return QIcon(logo);
  }
  constexpr int kSize = 24;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 30, 30);
  p.setPen(QPen(ink, 1.6));
  p.setBrush(Qt::NoBrush);
  switch (command) {
    case 32800:  // meter: a cross hair in a circle
      p.drawEllipse(QPointF(12, 12), 6, 6);
      p.drawLine(QPointF(12, 2), QPointF(12, 22));
      p.drawLine(QPointF(2, 12), QPointF(22, 12));
      break;
    case 32801:  // crop: two crossing corners
      p.drawPolyline(QPolygonF({QPointF(7, 2), QPointF(7, 17), QPointF(22, 17)}));
      p.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(17, 7), QPointF(17, 22)}));
      break;
    case 32802:  // zoom: a magnifier
      p.drawEllipse(QPointF(10, 10), 6, 6);
      p.setPen(QPen(ink, 3));
      p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
      break;
    case 32803:  // hand: a palm with four fingers
      p.setBrush(QColor(235, 200, 160));
      p.drawRoundedRect(QRectF(6, 11, 12, 10), 3, 3);
      for (int k = 0; k < 4; ++k) p.drawRoundedRect(QRectF(6 + k * 3, 3 + (k % 3 == 0 ? 2 : 0), 3, 10), 1.5, 1.5);
      break;
    case 32783: {  // tone zones: coloured bands
      const QColor bands[] = {QColor(0, 0, 255), QColor(0, 200, 200), QColor(0, 200, 0), QColor(230, 230, 0),
                              QColor(230, 0, 0)};
      for (int k = 0; k < 5; ++k) p.fillRect(QRectF(2 + k * 4, 4, 4, 16), bands[k]);
      p.drawRect(QRectF(2, 4, 20, 16));
      break;
    }
    case 32805:  // crop mask: a clear rectangle in a shaded one
      p.fillRect(QRectF(2, 3, 20, 18), QColor(120, 120, 160));
      p.fillRect(QRectF(7, 8, 10, 8), Qt::white);
      p.drawRect(QRectF(7, 8, 10, 8));
      break;
    case 32806:  // grid
      for (int k = 0; k <= 3; ++k) {
        p.drawLine(QPointF(3 + k * 6, 3), QPointF(3 + k * 6, 21));
        p.drawLine(QPointF(3, 3 + k * 6), QPointF(21, 3 + k * 6));
      }
      break;
    case 32841:  // panorama: a turning arrow
      p.drawArc(QRectF(3, 5, 18, 14), 30 * 16, 300 * 16);
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(19, 4), QPointF(22, 10), QPointF(15, 9)}));
      break;
    default:
      p.end();
      return {};
  }
  p.end();
  return QIcon(pixmap);
}

void SetPanelIcon(QPushButton* button, int id) {
  button->setIcon(PanelIcon(id));
  button->setIconSize(QSize(kIconSize, kIconSize));
  button->setProperty("iconId", id);
}

void SetPanelIcon(QLabel* label, int id) {
  // The same icon again (the status poll shows it on every pass) is not
  // drawn anew: each drawing is another entry in the pixmap cache.
  if (PanelIconId(label) == id && !label->pixmap().isNull()) return;
  label->setPixmap(PanelIcon(id).pixmap(kIconSize, kIconSize));
  label->setProperty("iconId", id);
}

int PanelIconId(const QWidget* widget) {
  const QVariant v = widget->property("iconId");
  return v.isValid() ? v.toInt() : 0;
}

// --- CAutoButton --------------------------------------------------------------------------------

uint64_t CAutoButton::PassDueMs(int pass) {
  if (pass <= 0) return 0;
  const int shortPasses = std::min(pass - 1, kShortWaitPasses);
  const int fastPasses = std::max(pass - 1 - kShortWaitPasses, 0);
  return static_cast<uint64_t>(kFirstWaitMs) + static_cast<uint64_t>(shortPasses) * kShortWaitMs +
         static_cast<uint64_t>(fastPasses) * kFastWaitMs;
}

CAutoButton::CAutoButton(QWidget* parent) : QPushButton(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &CAutoButton::Advance);
}

void CAutoButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || !isDown()) return;
  held_ = true;
  passes_ = 0;
  pressedAtMs_ = platform::GetClock().NowMs();
  ArmTimer();
}

void CAutoButton::Advance() {
  if (!held_) return;
  // Only the release (or the button greyed) ends the repeat: where the
  // pointer is while the button is held does not count.
  if (!isEnabled()) return StopRepeating();
  const uint64_t elapsed = platform::GetClock().NowMs() - pressedAtMs_;
  while (held_ && PassDueMs(passes_ + 1) <= elapsed) {
    ++passes_;
    // The first pass only ends the initial wait; from the second on each
    // pass is one more command.
    if (passes_ >= 2) emit repeated();
    if (companion_) companion_->repaint();
  }
  if (held_) ArmTimer();
}

void CAutoButton::ArmTimer() {
  const uint64_t now = platform::GetClock().NowMs() - pressedAtMs_;
  const uint64_t due = PassDueMs(passes_ + 1);
  timer_->start(static_cast<int>(due > now ? std::min<uint64_t>(due - now, kFirstWaitMs) : 0));
}

void CAutoButton::StopRepeating() {
  timer_->stop();
  held_ = false;
  passes_ = 0;
}

void CAutoButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool held = held_ && event->button() == Qt::LeftButton;
  StopRepeating();
  if (held && !hitButton(event->position().toPoint())) {
    // Released off the button: still the button's own click, so that every
    // press gives at least one command.
    setDown(true);
    const QPointF inside = QRectF(rect()).center();
    QMouseEvent onButton(event->type(), inside, mapToGlobal(inside), event->button(), event->buttons(),
                         event->modifiers());
    QPushButton::mouseReleaseEvent(&onButton);
    event->setAccepted(onButton.isAccepted());
    return;
  }
  QPushButton::mouseReleaseEvent(event);
}

void CAutoButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) StopRepeating();
  QPushButton::changeEvent(event);
}

// --- QVEdit -------------------------------------------------------------------------------------

namespace {
constexpr const char* kTextSet =
    " 0123456789qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM!@#$%^&()_+-=[]{}`~'.,";
bool IsDecimalType(int type) { return type == QVEdit::kUnsignedDecimal || type == QVEdit::kSignedDecimal; }

// True when `after` is `before` with one run of characters taken out.
bool IsDeletion(const QString& before, const QString& after) {
  if (after.size() >= before.size()) return false;
  qsizetype head = 0;
  while (head < after.size() && after[head] == before[head]) ++head;
  qsizetype tail = 0;
  while (tail < after.size() - head && after[after.size() - 1 - tail] == before[before.size() - 1 - tail]) ++tail;
  return head + tail == after.size();
}

}  // namespace

// Checks every change of the text that does not come through a typed key
// (paste, drop, input methods, undo): the characters it brings in must be of
// the input type, and the whole text must pass both limits, whatever its
// length beside the text before.  Taking characters out always passes (a
// typed Backspace does too), so a text the rules refuse can be shortened.
//
// A text the program writes (a read-out's setText, which clears the undo
// history) is taken as it is, even one the rules refuse (" 600", the blank
// resolution, a 64-character name): refused, it would leave the line edit
// holding an invalid text, after which it lets the next change through
// unchecked.  So every change the user makes is checked, whatever the text
// before it.
class QVEdit::Validator final : public QValidator {
 public:
  explicit Validator(QVEdit* edit) : QValidator(edit), edit_(edit) {}
  State validate(QString& input, int& /*pos*/) const override {
    if (!edit_->isUndoAvailable()) return Acceptable;
    if (IsDecimalType(edit_->type_)) input.replace(QLatin1Char(','), QLatin1Char('.'));
    const QString& before = edit_->lastText_;
    if (IsDeletion(before, input)) return Acceptable;
    // Characters outside the set are refused only when the change brings
    // them in: a read-out may have written a text of its own (two blanks).
    for (QChar c : input) {
      if (edit_->IsCharAllowed(c)) continue;
      if (input.count(c) > before.count(c)) return Invalid;
    }
    return edit_->IsWholeTextValid(input) ? Acceptable : Invalid;
  }

 private:
  QVEdit* edit_;
};

QString QVEdit::AllowedCharacters(int type) {
  switch (type) {
    case kText: return QString::fromLatin1(kTextSet);
    case kUnsigned: return QStringLiteral("0123456789");
    case kSigned: return QStringLiteral("-0123456789");
    case kUnsignedDecimal: return QStringLiteral("0123456789.,");
    case kSignedDecimal: return QStringLiteral("-0123456789.,");
    default: return {};
  }
}

QVEdit::Check QVEdit::CheckText(int type, const QString& text, int limit, bool integerPart) {
  if (limit == 0) return {};
  if (!IsDecimalType(type)) return {text.size() <= limit, std::nullopt};
  qsizetype sep = text.indexOf(QLatin1Char('.'));
  if (sep < 0) sep = text.indexOf(QLatin1Char(','));
  if (sep < 0) return {!integerPart || text.size() <= limit, std::nullopt};
  // A second separator elsewhere: the last '.' (or, without another '.',
  // the last ',') goes, and the check fails.
  bool second = false;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (i != sep && (text[i] == QLatin1Char('.') || text[i] == QLatin1Char(','))) second = true;
  if (second) {
    qsizetype drop = -1;
    for (qsizetype i = text.size() - 1; i >= 0 && drop < 0; --i)
      if (i != sep && text[i] == QLatin1Char('.')) drop = i;
    if (drop < 0) {
      for (qsizetype i = text.size() - 1; i >= 0 && drop < 0; --i)
        if (i != sep && text[i] == QLatin1Char(',')) drop = i;
    }
    QString corrected = text;
    corrected.remove(drop, 1);
    return {false, corrected};
  }
  if (integerPart) return {sep <= limit + 1, std::nullopt};
  return {text.size() - sep - 1 <= limit, std::nullopt};
}

QVEdit::QVEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new Validator(this));
  // The text as it stood before a change, for the validator (which sees
  // only the prospective text).
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { lastText_ = text; });
}

void QVEdit::SetInputType(int type) {
  if (type < kText || type > kSignedDecimal) return;
  type_ = type;
}

bool QVEdit::IsCharAllowed(QChar c) const {
  const QString set = AllowedCharacters(type_);
  return set.isEmpty() || set.contains(c);
}

QString QVEdit::BuildProspectiveText(const QString& typed) const {
  QString t = text();
  if (hasSelectedText()) {
    t.replace(selectionStart(), selectedText().size(), typed);
  } else {
    t.insert(cursorPosition(), typed);
  }
  return t;
}

bool QVEdit::IsTextValid(const QString& text, int limit, bool integerPart) {
  const Check check = CheckText(type_, text, limit, integerPart);
  if (check.corrected) {
    setText(*check.corrected);
    setCursorPosition(static_cast<int>(check.corrected->size()));
  }
  return check.pass;
}

bool QVEdit::IsWholeTextValid(const QString& text) const {
  return CheckText(type_, text, firstLimit, true).pass && CheckText(type_, text, secondLimit, false).pass;
}

void QVEdit::keyPressEvent(QKeyEvent* event) {
  QString typed = event->text();
  const bool printable = !typed.isEmpty() && typed[0].isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (event->key() == Qt::Key_Backspace || !printable) return QLineEdit::keyPressEvent(event);
  if (IsDecimalType(type_)) typed.replace(QLatin1Char(','), QLatin1Char('.'));
  for (QChar c : typed) {
    if (!IsCharAllowed(c)) return event->accept();  // swallowed without a sound
  }
  const QString prospective = BuildProspectiveText(typed);
  if (!IsTextValid(prospective, firstLimit, true) || !IsTextValid(prospective, secondLimit, false)) {
    platform::Beep(10, 0);
    return event->accept();
  }
  insert(typed);
  event->accept();
}

void QVEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Back from a popup: the edit held the focus all along.
  if (holdsFocus_) return;
  holdsFocus_ = true;
  emit focusGained();
}

void QVEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A popup (the edit's own context menu) takes the focus only while it is
  // open and gives it back: the edit keeps it.
  if (event->reason() == Qt::PopupFocusReason) return;
  holdsFocus_ = false;
  emit focusLost();
}

// --- QVColorStatic ------------------------------------------------------------------------------

QVColorStatic::QVColorStatic(QWidget* parent)
    : QLabel(parent), background_(palette().color(QPalette::Button)), text_(palette().color(QPalette::ButtonText)) {}

void QVColorStatic::SetBackgroundColor(const QColor& color) {
  background_ = color;
  repaint();
}

void QVColorStatic::SetTextColor(const QColor& color) { text_ = color; }

void QVColorStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  p.setPen(text_);
  p.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

// --- FuelGauge ----------------------------------------------------------------------------------

FuelGauge::FuelGauge(QWidget* parent) : QProgressBar(parent) { setTextVisible(false); }

QColor FuelGauge::FillColor(int hundredths) {
  if (hundredths < 1170) return QColor(255, 0, 0);
  if (hundredths < 1200) return QColor(255, 127, 0);
  return QColor(0, 255, 0);
}

int FuelGauge::FillWidth(int position, int lower, int upper, int width) {
  if (upper <= lower || width <= 0) return 0;
  const long clamped = std::clamp(position, lower, upper);
  return static_cast<int>((clamped - lower) * width / (upper - lower));
}

void FuelGauge::SetGaugeRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  setRange(lower, std::max(lower, upper));
  update();
}

void FuelGauge::SetVoltage(int hundredths) {
  // The position is kept as given, also outside the range; painting clamps it.
  position_ = hundredths;
  setValue(std::clamp(hundredths, lower_, std::max(lower_, upper_)));
  char text[32];
  platform::CFormat(text, sizeof text, "%2.2f V", hundredths / 100.0);
  text_ = QString::fromLatin1(text);
  update();
}

void FuelGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect client = rect();
  p.fillRect(client, palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(client.adjusted(0, 0, -1, -1));
  const QRect bar = client.adjusted(1, 1, -1, -1);
  const int filled = FillWidth(position_, lower_, upper_, bar.width());
  if (filled > 0) p.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), FillColor(position_));
  p.setPen(Qt::black);
  p.drawText(client, Qt::AlignHCenter | Qt::AlignTop, text_);
}

// --- CFitButton ---------------------------------------------------------------------------------

CFitButton::CFitButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (IsKeyDown(platform::kKeyAlt)) {
      emit zoomTo100();
    } else {
      emit zoomToFit();
    }
  });
}

// --- CGraphButton -------------------------------------------------------------------------------

CGraphButton::CGraphButton(QWidget* parent) : QAbstractButton(parent) {}

void CGraphButton::SetLine(const uint8_t* rgb, int pixels) {
  line_.clear();
  if (!rgb || pixels <= 0) return;
  const int n = std::min(pixels, kMaxLinePixels);
  line_.assign(rgb, rgb + static_cast<size_t>(n) * 3);
}

void CGraphButton::SetShow(bool red, bool green, bool blue) {
  show_[0] = red;
  show_[1] = green;
  show_[2] = blue;
}

int CGraphButton::Baseline(int channel, int h) {
  switch (channel) {
    case 0: return h / 3 - 8;
    case 1: return 2 * h / 3 - 10;
    default: return h - 14;
  }
}

void CGraphButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const int right = r.width() - 1, bottom = r.height() - 1;
  p.fillRect(r, Qt::white);
  // Sunken edge: dark along the top and down the left, white along the
  // bottom and up the right one pixel inside.
  p.setPen(QColor(64, 64, 64));
  p.drawLine(right - 2, 0, 0, 0);
  p.drawLine(0, 0, 0, bottom - 2);
  p.setPen(Qt::white);
  p.drawLine(1, bottom - 1, right - 1, bottom - 1);
  p.drawLine(right - 1, bottom - 1, right - 1, 1);
  if (line_.empty()) return;
  static const QColor kTraces[3] = {QColor(96, 0, 0), QColor(0, 96, 0), QColor(0, 0, 96)};
  const int pixels = static_cast<int>(line_.size() / 3);
  const int count = std::min(pixels, r.width() - 2);
  for (int c = 0; c < 3; ++c) {
    if (!show_[c] || count <= 0) continue;
    p.setPen(QPen(kTraces[c], 1));
    const int base = Baseline(c, r.height());
    QPolygon trace;
    for (int k = 0; k < count; ++k) trace << QPoint(1 + k, base - line_[static_cast<size_t>(k) * 3 + c] / 12 - 1);
    p.drawPolyline(trace);
  }
}

// --- ToggleButton -------------------------------------------------------------------------------

ToggleButton::ToggleButton(QWidget* parent) : QAbstractButton(parent) {}

void ToggleButton::SetIcons(int normalId, int onId) {
  if (QIcon icon = PanelIcon(normalId); !icon.isNull()) {
    normal_ = icon;
    normalId_ = normalId;
  }
  if (QIcon icon = PanelIcon(onId); !icon.isNull()) {
    onIcon_ = icon;
    onId_ = onId;
  }
  update();
}

void ToggleButton::SetBitmaps(const QPixmap& normal, const QPixmap& on) {
  bitmap_ = normal;
  onBitmap_ = on;
  update();
}

void ToggleButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const QPalette& pal = palette();
  p.fillRect(r, pal.color(QPalette::Button));
  const QColor shadow = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
  const bool pressed = isDown();
  const QColor topLeft = pressed ? shadow : on_ ? shadow : light;
  const QColor bottomRight = pressed ? shadow : on_ ? light : shadow;
  const int width = pressed ? 3 : 2;
  const int right = r.width() - 1, bottom = r.height() - 1;
  p.setPen(QPen(topLeft, width));
  p.drawLine(0, 0, right, 0);
  p.drawLine(0, 0, 0, bottom);
  p.setPen(QPen(bottomRight, width));
  p.drawLine(0, bottom - 1, right, bottom - 1);
  p.drawLine(right - 1, 0, right - 1, bottom);
  if (!text().isEmpty()) {
    p.setPen(pal.color(QPalette::ButtonText));
    const QRect textRect(0, r.height() / 2 - 4, r.width(), r.height());
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, text());
  }
  const QIcon& icon = on_ && !onIcon_.isNull() ? onIcon_ : normal_;
  if (!icon.isNull()) p.drawPixmap(0, 0, icon.pixmap(16, 16));
  const QPixmap& bitmap = on_ && !onBitmap_.isNull() ? onBitmap_ : bitmap_;
  if (!bitmap.isNull()) p.drawPixmap(r.adjusted(4, 4, -4, -4), bitmap);
}

void ToggleButton::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractButton::mouseReleaseEvent(event);
  repaint();
}
