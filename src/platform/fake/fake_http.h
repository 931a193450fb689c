// SPDX-License-Identifier: Apache-2.0
// HTTP for tests: answers from a table a test fills, and a record of every request.
#pragma once

#include "platform/http.h"

#include <cstddef>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvane::platform::fake {

/// Answers requests from a table of responses by URL; anything else is a connection failure.
class FakeHttp final : public Http {
public:
  struct Response {
    Response(int status = 200, std::string body = {}, bool sendLength = true,
             std::error_code failure = {}, std::size_t chunk = 0)
        : status(status), body(std::move(body)), sendLength(sendLength), failure(failure),
          chunk(chunk) {}
    int status = 200;
    std::string body;
    bool sendLength = true;  ///< a "Content-Length" of the body's size
    std::error_code failure; ///< reported after the body, when set
    std::size_t chunk = 0;   ///< the body is handed over in pieces of this size (0: whole)
  };
  std::map<std::string, Response> responses;
  std::vector<HttpRequest> requests;
  ErrorOr<int> get(const HttpRequest& request, HttpReceiver& receiver) override;
};

} // namespace quorvane::platform::fake
