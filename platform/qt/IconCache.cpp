#include "platform/qt/IconCache.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>

namespace platform {
namespace {

// Held as a child of the application object, so the icons are released
// while the application (and its pixmap cache) still exists.
class IconStore final : public QObject {
 public:
  using QObject::QObject;
  QHash<QString, QIcon> icons;
};

// The store of the running application (null once it is gone).
QPointer<IconStore> gStore;

}  // namespace

QIcon CachedIcon(const QString& key, const std::function<QIcon()>& make) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return make();
  if (!gStore || gStore->parent() != app) gStore = new IconStore(app);
  auto it = gStore->icons.find(key);
  if (it == gStore->icons.end()) it = gStore->icons.insert(key, make());
  return *it;
}

}  // namespace platform
