// SPDX-License-Identifier: MIT
// The benchmark's count of paint events, by an event filter on the application.
#include "bench/paint_counter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace tastomat::bench {

struct PaintCounter::Filter final : QObject {
  long paints = 0;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      ++paints;
    }
    return false;
  }
};

PaintCounter::PaintCounter() : filter_(std::make_unique<Filter>()) {
  QCoreApplication::instance()->installEventFilter(filter_.get());
}

PaintCounter::~PaintCounter() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    app->removeEventFilter(filter_.get());
  }
}

long PaintCounter::takeCount() {
  const long paints = filter_->paints;
  filter_->paints = 0;
  return paints;
}

}  // namespace tastomat::bench
