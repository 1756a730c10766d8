// SPDX-License-Identifier: MIT
// The program's windows over Qt: a window with its controls, timers and tab order.
#include "platform/qt/qt_windows.h"

#include <QApplication>
#include <QScreen>

namespace tastomat {
namespace {

// The layout's fixed geometry was made for a compact dialog font of about 11
// pixels. The desktop's family is kept; its condensed face, where one is
// installed (DejaVu's is), lets the longer captions fit their controls.
constexpr int dialogFontPixels = 11;

QFont dialogFont() {
  QFont font = QApplication::font();
  font.setPixelSize(dialogFontPixels);
  font.setStretch(QFont::Condensed);
  return font;
}

Qt::WindowFlags flagsFor(FrameKind frame) {
  const Qt::WindowFlags titled = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  const Qt::WindowFlags closable = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  switch (frame) {
    case FrameKind::TitleOnly:
      return Qt::Window | titled;
    case FrameKind::SystemMenu:
      return Qt::Dialog | titled | closable;
    case FrameKind::SystemMenuMinimise:
      return Qt::Window | titled | closable | Qt::WindowMinimizeButtonHint;
  }
  return Qt::Window | titled;
}

}  // namespace

std::unique_ptr<PlatformWindow> makeWindowWidget(int clientWidth, int clientHeight,
                                                 const std::string& title, FrameKind frame) {
  auto widget = std::make_unique<PlatformWindow>(flagsFor(frame));
  widget->setWindowTitle(toScreenText(title));
  widget->setAttribute(Qt::WA_AlwaysShowToolTips);
  widget->setFont(dialogFont());
  widget->setFixedSize(clientWidth, clientHeight);
  QRect area(0, 0, clientWidth, clientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area.moveCenter(screen->availableGeometry().center());
  }
  widget->setGeometry(area);
  return widget;
}

void placeControl(Window& window, const ControlSpec& spec, const ControlAdapter& adapter,
                  QWidget* widget) {
  const QRect laidOut(spec.x, spec.y, spec.w, spec.h);
  widget->setGeometry(QRect(laidOut.topLeft(), adapter.size(widget, laidOut.size())));
  if (!spec.tooltip.empty()) {
    widget->setToolTip(literalToolTip(spec.tooltip));
    // Without its own description Qt hands a screen reader the tooltip, which
    // is rich text here: it would read out the markup.
    widget->setAccessibleDescription(toScreenText(spec.tooltip));
  }
  if (!spec.accessibleName.empty()) {
    widget->setAccessibleName(QString::fromStdString(spec.accessibleName));
  }
  if (adapter.takesFocus()) {
    widget->setFocusPolicy(Qt::StrongFocus);
    if (window.lastFocusable != nullptr) {
      QWidget::setTabOrder(window.lastFocusable, widget);
    }
    window.lastFocusable = widget;
  } else {
    widget->setFocusPolicy(Qt::NoFocus);
  }
  widget->show();
  window.controls[spec.id] = Control{&adapter, spec.align, widget};
}

void holdFocusWhileDisabled(Window& window, QWidget* control) {
  QWidget* top = window.widget.get();
  if (top->focusWidget() == control) {
    window.focusHeldFor = control;
    // Also while the window is inactive (a message box shows): then this sets
    // where the focus goes once it is active again.
    top->setFocus(Qt::OtherFocusReason);
  }
}

void giveFocusBack(Window& window, QWidget* control) {
  if (window.focusHeldFor != control) {
    return;
  }
  window.focusHeldFor = nullptr;
  QWidget* top = window.widget.get();
  if (top->focusWidget() == top) {
    control->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace tastomat
