/*
 * Chooses between the dialog's own modal loop and a replaceable runner kept in one static slot,
 * empty by default.
 */
#include "app/shell/ModalRun.h"

#include <QDialog>

#include <utility>

namespace {
ScopedModalRunner::Runner& InstalledRunner() {
  static ScopedModalRunner::Runner runner;
  return runner;
}
}  // namespace

int RunModal(QDialog& dialog) {
  if (const auto& runner = InstalledRunner()) {
    dialog.show();
    const int result = runner(dialog);
    dialog.hide();
    return result;
  }
  return dialog.exec();
}

ScopedModalRunner::ScopedModalRunner(Runner runner) : previous_(std::move(InstalledRunner())) {
  InstalledRunner() = std::move(runner);
}

// Puts back the runner found at construction, so nested scopes must end in reverse order.
ScopedModalRunner::~ScopedModalRunner() { InstalledRunner() = std::move(previous_); }
