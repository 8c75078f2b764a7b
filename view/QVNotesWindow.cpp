#include "view/QVNotesWindow.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "camera/CameraText.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "view/core/ImageNotes.h"

std::string NotesTextToCamera(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  t.replace(QChar::ParagraphSeparator, QLatin1Char('\r'));
  t.replace(QChar::LineSeparator, QLatin1Char('\r'));
  return ToCameraText(t.toStdString());  // a character outside the code becomes one '?'
}

QString NotesTextFromCamera(const std::string& text) {
  QString t = QString::fromStdString(FromCameraText(text));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

// The notes edit: a key, a paste or drop, or an input method's text that
// would take the notes past the limit is refused whole, with the short beep;
// the text already there is never cut.  Only the inserted text and the
// notes (at most the limit) are measured, so a long paste costs its length.
class LimitedNotesEdit : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // Bytes of camera text the notes may take.
  void SetLimit(size_t limit) { limit_ = limit; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!Fits(InsertedByKey(*event))) {
      Refuse();
      return event->accept();
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (source && source->hasText() && !Fits(source->text())) return Refuse();
    QPlainTextEdit::insertFromMimeData(source);
  }
  void inputMethodEvent(QInputMethodEvent* event) override {
    if (Fits(event->commitString())) return QPlainTextEdit::inputMethodEvent(event);
    Refuse();
    // The composition goes on; only its committed text is refused.
    QInputMethodEvent kept(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&kept);
  }

 private:
  // What the key would put into the text (empty when it puts nothing).
  static QString InsertedByKey(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) return QStringLiteral("\n");
    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint()) return {};
    return text;
  }
  // Whether `inserted`, put in place of the selection, keeps the notes within
  // the limit; a change that does not make them longer always does.
  bool Fits(const QString& inserted) const {
    if (inserted.isEmpty()) return true;
    const size_t added = NotesTextToCamera(inserted).size();
    const size_t replaced = NotesTextToCamera(textCursor().selectedText()).size();
    if (added <= replaced) return true;
    return NotesTextToCamera(toPlainText()).size() - replaced + added <= limit_;
  }
  static void Refuse() { platform::Beep(10, 0); }

  size_t limit_ = 0;
};

QVNotesWindow::QVNotesWindow(QWidget* parent)
    : QDialog(parent),
      MSavedPosition(3),
      group_(new QGroupBox(QStringLiteral(" Program Generated Information "), this)),
      generatedLabel_(new QLabel(group_)),
      edit_(new LimitedNotesEdit(this)),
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
}

QVNotesWindow::~QVNotesWindow() {
  if (initialised_) SaveWindowPlacement();
}

QPlainTextEdit* QVNotesWindow::NotesEdit() const { return edit_; }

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
  edit_->SetLimit(limit_);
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
