/*
 * Saves a window's rectangle as profile text and restores it on a later run. Restore parses the
 * text, resizes if asked, then moves the window to a corner that PlaceSavedCorner finds on a
 * present screen; without a usable entry it centres the window. Nothing happens until
 * SetSavedWindow has given a window.
 */
#include "platform/qt/SavedPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include "platform/qt/Profile.h"

QString WindowPosKey(int number) { return QStringLiteral("WindowPos %1").arg(number); }

// The last two numbers are left + width and top + height, one more than QRect's right() and
// bottom(). A window of 800 by 600 at 100,50 ends in "100,50,900,650", and ParseWindowPos gets 900
// - 100 = 800 back.
QString FormatWindowPos(const QRect& rect) {
  return QStringLiteral("0,0,0,0,0,0,%1,%2,%3,%4")
      .arg(rect.left())
      .arg(rect.top())
      .arg(rect.left() + rect.width())
      .arg(rect.top() + rect.height());
}

std::optional<QRect> ParseWindowPos(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 10) return std::nullopt;
  int values[10];
  for (int i = 0; i < 10; ++i) {
    bool ok = false;
    const QString field = parts[i].trimmed();
    // The first two fields must be valid unsigned numbers, but their values are dropped.
    if (i < 2) {
      field.toUInt(&ok);
      values[i] = 0;
    } else {
      values[i] = field.toInt(&ok);
    }
    if (!ok) return std::nullopt;
  }
  // Two int values can differ by more than an int holds, so the subtraction is done in long long.
  // The limit of 1 << 20 (1048576) below then makes the casts back exact.
  const long long width = static_cast<long long>(values[8]) - values[6];
  const long long height = static_cast<long long>(values[9]) - values[7];
  if (width <= 0 || height <= 0 || width > 1 << 20 || height > 1 << 20) return std::nullopt;
  return QRect(values[6], values[7], static_cast<int>(width), static_cast<int>(height));
}

QPoint PlaceSavedCorner(QPoint saved, const QList<QRect>& screens) {
  if (screens.isEmpty()) return saved;
  for (const QRect& screen : screens)
    if (screen.contains(saved)) return saved;
  return screens.front().topLeft();
}

bool MSavedPosition::CanPlaceWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

void MSavedPosition::RestoreWindowPlacement() { Restore(true); }

void MSavedPosition::RestoreWindowPosition() { Restore(false); }

void MSavedPosition::Restore(bool withSize) {
  if (!window_) return;
  const std::optional<QRect> saved = ParseWindowPos(GetProfileString(WindowPosKey(windowNumber_)));
  const bool place = CanPlaceWindows();
  if (!saved) {
    if (!place) return;
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = window_->frameGeometry().size();
    window_->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    return;
  }
  // Done before the placement check, so the size is restored even where the window cannot be
  // moved.
  if (withSize) window_->resize(saved->size());
  if (!place) return;
  QList<QRect> screens;
  // The primary goes first because PlaceSavedCorner falls back to the front of the list.
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->geometry());
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) screens.push_back(screen->geometry());
  window_->move(PlaceSavedCorner(saved->topLeft(), screens));
}

void MSavedPosition::SaveWindowPlacement() {
  if (!window_) return;
  WriteProfileString(WindowPosKey(windowNumber_),
                     FormatWindowPos(QRect(window_->frameGeometry().topLeft(), window_->size())));
}
