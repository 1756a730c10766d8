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

ProgramMessageBox::ProgramMessageBox(QWidget* owner, const std::string& title,
                                     const std::string& text)
    : box_(std::make_unique<QMessageBox>(owner)) {
  box_->setIcon(QMessageBox::NoIcon);
  box_->setWindowTitle(toScreenText(title));
  box_->setTextFormat(Qt::PlainText);
  box_->setText(toScreenText(text));
  box_->setStandardButtons(QMessageBox::Ok);
}

ProgramMessageBox::~ProgramMessageBox() = default;

void ProgramMessageBox::run() {
  box_->exec();
}

void ProgramMessageBox::dismiss() {
  if (box_->isVisible()) {
    box_->done(QMessageBox::Ok);
  }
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
