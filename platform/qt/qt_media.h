// SPDX-License-Identifier: MIT
// The program's media from its Qt resource: images decoded by QImage, sounds
// played by QSoundEffect without waiting.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSoundEffect>

#include <map>
#include <memory>
#include <string_view>

namespace tastomat {

// A media file by its name in media/, as the program carries it (":/media/NAME").
QString mediaPath(std::string_view name);
// The decoded picture; a null image when the file is missing or undecodable.
QImage loadMediaImage(std::string_view name);

// The pictures loaded for image controls, by number.
class ImageStore {
 public:
  // Decodes the file under the number; false, and nothing under the number, if it cannot.
  bool load(int number, std::string_view name);
  // The picture under the number; nullptr if none.
  const QPixmap* find(int number) const;
  void clear() { images_.clear(); }

 private:
  std::map<int, QPixmap> images_;
};

class SoundPlayer {
 public:
  // True when there is a default audio output to play on.
  bool start();
  // Prepares the file under the number (QSoundEffect decodes it in the
  // background); false, and nothing under the number, if there is no such file.
  // Without an output (start() false or not called) nothing is prepared: the
  // sound stays silent, and Qt Multimedia is not asked to play into nothing.
  bool load(int number, std::string_view name);
  // From the start, without waiting; a sound still playing starts again.
  // QSoundEffect plays a sound asked for while it is still being decoded once it is ready.
  void play(int number);
  void clear() { sounds_.clear(); }

 private:
  std::map<int, std::unique_ptr<QSoundEffect>> sounds_;
  bool haveOutput_ = false;
};

// Without a sound server Qt Multimedia prints its failure to connect. A missing
// device is an expected case (SoundPlayer::start reports it), not a fault to
// show: while installed, these warnings are dropped and every other message
// goes where it went before.
void quietSoundWarnings();
void restoreMessageHandler();

}  // namespace tastomat
