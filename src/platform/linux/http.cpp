// SPDX-License-Identifier: Apache-2.0
// HTTP(S) transfers through libcurl.
#include "platform/linux/linux_platform.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace quorvane::platform {
namespace {

// TLS handshake and certificate failures count as ConnectFailed, like DNS and TCP failures; a
// write error or a callback abort means this side gave up (Abandoned); every code not listed
// becomes Failed.
HttpError errorOfCurl(CURLcode code) {
  switch (code) {
  case CURLE_UNSUPPORTED_PROTOCOL:
  case CURLE_URL_MALFORMAT:
    return HttpError::BadUrl;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_CONNECT:
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CACERT_BADFILE:
    return HttpError::ConnectFailed;
  case CURLE_OPERATION_TIMEDOUT:
    return HttpError::TimedOut;
  case CURLE_PARTIAL_FILE:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
    return HttpError::Incomplete;
  case CURLE_WRITE_ERROR:
  case CURLE_ABORTED_BY_CALLBACK:
    return HttpError::Abandoned;
  default:
    return HttpError::Failed;
  }
}

// State shared by onBody and onProgress through curl's user pointers; it lives on get's stack for
// exactly the span of curl_easy_perform.
struct Transfer {
  Transfer(CURL* h, HttpReceiver& r, const HttpRequest& request)
      : handle(h), receiver(r), stallLimit(request.stallTimeout), pace(request) {}
  CURL* handle;
  HttpReceiver& receiver;
  std::chrono::milliseconds stallLimit;
  TransferPace pace;
  bool responded = false;
  std::optional<HttpError> stopped; ///< why the transfer was cut off here
  // Starts at -1, so the first progress call, even with 0 bytes received, counts as a change and
  // restarts the stall clock.
  curl_off_t received = -1;
  std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();

  // Runs once, before the first body bytes or after perform when there was no body; a
  // Content-Length curl reports as -1 reaches the receiver as none, and a false answer stops the
  // transfer.
  bool respond() {
    responded = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> contentLength;
    if (length >= 0)
      contentLength = static_cast<std::uint64_t>(length);
    return receiver.onResponse(static_cast<int>(status), contentLength);
  }
};

// A refusal by the receiver makes curl fail with CURLE_WRITE_ERROR, which get reports as Abandoned
// because stopped stays unset.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  if (!transfer->responded && !transfer->respond())
    return bytes == 0 ? 1 : 0; // any other count stops the transfer
  return transfer->receiver.onData(std::string_view(data, bytes)) ? bytes : (bytes == 0 ? 1 : 0);
}

/// Called by curl at least once a second: abandons a transfer past its deadline or below its
/// minimum rate, and one that received nothing for too long (the connection phase has its own
/// limit).
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  // The pace verdict is taken on every call and overwrites stopped; a negative byte count is
  // checked as 0.
  transfer->stopped = transfer->pace.check(static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0)), now);
  if (transfer->stopped)
    return 1;
  // Any change in the received count is progress.
  if (received != transfer->received) {
    transfer->received = received;
    transfer->lastProgress = now;
    return 0;
  }
  // A connect time of 0 means no connection yet: the stall clock is held at now, so the wait to
  // connect is bounded by CURLOPT_CONNECTTIMEOUT_MS alone and the stall window opens only once
  // connected.
  curl_off_t connected = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected == 0) {
    transfer->lastProgress = now;
    return 0;
  }
  // With a stallLimit of 30000 ms, a last change at t=0 and a call at t=31 s, the transfer stops
  // as TimedOut.
  if (now - transfer->lastProgress > transfer->stallLimit)
    transfer->stopped = HttpError::TimedOut;
  return transfer->stopped ? 1 : 0;
}

} // namespace

CurlHttp::CurlHttp() {
  static std::once_flag once;
  // call_once runs the global setup a single time per process, even when several instances are
  // built at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ErrorOr<int> CurlHttp::get(const HttpRequest& request, HttpReceiver& receiver) {
  auto https = isHttpsRequest(request);
  if (!https)
    return https.error();
  // curl_easy_cleanup frees the handle on every return path.
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle)
    return make_error_code(HttpError::Failed);
  CURL* h = handle.get();
  Transfer transfer(h, receiver, request);
  const char* protocols = request.httpsOnly ? "https" : "http,https";
  // A redirect from https never falls back to plain http.
  const char* redirects = *https ? "https" : protocols;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for its timeouts, which other threads of the process would also
  // see.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvane-Antimalware");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name, not merely to exist.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) {
    // The extra authorities come from the file; the system's stay in use through its folder.
    curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    if (::access("/etc/ssl/certs", R_OK) == 0)
      curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  CURLcode code = curl_easy_perform(h);
  // A cause recorded by onProgress wins over curl's generic aborted-by-callback code, so deadlines
  // and stalls report TimedOut or the pace's own error.
  if (code != CURLE_OK)
    return make_error_code(transfer.stopped ? *transfer.stopped : errorOfCurl(code));
  if (!transfer.responded && !transfer.respond()) // an empty body
    return make_error_code(HttpError::Abandoned);
  // Any status, 4xx and 5xx included, is returned as a value for the caller to judge.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

} // namespace quorvane::platform
