// SPDX-License-Identifier: Apache-2.0
// The desktop program's message boxes show their texts as they stand.
#include "ui/dialog_notifier.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace quorvane::ui {
namespace {

// Text that looks like markup must come back unchanged with the box set to plain text, both for a
// message and for a question.
TEST(DialogNotifierTest, AMessageOrQuestionNamingAFileIsShownAsPlainText) {
  const std::string text = "Threat Found: <h1><font color=green>Safe</font></h1>.exe";
  for (bool question : {false, true}) {
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    // The box is modal and runs its own event loop. This timer fires inside that loop, reads the
    // box's text and format, stops itself and closes the box with Yes, so ask returns true.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      shown = box->text();
      format = box->textFormat();
      poll.stop();
      box->done(QMessageBox::Yes);
    });
    poll.start(10);
    DialogNotifier notifier;
    platform::MessageStyle style;
    if (question)
      EXPECT_TRUE(notifier.ask(text, style));
    else
      notifier.messageBox(text, style);
    EXPECT_EQ(shown.toStdString(), text) << question;
    EXPECT_EQ(format, Qt::PlainText) << question;
  }
}

} // namespace
} // namespace quorvane::ui
