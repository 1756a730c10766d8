// SPDX-License-Identifier: MIT
// The benchmark's count of paint events, by an event filter on the application.
#pragma once

#include <memory>

namespace tastomat::bench {

// Counts the paint events Qt delivers to any widget of the process while it
// lives (a QApplication must exist). For the check that an idle window
// repaints nothing.
class PaintCounter {
 public:
  PaintCounter();
  ~PaintCounter();
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;

  // The paints since the previous call (or since it was made).
  long takeCount();

 private:
  struct Filter;
  std::unique_ptr<Filter> filter_;
};

}  // namespace tastomat::bench
