#include "platform/qt/QtSoundService.h"

#include <QApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include "platform/qt/GuiDispatcher.h"

namespace platform {

// The sound effect, made and used on the GUI thread only.
struct QtSoundService::Player {
  QPointer<QSoundEffect> effect;
  ~Player() {
    if (effect) effect->deleteLater();  // safe from whichever thread drops the last reference
  }
};

QtSoundService::QtSoundService() : player_(std::make_shared<Player>()) {}

QtSoundService::~QtSoundService() = default;

void QtSoundService::Beep(int, int) {
  PostToGui([] { QApplication::beep(); });
}

void QtSoundService::PlayFile(const std::string& path) {
  if (path.empty()) return;
  PostToGui([player = player_, file = QString::fromStdString(path)] {
    if (!player->effect) player->effect = new QSoundEffect;
    player->effect->stop();
    player->effect->setSource(QUrl::fromLocalFile(file));
    player->effect->play();
  });
}

}  // namespace platform
