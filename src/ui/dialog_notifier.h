// SPDX-License-Identifier: Apache-2.0
// The desktop program's message boxes. Their texts often carry names and paths read from outside:
// they are always shown as plain text.
#pragma once

#include "platform/notifier.h"

#include <QMessageBox>
#include <QString>

#include <memory>
#include <string>

namespace quorvane::ui {

/// A message box that shows `text` as it stands (markup in a file's name is shown, not drawn).
std::unique_ptr<QMessageBox>
plainMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok);

/// The notifier of the desktop program: questions and messages as modal message boxes.
class DialogNotifier final : public platform::Notifier {
public:
  using Notifier::ask;
  using Notifier::messageBox;
  void messageBox(const std::string& text, const platform::MessageStyle& style) override;
  bool ask(const std::string& text, const platform::MessageStyle& style) override;
  // The window's own alert shows them.
  void showThreatAlert(const std::string&, const std::string&) override {}
};

} // namespace quorvane::ui
