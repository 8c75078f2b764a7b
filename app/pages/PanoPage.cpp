/*
 * Builds the Pano page, with Scene, Rollout and Object tabs above a row of motor buttons, and
 * links it in both directions to gPanoControl. Typed values and clicks go straight to the
 * controller, while motor work is handed to RunStageWork, which can turn it down. Values come back
 * through AppPanoPageImpl, which finds the page on the GUI thread and fills in the fields. Such
 * writes must not echo back as user input, so the handlers use signals that setText and setChecked
 * don't emit, and programmatic_ does the same for tab changes.
 */
#include "app/pages/PanoPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/pages/CTabControls.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "platform/NumberText.h"
#include "platform/Sound.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/core/QVPanoControl.h"

namespace {

// A width in the pattern can leave leading blanks: "%5.2f" turns 7.5 into " 7.50". DecimalOf trims
// them when the field is read back.
QString Fixed(const char* format, double v) {
  char text[48];
  platform::CFormat(text, sizeof text, format, v);
  return QString::fromLatin1(text);
}

// A decimal edit's value: leading blanks dropped, an empty field becomes
// "0.0" and counts as 0.
double DecimalOf(QVEdit* edit) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) {
    edit->setText(QStringLiteral("0.0"));
    return 0.0;
  }
  // Text that is not a number also counts as 0, but unlike an empty field it stays in the edit as
  // typed.
  return text.toDouble();
}

QVEdit* DecimalEdit(QWidget* parent) {
  auto* edit = new QVEdit(parent);
  edit->SetInputType(QVEdit::kUnsignedDecimal);
  edit->SetLimits(5, 2);
  return edit;
}

// Commits an edit when it loses the focus or Enter is pressed in it.
template <typename F>
void OnCommit(QVEdit* edit, QObject* owner, F f) {
  // Both signals run the same handler, so Enter followed by leaving the field commits the same
  // value twice; a handler must bear being repeated. The owner as context drops the connections
  // when it is destroyed.
  QObject::connect(edit, &QVEdit::focusLost, owner, f);
  QObject::connect(edit, &QLineEdit::returnPressed, owner, f);
}

PPPano* PanoPageOfApp() {
  // Gives null while there is no application object or no tab panel, so callers test the result.
  CTabControls* tabs = gCameraApp ? gCameraApp->TabPanel() : nullptr;
  return tabs ? tabs->Sheet()->PanoPage() : nullptr;
}

// The tab pages' grid: tight rows, the value column takes the width.
QGridLayout* PageGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(1);
  grid->setHorizontalSpacing(4);
  grid->setColumnStretch(1, 1);
  return grid;
}

QLabel* Readout(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  // A long text is cut at the right rather than squeezing the labels.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

// --- jog button ---------------------------------------------------------------------------------------

StartStopButton::StartStopButton(int controlId, PPPano* page, QWidget* parent)
    : QPushButton(parent), id_(controlId), page_(page) {
  // The button only remembers its control number and its page; which motor move it makes is chosen
  // in PPPano::OnJogPress.
  setIconSize({16, 16});
  setAutoDefault(false);
}

// Seen before the button's own handling, so a release still stops the motor
// when the button was disabled while it was held (controls go off while a
// move is being sent).
bool StartStopButton::event(QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      // held_ pairs each stop with a press that was passed on. A press on a disabled button leaves
      // it false, so the release that follows sends no stop.
      if (event->type() == QEvent::MouseButtonPress && isEnabled()) {
        held_ = true;
        page_->OnJogPress(id_);
      } else if (event->type() == QEvent::MouseButtonRelease && held_) {
        held_ = false;
        page_->OnJogRelease();
      }
    }
  }
  // The event still goes to the base class in every case, so the button keeps its normal look and
  // its own signals.
  return QPushButton::event(event);
}

// --- tab control -----------------------------------------------------------------------------------------

CTabPageSSL::CTabPageSSL(QWidget* parent) : QDialog(parent, Qt::Widget) {
  // The tab pages' small print, so that six rows fit the Pano page.
  QFont f = font();
  // A font set in pixels reports a point size of -1 and is left as it is; a 10 point font becomes
  // 9.
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.9);
  setFont(f);
}

CTabCtrlSSL::CTabCtrlSSL(QWidget* parent) : QTabWidget(parent) {
  setUsesScrollButtons(false);
  tabBar()->setEnabled(false);  // until a page is added
  connect(this, &QTabWidget::currentChanged, this, &CTabCtrlSSL::OnCurrentChanged);
}

CTabCtrlSSL::~CTabCtrlSSL() {
  // From the last tab to the first.  A page without the delete flag is its
  // owner's; as a child of the tab control it goes with it.
  for (int i = static_cast<int>(pages_.size()) - 1; i >= 0; --i) {
    // The entry is copied out and the list is cleared only after the loop, so index and page
    // number still match while OnDestroyPage runs.
    const Entry entry = pages_[static_cast<size_t>(i)];
    OnDestroyPage(i, entry.pageId);
    if (entry.deleteWithTab) delete entry.page;
  }
  pages_.clear();
}

// Appends a page and returns its tab index, or -1 for a null page. Pages are only ever appended,
// which keeps pages_ in step with the tab indices that PageId looks up.
int CTabCtrlSSL::AddSSLPage(const QString& title, int pageId, QWidget* page, bool deleteWithTab) {
  if (!page) return -1;
  // The first page added becomes current and makes Qt emit currentChanged. The flag keeps that
  // from starting a camera mode while the page is still being built.
  programmatic_ = true;
  const int index = addTab(page, title);
  programmatic_ = false;
  pages_.push_back({page, deleteWithTab, pageId});
  OnInitPage(index, pageId);
  return index;
}

// Selects a tab without starting its mode, so the controller can show the tab of a mode it has
// already entered. False means that there is no such tab; choosing the current one counts as
// success.
bool CTabCtrlSSL::SetActiveSSLPage(int index) {
  if (index < 0 || index >= count()) return false;
  if (index == currentIndex()) return true;
  programmatic_ = true;
  setCurrentIndex(index);
  programmatic_ = false;
  return true;
}

void CTabCtrlSSL::EnableSwitching(bool on) {
  // The flag is kept as well as the bar's state because a tab can also change by keyboard or by
  // code; OnCurrentChanged ignores such a change while switching is off.
  switching_ = on;
  tabBar()->setEnabled(on);
}

int CTabCtrlSSL::PageId(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<size_t>(index)].pageId : -1;
}

bool CTabCtrlSSL::OnInitPage(int, int) {
  // Called at the end of AddSSLPage, so the bar that the constructor disabled comes on with the
  // first page.
  EnableSwitching(true);
  return true;
}

void CTabCtrlSSL::OnActivatePage(int index, int) {
  if (!gPanoControl) return;
  // The choice goes by tab position, not by page number, so it depends on the order in which
  // PPPano's constructor adds the pages: Scene, Rollout, Object.
  switch (index) {
    case 0: gPanoControl->StartSceneMode(); break;
    case 1: gPanoControl->StartRolloutMode(); break;
    case 2: gPanoControl->StartObjectMode(); break;
    default: break;
  }
}

void CTabCtrlSSL::OnCurrentChanged(int index) {
  // Qt reports index -1 when the last tab has gone.
  if (programmatic_ || !switching_ || index < 0) return;
  // The Orbitrex camera has the Scene mode only.
  if (gPanoControl && gPanoControl->GetStageType() == pano::kOrbitrexStage && index != 0) {
    // The tab is set back silently, then Scene mode is started explicitly. A click on Object (2)
    // thus shows tab 0 again and calls StartSceneMode.
    SetActiveSSLPage(0);
    index = 0;
  }
  OnActivatePage(index, PageId(index));
}

// --- Scene page ----------------------------------------------------------------------------------------

PanoScenePage::PanoScenePage(QWidget* parent) : CTabPageSSL(parent) {
  // Only focalLength and previewExtent take input. The other fields are labels, and of these
  // previewAngle sits in the unit column because its text comes from the controller.
  QGridLayout* grid = PageGrid(this);
  focalLength = DecimalEdit(this);
  previewExtent = DecimalEdit(this);
  aspectRatio = Readout(QString(), this);
  previewDimensions = Readout(QString(), this);
  scanExtent = Readout(QString(), this);
  pixelDimensions = Readout(QString(), this);
  previewAngle = new QLabel(this);
  grid->addWidget(new QLabel(QStringLiteral("Focal Length:"), this), 0, 0);
  grid->addWidget(focalLength, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("mm"), this), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Preview Extent:"), this), 1, 0);
  grid->addWidget(previewExtent, 1, 1);
  grid->addWidget(previewAngle, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Aspect Ratio:"), this), 2, 0);
  grid->addWidget(aspectRatio, 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Preview Dimensions:"), this), 3, 0);
  grid->addWidget(previewDimensions, 3, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Scan Extent:"), this), 4, 0);
  grid->addWidget(scanExtent, 4, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Pixel Dimensions:"), this), 5, 0);
  grid->addWidget(pixelDimensions, 5, 1, 1, 2);
  // The controller can be absent, so it is tested at each commit and not once at construction.
  // Without it the typed text stays in the field and goes nowhere.
  OnCommit(focalLength, this, [this] {
    if (gPanoControl) gPanoControl->SetFocalLength(DecimalOf(focalLength));
  });
  OnCommit(previewExtent, this, [this] {
    if (gPanoControl) gPanoControl->SetSceneExtent(DecimalOf(previewExtent));
  });
}

void PanoScenePage::EnableControls(bool enable) {
  focalLength->setEnabled(enable);
  previewExtent->setEnabled(enable);
}

// --- Rollout page --------------------------------------------------------------------------------------

PanoRolloutPage::PanoRolloutPage(QWidget* parent) : CTabPageSSL(parent) {
  QGridLayout* grid = PageGrid(this);
  objectHeight = DecimalEdit(this);
  objectDiameter = DecimalEdit(this);
  previewExtent = DecimalEdit(this);
  crop = new QCheckBox(QStringLiteral("Crop"), this);
  square = new QPushButton(QStringLiteral("Sq"), this);
  // This tab page is a QDialog, where a button is auto-default unless told otherwise. Enter in one
  // of the edits would then press Sq as well as commit the value.
  square->setAutoDefault(false);
  circumference = Readout(QString(), this);
  imageHeight = Readout(QString(), this);
  // No operation writes it: it keeps its first text.
  pixelDimensions = Readout(QStringLiteral("1200 x 1600"), this);
  grid->addWidget(new QLabel(QStringLiteral("Object Height:"), this), 0, 0);
  grid->addWidget(objectHeight, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("mm"), this), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Object Diameter:"), this), 1, 0);
  grid->addWidget(objectDiameter, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("mm"), this), 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Preview Extent:"), this), 2, 0);
  grid->addWidget(previewExtent, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("deg"), this), 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Obj. Circ.:"), this), 3, 0);
  grid->addWidget(circumference, 3, 1);
  grid->addWidget(crop, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Image Height:"), this), 4, 0);
  grid->addWidget(imageHeight, 4, 1);
  grid->addWidget(square, 4, 2);
  grid->addWidget(new QLabel(QStringLiteral("PixelDimensions:"), this), 5, 0);
  grid->addWidget(pixelDimensions, 5, 1, 1, 2);
  OnCommit(objectHeight, this, [this] {
    if (gPanoControl) gPanoControl->SetRolloutHeight(DecimalOf(objectHeight));
  });
  OnCommit(objectDiameter, this, [this] {
    if (gPanoControl) gPanoControl->SetRolloutDiameter(DecimalOf(objectDiameter));
  });
  OnCommit(previewExtent, this, [this] {
    if (gPanoControl) gPanoControl->SetRolloutExtent(DecimalOf(previewExtent));
  });
  // The signal is clicked and not toggled, so only the user's own change reaches the controller,
  // and only in Scene or Rollout mode.
  connect(crop, &QCheckBox::clicked, this, [](bool checked) {
    if (gPanoControl && gPanoControl->IsSceneOrRollout()) gPanoControl->SetRolloutCrop(checked);
  });
  connect(square, &QPushButton::clicked, this, [] {
    if (gPanoControl) gPanoControl->MakeRolloutSquare();
  });
}

void PanoRolloutPage::EnableControls(bool enable) {
  // Covers just the controls that take input; the read-outs keep their normal look while the rest
  // is off.
  for (QWidget* w : std::initializer_list<QWidget*>{crop, objectHeight, objectDiameter, previewExtent, square})
    w->setEnabled(enable);
}

// --- Object page ---------------------------------------------------------------------------------------

int PanoObjectPage::WholeNumber(const QString& text) {
  // Reads leading blanks, one optional sign and then digits up to the first other character: "
  // -12abc" gives -12, while "abc" and an empty text give 0.
  const std::string s = text.toStdString();
  size_t i = s.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
  long long v = 0;
  // The running value is capped at 2^31 after each digit, so a long row of digits can't overflow.
  // The last clamp then gives 2147483647 for "99999999999", or -2147483648 with a minus sign.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 31);
  return static_cast<int>(std::clamp<long long>(negative ? -v : v, INT32_MIN, INT32_MAX));
}

// Keeps first within 1..frames and pushes last up when first has passed it. Typing 40 with last 20
// and 36 frames gives 36 to 36. A frame count of 0 is treated as 1, which keeps the clamp's bounds
// in order.
PanoObjectPage::Range PanoObjectPage::CorrectFrom(int typedFirst, int last, int frames) {
  const int first = std::clamp(typedFirst, 1, std::max(frames, 1));
  return {first, std::max(last, first)};
}

// Keeps last between first and frames. With first 10 and 36 frames, typing 50 gives 36 and typing
// 5 gives 10. If first is already above frames, first is the answer, so the range never turns
// round.
int PanoObjectPage::CorrectTo(int typedLast, int first, int frames) {
  return std::min(std::max(typedLast, first), std::max(frames, first));
}

PanoObjectPage::PanoObjectPage(QWidget* parent) : CTabPageSSL(parent) {
  QGridLayout* grid = PageGrid(this);
  images = new QLineEdit(this);
  degrees = new QLineEdit(this);
  from = new QLineEdit(this);
  to = new QLineEdit(this);
  all = new QRadioButton(QStringLiteral("All"), this);
  fromRadio = new QRadioButton(QStringLiteral("From"), this);
  // Both radio buttons have this page as parent, which makes them exclusive without a button
  // group, even though they sit in different layouts.
  all->setChecked(true);
  degreesPerImage = Readout(QString(), this);
  grid->addWidget(new QLabel(QStringLiteral("Images:"), this), 0, 0);
  grid->addWidget(images, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Degrees:"), this), 1, 0);
  grid->addWidget(degrees, 1, 1);
  grid->addWidget(all, 2, 0);
  auto* range = new QHBoxLayout;
  range->addWidget(fromRadio);
  range->addWidget(from);
  range->addWidget(new QLabel(QStringLiteral("to"), this));
  range->addWidget(to);
  grid->addLayout(range, 3, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Degrees / Image:"), this), 4, 0);
  grid->addWidget(degreesPerImage, 4, 1);
  // Typing in Images shows the whole range at once; the count is taken
  // when the field is left.
  connect(images, &QLineEdit::textEdited, this, [this](const QString& text) {
    // setText emits neither textEdited nor editingFinished, so filling these two fields commits
    // nothing and does not start this handler again.
    from->setText(QStringLiteral("1"));
    to->setText(QString::number(WholeNumber(text)));
  });
  connect(images, &QLineEdit::editingFinished, this, [this] {
    if (gPanoControl) gPanoControl->SetFrameCount(WholeNumber(images->text()));
  });
  connect(degrees, &QLineEdit::editingFinished, this, [this] {
    if (gPanoControl) gPanoControl->SetTotalDegrees(WholeNumber(degrees->text()));
  });
  connect(from, &QLineEdit::editingFinished, this, [this] { CommitFrom(); });
  connect(to, &QLineEdit::editingFinished, this, [this] { CommitTo(); });
  // Switching between All and From changes only the mode; the first and last image are passed back
  // as the controller holds them.
  connect(all, &QRadioButton::clicked, this, [] {
    if (gPanoControl) gPanoControl->SetObjectRange(false, gPanoControl->FirstImage(), gPanoControl->LastImage());
  });
  connect(fromRadio, &QRadioButton::clicked, this, [] {
    if (gPanoControl) gPanoControl->SetObjectRange(true, gPanoControl->FirstImage(), gPanoControl->LastImage());
  });
}

void PanoObjectPage::CommitFrom() {
  if (!gPanoControl) return;
  const int typed = WholeNumber(from->text());
  // The typed start is corrected against the controller's values, not against the text in the To
  // field, which may hold something not yet committed.
  const Range r = CorrectFrom(typed, gPanoControl->LastImage(), gPanoControl->GetFrameCount());
  if (r.first != typed) from->setText(QString::number(r.first));
  // The second test catches a To field whose text differs from the controller's value even though
  // that value is unchanged, so both fields show what is sent below.
  if (r.last != gPanoControl->LastImage() || WholeNumber(to->text()) != r.last) to->setText(QString::number(r.last));
  // The current All or From mode is passed through, so editing a number does not switch the mode.
  gPanoControl->SetObjectRange(gPanoControl->RangeFrom(), r.first, r.last);
}

void PanoObjectPage::CommitTo() {
  if (!gPanoControl) return;
  const int typed = WholeNumber(to->text());
  // Here the typed end gives way to the start, while CommitFrom moves the end to suit a new start.
  // The From field is therefore left alone.
  const int last = CorrectTo(typed, gPanoControl->FirstImage(), gPanoControl->GetFrameCount());
  if (last != typed) to->setText(QString::number(last));
  gPanoControl->SetObjectRange(gPanoControl->RangeFrom(), gPanoControl->FirstImage(), last);
}

// --- Pano page -----------------------------------------------------------------------------------------

PPPano::PPPano(QWidget* parent) : QVPropertyPage(kPanoPage, QStringLiteral("Pano"), parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  tabs_ = new CTabCtrlSSL(this);
  // The three pages are created without a parent; adding them as tabs puts them into this page's
  // widget tree, so Qt destroys them with it.
  scene_ = new PanoScenePage;
  rollout_ = new PanoRolloutPage;
  object_ = new PanoObjectPage;
  // The pages belong to this page (their tabs are not their owners).
  int added = 0;
  for (auto [title, page] :
       {std::pair<const char*, QWidget*>{"Scene", scene_}, {"Rollout", rollout_}, {"Object", object_}})
    if (tabs_->AddSSLPage(QString::fromLatin1(title), added, page) >= 0) ++added;
  layout->addWidget(tabs_, 1);

  auto* row = new QHBoxLayout;
  // The order of creation matters twice: the row below places jogs_ by index (fast down, down, up,
  // fast up), and Return, created between the two loops, falls in the middle of the default
  // keyboard order.
  for (int id : {kDownFast, kDown}) jogs_.push_back(new StartStopButton(id, this, this));
  return_ = new QPushButton(QStringLiteral("Return"), this);
  return_->setAutoDefault(false);
  for (int id : {kUp, kUpFast}) jogs_.push_back(new StartStopButton(id, this, this));
  row->addWidget(jogs_[0]);
  row->addWidget(jogs_[1]);
  row->addWidget(return_);
  row->addWidget(jogs_[2]);
  row->addWidget(jogs_[3]);
  layout->addLayout(row);

  auto* bottom = new QHBoxLayout;
  returnAfterScan_ = new QCheckBox(QStringLiteral("Return after Scan/Prescan"), this);
  returnAfterScan_->setChecked(true);
  moreRoom_ = new QPushButton(QStringLiteral("More Room"), this);
  moreRoom_->setAutoDefault(false);
  bottom->addWidget(returnAfterScan_);
  bottom->addWidget(moreRoom_);
  layout->addLayout(bottom);

  connect(return_, &QPushButton::clicked, this, [this] { OnReturn(); });
  connect(moreRoom_, &QPushButton::clicked, this, [this] { OnMoreRoom(); });
  // SetReturnAfterScanCheck sets this box from the controller with setChecked, which does not emit
  // clicked, so the value is not sent back.
  connect(returnAfterScan_, &QCheckBox::clicked, this, [](bool checked) {
    if (gPanoControl) gPanoControl->SetReturnAfterScan(checked);
  });
}

void PPPano::SetJogIcons() {
  static constexpr std::pair<int, int> kIcons[] = {{kUpFast, 242}, {kUp, 243}, {kDownFast, 244}, {kDown, 245}};
  // The lookup result is used without a test, so every number in this table needs a button made in
  // the constructor.
  for (const auto& [id, icon] : kIcons) SetPanelIcon(JogButton(id), icon);
}

StartStopButton* PPPano::JogButton(int controlId) const {
  for (StartStopButton* b : jogs_)
    if (b->ControlId() == controlId) return b;
  return nullptr;
}

// Return after Scan/Prescan stays usable here, and the fields of the three tabs are not touched;
// each tab page has its own EnableControls.
void PPPano::EnableControls(bool enable) {
  moreRoom_->setEnabled(enable);
  for (StartStopButton* b : jogs_) b->setEnabled(enable);
  return_->setEnabled(enable);
}

void PPPano::OnJogPress(int controlId) {
  if (!gPanoControl) return;
  // The move is chosen before any work is handed over, so an unknown control number does nothing
  // at all.
  bool (QVPanoControl::*jog)() = nullptr;
  switch (controlId) {
    case kDown: jog = &QVPanoControl::JogDown; break;
    case kUp: jog = &QVPanoControl::JogUp; break;
    case kUpFast: jog = &QVPanoControl::JogUpFast; break;
    case kDownFast: jog = &QVPanoControl::JogDownFast; break;
    default: return;
  }
  // The work holds only the chosen method and tests the controller again when it runs. If it is
  // turned down, the press is answered with a beep and not tried again, since a late start could
  // come after the release.
  if (!RunStageWork([jog] { return gPanoControl && (gPanoControl->*jog)(); }, nullptr)) platform::Beep(10, 0);
}

void PPPano::OnJogRelease() { RunStop(); }

// The stop waits for a move still being sent, then goes next.
void PPPano::RunStop() {
  if (!gPanoControl) return;
  // True means the stop was accepted and nothing more is needed. Unlike a jog it may not be lost,
  // or the motor would run on after the button is let go.
  if (RunStageWork(
          [] {
            if (gPanoControl) gPanoControl->StopMotor();
            return true;
          },
          nullptr))
    return;
  // Tries again after 10 ms without blocking the GUI, as often as it takes. The timer is tied to
  // this page, so a pending try dies with it, and the test at the top ends the tries once the
  // controller has gone.
  QTimer::singleShot(10, this, [this] { RunStop(); });
}

void PPPano::OnReturn() {
  if (!gPanoControl) return;
  // Return means the start position in Scene and Rollout mode but the centre in Object mode; in
  // any other mode the click has no effect. A refused move is dropped silently, without the beep
  // of a jog.
  if (gPanoControl->IsSceneOrRollout())
    RunStageWork([] { return gPanoControl && gPanoControl->MoveToStart(); }, nullptr);
  else if (gPanoControl->IsObjectMode())
    RunStageWork([] { return gPanoControl && gPanoControl->ReturnToCentre(); }, nullptr);
}

void PPPano::OnMoreRoom() {
  // With the panorama mode off the click is ignored before any work is handed over.
  if (!gPanoControl || gPanoControl->PanoMode() == pano::kPanoOff) return;
  RunStageWork(
      [] {
        if (gPanoControl) gPanoControl->SetCentreHere();
        return true;
      },
      nullptr);
}

// --- the controller's read-outs ---------------------------------------------------------------------

namespace {

// Carries the controller's values to the widgets. It keeps no state and no pointer to the page:
// each call goes through RunOnGui and looks up its target there, so a value that arrives while
// there is no page is simply dropped.
class AppPanoPageImpl final : public PanoPage {
 public:
  void ShowSceneFocalLength(double mm) override {
    OnPage([mm](PPPano& p) { p.Scene()->focalLength->setText(Fixed("%4.2f", mm)); });
  }
  void ShowPreviewExtent(double degrees) override {
    OnPage([degrees](PPPano& p) {
      // Scene and Rollout each have their own edit for this one value, so both are written to keep
      // the tabs in agreement.
      p.Scene()->previewExtent->setText(Fixed("%5.2f", degrees));
      p.Rollout()->previewExtent->setText(Fixed("%5.2f", degrees));
    });
  }
  void ShowScenePreviewAngle(const std::string& t) override { Label(t, &PPPano::Scene, &PanoScenePage::previewAngle); }
  void ShowSceneAspectRatio(const std::string& t) override { Label(t, &PPPano::Scene, &PanoScenePage::aspectRatio); }
  void ShowSceneScanExtent(const std::string& t) override { Label(t, &PPPano::Scene, &PanoScenePage::scanExtent); }
  void ShowRolloutObjectHeight(double mm) override {
    OnPage([mm](PPPano& p) { p.Rollout()->objectHeight->setText(Fixed("%5.2f", mm)); });
  }
  void ShowRolloutDiameter(double mm) override {
    OnPage([mm](PPPano& p) { p.Rollout()->objectDiameter->setText(Fixed("%5.2f", mm)); });
  }
  void ShowRolloutCircumference(double mm) override {
    Label(Fixed("%5.2f", mm).toStdString(), &PPPano::Rollout, &PanoRolloutPage::circumference);
  }
  void ShowRolloutImageHeight(double v) override {
    Label(Fixed("%5.2f", v).toStdString(), &PPPano::Rollout, &PanoRolloutPage::imageHeight);
  }
  void ShowObjectImageCount(int n) override {
    OnPage([n](PPPano& p) {
      // A new count also resets the shown range to the whole set: 36 images give 1 to 36. These
      // writes do not set off the commit handlers.
      p.Object()->images->setText(QString::number(n));
      p.Object()->from->setText(QStringLiteral("1"));
      p.Object()->to->setText(QString::number(n));
    });
  }
  void ResetObjectRange(int last) override {
    OnPage([last](PPPano& p) {
      p.Object()->from->setText(QStringLiteral("1"));
      p.Object()->to->setText(QString::number(last));
    });
  }
  void ShowObjectDegrees(double degrees) override {
    OnPage([degrees](PPPano& p) { p.Object()->degrees->setText(Fixed("%4.2f", degrees)); });
  }
  void ShowObjectReadout(double step) override {
    Label(Fixed("%4.2f", step).toStdString(), &PPPano::Object, &PanoObjectPage::degreesPerImage);
  }
  void SetObjectRangeMode(bool from) override {
    // Checking one button clears the other, so only the chosen one is set; no clicked signal
    // follows and the controller is not called back.
    OnPage([from](PPPano& p) { (from ? p.Object()->fromRadio : p.Object()->all)->setChecked(true); });
  }
  void SetReturnAfterScanCheck(bool on) override {
    OnPage([on](PPPano& p) { p.ReturnAfterScanCheck()->setChecked(on); });
  }
  void SelectTab(int index) override {
    // Goes through the silent selection, so showing a tab does not start its mode a second time.
    OnPage([index](PPPano& p) { p.Tabs()->SetActiveSSLPage(index); });
  }
  void SelectPage(int index) override {
    // This one concerns the settings sheet and not the Pano page, so it goes to the UI handler and
    // works even when there is no Pano page.
    platform::RunOnGui([index] {
      if (gUIHandler) gUIHandler->SelectPage(index);
    });
  }

 private:
  template <typename F>
  static void OnPage(F f) {
    // The callable is captured by value because it may run after the caller has returned. For the
    // same reason the callers' lambdas must hold copies, never references to their arguments.
    platform::RunOnGui([f] {
      if (PPPano* page = PanoPageOfApp()) f(*page);
    });
  }
  // Sets a label named by two member pointers, one for the tab page and one for the label on it.
  // ShowSceneScanExtent thus ends in p.Scene()->scanExtent->setText, with both pointers followed
  // only once the page is known to exist.
  template <typename Page>
  static void Label(const std::string& text, Page* (PPPano::*pageOf)() const, QLabel* Page::*label) {
    OnPage([text, pageOf, label](PPPano& p) { ((p.*pageOf)()->*label)->setText(QString::fromStdString(text)); });
  }
};

AppPanoPageImpl gAppPanoPage;

}  // namespace

PanoPage& AppPanoPage() { return gAppPanoPage; }
