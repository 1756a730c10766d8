// SPDX-License-Identifier: MIT
// Shared fixture for window tests: one offscreen QApplication per test process,
// and input that arrives through the window system queue as a real mouse does.
#pragma once

class QMessageBox;
class QWidget;

namespace tastomat {

// Makes the process's QApplication on first use; it is destroyed when the tests
// end. Unless set already, the offscreen platform is chosen and XDG_RUNTIME_DIR
// points to a private folder.
void ensureQtApplication();

// A left click on the centre of the widget, queued as the window system queues
// it: delivered when Qt next processes events, not now. A click queued while
// an action runs therefore reaches the program's own event queue behind what
// came before it, as a real click does, and a disabled button drops it.
void queueClick(QWidget* widget);

// The window system's request to close the widget's window (its close box,
// Alt+F4), queued as a real one is and handled by Qt as a real one is.
void queueCloseRequest(QWidget* window);

// The program's message box that shows now, or nullptr.
QMessageBox* shownMessageBox();

// Presses OK of the message box that will show next, after delayMs.
void acceptNextMessageBox(int delayMs);

}  // namespace tastomat
