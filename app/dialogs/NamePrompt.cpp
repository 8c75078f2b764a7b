/*
 * Gets a setting name from an installed answer function or, when there is none, from a modal
 * dialog. The dialog's accept() copies the edit into name_ only when the text passes the check, so
 * Name() stays empty until an OK has succeeded.
 */
#include "app/dialogs/NamePrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/shell/MessageBoxes.h"
#include "imaging/QVSetting.h"

namespace {
// Returns a reference so that the scope class can swap the function in place; an empty one means
// the dialog is used.
ScopedNamePromptAnswer::Answer& InstalledAnswer() {
  static ScopedNamePromptAnswer::Answer answer;
  return answer;
}
}  // namespace

QuorvelDialog::QuorvelDialog(const std::string& prompt, QWidget* parent)
    : QDialog(parent), prompt_(new QLabel(this)), edit_(new QLineEdit(this)) {
  setWindowTitle(QString::fromLatin1(kCaption));
  prompt_->setText(QString::fromStdString(prompt));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QuorvelDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QuorvelDialog::reject);
  setMinimumWidth(280);
}

void QuorvelDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  edit_->setFocus();
}

void QuorvelDialog::accept() {
  const std::string typed = edit_->text().toStdString();
  if (!KeepsInQuotedLine(typed)) {
    // A name with both a quote and a line break gets the quote message.
    ShowMessageText(typed.find('"') != std::string::npos ? kQuoteRefusedText : kLineBreakRefusedText);
    edit_->setFocus();
    return;
  }
  name_ = typed;
  QDialog::accept();
}

bool PromptSettingName(std::string& name, QWidget* parent) {
  if (const auto& answer = InstalledAnswer()) {
    const std::optional<std::string> given = answer(kSettingNamePrompt);
    if (!given) return false;
    // Taken as given: the check in accept() is part of the dialog and does not run here.
    name = *given;
    return true;
  }
  QuorvelDialog dialog(kSettingNamePrompt, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  name = dialog.Name();
  return true;
}

// Each scope keeps the function it replaces, so nested scopes must end in reverse order to restore
// the right one.
ScopedNamePromptAnswer::ScopedNamePromptAnswer(Answer answer) : previous_(std::move(InstalledAnswer())) {
  InstalledAnswer() = std::move(answer);
}

ScopedNamePromptAnswer::~ScopedNamePromptAnswer() { InstalledAnswer() = std::move(previous_); }
