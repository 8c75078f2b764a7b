#include "view/QVNotesWindow.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "view/core/ImageNotes.h"

std::string NotesTextToCamera(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  t.replace(QChar::ParagraphSeparator, QLatin1Char('\r'));
  t.replace(QChar::LineSeparator, QLatin1Char('\r'));
  const QByteArray bytes = t.toLatin1();  // characters outside the code become '?'
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString NotesTextFromCamera(const std::string& text) {
  QString t = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

QVNotesWindow::QVNotesWindow(QWidget* parent)
    : QDialog(parent),
      MSavedPosition(3),
      group_(new QGroupBox(QStringLiteral(" Program Generated Information "), this)),
      generatedLabel_(new QLabel(group_)),
      edit_(new QPlainTextEdit(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
  SetSavedWindow(this);
  setWindowTitle(QString::fromLatin1(kCaption));
  setMinimumSize(380, 250);
  generatedLabel_->setWordWrap(true);
  generatedLabel_->setTextFormat(Qt::PlainText);
  generatedLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  generatedLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* groupLayout = new QVBoxLayout(group_);
  groupLayout->addWidget(generatedLabel_);

  edit_->setTabChangesFocus(true);
  ok_->setDefault(false);
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group_);
  layout->addWidget(new QLabel(QStringLiteral("User Notes"), this));
  layout->addWidget(edit_, 1);
  layout->addLayout(buttons);
  resize(420, 300);

  connect(ok_, &QPushButton::clicked, this, &QVNotesWindow::accept);
  connect(cancel_, &QPushButton::clicked, this, &QVNotesWindow::reject);
  connect(edit_, &QPlainTextEdit::textChanged, this, &QVNotesWindow::KeepWithinLimit);
}

QVNotesWindow::~QVNotesWindow() {
  if (initialised_) SaveWindowPlacement();
}

void QVNotesWindow::SetGeneratedText(const std::string& text) {
  generated_ = text;
  if (initialised_) generatedLabel_->setText(NotesTextFromCamera(generated_));
}

void QVNotesWindow::SetNotes(const std::string& text) {
  notes_ = text;
  if (initialised_) edit_->setPlainText(NotesTextFromCamera(notes_));
}

void QVNotesWindow::InitDialog() {
  if (initialised_) return;
  initialised_ = true;
  if (hasImage_)
    setWindowTitle(QString::fromLatin1(kCaption) + QStringLiteral(" for ") +
                   QString::fromLatin1(imageName_.data(), static_cast<qsizetype>(imageName_.size())));
  if (generated_.empty() && gCamera) generated_ = gCamera->BuildImageInfoText();
  limit_ = NotesRoom(generated_.size());
  // The information text ends with its CR; it is not shown.
  std::string shown = generated_;
  while (!shown.empty() && shown.back() == '\r') shown.pop_back();
  generatedLabel_->setText(NotesTextFromCamera(shown));
  edit_->setPlainText(NotesTextFromCamera(notes_));
  RestoreWindowPosition();
}

void QVNotesWindow::showEvent(QShowEvent* event) {
  InitDialog();
  QDialog::showEvent(event);
}

void QVNotesWindow::KeepWithinLimit() {
  if (trimming_ || !initialised_) return;
  const QString text = edit_->toPlainText();
  if (NotesTextToCamera(text).size() <= limit_) return;
  // The edit takes no more than fits: what goes past the limit is cut off.
  QString kept = text;
  while (!kept.isEmpty() && NotesTextToCamera(kept).size() > limit_) kept.chop(1);
  trimming_ = true;
  edit_->setPlainText(kept);
  edit_->moveCursor(QTextCursor::End);
  trimming_ = false;
}

void QVNotesWindow::accept() {
  const std::string notes = NotesTextToCamera(edit_->toPlainText());
  if (notes.size() > kMaxUserNotes) {
    platform::Messages().ShowMessage(kTooLongText);
    edit_->setFocus();
    return;
  }
  notes_ = notes;
  if (owner_) owner_->ReceiveNotesText(notes_);
  QDialog::accept();
}
