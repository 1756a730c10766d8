// SPDX-License-Identifier: MIT
// The program's media from its resources (RCDATA by name): pictures as GDI bitmaps and icons,
// the click through PlaySound from memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

namespace tastomat {

// A media file by its name in media/ ("click.wav"), carried as an RCDATA
// resource whose name is the file's name in capitals with '_' for '.'
// ("CLICK_WAV", see tastomat.rc.in); empty if there is none. The bytes live as
// long as the program.
std::span<const std::uint8_t> mediaBytes(std::string_view name);

// A decoded picture; owns its bitmap.
class Picture {
 public:
  Picture() = default;
  Picture(HBITMAP bitmap, int width, int height)
      : bitmap_(bitmap), width_(width), height_(height) {}
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture();

  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return bitmap_ == nullptr; }
  // A copy at another size, smoothed (the window's DPI scale).
  Picture scaled(int width, int height) const;

 private:
  HBITMAP bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// A BMP file (any format GDI reads, at least 24-bit bottom-up); empty if the
// bytes are not one.
Picture decodeBmp(std::span<const std::uint8_t> bytes);

// A square icon of size x size pixels showing the picture whole, centred on a
// transparent ground; nullptr if it cannot be made.
HICON makeIcon(const Picture& picture, int size);

// The pictures loaded for image controls, by number.
class ImageStore {
 public:
  // Decodes the file under the number; false, and nothing under the number, if it cannot.
  bool load(int number, std::string_view name);
  const Picture* find(int number) const;
  void clear() { images_.clear(); }

 private:
  std::map<int, Picture> images_;
};

// The click: PlaySound plays a RIFF/WAVE image from memory on its own, without
// waiting (SND_ASYNC), and a new sound stops the one still playing, so a click
// restarts from its start.
class SoundPlayer {
 public:
  // True when the system has a wave output device.
  bool start();
  // The file under the number; false, and nothing under the number, if there
  // is no such file or it is no RIFF/WAVE file.
  bool load(int number, std::string_view name);
  void play(int number) const;
  // Stops what still plays and forgets every sound.
  void clear();

 private:
  std::map<int, std::span<const std::uint8_t>> sounds_;
};

}  // namespace tastomat
