// SPDX-License-Identifier: MIT
// Controls: the window operations by ControlId that the panel's actions and displays use.
#pragma once

#include <cstdint>
#include <string>

namespace tastomat {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb blue{0, 0, 255};

// Implemented by the platform for the window whose controls are live. A ControlId
// that names no control makes every call a no-op.
class Controls {
 public:
  virtual ~Controls() = default;
  virtual void setEnabled(int controlId, bool enabled) = 0;
  virtual void setText(int controlId, const std::string& text) = 0;
  virtual void setTextColour(int controlId, Rgb colour) = 0;
  // Back to the text colour the control had when it was made (the platform's default).
  virtual void resetTextColour(int controlId) = 0;
};

}  // namespace tastomat
