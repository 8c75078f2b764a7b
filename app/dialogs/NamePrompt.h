#pragma once
// The name prompt: a small modal dialog that asks for a name (caption
// " File name", a prompt text and an edit that starts empty).  The settings
// operations use PromptSettingName when a new named setting is made.  GUI
// thread only.
//
// The name goes into the settings files as a quoted line, so OK refuses a
// name with a double quote or a line break (typed or pasted) with a message
// and keeps the prompt open with the text as it was.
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
  static constexpr const char* kQuoteRefusedText =
      "A setting name cannot hold a double quote (\"). Please choose another name.";
  static constexpr const char* kLineBreakRefusedText =
      "A setting name cannot hold a line break. Please choose another name.";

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
