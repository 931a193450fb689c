// SPDX-License-Identifier: Apache-2.0
// HTTP for tests: each response handed to the receiver as a server would send it.
#include "platform/fake/fake_http.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::platform::fake {

ErrorOr<int> FakeHttp::get(const HttpRequest& request, HttpReceiver& receiver) {
  // Every request is recorded, even one with no table entry.
  requests.push_back(request);
  auto it = responses.find(request.url);
  if (it == responses.end())
    return make_error_code(HttpError::ConnectFailed);
  const Response& response = it->second;
  std::optional<std::uint64_t> length;
  if (response.sendLength)
    length = response.body.size();
  if (!receiver.onResponse(response.status, length))
    return make_error_code(HttpError::Abandoned);
  std::string_view body = response.body;
  // A chunk of 0 hands the whole body over at once. With 10 bytes and a chunk of 4, the receiver
  // gets 4, 4 and 2. An empty body never calls onData.
  std::size_t step = response.chunk == 0 ? std::max<std::size_t>(body.size(), 1) : response.chunk;
  for (std::size_t at = 0; at < body.size(); at += step)
    if (!receiver.onData(body.substr(at, step)))
      return make_error_code(HttpError::Abandoned);
  if (response.failure)
    return response.failure;
  // A status such as 404 comes back as a value, not as an error.
  return response.status;
}

} // namespace quorvane::platform::fake
