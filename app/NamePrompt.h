#pragma once
// The name prompt: a small modal dialog that asks for a name (caption
// " File name", a prompt text and an edit that starts empty).  The settings
// operations use PromptSettingName when a new named setting is made.  GUI
// thread only.
//
// Tests answer the prompt without a modal run: ScopedNamePromptAnswer puts
// an answer function in place of the dialog for its scope.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

class QuorvelDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = " File name";

  explicit QuorvelDialog(const std::string& prompt, QWidget* parent = nullptr);

  // The typed name after OK (UTF-8).
  const std::string& Name() const { return name_; }
  QLabel* PromptLabel() const { return prompt_; }
  QLineEdit* NameEdit() const { return edit_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* prompt_;
  QLineEdit* edit_;
  std::string name_;
};

inline constexpr const char* kSettingNamePrompt = "Enter setting name:";

// Runs the prompt with "Enter setting name:"; on OK the typed name goes to
// `name` and the answer is true, on Cancel false (`name` unchanged).
bool PromptSettingName(std::string& name, QWidget* parent = nullptr);

// For its scope, prompts are answered by `answer` (given the prompt text; a
// name for OK, nullopt for Cancel) instead of the dialog.
class ScopedNamePromptAnswer {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& prompt)>;
  explicit ScopedNamePromptAnswer(Answer answer);
  ~ScopedNamePromptAnswer();
  ScopedNamePromptAnswer(const ScopedNamePromptAnswer&) = delete;
  ScopedNamePromptAnswer& operator=(const ScopedNamePromptAnswer&) = delete;

 private:
  Answer previous_;
};
