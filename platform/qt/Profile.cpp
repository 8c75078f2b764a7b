/*
 * Reads and writes single profile values, each call through a QSettings of its own with the group
 * put before the key.
 */
#include "platform/qt/Profile.h"

#include <QSettings>

namespace {
QString Key(const QString& key) { return QString::fromLatin1(kProfileGroup) + '/' + key; }
QSettings Open() { return QSettings(kProfileOrganisation, kProfileApplication); }
}  // namespace

QString GetProfileString(const QString& key, const QString& fallback) {
  return Open().value(Key(key), fallback).toString();
}

void WriteProfileString(const QString& key, const QString& value) { Open().setValue(Key(key), value); }

int GetProfileInt(const QString& key, int fallback) {
  bool ok = false;
  int v = Open().value(Key(key), fallback).toInt(&ok);
  // Text that is no int, such as "abc", gives the fallback, not toInt's 0.
  return ok ? v : fallback;
}

void WriteProfileInt(const QString& key, int value) { Open().setValue(Key(key), value); }
