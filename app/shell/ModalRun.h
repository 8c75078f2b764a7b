#pragma once
// Runs the program's small dialogs modally.  Tests put a runner of their own
// in place of the modal loop for a scope (ScopedModalRunner): it gets the
// dialog, shown, drives it as a user would and returns its result.  GUI
// thread only.

#include <functional>

class QDialog;

// dialog.exec(), or the installed runner.
int RunModal(QDialog& dialog);

class ScopedModalRunner {
 public:
  using Runner = std::function<int(QDialog&)>;
  explicit ScopedModalRunner(Runner runner);
  ~ScopedModalRunner();
  ScopedModalRunner(const ScopedModalRunner&) = delete;
  ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;

 private:
  Runner previous_;
};
