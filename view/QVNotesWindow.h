#pragma once
// The notes window: the text the program generated for an image (name, date,
// time, capture settings) and the user's own notes, which the user edits.
// Two openers: the control panel's Info button, for the notes of the next
// capture, and the file manager's notes button, for an image on the camera's
// disk (QVFileManager::EditNotes).  OK hands the notes to the window's owner
// before the window closes.  Its position is window number 3 of the profile:
// restored when it opens, saved when it goes.  GUI thread only; it never
// talks to the camera.
//
// Texts are camera text (camera/CameraText.h): single bytes, line breaks as
// CR (shown as line breaks): opened again, the window shows what the camera
// keeps.  The notes take at most 254 bytes less the generated text's, so
// both fit the image's header sector, and OK refuses more than 200.  A key,
// paste, drop or input-method text that would take the notes past that limit
// is refused whole with the short beep; what the edit holds is never cut.

#include <QDialog>

#include <cstddef>
#include <string>

#include "platform/qt/SavedPosition.h"

class LimitedNotesEdit;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QString;

// Who receives the notes on OK.
class NotesOwner {
 public:
  virtual ~NotesOwner() = default;
  virtual void ReceiveNotesText(const std::string& notes) = 0;
};

// Camera text and the edit's text: line breaks become CR, and a character
// outside the camera's code one '?' (ToCameraText); and back.
std::string NotesTextToCamera(const QString& text);
QString NotesTextFromCamera(const std::string& text);

class QVNotesWindow : public QDialog, public MSavedPosition {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = " File Information & Notes";
  static constexpr const char* kTooLongText = "Please enter no more than 200 characters.";

  explicit QVNotesWindow(QWidget* parent = nullptr);
  ~QVNotesWindow() override;

  void SetGeneratedText(const std::string& text);
  void SetNotes(const std::string& text);
  void SetOwner(NotesOwner* owner) { owner_ = owner; }
  // The image the notes belong to (file manager): its name goes into the caption.
  void SetImageName(const std::string& name) {
    imageName_ = name;
    hasImage_ = true;
  }
  const std::string& GeneratedText() const { return generated_; }
  const std::string& Notes() const { return notes_; }
  // How many bytes the notes edit takes.
  size_t NotesLimit() const { return limit_; }

  QLabel* GeneratedLabel() const { return generatedLabel_; }
  QPlainTextEdit* NotesEdit() const;
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // The window's set-up (also run by the first show): caption, generated
  // text, the edit's limit, the texts, the saved position.
  void InitDialog();

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* group_;
  QLabel* generatedLabel_;
  LimitedNotesEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
  NotesOwner* owner_ = nullptr;
  std::string generated_;
  std::string notes_;
  std::string imageName_;
  bool hasImage_ = false;
  bool initialised_ = false;
  size_t limit_ = 0;
};
