#pragma once
// Icons drawn once for the life of the application.  Every freshly drawn
// QIcon carries pixmaps with new cache keys, and each new key is another
// entry in Qt's pixmap cache the first time the icon is painted (and again
// for its disabled look): a control given a newly drawn icon on every update
// fills that cache step by step.  An icon taken from here is the same icon
// (the same pixmaps) on every call, so painting it again finds what the
// cache already holds.  The icons belong to the running QCoreApplication
// and go with it.  GUI thread only.

#include <QIcon>
#include <QString>

#include <functional>

namespace platform {

// The icon kept under `key`, made by `make` on the first call for that key
// (no application running: made anew on every call).
QIcon CachedIcon(const QString& key, const std::function<QIcon()>& make);

}  // namespace platform
