// SPDX-License-Identifier: MIT
// A QtPlatform with one open window, and helpers to read its events.
#include "tests/platform_qt/platform_fixture.h"

#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <thread>

namespace tastomat {

// Each test starts with one 400x300 window, and the ASSERT_NE ends the test at once if openWindow
// gives noWindow, so the helpers below can rely on window.
void PlatformTest::SetUp() {
  window = platform.openWindow(400, 300, "Prüffenster", FrameKind::SystemMenuMinimise);
  ASSERT_NE(window, noWindow);
}

std::vector<Event> PlatformTest::drain(int quietMs) {
  std::vector<Event> events;
  // The loop stops at the first wait that returns None, so events that come after a gap longer
  // than quietMs stay in the queue.
  for (Event e = platform.waitEvent(quietMs); e.kind != EventKind::None;
       e = platform.waitEvent(quietMs)) {
    events.push_back(e);
  }
  return events;
}

void PlatformTest::settle() {
  QWidget* widget = platform.windowWidget(window);
  // A failed ASSERT_TRUE returns from settle before drain runs, so nothing is dropped when the
  // window never shows.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  drain(20);
}

void waitAsAnActionDoes(QtPlatform& platform, int ms) {
  bool over = false;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  IoWatch moment;
  // CLOCK_MONOTONIC in nanoseconds; widening tv_sec and ms to 64 bits before multiplying keeps the
  // product from overflowing. For ms = 100 the moment lies 100'000'000 ns ahead.
  moment.wakeAtNs =
      std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec + std::int64_t{ms} * 1'000'000;
  platform.watchIo(moment, [&over](short) { over = true; });
  // Only the watch's callback sets over, so this loop ends only if waitDuringAction serves the io
  // watch.
  while (!over) {
    platform.waitDuringAction();
  }
}

ControlSpec control(int id, ControlKind kind, int x, int y, int w, int h, const std::string& text) {
  ControlSpec spec;
  spec.id = id;
  spec.kind = kind;
  spec.x = x;
  spec.y = y;
  spec.w = w;
  spec.h = h;
  spec.text = text;
  return spec;
}

ControlSpec button(int id, int x, int y, const std::string& caption) {
  // Every button gets the same 70x20 size; only the place and caption vary.
  return control(id, ControlKind::PushButton, x, y, 70, 20, caption);
}

bool isControl(const Event& event, int id) {
  return event.kind == EventKind::Control && event.controlId == id;
}

}  // namespace tastomat
