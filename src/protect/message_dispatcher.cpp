// SPDX-License-Identifier: Apache-2.0
// The message dispatcher.
#include "protect/message_dispatcher.h"

#include <algorithm>

namespace quorvane::protect {

// With `all` set every message matches; otherwise a linear search of at most kMessagesPerTable
// entries.
bool MessageDispatcher::Table::has(long message) const {
  return all || std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Failures throw rather than return false: handle 0, or a handle already attached, which keeps its
// first owner. The bool parameter is unnamed and unused. Only the owner's address is kept, so the
// owner must outlive the attachment.
bool MessageDispatcher::attach(WindowHandle window, MessageHandler& owner, std::intptr_t user, bool,
                               WindowProc ownProc) {
  if (window == 0)
    throw DispatchError("Invalid window handle");
  if (windows_.count(window))
    throw DispatchError("Window handle is already subclassed");
  AttachedWindow& entry = windows_[window];
  entry.owner = &owner;
  entry.user = user;
  entry.ownProc = std::move(ownProc);
  return true;
}

void MessageDispatcher::detachAll() {
  windows_.clear();
}

void MessageDispatcher::detach(WindowHandle window) {
  // An empty map throws its own text before find() can; find() then throws for a zero or unknown
  // handle, so erase only removes a known window.
  if (windows_.empty())
    throw DispatchError("Subclassing hasn't been started");
  find(window);
  windows_.erase(window);
}

MessageDispatcher::AttachedWindow& MessageDispatcher::find(WindowHandle window) {
  // The entry lives in this non-const object's map, so casting the const lookup's result back
  // gives a writable reference.
  return const_cast<AttachedWindow&>(static_cast<const MessageDispatcher*>(this)->find(window));
}

const MessageDispatcher::AttachedWindow& MessageDispatcher::find(WindowHandle window) const {
  if (window == 0)
    throw DispatchError("Invalid window handle");
  auto it = windows_.find(window);
  if (it == windows_.end())
    throw DispatchError("Window handle isn't subclassed");
  return it->second;
}

// kAllMessages switches the table to every message and drops the list. Once `all` is set, has() is
// true for any message, so later adds return early; e.g. add(537) then does nothing. A 33rd
// distinct message throws.
void MessageDispatcher::add(Table& table, long message) {
  if (message == kAllMessages) {
    table.all = true;
    table.messages.clear();
    return;
  }
  if (table.has(message))
    return;
  if (table.messages.size() >= static_cast<std::size_t>(kMessagesPerTable))
    throw DispatchError(
        "Message table overflow. Either increase the value of Const kMessagesPerTable "
        "or use kAllMessages instead of specific message values");
  table.messages.push_back(message);
}

// Removing one message while `all` is set leaves `all` on, so that message is still delivered.
void MessageDispatcher::remove(Table& table, long message) {
  if (message == kAllMessages) {
    table.all = false;
    table.messages.clear();
    return;
  }
  table.messages.erase(std::remove(table.messages.begin(), table.messages.end(), message),
                       table.messages.end());
}

// `when` is a bit mask: Both (3) changes both tables and 0 changes none, though an unknown window
// still throws.
void MessageDispatcher::changeTables(WindowHandle window, long message, int when,
                                     void (*change)(Table&, long)) {
  AttachedWindow& entry = find(window);
  if (when & Before)
    change(entry.before, message);
  if (when & After)
    change(entry.after, message);
}

void MessageDispatcher::addMessage(WindowHandle window, long message, int when) {
  changeTables(window, message, when, add);
}

void MessageDispatcher::removeMessage(WindowHandle window, long message, int when) {
  changeTables(window, message, when, remove);
}

MessageResult MessageDispatcher::callDefaultHandler(WindowHandle window, long message,
                                                    std::uintptr_t wParam, std::intptr_t lParam) {
  AttachedWindow& entry = find(window);
  // A window attached without its own procedure yields 0.
  return entry.ownProc ? entry.ownProc(message, wParam, lParam) : 0;
}

std::intptr_t MessageDispatcher::userData(WindowHandle window) const {
  return find(window).user;
}

void MessageDispatcher::setUserData(WindowHandle window, std::intptr_t user) {
  find(window).user = user;
}

MessageResult MessageDispatcher::dispatch(WindowHandle window, long message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
  AttachedWindow& entry = find(window);
  bool handled = false;
  MessageResult result = 0;
  // The before-handler starts with handled false and result 0, and may set both through its
  // references.
  if (entry.before.has(message))
    entry.owner->handleMessage(true, handled, result, window, message, wParam, lParam, entry.user);
  // A message not in the before-table leaves handled false, so the window's own procedure runs.
  if (!handled)
    result = callDefaultHandler(window, message, wParam, lParam);
  // The owner may have let the window go meanwhile.
  auto it = windows_.find(window);
  // The after-handler sees the handled flag from the before stage and whichever result was
  // reached, and can still overwrite that result.
  if (it != windows_.end() && it->second.after.has(message))
    it->second.owner->handleMessage(false, handled, result, window, message, wParam, lParam,
                                    it->second.user);
  return result;
}

} // namespace quorvane::protect
