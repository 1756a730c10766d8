// SPDX-License-Identifier: MIT
// ClosingNotice: the title says the program ends after the action, and the controls are greyed.
#include "panel/closing_notice.h"

#include "panel/layout.h"

namespace tastomat {

void ClosingNotice::update() {
  if (shown_ || platform_ == nullptr || !platform_->closeRequested()) {
    return;
  }
  shown_ = true;
  platform_->setWindowTitle(window_, title_ + std::string(closingTitleSuffix));
  for (const ControlSpec& spec : mainWindowControls(*settings_, -1)) {
    platform_->setEnabled(spec.id, false);
  }
}

}  // namespace tastomat
