// The captions of the desktop programs: each a key of the language files with the built-in text
// shown when the chosen language has none.
#pragma once

#include "app/language.h"

#include <string>

namespace quorvane::desktop {

struct LanguageText {
  const char* key;
  const char* text;
};

/// Captions more than one page shows.
inline constexpr LanguageText kPathHeading{"166", "Path"};
inline constexpr LanguageText kDeleteSelectedCaption{"162", "Delete selected file"};

/// The caption in the chosen language.
inline std::string captionIn(const app::Language& language, LanguageText caption) {
  return language.readLanguageText(caption.key, caption.text);
}

} // namespace quorvane::desktop
