// SPDX-License-Identifier: MIT
// Loading and playing the embedded media.
#include "media/media.h"

namespace tastomat {

void loadLogo(Platform& platform) {
  platform.loadImage(logoImageNumber, logoBitmap);
}

void startClickSound(Platform& platform, ClickSound& click) {
  // The click is marked ready only when the sound system started and the settings enable the
  // click. The load's result is not checked.
  if (platform.startSound() && click.clickSoundEnabled) {
    click.soundReady = true;
    platform.loadSound(clickSoundNumber, clickWave);
  }
}

void playClick(Platform& platform, const ClickSound& click) {
  // Checking both flags keeps the click silent when it is disabled or when the sound system never
  // started.
  if (click.soundReady && click.clickSoundEnabled) {
    platform.playSound(clickSoundNumber);
  }
}

}  // namespace tastomat
