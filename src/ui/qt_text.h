// SPDX-License-Identifier: Apache-2.0
// Texts for the widgets: the core's texts as Qt strings, and the labels that show them. Names,
// paths and every other text read from outside are shown as they stand: a file named like markup
// is shown as that markup, never drawn as it says.
#pragma once

#include <QLabel>
#include <QString>

#include <string_view>

namespace quorvane::ui {

/// A UTF-8 text of the core as a Qt string.
inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A label that shows its texts as they stand, now and whenever it is given another.
inline QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}
inline QLabel* plainLabel(QWidget* parent) {
  return plainLabel(QString(), parent);
}

/// A label that draws the program's own markup. Every text placed inside the markup goes through
/// `escapedText` (or QString::toHtmlEscaped) first.
inline QLabel* markupLabel(const QString& markup, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(markup);
  return label;
}

/// A text of the core made safe to place inside markup: its `<`, `>`, `&` and quotes are shown.
inline QString escapedText(const QString& text) {
  return text.toHtmlEscaped();
}

} // namespace quorvane::ui
