// SPDX-License-Identifier: MIT
// A lamp of the board window: on or off, with a caption, readable by a screen reader.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tastomat::sim {

// Its accessible name is fixed ("Steckdose 06"); its accessible description is
// its state, "EIN" or "AUS".
class Lamp : public QWidget {
  Q_OBJECT
 public:
  Lamp(const QString& accessibleName, const QString& caption, QColor onColour,
       QWidget* parent = nullptr);

  void setOn(bool on);
  bool isOn() const { return on_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QColor onColour_;
  bool on_ = true;  // so that the first setOn(false) sets the texts
};

}  // namespace tastomat::sim
