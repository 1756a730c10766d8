// SPDX-License-Identifier: MIT
// Message boxes, Qt's own texts in German, and opening a web address.
#include "platform/qt/qt_dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QUrl>

#include "platform/qt/qt_widgets.h"

namespace tastomat {

void showMessageBox(QWidget* owner, const std::string& title, const std::string& text) {
  QMessageBox box(owner);
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(toScreenText(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(toScreenText(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void openInBrowser(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void GermanQtTexts::install() {
  // German whatever the user's locale: every other text of the program is.
  if (translator_.load(QStringLiteral("qtbase_de"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installed_ = QCoreApplication::installTranslator(&translator_);
  }
}

GermanQtTexts::~GermanQtTexts() {
  if (installed_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::removeTranslator(&translator_);
  }
}

}  // namespace tastomat
