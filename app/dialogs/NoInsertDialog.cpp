/*
 * Offers three insert choices as radio buttons and turns the checked one into a model code for the
 * camera. Labels, buttons and kModelCodes are matched by index, so their orders must agree.
 * accept() closes the dialog only from the callback, once the work has ended.
 */
#include "app/dialogs/NoInsertDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "camera/QVCamera.h"

NoInsertDialog::NoInsertDialog(QVCamera* camera, QWidget* parent) : QDialog(parent), camera_(camera) {
  setWindowTitle(QString::fromLatin1(kCaption));
  auto* text = new QLabel(QStringLiteral("A controller has been detected with no insert attached.  The software needs "
                                         "to know which insert type was used to scan the files.  Please select a "
                                         "camera model before downloading files."),
                          this);
  text->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  const char* const names[] = {"Model Alder/Cedar/Spruce", "Model Maple/Larch", "Model Rowan"};
  for (size_t i = 0; i < choices_.size(); ++i) {
    choices_[i] = new QRadioButton(QString::fromLatin1(names[i]), this);
    layout->addWidget(choices_[i]);
  }
  // One choice is checked from the start, so OK has a code even if the user touches nothing.
  choices_[0]->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &NoInsertDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &NoInsertDialog::reject);
  setMinimumWidth(380);
}

int NoInsertDialog::ChosenModelCode() const {
  // With the second button checked, i is 1 and the result is kModelCodes[1], which is 7.
  for (size_t i = 0; i < choices_.size(); ++i)
    if (choices_[i]->isChecked()) return kModelCodes[i];
  return kModelCodes.back();
}

void NoInsertDialog::accept() {
  QVCamera* camera = camera_;
  // Read before the work starts, because the radio buttons belong to the GUI thread. Once the work
  // is taken the whole dialog is disabled, and it is not enabled again since the callback closes
  // it.
  const int code = ChosenModelCode();
  // Setting the model asks the camera for its firmware version.
  if (work_.Run(
          [camera, code] {
            if (camera) camera->SetModelParameters(code);
          },
          [this] { QDialog::accept(); }))
    setEnabled(false);
}

void NoInsertDialog::reject() {
  // Closing now would let the dialog end as cancelled while the model is still being set.
  if (work_.IsBusy()) return;
  QDialog::reject();
}
