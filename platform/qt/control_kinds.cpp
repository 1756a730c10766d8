// SPDX-License-Identifier: MIT
// One small adapter per control kind: how it is made, read and written as a Qt widget.
#include "platform/qt/control_kinds.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <array>

#include "platform/qt/qt_widgets.h"

namespace tastomat {
namespace {

// Maps the panel's horizontal alignment onto Qt's flag; the caller adds the vertical part.
Qt::Alignment horizontalAlignment(Align align) {
  switch (align) {
    case Align::Left:
      return Qt::AlignLeft;
    case Align::Centre:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
  }
  // Reached only by a value outside Align's three enumerators, which then aligns left.
  return Qt::AlignLeft;
}

// One line sits vertically centred, as in a row of the panel; several lines
// start at the top and wrap, so the first line is never cut off.
void showStaticText(QLabel* label, Align align, const QString& text) {
  // A newline decides: "Ready" gets no wrap and vertical centring, "Port\nSpeed" gets wrap and top
  // alignment. Text without a newline never wraps, even when it is wider than the label.
  const bool severalLines = text.contains(QLatin1Char('\n'));
  label->setWordWrap(severalLines);
  label->setAlignment(horizontalAlignment(align) |
                      (severalLines ? Qt::AlignTop : Qt::AlignVCenter));
  label->setText(text);
}

class GroupFrame final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& making) const override {
    // An etched rectangle with the caption set into its top edge, as a
    // dialog frame looks; the style's own group box puts it above the line.
    auto* frame = new QGroupBox(toScreenText(making.spec.text), making.parent);
    // margin-top leaves room above the groove for the title, which sits in the margin 6px from the
    // left. The title paints the window colour behind itself, so the groove line does not run
    // through the caption.
    frame->setStyleSheet(
        "QGroupBox { border: 2px groove palette(mid); margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0 2px; background-color: palette(window); }");
    return frame;
  }
  bool takesFocus() const override { return false; }
  std::string text(QWidget* widget) const override {
    return fromScreenText(static_cast<QGroupBox*>(widget)->title());
  }
  void setText(QWidget* widget, Align /*align*/, const QString& screen) const override {
    // The caption is compared first, so an unchanged one costs no setTitle call.
    if (auto* frame = static_cast<QGroupBox*>(widget); frame->title() != screen) {
      frame->setTitle(screen);
    }
  }
};

// A read-only label; it never takes focus and connects no signal, so it reports nothing.
class StaticText final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& making) const override {
    auto* label = new QLabel(making.parent);
    // Plain text, so characters such as < and & show as typed rather than as markup.
    label->setTextFormat(Qt::PlainText);
    if (making.spec.sunken) {
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setLineWidth(1);
    }
    showStaticText(label, making.spec.align, toScreenText(making.spec.text));
    return label;
  }
  bool takesFocus() const override { return false; }
  std::string text(QWidget* widget) const override {
    return fromScreenText(static_cast<QLabel*>(widget)->text());
  }
  void setText(QWidget* widget, Align align, const QString& screen) const override {
    // Re-applying wrap and alignment schedules a repaint even for the same text.
    if (auto* label = static_cast<QLabel*>(widget); label->text() != screen) {
      showStaticText(label, align, screen);
    }
  }
};

// Push buttons and check boxes share their caption's handling.
class Button : public ControlAdapter {
 public:
  std::string text(QWidget* widget) const override {
    return fromScreenText(static_cast<QAbstractButton*>(widget)->text());
  }
  void setText(QWidget* widget, Align /*align*/, const QString& screen) const override {
    if (auto* button = static_cast<QAbstractButton*>(widget); button->text() != screen) {
      button->setText(screen);
    }
  }
};

class PushButton final : public Button {
 public:
  QWidget* make(const ControlMaking& making) const override {
    auto* button = new QPushButton(toScreenText(making.spec.text), making.parent);
    // The button is recorded in the shared slot that making.defaultButton points to, where
    // password fields look it up when Enter is pressed.
    if (making.spec.defaultButton) {
      button->setDefault(true);
      button->setAutoDefault(true);
      *making.defaultButton = button;
    }
    QObject::connect(button, &QPushButton::clicked, making.report);
    return button;
  }
};

class CheckBox final : public Button {
 public:
  QWidget* make(const ControlMaking& making) const override {
    auto* box = new WholeCheckBox(toScreenText(making.spec.text), making.parent);
    box->setChecked(making.spec.value != 0);
    // clicked fires only for the user's own toggles, not for setChecked, so a state the program
    // sets is never reported.
    QObject::connect(box, &QCheckBox::clicked, making.report);
    return box;
  }
  // State is 1 for checked and 0 for unchecked; any non-zero value written checks the box.
  int state(QWidget* widget) const override {
    return static_cast<QCheckBox*>(widget)->isChecked() ? 1 : 0;
  }
  void setState(QWidget* widget, int value) const override {
    const QSignalBlocker quiet(widget);
    static_cast<QCheckBox*>(widget)->setChecked(value != 0);
  }
};

class PasswordField final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& making) const override {
    auto* field = new QLineEdit(toScreenText(making.spec.text), making.parent);
    // Typed characters are shown masked, but text() still returns them in full.
    field->setEchoMode(QLineEdit::Password);
    // textEdited fires for typing only, not for setText, so the program's own writes are not
    // reported back.
    QObject::connect(field, &QLineEdit::textEdited, making.report);
    // Default buttons work by themselves only in a QDialog; the program's
    // windows are plain, so Enter in a field presses the window's default button.
    QObject::connect(field, &QLineEdit::returnPressed, [defaultButton = making.defaultButton] {
      // The slot is read at the key press, not when the field is made, so a default button created
      // after the field is still found. With no default button, or a disabled one, Enter does
      // nothing.
      if (*defaultButton != nullptr && (*defaultButton)->isEnabled()) {
        (*defaultButton)->click();
      }
    });
    return field;
  }
  std::string text(QWidget* widget) const override {
    // The text is returned and set as is, without the screen-text conversion used for captions.
    return static_cast<QLineEdit*>(widget)->text().toStdString();
  }
  void setText(QWidget* widget, Align /*align*/, const QString& screen) const override {
    const QSignalBlocker quiet(widget);
    static_cast<QLineEdit*>(widget)->setText(screen);
  }
};

class Slider final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& making) const override {
    const ControlSpec& spec = making.spec;
    auto* slider = new QSlider(Qt::Horizontal, making.parent);
    slider->setRange(spec.rangeMin, spec.rangeMax);
    // The page step is a fifth of the range, at least 1: 0..100 gives 20, while 0..3 gives 3/5 =
    // 0, which is raised to 1.
    slider->setPageStep(std::max(1, (spec.rangeMax - spec.rangeMin) / 5));
    slider->setValue(spec.value);
    QObject::connect(slider, &QSlider::valueChanged, making.report);
    return slider;
  }
  int state(QWidget* widget) const override { return static_cast<QSlider*>(widget)->value(); }
  // valueChanged also fires on setValue; the blocker keeps a value the program writes from being
  // reported.
  void setState(QWidget* widget, int value) const override {
    const QSignalBlocker quiet(widget);
    static_cast<QSlider*>(widget)->setValue(value);
  }
};

class SpinBox final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& making) const override {
    const ControlSpec& spec = making.spec;
    auto* spin = new QSpinBox(making.parent);
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setRange(spec.rangeMin, spec.rangeMax);
    spin->setValue(spec.value);
    QObject::connect(spin, &QSpinBox::valueChanged, making.report);
    return spin;
  }
  // Returns the box's displayed text, including any prefix or suffix, rather than the bare number
  // that state() gives.
  std::string text(QWidget* widget) const override {
    return static_cast<QSpinBox*>(widget)->text().toStdString();
  }
  int state(QWidget* widget) const override { return static_cast<QSpinBox*>(widget)->value(); }
  void setState(QWidget* widget, int value) const override {
    const QSignalBlocker quiet(widget);
    static_cast<QSpinBox*>(widget)->setValue(value);
  }
};

class Image final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& making) const override {
    auto* image = new ImageLabel(making.parent);
    // Anchored top-left, so a picture smaller than the laid-out area keeps its top-left corner in
    // place.
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->onClick = making.report;
    // Without a picture, the label stays empty and size() keeps the laid-out size.
    if (making.picture != nullptr) {
      image->setPixmap(*making.picture);
    }
    return image;
  }
  bool takesFocus() const override { return false; }
  // The control takes the size of its picture; without one it keeps its own.
  QSize size(QWidget* widget, QSize laidOut) const override {
    const QPixmap picture = static_cast<QLabel*>(widget)->pixmap();
    // A 32x32 picture in a control laid out at 100x20 makes the control 32x32.
    return picture.isNull() ? laidOut : picture.size();
  }
};

// A kind this table does not know makes no control.
class Unknown final : public ControlAdapter {
 public:
  QWidget* make(const ControlMaking& /*making*/) const override { return nullptr; }
};

}  // namespace

const ControlAdapter& adapterFor(ControlKind kind) {
  // Each adapter is built once, on the first call, and lives to the end of the program, so the
  // returned references never dangle.
  static const GroupFrame groupFrame;
  static const StaticText staticText;
  static const PushButton pushButton;
  static const PasswordField passwordField;
  static const Slider slider;
  static const CheckBox checkBox;
  static const SpinBox spinBox;
  static const Image image;
  static const Unknown unknown;
  // In the order of ControlKind.
  static_assert(static_cast<int>(ControlKind::GroupFrame) == 0 &&
                static_cast<int>(ControlKind::Image) == 7);
  // The static_assert pins only the first and last kinds; the six between must stay listed in
  // ControlKind's order.
  static const std::array<const ControlAdapter*, 8> table{
      &groupFrame, &staticText, &pushButton, &passwordField, &slider, &checkBox, &spinBox, &image,
  };
  const auto index = static_cast<std::size_t>(kind);
  // Any value from 8 up, or a negative one (which the cast to size_t turns into a huge index),
  // gets the unknown adapter.
  return index < table.size() ? *table[index] : unknown;
}

}  // namespace tastomat
