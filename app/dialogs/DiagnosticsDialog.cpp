/*
 * Passes the dialog's camera exchanges through RunCamera(), which hands the work to work_, turns
 * the buttons off once it has started and turns them on again before an optional follow-up.
 * Results cross from the work to the follow-up in a shared string, so the labels are written only
 * in the follow-up. Send() also builds the command and checks its length, FormatDisk() asks first,
 * and the constructor starts one exchange itself for the firmware text.
 */
#include "app/dialogs/DiagnosticsDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "camera/QVCamComm.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/NumberText.h"

namespace {

constexpr CameraTicks kCommandTicks = 1000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The text a reply shows: the accepted reply, or an error reply as the
// camera sent it.
std::string ShownReply(const CameraReply& reply) {
  // Other error kinds are not singled out: they show whatever text the reply holds.
  if (reply.error == CameraErrorKind::CameraCode) {
    char text[16];
    // The mask keeps the code at two hexadecimal digits, so 10 shows as #E0A and a negative code
    // cannot spread to eight digits.
    std::snprintf(text, sizeof text, "#E%02X", static_cast<unsigned>(reply.cameraCode) & 0xFFu);
    return text;
  }
  return reply.text;
}

}  // namespace

std::string FirmwareVersionText(const std::string& reply) {
  if (reply.empty()) return {};
  int value = 0;
  // The first two characters are skipped unchecked. "MV01A4" gives 0x01A4 = 420, shown as 4.20;
  // the short "MV1" is filled up with zeros to 0x1000 = 4096, shown as 40.96.
  for (size_t i = 2; i < 6; ++i) value = value * 16 + (i < reply.size() ? HexValue(reply[i]) : 0);
  char text[32];
  platform::CFormat(text, sizeof text, "%.2f\n", value / 100.0);
  return text;
}

DiagnosticsDialog::DiagnosticsDialog(QVCamera* camera, QWidget* parent)
    : QDialog(parent),
      camera_(camera),
      command_(new QLineEdit(this)),
      reply_(new QLabel(this)),
      version_(new QLabel(QStringLiteral("None"), this)),
      send_(new QPushButton(QStringLiteral("Send"), this)) {
  setWindowTitle(QString::fromLatin1(kCaption));
  // With the default format, a reply that looks like markup would be rendered instead of shown as
  // received.
  reply_->setTextFormat(Qt::PlainText);
  reply_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  reply_->setMinimumWidth(260);
  send_->setDefault(true);

  auto* commandRow = new QHBoxLayout;
  commandRow->addWidget(new QLabel(QStringLiteral("Command:"), this));
  commandRow->addWidget(command_, 1);
  commandRow->addWidget(send_);
  auto* replyGroup = new QGroupBox(QStringLiteral("Reply"), this);
  (new QVBoxLayout(replyGroup))->addWidget(reply_);

  auto* motors = new QGroupBox(QStringLiteral("Carriage"), this);
  auto* motorRow = new QHBoxLayout(motors);
  auto add = [this](QBoxLayout* row, const char* text, auto slot) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    // The label doubles as the object name, by which Button() finds a button and SetBusy() leaves
    // some out; changing a label changes that key.
    b->setObjectName(QString::fromLatin1(text));
    // An auto-default button takes over Enter while it has the focus; with this off, Enter stays
    // with Send.
    b->setAutoDefault(false);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  add(motorRow, "Home", [this] { Home(); });
  add(motorRow, "Park", [this] { MoveTo(kParkPosition); });
  add(motorRow, "Center", [this] { MoveTo(kCenterPosition); });
  add(motorRow, "Far End", [this] { MoveTo(kFarEndPosition); });

  auto* disk = new QGroupBox(this);
  auto* diskRow = new QHBoxLayout(disk);
  diskRow->addWidget(
      new QLabel(QStringLiteral("This command will reformat the hard drive on your control unit."), this), 1);
  add(diskRow, "CDI", [this] { FormatDisk(); });

  auto* firmware = new QGroupBox(this);
  auto* firmwareRow = new QHBoxLayout(firmware);
  // The version text ends with a line break: both texts keep to the top.
  firmwareRow->addWidget(new QLabel(QStringLiteral("Present Firmware Version is -"), this), 0, Qt::AlignTop);
  firmwareRow->addWidget(version_, 1, Qt::AlignTop);
  // Stays off for good, because SetBusy() skips it by name.
  add(firmwareRow, "Update", [] {})->setEnabled(false);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  add(bottom, "Cancel", [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(commandRow);
  layout->addWidget(replyGroup);
  layout->addWidget(motors);
  layout->addWidget(disk);
  layout->addWidget(firmware);
  layout->addLayout(bottom);
  connect(send_, &QPushButton::clicked, this, &DiagnosticsDialog::Send);

  // The firmware version, asked once.
  auto text = std::make_shared<std::string>();
  // Comes after all the widgets exist, since RunCamera() switches them through SetBusy(). "None"
  // stands only until this ends: with no camera or an empty reply the label becomes blank.
  RunCamera(
      [camera, text] {
        if (camera) *text = camera->GetFirmwareText();
      },
      [this, text] { version_->setText(QString::fromLatin1(FirmwareVersionText(*text).c_str())); });
}

QPushButton* DiagnosticsDialog::Button(const char* text) const {
  return findChild<QPushButton*>(QString::fromLatin1(text));
}

void DiagnosticsDialog::SetBusy(bool busy) {
  // send_ has no object name and so is switched with the rest. Cancel stays enabled, but reject()
  // ignores it while work runs.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->objectName() != QLatin1String("Update") && b->objectName() != QLatin1String("Cancel")) b->setEnabled(!busy);
  command_->setReadOnly(busy);
}

bool DiagnosticsDialog::RunCamera(std::function<void()> work, std::function<void()> then) {
  // The buttons come back before the follow-up runs, and also when there is none. The result tells
  // the caller whether the work was taken at all.
  const bool started = work_.Run(std::move(work), [this, then = std::move(then)] {
    SetBusy(false);
    if (then) then();
  });
  if (started) SetBusy(true);
  return started;
}

void DiagnosticsDialog::Send() {
  if (work_.IsBusy() || command_->text().isEmpty()) return;
  const QByteArray bytes = command_->text().toLatin1();
  std::string command(bytes.constData(), static_cast<size_t>(bytes.size()));
  command += '\r';
  // The size includes the CR added above, so the typed text must be at least one character shorter
  // than the limit. Only USB has this limit; a refused command stays in the edit.
  if (camera_ && camera_->TransportKind() == kTransportUsb && command.size() > kMaxCommandLength) {
    platform::Messages().ShowMessage(kTooLongText);
    return;
  }
  QVCamera* camera = camera_;
  // Shared by both callbacks, because Send() returns before the reply arrives. The edit is emptied
  // as soon as the work has been taken, without waiting for the reply; if it is refused, the text
  // stays.
  auto shown = std::make_shared<std::string>();
  if (RunCamera(
          [camera, command, shown] {
            if (!camera) return;
            CameraReply reply;
            camera->SendCommand(command, "", kCommandTicks, &reply);
            *shown = ShownReply(reply);
          },
          [this, shown] {
            // The length is passed explicitly, so a zero byte in the reply does not end the
            // conversion early.
            reply_->setText(QString::fromLatin1(shown->data(), static_cast<qsizetype>(shown->size())));
          }))
    command_->clear();
}

void DiagnosticsDialog::MoveTo(uint16_t position) {
  QVCamera* camera = camera_;
  RunCamera([camera, position] {
    if (camera) camera->MoveCarriageTo(position);
  });
}

void DiagnosticsDialog::Home() {
  QVCamera* camera = camera_;
  RunCamera([camera] {
    if (camera) camera->MoveCarriageHome();
  });
}

void DiagnosticsDialog::FormatDisk() {
  // Busy is tested before the question, so the user is not asked to confirm a format that could
  // not start.
  if (work_.IsBusy() || !platform::Messages().Confirm(kFormatWarning)) return;
  QVCamera* camera = camera_;
  RunCamera([camera] {
    if (camera) camera->InitializeDisk();
  });
}

// Accepting the dialog sends the command instead of closing the window, which only reject() does.
void DiagnosticsDialog::accept() { Send(); }

void DiagnosticsDialog::reject() {
  if (work_.IsBusy()) return;
  QDialog::reject();
}
