// SPDX-License-Identifier: MIT
// The click sound, the logo and the program icon, carried inside the program.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tastomat {

// The files in media/, carried inside the program as a Qt resource
// (media/CMakeLists.txt); the platform finds them by these names.
// clickWave: RIFF/WAVE, 16-bit mono PCM at 22050 Hz, 1404 bytes.
// logoBitmap: BMP, 140 x 59, 24-bit, bottom-up, 24834 bytes.
// programIcon: BMP, 47 x 37, 24-bit, bottom-up, for the title bar.
inline constexpr std::string_view clickWave = "click.wav";
inline constexpr std::string_view logoBitmap = "logo.bmp";
inline constexpr std::string_view programIcon = "icon.bmp";

inline constexpr int clickSoundNumber = 0;
inline constexpr int logoImageNumber = 0;

struct ClickSound {
  bool soundReady = false;        // the sound system started with the click enabled
  bool clickSoundEnabled = true;  // from the settings; never changed at run time
};

// Decodes the logo into image number 0; the result is not examined.
void loadLogo(Platform& platform);
// Starts the sound system; if it started and the click is enabled, marks the
// click ready and loads it as sound number 0 (a failed load still leaves it ready).
void startClickSound(Platform& platform, ClickSound& click);
// Plays the click once, without waiting, if it is ready and enabled.
void playClick(Platform& platform, const ClickSound& click);

}  // namespace tastomat
