// SPDX-License-Identifier: Apache-2.0
// The captions of the desktop programs: each a key of the language files with the built-in text
// shown when the chosen language has none.
#pragma once

#include "app/language.h"

#include <string>
#include <string_view>

namespace quorvane::desktop {

struct LanguageText {
  const char* key;
  const char* text;
};

/// Captions more than one page shows.
inline constexpr LanguageText kPathHeading{"166", "Path"};
inline constexpr LanguageText kDeleteSelectedCaption{"162", "Delete selected file"};

/// A text someone else chose (a member's or a detection's name) as one line: every control
/// character (line ends, tabs, escapes) shows as U+FFFD, so that it never breaks a label or a
/// row nor passes for another line.
inline std::string oneLineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      line += "\xEF\xBF\xBD";
    else
      line += c;
  }
  return line;
}

/// The caption in the chosen language.
inline std::string captionIn(const app::Language& language, LanguageText caption) {
  return language.readLanguageText(caption.key, caption.text);
}

} // namespace quorvane::desktop
