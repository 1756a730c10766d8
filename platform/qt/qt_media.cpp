// SPDX-License-Identifier: MIT
// The program's media from its Qt resource: images decoded by QImage, sounds
// played by QSoundEffect without waiting.
#include "platform/qt/qt_media.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QUrl>

namespace tastomat {

QString mediaPath(std::string_view name) {
  return QStringLiteral(":/media/") +
         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QImage loadMediaImage(std::string_view name) {
  return QImage(mediaPath(name));
}

bool SoundPlayer::start() {
  haveOutput_ = !QMediaDevices::defaultAudioOutput().isNull();
  return haveOutput_;
}

bool SoundPlayer::load(int number, std::string_view name) {
  sounds_.erase(number);
  const QString path = mediaPath(name);
  if (!QFile::exists(path)) {
    return false;
  }
  if (!haveOutput_) {
    return true;
  }
  // QSoundEffect reads only from a URL; qrc: reaches the file inside the program.
  auto effect = std::make_unique<QSoundEffect>();
  effect->setSource(QUrl(QStringLiteral("qrc") + path));
  sounds_.emplace(number, std::move(effect));
  return true;
}

void SoundPlayer::play(int number) {
  const auto found = sounds_.find(number);
  if (found != sounds_.end()) {
    found->second->play();
  }
}

}  // namespace tastomat
