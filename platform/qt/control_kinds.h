// SPDX-License-Identifier: MIT
// One small adapter per control kind: how it is made, read and written as a Qt widget.
#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <string>

#include "platform/platform.h"

class QPixmap;
class QPushButton;
class QWidget;

namespace tastomat {

// What a control needs from its window when it is made.
struct ControlMaking {
  QWidget* parent = nullptr;
  const ControlSpec& spec;
  std::function<void()> report;  // queues the control's event
  // The window's default button: a push button made as the default sets it, a
  // password field presses it on Enter. Lives as long as the window.
  QPushButton** defaultButton = nullptr;
  const QPixmap* picture = nullptr;  // image control: the loaded image, or none
};

// The calls of the platform that differ by kind. What a kind does not have
// (the text of a slider, the state of a button) reads as "" or 0 and writes as
// nothing. Setting a value in code emits no event.
class ControlAdapter {
 public:
  virtual ~ControlAdapter() = default;
  // The widget, child of making.parent, with its signals reporting; nullptr if none.
  virtual QWidget* make(const ControlMaking& making) const = 0;
  virtual bool takesFocus() const { return true; }
  // The size the control takes, given the one the layout gave it.
  virtual QSize size(QWidget* /*widget*/, QSize laidOut) const { return laidOut; }
  virtual std::string text(QWidget* /*widget*/) const { return {}; }
  // An unchanged text costs nothing: the main loop rewrites labels every pass.
  virtual void setText(QWidget* /*widget*/, Align /*align*/, const QString& /*screen*/) const {}
  virtual int state(QWidget* /*widget*/) const { return 0; }
  virtual void setState(QWidget* /*widget*/, int /*value*/) const {}
};

// The adapter of a kind, from one table.
const ControlAdapter& adapterFor(ControlKind kind);

}  // namespace tastomat
