// SPDX-License-Identifier: MIT
// The "tastomat.board" logging category: what the board link tells, through Qt's categorised
// logging.
#pragma once

#include <QLoggingCategory>

namespace tastomat {

// Warnings are on by default; the trace of every command and reply is its
// debug level: QT_LOGGING_RULES="tastomat.board.debug=true".
Q_DECLARE_LOGGING_CATEGORY(boardLog)

}  // namespace tastomat
