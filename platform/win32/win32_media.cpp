// SPDX-License-Identifier: MIT
// The program's media from its resources: pictures as GDI bitmaps and icons, the click through
// PlaySound from memory.
#include "platform/win32/win32_media.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>

#include "platform/win32/system_text.h"

namespace tastomat {
namespace {

// For example, "click.wav" becomes L"CLICK_WAV": each dot becomes an underscore and each letter is
// upper-cased.
std::wstring resourceName(std::string_view mediaName) {
  std::wstring name = widen(mediaName);
  for (wchar_t& c : name) {
    c = c == L'.' ? L'_' : static_cast<wchar_t>(std::towupper(c));
  }
  return name;
}

template <typename T>
bool readAt(std::span<const std::uint8_t> bytes, std::size_t offset, T& out) {
  // The offset is checked first, so bytes.size() − offset cannot wrap around. memcpy reads the
  // value without needing aligned bytes.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return false;
  }
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// A device context of the screen, for as long as it lives.
class ScreenDc {
 public:
  // GetDC may return nullptr; the destructor releases the DC only when one was obtained.
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) {
      ReleaseDC(nullptr, dc_);
    }
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// A memory device context with a bitmap selected into it, for as long as it lives.
class DrawingOn {
 public:
  DrawingOn(HDC screen, HBITMAP bitmap)
      : dc_(CreateCompatibleDC(screen)), old_(SelectObject(dc_, bitmap)) {}
  DrawingOn(const DrawingOn&) = delete;
  DrawingOn& operator=(const DrawingOn&) = delete;
  ~DrawingOn() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

// Returns an empty span when the resource is missing. Otherwise the span points into the loaded
// module, which stays valid while the program runs, so nothing is copied or freed.
std::span<const std::uint8_t> mediaBytes(std::string_view name) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const std::wstring resource = resourceName(name);
  HRSRC found = FindResourceW(module, resource.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) {
    return {};
  }
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
  if (data == nullptr) {
    return {};
  }
  return {static_cast<const std::uint8_t*>(data), size};
}

// The source keeps a null bitmap, so its destructor deletes nothing.
Picture::Picture(Picture&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)),
      width_(other.width_),
      height_(other.height_) {}

Picture& Picture::operator=(Picture&& other) noexcept {
  // The self-move check keeps the bitmap from being deleted and then taken.
  if (this != &other) {
    if (bitmap_ != nullptr) {
      DeleteObject(bitmap_);
    }
    bitmap_ = std::exchange(other.bitmap_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

Picture::~Picture() {
  if (bitmap_ != nullptr) {
    DeleteObject(bitmap_);
  }
}

Picture Picture::scaled(int width, int height) const {
  // Any empty input or non-positive size gives an empty Picture.
  if (empty() || width <= 0 || height <= 0) {
    return {};
  }
  const ScreenDc screen;
  HBITMAP target = CreateCompatibleBitmap(screen.get(), width, height);
  if (target == nullptr) {
    return {};
  }
  {
    const DrawingOn from(screen.get(), bitmap_);
    const DrawingOn to(screen.get(), target);
    SetStretchBltMode(to.get(), HALFTONE);
    // GDI asks for the brush origin to be set again after switching to HALFTONE.
    SetBrushOrgEx(to.get(), 0, 0, nullptr);
    StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, width_, height_, SRCCOPY);
  }
  return {target, width, height};
}

Picture decodeBmp(std::span<const std::uint8_t> bytes) {
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  if (!readAt(bytes, 0, file) || file.bfType != 0x4D42 || !readAt(bytes, sizeof file, info) ||
      info.biSize < sizeof info || info.biWidth <= 0 || info.biHeight == 0 || info.biPlanes != 1) {
    return {};
  }
  // A negative height marks rows stored top-down; the row count is its magnitude.
  const auto rows = static_cast<std::size_t>(info.biHeight < 0 ? -info.biHeight : info.biHeight);
  // Each row is rounded up to whole 4-byte words. For example, a width of 3 at 24 bits per pixel
  // gives 12 bytes.
  const std::size_t stride =
      ((static_cast<std::size_t>(info.biWidth) * info.biBitCount + 31) / 32) * 4;
  // Only uncompressed rows can be sized from the header; other formats rely on biSizeImage, and a
  // size of 0 is rejected.
  const std::size_t needed = info.biCompression == BI_RGB ? stride * rows : info.biSizeImage;
  if (file.bfOffBits >= bytes.size() || bytes.size() - file.bfOffBits < needed || needed == 0) {
    return {};
  }
  // The colour table, if any, follows the info header, and the BITMAPINFO view includes it.
  const auto* header = reinterpret_cast<const BITMAPINFO*>(bytes.data() + sizeof file);
  const ScreenDc screen;
  HBITMAP bitmap = CreateDIBitmap(screen.get(), &header->bmiHeader, CBM_INIT,
                                  bytes.data() + file.bfOffBits, header, DIB_RGB_COLORS);
  if (bitmap == nullptr) {
    return {};
  }
  return {bitmap, info.biWidth, static_cast<int>(rows)};
}

HICON makeIcon(const Picture& picture, int size) {
  if (picture.empty() || size <= 0) {
    return nullptr;
  }
  // The picture whole, its longer side across the square.
  const int longer = std::max(picture.width(), picture.height());
  // For example, a 64x32 picture at size 16 gives w = 16, h = 8, x = 0 and y = 4.
  const int w = std::max(1, MulDiv(picture.width(), size, longer));
  const int h = std::max(1, MulDiv(picture.height(), size, longer));
  const int x = (size - w) / 2;
  const int y = (size - h) / 2;
  const ScreenDc screen;
  HBITMAP colour = CreateCompatibleBitmap(screen.get(), size, size);
  // A monochrome bitmap, as an icon's mask must be.
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  HICON icon = nullptr;
  if (colour != nullptr && mask != nullptr) {
    {
      // Black colour and a set mask bit: transparent; the picture: opaque.
      const DrawingOn colourDc(screen.get(), colour);
      const DrawingOn maskDc(screen.get(), mask);
      const DrawingOn from(screen.get(), picture.bitmap());
      PatBlt(colourDc.get(), 0, 0, size, size, BLACKNESS);
      PatBlt(maskDc.get(), 0, 0, size, size, WHITENESS);
      PatBlt(maskDc.get(), x, y, w, h, BLACKNESS);
      SetStretchBltMode(colourDc.get(), HALFTONE);
      SetBrushOrgEx(colourDc.get(), 0, 0, nullptr);
      StretchBlt(colourDc.get(), x, y, w, h, from.get(), 0, 0, picture.width(), picture.height(),
                 SRCCOPY);
    }
    // The DCs of the scope above are gone by now, so neither bitmap is still selected when the
    // icon is made.
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    icon = CreateIconIndirect(&info);  // copies both bitmaps
  }
  // Since the icon has its own copies, these bitmaps are deleted whether or not the icon was made.
  if (colour != nullptr) {
    DeleteObject(colour);
  }
  if (mask != nullptr) {
    DeleteObject(mask);
  }
  return icon;
}

bool ImageStore::load(int number, std::string_view name) {
  Picture picture = decodeBmp(mediaBytes(name));
  if (picture.empty()) {
    // A failed load also drops any earlier image stored under that number, so find() returns
    // nullptr rather than the old picture.
    images_.erase(number);
    return false;
  }
  images_[number] = std::move(picture);
  return true;
}

const Picture* ImageStore::find(int number) const {
  const auto found = images_.find(number);
  return found == images_.end() ? nullptr : &found->second;
}

bool SoundPlayer::start() {
  // True only when there is at least one wave output device.
  return waveOutGetNumDevs() > 0;
}

bool SoundPlayer::load(int number, std::string_view name) {
  // Erased first, so a failed load leaves no sound under that number.
  sounds_.erase(number);
  const std::span<const std::uint8_t> bytes = mediaBytes(name);
  // At least 12 bytes, with the RIFF tag at offset 0 and the WAVE tag at offset 8. The span into
  // the resource is kept; the bytes themselves are not copied.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  sounds_[number] = bytes;
  return true;
}

void SoundPlayer::play(int number) const {
  const auto found = sounds_.find(number);
  if (found != sounds_.end()) {
    // SND_NODEFAULT: a sound that cannot play stays silent instead of the
    // system's default beep.
    PlaySoundW(reinterpret_cast<LPCWSTR>(found->second.data()), nullptr,
               SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
  }
}

void SoundPlayer::clear() {
  if (!sounds_.empty()) {
    // Stops any sound still playing before its bytes are forgotten.
    PlaySoundW(nullptr, nullptr, 0);
  }
  sounds_.clear();
}

}  // namespace tastomat
