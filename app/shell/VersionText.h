#pragma once
// The program's version line: shown in the about box and written into the
// settings-file header and the software text of the image files the program
// writes.  The numbers are the build's project version; the date is the day
// the program was built.

#include <string>

// "Version: 7.4.0 - Dec 15 2026" (a release) or, with a build number d other
// than 0, "Version: a.b.cbd (BETA RELEASE - <date>)".
std::string GetVersionText();

// The line for version a.b.c.d built on `buildDate`.
std::string FormatVersionText(int a, int b, int c, int d, const std::string& buildDate);

// The compiler's date text ("Dec  5 2026") as a three-letter month, the day
// and the year separated by single blanks ("Dec 5 2026").
std::string FormatBuildDate(const char* compilerDate);
