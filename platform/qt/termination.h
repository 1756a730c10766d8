// SPDX-License-Identifier: MIT
// TerminationSignals: SIGTERM, SIGINT and SIGHUP become a close request instead of killing the
// program.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tastomat {

// A logout, a shutdown or Ctrl+C must not end the program in the middle of a
// key press: the board would keep the key held. The signal is turned into a
// call on the event loop (a self-pipe and a socket notifier), where the program
// ends as on a close request. A second signal of the same kind ends the
// program at once, as without this.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal);
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  ~TerminationSignals();

 private:
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tastomat
