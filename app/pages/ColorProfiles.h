#pragma once
// The colour-profile files the Color page offers: the folder its chooser
// opens, the chooser's filter, the checks a chosen file must pass before it
// joins the profile list, and the chooser itself (a QFileDialog; tests answer
// in its place).  GUI thread.
//
// The preferences keep the profile paths as quoted lines, so a chosen path
// that holds a line break or a double quote is refused with a message
// (kProfilePathRefusedText and the path) and the list stays as it was.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVCameraSetting;

// Why a profile file cannot be used (CheckProfileFile).
enum class ProfileFileProblem {
  kNone,         // usable
  kNotRgbIcc,    // missing, unreadable, too large, or not an RGB ICC profile (IsRgbIccProfile)
  kNoTransform,  // an RGB ICC profile, but no transform to the display can be made from it
};

// "+" on the Color page refuses a file with one of these.
inline constexpr const char* kUnusableProfileFileText =
    "The file is not a colour profile that can be used (an RGB ICC profile was expected).";
inline constexpr const char* kRgbProfileUnusableFileText =
    "The file is an RGB ICC profile that cannot be used (no colour transform to the display can be made from it).";
// The text for a file "+" refuses.
const char* UnusableProfileFileText(ProfileFileProblem problem);

// Shown once, followed by a blank line and the path, when the profile chosen
// for embedding (the one the preferences name, or one picked in the combo or
// with the embed box) cannot be used: the first when its file is missing or
// unreadable or is not an RGB ICC profile, the second when it is one but the
// display cannot use it.  The choice then goes back to "No Profile", so no
// image embeds it and the display does not use it.
inline constexpr const char* kChosenProfileUnusableText =
    "The colour profile cannot be used (its file is missing, or is not an RGB ICC profile); no profile is "
    "embedded in images or used for the display:";
inline constexpr const char* kChosenRgbProfileUnusableText =
    "The colour profile cannot be used (it is an RGB ICC profile, but no colour transform to the display can be "
    "made from it); no profile is embedded in images or used for the display:";

// The text for `problem`, a blank line and the path.
std::string ChosenProfileUnusableMessage(const std::string& path, ProfileFileProblem problem);

// The profile a preferences record names for embedding (EmbedICCProfile and
// ICCProfileName), checked before the record is applied: one that cannot be
// used gives its ChosenProfileUnusableMessage and the record chooses none
// (EmbedICCProfile off, no ICCProfileName, CurrentICCProfileIndex 0 "No
// Profile"; its profile list stays).  True when it was dropped.
bool DropUnusableChosenProfile(QVCameraSetting& prefs);

inline constexpr const char* kProfilePathRefusedText =
    "The preferences cannot keep a profile path that holds a line break or a double quote (\"). Please choose "
    "another:";

// The chooser's filter as it reads in the dialog; the dialog matches names in
// any case, so "X.ICC" and "x.Icm" are offered too.
inline constexpr const char* kProfileFileFilter = "ICC Profiles (*.icm *.icc)";

// The folders the chooser starts in, in order of preference: the user's,
// then the system's.  `home` is the user's home folder.
std::vector<std::string> ProfileFolderCandidates(const std::string& home);
// The first existing folder of `candidates`; empty when none exists.
std::string FirstExistingFolder(const std::vector<std::string>& candidates);
// The folder the chooser opens in: the first existing candidate, else home.
std::string ProfileFolder();

// True when `bytes` hold an RGB ICC profile whose header is whole: its size
// field fits in the bytes and is at least the header and tag count, the
// signature "acsp" stands at byte 36, the colour space is "RGB ".
bool IsRgbIccProfile(const std::vector<uint8_t>& bytes);
// The file read, its header checked as above, and the display's transform
// built from it (lcms2 reads the tags it needs; a file with a whole header and
// broken tags, or a device link, fails here).
ProfileFileProblem CheckProfileFile(const std::string& path);

// The file's name without its folder.
std::string ProfileTitle(const std::string& path);

struct ColorProfileServices {
  // Asks for an existing profile file, starting in `folder`; none: Cancel.
  std::function<std::optional<std::string>(const std::string& folder)> choose;
};
ColorProfileServices& GetColorProfileServices();
// The installed chooser, else a QFileDialog with the filter above.
std::optional<std::string> ChooseProfileFile();
