// SPDX-License-Identifier: MIT
// Message boxes, Qt's own texts in German, and opening a web address.
#pragma once

#include <QTranslator>

#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace tastomat {

// Modal, one OK button, no icon, plain text. dismiss() ends it at once (a
// close request came for the window behind it: see BlockedCloseCatcher).
class ProgramMessageBox {
 public:
  ProgramMessageBox(QWidget* owner, const std::string& title, const std::string& text);
  ProgramMessageBox(const ProgramMessageBox&) = delete;
  ProgramMessageBox& operator=(const ProgramMessageBox&) = delete;
  ~ProgramMessageBox();
  // Shows the box; returns after OK or dismiss().
  void run();
  void dismiss();

 private:
  std::unique_ptr<QMessageBox> box_;
};

// Opens the address in the default browser without waiting.
void openInBrowser(const std::string& url);

// Qt's own texts (context menus, standard dialogs) in German, like the
// program's, while it lives: Debian's qt6-translations-l10n ships them.
// Without the files Qt's texts stay English; nothing else depends on them.
class GermanQtTexts {
 public:
  void install();
  ~GermanQtTexts();

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace tastomat
