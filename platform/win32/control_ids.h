// SPDX-License-Identifier: MIT
// How a ControlId is found among a Win32 window's child windows (for the window and its test
// driver).
#pragma once

namespace tastomat::win32 {

// A control's child-window id is its ControlId plus this: the dialog manager
// sends IDOK (1) on Enter and IDCANCEL (2) on Escape, which must never read as
// a click on the controls with ids 1 and 2.
inline constexpr int childIdBase = 1000;
// The up-down arrows of a spin box: its ControlId plus this.
inline constexpr int spinArrowsIdBase = 3000;
// The hidden label that names a control without a caption of its own for a
// screen reader (MSAA takes the static text just before a control in the
// z-order as its name).
inline constexpr int nameLabelId = 0xFFFF;

// The class of the program's top-level windows.
inline constexpr wchar_t windowClassName[] = L"TastomatWindow";

}  // namespace tastomat::win32
