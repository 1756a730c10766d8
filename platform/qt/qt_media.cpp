// SPDX-License-Identifier: MIT
// The program's media from its Qt resource: images decoded by QImage, sounds
// played by QSoundEffect without waiting.
#include "platform/qt/qt_media.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QUrl>

#include <cstdio>

namespace tastomat {
namespace {

// The handler that was installed before quietSoundWarnings, or nullptr when Qt's default was in
// place; restoreMessageHandler installs it again.
QtMessageHandler previousHandler = nullptr;

void filterSoundWarnings(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  // Only warnings whose text starts with this prefix are dropped; every other message passes on
  // unchanged.
  if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService:"))) {
    return;
  }
  if (previousHandler != nullptr) {
    previousHandler(type, context, message);
  } else {
    // With no earlier handler, the message is formatted by qFormatLogMessage and printed to
    // stderr.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

QString mediaPath(std::string_view name) {
  return QStringLiteral(":/media/") +
         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QImage loadMediaImage(std::string_view name) {
  return QImage(mediaPath(name));
}

bool ImageStore::load(int number, std::string_view name) {
  const QImage image = loadMediaImage(name);
  if (image.isNull()) {
    // A failed load also removes an earlier picture under the same number.
    images_.erase(number);
    return false;
  }
  images_[number] = QPixmap::fromImage(image);
  return true;
}

const QPixmap* ImageStore::find(int number) const {
  const auto found = images_.find(number);
  return found == images_.end() ? nullptr : &found->second;
}

bool SoundPlayer::start() {
  haveOutput_ = !QMediaDevices::defaultAudioOutput().isNull();
  return haveOutput_;
}

bool SoundPlayer::load(int number, std::string_view name) {
  // Erased first, so a missing file leaves nothing under the number.
  sounds_.erase(number);
  const QString path = mediaPath(name);
  if (!QFile::exists(path)) {
    return false;
  }
  if (!haveOutput_) {
    // The file counts as loaded, but no effect is made, so play finds nothing and stays silent.
    return true;
  }
  // QSoundEffect reads only from a URL; qrc: reaches the file inside the program.
  auto effect = std::make_unique<QSoundEffect>();
  // For example, the name "x.wav" gives ":/media/x.wav", which becomes "qrc:/media/x.wav".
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

void quietSoundWarnings() {
  previousHandler = qInstallMessageHandler(filterSoundWarnings);
}

void restoreMessageHandler() {
  qInstallMessageHandler(previousHandler);
}

}  // namespace tastomat
