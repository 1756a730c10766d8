// SPDX-License-Identifier: MIT
// The "tastomat.board" logging category, warnings on and debug off unless the rules say so.
#include "platform/qt/board_log.h"

namespace tastomat {

Q_LOGGING_CATEGORY(boardLog, "tastomat.board", QtInfoMsg)

}  // namespace tastomat
