// SPDX-License-Identifier: MIT
// Message boxes, Qt's own texts in German, and opening a web address.
#pragma once

#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace tastomat {

// One OK button, no icon, plain text, owned by `owner` (centred over it and
// kept above it). It holds the program's windows back as a modal box would,
// but without Qt's modality: Qt drops the close request of every window that a
// modal window blocks, and a user who closes the panel just as a box comes up
// would find the close forgotten. So while it shows, the windows in `heldBack`
// take no clicks or keys, and activating one of them hands the activation back
// to the box; their close requests still reach them. dismiss() ends it at once.
class ProgramMessageBox {
 public:
  ProgramMessageBox(QWidget* owner, std::vector<QWidget*> heldBack, const std::string& title,
                    const std::string& text);
  ProgramMessageBox(const ProgramMessageBox&) = delete;
  ProgramMessageBox& operator=(const ProgramMessageBox&) = delete;
  ~ProgramMessageBox();
  // Shows the box; returns after OK or dismiss().
  void run();
  void dismiss();

 private:
  std::unique_ptr<QMessageBox> box_;
  std::vector<QWidget*> heldBack_;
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
