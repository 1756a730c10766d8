// SPDX-License-Identifier: MIT
// BlockedCloseCatcher: a close request for a window that a modal box blocks is caught, not dropped.
#pragma once

#include <functional>

class QWindow;

namespace tastomat {

// Qt drops a window's close request while a modal box blocks that window: a
// user who closes the panel just as a message box comes up would find the
// close forgotten. While this lives, such a request is handed to `onClose`
// (which says whether the window is one of the program's) instead.
class BlockedCloseCatcher {
 public:
  explicit BlockedCloseCatcher(std::function<bool(QWindow*)> onClose);
  BlockedCloseCatcher(const BlockedCloseCatcher&) = delete;
  BlockedCloseCatcher& operator=(const BlockedCloseCatcher&) = delete;
  ~BlockedCloseCatcher();

 private:
  class Handler;
  Handler* handler_;
};

}  // namespace tastomat
