// SPDX-License-Identifier: MIT
// Message boxes, Qt's own texts in German, and opening a web address.
#include "platform/qt/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "platform/qt/qt_widgets.h"

namespace tastomat {

namespace {

// Holds input back from the given windows while it lives, as Qt does for the
// windows a modal box blocks, and leaves every other event alone: their close
// requests, paints and timers go on.
class InputShield final : public QObject {
 public:
  InputShield(QWidget* box, std::vector<QWidget*> heldBack) : heldBack_(std::move(heldBack)) {
    // Later, not at once: the window system is still busy activating the panel.
    activateBox_.setSingleShot(true);
    QObject::connect(&activateBox_, &QTimer::timeout, [box] {
      if (box->isVisible()) {
        box->raise();
        box->activateWindow();
      }
    });
    QApplication::instance()->installEventFilter(this);
  }
  // QObject's destructor removes the filter.

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      // A click on the panel activates it; the keys belong to the box until its OK.
      if (std::find(heldBack_.begin(), heldBack_.end(), watched) != heldBack_.end()) {
        activateBox_.start(0);
      }
      return false;
    }
    return isInput(*event) && isHeldBack(watched);
  }

 private:
  static bool isInput(const QEvent& event) {
    const QEvent::Type type = event.type();
    return event.isInputEvent() || type == QEvent::Shortcut || type == QEvent::ToolTip;
  }

  // Input reaches a window first (as a QWindow), then the widget it is meant for.
  bool isHeldBack(const QObject* watched) const {
    if (watched->isWidgetType()) {
      const QWidget* window = static_cast<const QWidget*>(watched)->window();
      return std::find(heldBack_.begin(), heldBack_.end(), window) != heldBack_.end();
    }
    if (watched->isWindowType()) {
      return std::any_of(heldBack_.begin(), heldBack_.end(),
                         [watched](const QWidget* w) { return w->windowHandle() == watched; });
    }
    return false;
  }

  std::vector<QWidget*> heldBack_;
  QTimer activateBox_;
};

}  // namespace

ProgramMessageBox::ProgramMessageBox(QWidget* owner, std::vector<QWidget*> heldBack,
                                     const std::string& title, const std::string& text)
    : box_(std::make_unique<QMessageBox>(owner)), heldBack_(std::move(heldBack)) {
  box_->setIcon(QMessageBox::NoIcon);
  box_->setWindowTitle(toScreenText(title));
  box_->setTextFormat(Qt::PlainText);
  box_->setText(toScreenText(text));
  box_->setStandardButtons(QMessageBox::Ok);
  // See the class: the shield, not Qt, holds the windows back.
  box_->setWindowModality(Qt::NonModal);
}

ProgramMessageBox::~ProgramMessageBox() = default;

void ProgramMessageBox::run() {
  const InputShield shield(box_.get(), heldBack_);
  QEventLoop loop;
  QObject::connect(box_.get(), &QDialog::finished, &loop, &QEventLoop::quit);
  box_->show();
  // QDialog::exec() would make the box modal again.
  loop.exec();
  // The window behind it takes the keys again, and with them its focus widget
  // (the button that started the action). A window manager may do this by
  // itself; not every platform does.
  QWidget* owner = box_->parentWidget();
  const QWidget* active = QApplication::activeWindow();
  if (owner != nullptr && owner->isVisible() && (active == nullptr || active == box_.get())) {
    owner->activateWindow();
  }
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
