// SPDX-License-Identifier: MIT
// The yardstick for the idle figures: the least a Qt Widgets window can do while
// it wakes once a second as the panel does. One window with a check box, a spin
// box, a slider and a label; every second a precise single-shot timer ends a
// wait in Qt's dispatcher and the three controls are read. bench/idle_x11.py
// runs it beside the tastomat executable, on the same display and the same
// seconds, so the program's figure can be read against what this machine asks
// of any such window.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("idle reference"));
  window.resize(300, 160);
  auto* check = new QCheckBox(QStringLiteral("Auto"), &window);
  check->move(10, 10);
  auto* spin = new QSpinBox(&window);
  spin->move(10, 40);
  auto* slider = new QSlider(Qt::Horizontal, &window);
  slider->setGeometry(10, 80, 200, 20);
  auto* label = new QLabel(QStringLiteral("0"), &window);
  label->move(220, 80);
  window.show();

  QTimer wait;
  wait.setSingleShot(true);
  wait.setTimerType(Qt::PreciseTimer);
  bool timedOut = false;
  QObject::connect(&wait, &QTimer::timeout, [&timedOut] { timedOut = true; });
  int seen = 0;
  while (window.isVisible()) {
    seen += (check->isChecked() ? 1 : 0) + spin->value() + slider->value();
    timedOut = false;
    wait.start(1000);
    while (!timedOut && window.isVisible()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    wait.stop();
  }
  return seen == -1 ? 1 : 0;
}
