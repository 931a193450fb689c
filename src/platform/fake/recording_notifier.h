// SPDX-License-Identifier: Apache-2.0
// A notifier for tests: what would have been shown is recorded instead.
#pragma once

#include "platform/notifier.h"

#include <string>
#include <vector>

namespace quorvane::platform::fake {

/// Records every message box, question and alert instead of showing it.
class RecordingNotifier final : public Notifier {
public:
  std::vector<std::string> messages;
  std::vector<MessageStyle> messageStyles; ///< one per message
  std::vector<std::string> questions;
  std::vector<std::string> alerts;
  std::vector<std::string> alertNames; ///< what each alert's detection was called
  bool answer = false; ///< the answer to every question
  using Notifier::ask;
  using Notifier::messageBox;
  void messageBox(const std::string& text, const MessageStyle& style) override {
    messages.push_back(text);
    messageStyles.push_back(style);
  }
  bool ask(const std::string& text, const MessageStyle&) override {
    questions.push_back(text);
    return answer;
  }
  void showThreatAlert(const std::string& record, const std::string& threatName) override {
    alerts.push_back(record);
    alertNames.push_back(threatName);
  }
};

} // namespace quorvane::platform::fake
