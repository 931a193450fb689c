// SPDX-License-Identifier: Apache-2.0
// What the custom scan's picker shows.
#include "desktop/picker_page.h"

namespace quorvane::desktop {

std::vector<std::string> pickerRoots(platform::Platform& platform, const std::string& homeFolder) {
  std::vector<std::string> roots = platform.drives.roots();
  if (!homeFolder.empty())
    roots.push_back(homeFolder);
  return roots;
}

} // namespace quorvane::desktop
