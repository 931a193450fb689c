// SPDX-License-Identifier: Apache-2.0
// The desktop program's message boxes.
#include "ui/dialog_notifier.h"

#include "ui/qt_text.h"

namespace quorvane::ui {
namespace {

// An empty title falls back to the program's name.
QString titleOf(const platform::MessageStyle& style) {
  return style.title.empty() ? QString("Quorvane Antimalware") : qText(style.title);
}

// MessageIcon::None maps to no icon, as does any value the switch does not name.
QMessageBox::Icon iconOf(platform::MessageIcon icon) {
  using platform::MessageIcon;
  switch (icon) {
  case MessageIcon::Information:
    return QMessageBox::Information;
  case MessageIcon::Question:
    return QMessageBox::Question;
  case MessageIcon::Warning:
    return QMessageBox::Warning;
  case MessageIcon::Critical:
    return QMessageBox::Critical;
  case MessageIcon::None:
    break;
  }
  return QMessageBox::NoIcon;
}

} // namespace

// The box is made with an empty text, and the format is set to plain before the text goes in.
// Markup in names or paths is therefore shown as characters rather than drawn.
std::unique_ptr<QMessageBox> plainMessageBox(QMessageBox::Icon icon, const QString& title,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(icon, title, QString(), buttons);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

void DialogNotifier::messageBox(const std::string& text, const platform::MessageStyle& style) {
  plainMessageBox(iconOf(style.icon), titleOf(style), qText(text))->exec();
}

// Only the Yes button answers true; any other result, such as a box dismissed without a choice,
// counts as no.
bool DialogNotifier::ask(const std::string& text, const platform::MessageStyle& style) {
  return plainMessageBox(iconOf(style.icon), titleOf(style), qText(text),
                         QMessageBox::Yes | QMessageBox::No)
             ->exec() == QMessageBox::Yes;
}

} // namespace quorvane::ui
