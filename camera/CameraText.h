#pragma once
// The two kinds of text the program handles.
//
// Program text is UTF-8: every text of the program's own (settings names,
// file and folder names, the control panel's file name, messages, preference
// values, the files it writes for the user).
//
// Camera text is what the camera stores and sends: single bytes of ISO 8859-1
// (Latin-1), one byte a character, line breaks as CR.  It is what the header
// records and header sectors hold (image names, the information text and the
// user's notes) and what the directory gives back.
//
// A text crosses between the two exactly once: ToCameraText where a program
// text goes into a header record, FromCameraText where a camera text is shown
// or written to a file.  The notes window and the header-sector code hold
// camera text throughout (what the window shows is what the camera stores).

#include <string>
#include <string_view>

// The camera text of a program text: each character ISO 8859-1 holds as its
// byte, every other character (and every byte that is not part of a UTF-8
// sequence) as one '?'.
std::string ToCameraText(std::string_view utf8);

// The program text of a camera text: each byte the Latin-1 character it
// stands for.  Always valid UTF-8.
std::string FromCameraText(std::string_view camera);

// A program text cut to at most `bytes` bytes without splitting a character.
std::string CutOnCharacter(std::string_view utf8, size_t bytes);
