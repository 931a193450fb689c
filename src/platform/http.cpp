// SPDX-License-Identifier: Apache-2.0
// The HTTP facility's errors, shared by its bodies.
#include "platform/http.h"

#include <algorithm>

namespace quorvane::platform {
namespace {

// The category singleton compares by address, so every code made from it matches. Failed, and any
// number outside the enum, fall through to the general message.
class HttpCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "http"; }
  std::string message(int code) const override {
    switch (static_cast<HttpError>(code)) {
    case HttpError::BadUrl:
      return "not an address this transfer may use";
    case HttpError::ConnectFailed:
      return "could not connect to the server (or it could not prove who it is)";
    case HttpError::TimedOut:
      return "the server did not answer in time";
    case HttpError::Incomplete:
      return "the connection ended before the whole file arrived";
    case HttpError::Abandoned:
      return "the transfer was stopped";
    case HttpError::TooSlow:
      return "the server sent the file too slowly";
    case HttpError::Failed:
      break;
    }
    return "the transfer failed";
  }
};

} // namespace

ErrorOr<bool> isHttpsRequest(const HttpRequest& request) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    return request.url.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), request.url.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
  };
  if (startsWithNoCase("https://"))
    return true;
  if (request.httpsOnly || !startsWithNoCase("http://"))
    return make_error_code(HttpError::BadUrl);
  return false;
}

// The first rate window opens at `start` with nothing yet counted.
TransferPace::TransferPace(const HttpRequest& request, Clock::time_point start)
    : deadline_(start + request.deadline), minimumBytes_(request.minimumBytes),
      window_(request.rateWindow), windowStart_(start) {}

// The deadline is checked first, so a transfer past it reports TimedOut even when it was also
// slow. A window of zero or less turns the rate check off. With a 60 s window and a 16384-byte
// minimum, a check at 61 s with 20000 bytes passes and opens the next window at 61 s from 20000. A
// check at 122 s with 30000 bytes then finds only 10000 added and gives TooSlow.
std::optional<HttpError> TransferPace::check(std::uint64_t received, Clock::time_point now) {
  if (now >= deadline_)
    return HttpError::TimedOut;
  if (window_.count() <= 0 || now - windowStart_ < window_)
    return std::nullopt;
  if (received - receivedAtWindowStart_ < minimumBytes_)
    return HttpError::TooSlow;
  windowStart_ = now;
  receivedAtWindowStart_ = received;
  return std::nullopt;
}

// Rounds up, so a fraction of a millisecond left before the deadline gives 1 ms, not 0.
std::chrono::milliseconds TransferPace::remaining(Clock::time_point now) const {
  if (now >= deadline_)
    return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
}

const std::error_category& httpCategory() {
  static const HttpCategory category;
  return category;
}

} // namespace quorvane::platform
