#pragma once
// Small controls of the panels and pages: the auto-repeat arrow button, the
// filtered edit, the coloured read-out, the battery gauge, the fit button,
// the focus line graph, the two-state icon button, and the program's icons by
// number.  GUI thread.

#include <QAbstractButton>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <optional>
#include <vector>

class QTimer;

// The program's icons, drawn here (138 open lock, 139 closed lock, 142 / 143
// width and height, 144 / 253 up arrows, 145 / 254 down arrows, 182 camera,
// 183 no camera, 190 camera panel icon, 208 image information, 242-245 the
// Pano page's jogs (up fast, up, down fast, down), 246 panoramic
// camera, 255 fit, 278 exposure lock, 280 16-bit curve option; the Focus
// page's 168 / 189 red, 185 / 188 green, 186 / 187 blue toggles off / on and
// 257 sound).  An unknown number gives an empty icon.
QIcon PanelIcon(int id);

// Puts icon `id` on a button or label and remembers its number in the
// property "iconId".
void SetPanelIcon(QPushButton* button, int id);
void SetPanelIcon(QLabel* label, int id);
int PanelIconId(const QWidget* widget);

// The pictures of the toolbar buttons by command (32800-32803 the meter,
// crop, zoom and hand tools, 32783 tone zones, 32805 crop mask, 32806 grid,
// 32841 panorama: 24 x 24; 32815 the 236 x 29 logo).  Unknown: empty.
QIcon ToolbarIcon(int command);

// A push button that repeats while it is held: the first repeat comes 700 ms
// after the press, the next ten every 200 ms, then every 100 ms; the release
// gives the button's ordinary click, so every press gives at least one.
// Until the release the pointer's place does not count: the repeats go on
// while it is off the button, and a release off it still gives the click.
// Each repeat emits repeated(); a companion read-out, when set, is repainted
// after each pass.  The passes are timed on the process clock
// (platform::GetClock()); a timer only wakes the button when the next one is
// due, and Advance() runs every pass that is due by the clock's time.
class CAutoButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kFirstWaitMs = 500;
  static constexpr int kShortWaitMs = 200;
  static constexpr int kFastWaitMs = 100;
  static constexpr int kShortWaitPasses = 10;

  // When pass `pass` (1-based) is due, in milliseconds after the press.
  // Pass 1 only ends the first wait; every later pass is one repeat.
  static uint64_t PassDueMs(int pass);

  explicit CAutoButton(QWidget* parent = nullptr);
  void SetCompanion(QWidget* companion) { companion_ = companion; }
  QWidget* Companion() const { return companion_; }
  // Runs the passes due by now while the button is held down.
  void Advance();
  bool IsRepeating() const { return held_; }

 signals:
  void repeated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ArmTimer();
  void StopRepeating();

  QTimer* timer_;
  QWidget* companion_ = nullptr;
  bool held_ = false;
  uint64_t pressedAtMs_ = 0;
  int passes_ = 0;
};

// A line edit for texts and numbers.  Typed keys are filtered: a character
// outside the input type's set is swallowed silently; one that would make the
// text too long (or give too many decimals) is refused with a short beep.
// Every other change of the text (paste, drag and drop, input methods, undo)
// is checked as a whole by the same rules and refused when it fails, whether
// or not it makes the text longer; only taking characters out (Backspace,
// Delete, cut) always passes, as a typed Backspace does.  In the decimal
// types a typed or pasted ',' is taken as the decimal point '.'.
//
// The focus as the owner sees it: focusGained() when the edit gets the
// keyboard focus, focusLost() when it gives it up.  A popup (the edit's own
// context menu) that takes the focus while it is open and gives it back is
// neither: the edit holds the focus throughout, so an owner that reads the
// edit's value when the focus comes in does not read it again on the way
// back from the menu.
//
// Input types: 0 text, 1 unsigned whole number (default), 2 signed whole
// number, 3 unsigned decimal, 4 signed decimal.  The first limit is the
// length (for decimals: the digits before the point), the second the digits
// after the point; a limit of 0 passes everything.
class QVEdit : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr int kText = 0;
  static constexpr int kUnsigned = 1;
  static constexpr int kSigned = 2;
  static constexpr int kUnsignedDecimal = 3;
  static constexpr int kSignedDecimal = 4;
  // The characters of each input type.
  static QString AllowedCharacters(int type);

  // The result of checking a text against one limit.  A text with two
  // decimal separators fails and carries the text with the later one taken
  // out (`corrected`), which the edit then shows.
  struct Check {
    bool pass = true;
    std::optional<QString> corrected;
  };
  static Check CheckText(int type, const QString& text, int limit, bool integerPart);

  explicit QVEdit(QWidget* parent = nullptr);
  // 0-4; any other value changes nothing.
  void SetInputType(int type);
  int InputType() const { return type_; }
  void SetLimits(int first, int second) {
    firstLimit = first;
    secondLimit = second;
  }

  virtual bool IsCharAllowed(QChar c) const;
  // The current text with its selection (or at the cursor) replaced by `typed`.
  virtual QString BuildProspectiveText(const QString& typed) const;
  // CheckText; a corrected text is put into the edit with the caret at its end.
  virtual bool IsTextValid(const QString& text, int limit, bool integerPart);
  // Both limits.
  bool IsWholeTextValid(const QString& text) const;

  int32_t firstLimit = 999;
  int32_t secondLimit = 0;

 signals:
  // The edit got the keyboard focus; not when it comes back from a popup
  // such as its context menu.
  void focusGained();
  // The edit lost the keyboard focus (also when its text was never valid);
  // not while a popup such as its context menu is open.
  void focusLost();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  class Validator;
  int type_ = kUnsigned;
  QString lastText_;
  // Between focusGained() and focusLost().
  bool holdsFocus_ = false;
};

// A read-out with its own text and background colours; the line-time
// read-out's colour level is 0 (normal) or 255 (warning: red on white).
class QVColorStatic : public QLabel {
 public:
  explicit QVColorStatic(QWidget* parent = nullptr);
  void SetBackgroundColor(const QColor& color);  // repaints at once
  void SetTextColor(const QColor& color);        // at the next repaint
  QColor BackgroundColor() const { return background_; }
  QColor TextColor() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor text_;
};

// The battery gauge: its value in hundredths of a volt, drawn by the gauge
// itself as a bar (red below 11.70 V, orange below 12.00 V, green from
// there) with the voltage "%2.2f V" over it.  The position is kept as given;
// the fill uses it clamped to the range.
class FuelGauge : public QProgressBar {
 public:
  explicit FuelGauge(QWidget* parent = nullptr);
  void SetGaugeRange(int lower, int upper);
  virtual void SetVoltage(int hundredths);
  int Position() const { return position_; }
  QString VoltageText() const { return text_; }
  // The bar's colour at a value.
  static QColor FillColor(int hundredths);
  // Filled pixels of a bar `width` wide at `position` in lower .. upper.
  static int FillWidth(int position, int lower, int upper, int width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
  QString text_;
};

// The status bar's fit button: a click zooms the image view to fit, with Alt
// held to 100 % (the owner connects the two signals).
class CFitButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CFitButton(QWidget* parent = nullptr);

 signals:
  void zoomToFit();
  void zoomTo100();
};

// The Focus page's line graph: the red, green and blue traces of the focus
// line (pixels of three bytes R, G, B), each on its own baseline.  The graph
// keeps its own copy of the line.
class CGraphButton : public QAbstractButton {
 public:
  static constexpr int kMaxLinePixels = 100;
  explicit CGraphButton(QWidget* parent = nullptr);
  // At most kMaxLinePixels pixels of `rgb` (3 bytes each); null: no line.
  void SetLine(const uint8_t* rgb, int pixels);
  void SetShow(bool red, bool green, bool blue);
  bool HasLine() const { return !line_.empty(); }
  // The trace baselines in a graph of height h: red, green, blue.
  static int Baseline(int channel, int h);
  QSize sizeHint() const override { return {110, 80}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<uint8_t> line_;
  bool show_[3] = {false, false, false};
};

// A two-state icon button: raised while off, sunken while on.  The owner
// sets the state and repaints.
class ToggleButton : public QAbstractButton {
 public:
  explicit ToggleButton(QWidget* parent = nullptr);
  // The normal icon and the on-icon by number (PanelIcon); a number that
  // gives no icon leaves that icon as it was.
  void SetIcons(int normalId, int onId);
  void SetBitmaps(const QPixmap& normal, const QPixmap& on);
  void SetOn(bool on) { on_ = on; }
  bool IsOn() const { return on_; }
  int NormalIconId() const { return normalId_; }
  int OnIconId() const { return onId_; }
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool on_ = false;
  QIcon normal_, onIcon_;
  int normalId_ = 0, onId_ = 0;
  QPixmap bitmap_, onBitmap_;
};
