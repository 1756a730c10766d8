// SPDX-License-Identifier: MIT
// LastRelease: an exit handler and a terminate handler that let go of a key that may be down.
#include "app/last_release.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "board/link_loop.h"

namespace tastomat {
namespace {

// A handler can only reach a static.
BoardLink* armed = nullptr;
std::terminate_handler previousTerminate = nullptr;
bool exitHandlerRegistered = false;

void releaseArmed() {
  if (BoardLink* link = std::exchange(armed, nullptr)) {
    link->setObserver(nullptr);  // whoever listened may be half gone
    releaseLastKey(*link);
  }
}

extern "C" void releaseAtExit() {
  releaseArmed();
}

[[noreturn]] void releaseAtTerminate() {
  releaseArmed();
  if (previousTerminate != nullptr) {
    previousTerminate();
  }
  std::abort();
}

}  // namespace

bool releaseLastKey(BoardLink& link) {
  if (!link.releaseDue() && !link.outputs().anyKeyOutputMayBeOn()) {
    return true;
  }
  link.close();  // whatever ran is given up; the release is owed now
  return runLinkAction(link, {}).done;
}

LastRelease::LastRelease(BoardLink& link) {
  armed = &link;
  if (!exitHandlerRegistered) {
    exitHandlerRegistered = std::atexit(releaseAtExit) == 0;
  }
  previousTerminate = std::set_terminate(releaseAtTerminate);
}

LastRelease::~LastRelease() {
  armed = nullptr;
  std::set_terminate(previousTerminate);
  previousTerminate = nullptr;
}

}  // namespace tastomat
