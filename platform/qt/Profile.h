#pragma once
// The program's profile: QSettings of the organisation "Quorvel Digital
// Cameras", application "Pelorin", group "Settings" (window positions and
// panel choices).  GUI thread.

#include <QString>

inline constexpr const char* kProfileOrganisation = "Quorvel Digital Cameras";
inline constexpr const char* kProfileApplication = "Pelorin";
inline constexpr const char* kProfileGroup = "Settings";

QString GetProfileString(const QString& key, const QString& fallback = {});
void WriteProfileString(const QString& key, const QString& value);
int GetProfileInt(const QString& key, int fallback);
void WriteProfileInt(const QString& key, int value);
