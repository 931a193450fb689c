// SPDX-License-Identifier: Apache-2.0
// The look of the main window: its navigation column, the pages' background, group boxes and
// progress bars, as one Qt style sheet.
#pragma once

namespace quorvane::ui {

inline constexpr const char* kMainWindowStyle = R"(
  QWidget#nav { background: #17324d; }
  QWidget#nav QLabel#brand { color: #ffffff; font-size: 13pt; font-weight: bold; }
  QWidget#nav QPushButton { color: #dfe8f1; background: transparent; border: none;
                            text-align: left; padding: 9px 18px; }
  QWidget#nav QPushButton:hover { background: #24496e; color: #ffffff; }
  QStackedWidget { background: #f7f9fb; }
  QGroupBox { font-weight: bold; border: 1px solid #d3dce6; border-radius: 6px;
              margin-top: 12px; padding: 8px 6px 6px 6px; background: #ffffff; }
  QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
  QStackedWidget QPushButton { padding: 6px 14px; }
  QProgressBar { border: 1px solid #b9c6d3; border-radius: 4px; background: #ffffff;
                 text-align: center; }
  QProgressBar::chunk { background: #2f7fc1; border-radius: 3px; }
)";

} // namespace quorvane::ui
