/*
 * Finds a firmware image among the resources compiled into the program and returns its raw bytes
 * as a string.
 */
#include "firmware-loader/FirmwareResources.h"

#include <QDir>
#include <QFile>

// Q_INIT_RESOURCE must not be used inside a namespace, so this stands outside zenfro; the static
// local runs the registration once, however often it is called.
static void InitResourcesOnce() {
  static const bool done = [] {
    Q_INIT_RESOURCE(zenfro);
    Q_INIT_RESOURCE(zenfro_firmware);
    return true;
  }();
  (void)done;
}

namespace zenfro {

void InitZenfroResources() { InitResourcesOnce(); }

std::optional<std::string> LoadFirmwareImage(const std::string& name) {
  InitResourcesOnce();
  const QDir dir(QStringLiteral(":/firmware"));
  const QString wanted = QString::fromStdString(name);
  for (const QString& entry : dir.entryList(QDir::Files)) {
    if (entry.compare(wanted, Qt::CaseInsensitive) != 0) continue;
    QFile f(dir.filePath(entry));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return std::nullopt;
}

}  // namespace zenfro
