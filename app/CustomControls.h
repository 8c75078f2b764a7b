#pragma once
// Small controls of the panels: the auto-repeat arrow button, the coloured
// read-out, the battery gauge, and the program's icons by number.  GUI thread.

#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

class QTimer;

// The program's icons, drawn here (138 open lock, 139 closed lock, 144 / 253
// up arrows, 145 / 254 down arrows, 182 camera, 183 no camera, 190 camera
// panel icon, 208 image information, 246 panoramic camera, 278 exposure lock,
// 280 16-bit curve option).  An unknown number gives an empty icon.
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
// Each repeat emits repeated(); a companion read-out, when set, is repainted
// after each repeat.
class CAutoButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kFirstWaitMs = 500;
  static constexpr int kShortWaitMs = 200;
  static constexpr int kFastWaitMs = 100;
  static constexpr int kShortWaitPasses = 10;

  explicit CAutoButton(QWidget* parent = nullptr);
  void SetCompanion(QWidget* companion) { companion_ = companion; }
  QWidget* Companion() const { return companion_; }

 signals:
  void repeated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnTimer();
  void StopRepeating();

  QTimer* timer_;
  QWidget* companion_ = nullptr;
  int pass_ = 0;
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

// The battery gauge: its value in hundredths of a volt, drawn as a bar (red
// below 11.70 V, orange below 12.00 V, green from there) with the voltage
// "%2.2f V" over it.
class FuelGauge : public QProgressBar {
 public:
  explicit FuelGauge(QWidget* parent = nullptr);
  void SetGaugeRange(int lower, int upper);
  virtual void SetVoltage(int hundredths);
  int Position() const { return position_; }
  QString VoltageText() const { return text_; }
  // The bar's colour at a value.
  static QColor FillColor(int hundredths);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
  QString text_;
};
