// SPDX-License-Identifier: MIT
// The program: start-up, main loop and shutdown over a Platform.
#pragma once

#include <functional>
#include <optional>

#include "app/derived_settings.h"
#include "app/panel_state.h"
#include "board/board_link.h"
#include "board/board_lock.h"
#include "board/link_log.h"
#include "board/socket_ops.h"
#include "media/media.h"
#include "panel/closing_notice.h"
#include "panel/input_display.h"
#include "panel/problem_boxes.h"
#include "platform/platform.h"

namespace tastomat {

// The link's lines go to the platform's log.
class PlatformLogSink final : public LogSink {
 public:
  explicit PlatformLogSink(Platform& platform) : platform_(&platform) {}
  void warning(std::string_view line) override { platform_->logWarning(std::string(line)); }
  void trace(std::string_view line) override { platform_->logTrace(std::string(line)); }

 private:
  Platform* platform_;
};

// Everything the main loop works on, owned by the flow from start-up to the end.
struct Program {
  PanelSettings settings;
  PanelState state;
  BoardLink link;  // not connected until the connection step
  InputDisplay display;
  ProblemBoxes problemBoxes;
  ClosingNotice closing;  // once the main window is open
  ClickSound click;
  WindowId mainWindow = noWindow;
  // Held from before the first command to the end: where no session bus
  // decides who drives the board, this does.
  std::optional<BoardLock> lock;
};

// Fills the settings and the values filled in the same start-up step; the
// board link will make its calls through socketOps.
void prepareProgram(Program& program, const PanelSettings& settings,
                    SocketOps& socketOps = posixSocketOps());

// One pass of the main loop: sync the controls into the state, wait for one
// event and act on it. False once the event was a close request.
bool runPass(Platform& platform, Program& program);

// The whole program. Always returns exit code 0; platform.shutdown() has run.
int runProgram(Platform& platform);
// As above with other built-in values (tests point it at a board on loopback)
// and, for tests that break or watch the sockets, other socket calls.
// A watcher, if any, sees everything the board link reports.
int runProgram(Platform& platform, const std::function<PanelSettings()>& settingsSource,
               SocketOps& socketOps = posixSocketOps(), LinkObserver* watcher = nullptr);

}  // namespace tastomat
