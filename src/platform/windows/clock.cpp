// SPDX-License-Identifier: Apache-2.0
// Windows clock: the tick count since start-up and the local time in the user's formats.
#include "platform/windows/windows_platform.h"

#include "platform/windows/wide.h"

#include <windows.h>

namespace quorvane::platform::windows {
namespace {

// The braced list fills LocalDateTime's members in declaration order, so it depends on that order
// being year, month, day, hour, minute, second, weekday; milliseconds are dropped.
LocalDateTime fromSystemTime(const SYSTEMTIME& st) {
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek};
}

// Zero-initialised, so wMilliseconds is 0. Each cast to WORD keeps only the low 16 bits of the
// field, so an out-of-range value wraps instead of being rejected.
SYSTEMTIME toSystemTime(const LocalDateTime& when) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(when.year);
  st.wMonth = static_cast<WORD>(when.month);
  st.wDay = static_cast<WORD>(when.day);
  st.wHour = static_cast<WORD>(when.hour);
  st.wMinute = static_cast<WORD>(when.minute);
  st.wSecond = static_cast<WORD>(when.second);
  st.wDayOfWeek = static_cast<WORD>(when.weekday);
  return st;
}

} // namespace

std::uint64_t WindowsClock::tickCount() {
  return ::GetTickCount64();
}

std::int64_t WindowsClock::epochNanoseconds() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  // The high half is widened to 64 bits before the shift, so none of its bits are lost.
  std::int64_t ticks = (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 116444736000000000 is 11644473600 s times 10^7 ticks a second, which moves the origin from
  // 1601 to 1970; times 100 turns ticks into nanoseconds. A FILETIME at the Unix epoch gives 0.
  return (ticks - 116444736000000000LL) * 100; // 100-ns ticks since 1601
}

LocalDateTime WindowsClock::localNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return fromSystemTime(st);
}

LocalDateTime WindowsClock::localTimeOf(std::int64_t epochSeconds) {
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before the Unix epoch.
  std::uint64_t ticks = static_cast<std::uint64_t>(epochSeconds + 11644473600LL) * 10000000ULL;
  // The low 32 bits go first, then the high ones. For epochSeconds 0, ticks is 116444736000000000.
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal, local;
  // A null time zone means the current one. If either conversion fails, a default LocalDateTime is
  // returned.
  if (!::FileTimeToSystemTime(&utc, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return {};
  return fromSystemTime(local);
}

std::string WindowsClock::shortDate(const LocalDateTime& when) {
  SYSTEMTIME st = toSystemTime(when);
  wchar_t buffer[128];
  // The count includes the terminating null, hence n - 1. Zero means failure, for example a date
  // the API rejects, and gives an empty string.
  int n = ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer,
                            static_cast<int>(std::size(buffer)), nullptr);
  return n > 0 ? narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1))) : "";
}

std::string WindowsClock::longTime(const LocalDateTime& when) {
  SYSTEMTIME st = toSystemTime(when);
  wchar_t buffer[128];
  // As in shortDate, the count includes the null, and zero gives an empty string.
  int n = ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buffer,
                            static_cast<int>(std::size(buffer)));
  return n > 0 ? narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1))) : "";
}

} // namespace quorvane::platform::windows
