// SPDX-License-Identifier: Apache-2.0
#include "app/tray.h"

#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using platform::TrayCall;
using platform::TrayIconRecord;

TEST(DecodeTrayEventTest, TheEventTable) {
  struct Case {
    int value;
    TrayEvent event;
    int button;
  } cases[] = {{512, TrayEvent::MouseMove, 0}, {513, TrayEvent::MouseDown, 1},
               {514, TrayEvent::MouseUp, 1},   {515, TrayEvent::DblClick, 1},
               {516, TrayEvent::MouseDown, 2}, {517, TrayEvent::MouseUp, 2},
               {518, TrayEvent::DblClick, 2},  {519, TrayEvent::None, 0},
               {0, TrayEvent::None, 0}};
  // Each value maps to an event and a button number; the values around the mapped ones, here 519
  // and 0, decode to None with button 0.
  for (const Case& c : cases) {
    TrayMouse mouse = decodeTrayEvent(c.value);
    EXPECT_EQ(mouse.event, c.event) << c.value;
    EXPECT_EQ(mouse.button, c.button) << c.value;
  }
}

TEST(TrayAreaTest, AddsWithAFreshIdentifierAndTheValidFields) {
  platform::fake::FakeTray shell;
  // The identifier draws alternate between the two ends: the first Add takes 0.0 and yields
  // identifier 1, and the re-add after hiding takes 0.99999 and yields 65535.
  std::vector<double> draws = {0.0, 0.99999};
  std::size_t next = 0;
  {
    TrayArea tray(shell, 77, [&] { return draws[next++ % draws.size()]; });
    tray.setVisible(false); // unchanged: nothing happens
    EXPECT_TRUE(shell.calls.empty());
    tray.setIcon("shield-on");
    tray.setVisible(true);
    // Only the change to visible sends a call; setting the icon while hidden sends none.
    ASSERT_EQ(shell.calls.size(), 1u);
    auto [call, record] = shell.calls[0];
    EXPECT_EQ(call, TrayCall::Add);
    EXPECT_EQ(record.size, 88u);
    EXPECT_EQ(record.owner, 77u);
    EXPECT_EQ(record.identifier, 1u);
    EXPECT_EQ(record.callbackMessage, 512u);
    EXPECT_EQ(record.flags, TrayIconRecord::kMessageValid | TrayIconRecord::kIconValid);

    // The stored tip is trimmed of the surrounding blanks to 70 characters, while the record sent
    // to the shell carries only its first 63 and marks just the tip as valid.
    tray.setToolTip("  " + std::string(70, 't') + "  ");
    EXPECT_EQ(tray.toolTip(), std::string(70, 't'));
    EXPECT_EQ(shell.calls.back().second.tip, std::string(63, 't'));
    EXPECT_EQ(shell.calls.back().second.flags, TrayIconRecord::kTipValid);

    tray.setVisible(false);
    tray.setVisible(true);
    EXPECT_EQ(shell.calls.back().first, TrayCall::Add);
    EXPECT_EQ(tray.identifier(), 65535u);
    // A fresh Add after hiding carries every field set so far, the tip included.
    EXPECT_EQ(shell.calls.back().second.flags, TrayIconRecord::kMessageValid |
                                                   TrayIconRecord::kIconValid |
                                                   TrayIconRecord::kTipValid);
  }
  EXPECT_EQ(shell.calls.back().first, TrayCall::Delete) << "the component's end removes it";
  EXPECT_TRUE(shell.shown.empty());
}

} // namespace
} // namespace quorvane::app
