// SPDX-License-Identifier: Apache-2.0
// Fetching from the update server.
#include "update/download.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/datafiles.h"
#include "engine/sigtools.h"

#include <cmath>

namespace quorvane::update {
namespace {

// Progress is reported once per this many bytes of the announced length. For 2500 announced bytes
// the bar gets 41, 82 and then 100, at 1024, 2048 and 2500 bytes.
constexpr std::size_t kChunk = 1024;
// The fewest signatures a downloaded database may hold.
constexpr std::size_t kMinimumKeys = 3;

// A text shorter than the prefix never matches, so substr is never asked for more than the text
// holds.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && app::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

class UpdateErrorCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "quorvane.update"; }
  // Each UpdateError value has its own text; any other number gets the fallback.
  std::string message(int value) const override {
    switch (static_cast<UpdateError>(value)) {
    case UpdateError::ErrorStatus:
      return "the server answered with an error status";
    case UpdateError::NotSignatureFile:
      return "the download is not a signature database";
    case UpdateError::NotSigned:
      return "no trusted key signed it";
    }
    return "unknown update error";
  }
};

/// Hands a body to `store` piece by piece and turns its arrival into the download bar's values.
class BodyReceiver final : public platform::HttpReceiver {
public:
  using Store = std::function<platform::Outcome(std::string_view)>;
  // `progress` is kept by reference, so the caller's function must outlive the receiver, as it
  // does inside fetchBody.
  BodyReceiver(std::uint64_t maxBytes, const ProgressFn& progress, Store store)
      : maxBytes_(maxBytes), progress_(progress), store_(std::move(store)) {}

  // The announced length is kept even when the answer is refused. A non-2xx status, or an
  // announced length above maxBytes, stops the transfer before any body byte is stored.
  bool onResponse(int status, std::optional<std::uint64_t> contentLength) override {
    total_ = contentLength;
    if (status < 200 || status > 299) {
      error_ = {UpdateError::ErrorStatus,
                "the server answered with status " + std::to_string(status)};
      return false;
    }
    if (contentLength && *contentLength > maxBytes_) {
      error_ = {std::errc::file_too_large,
                "the server announced " + std::to_string(*contentLength) + " bytes, too many"};
      return false;
    }
    return true;
  }

  bool onData(std::string_view bytes) override {
    // The limit is tested before storing, so a piece that would cross maxBytes never reaches
    // `store`, and received_ counts only stored bytes.
    if (received_ + bytes.size() > maxBytes_) {
      error_ = {std::errc::file_too_large,
                "the answer is larger than " + std::to_string(maxBytes_) + " bytes"};
      return false;
    }
    if (platform::Outcome stored = store_(bytes); !stored) {
      error_ = std::move(stored);
      return false;
    }
    received_ += bytes.size();
    // One bar value per chunk of the announced length, as each chunk completes.
    while (total_ && counted_ < *total_) {
      std::uint64_t next = std::min<std::uint64_t>(counted_ + kChunk, *total_);
      if (received_ < next)
        break;
      counted_ = next;
      report(progressPercent(*total_, counted_));
    }
    return true;
  }

  /// After the transfer: whether the whole announced body arrived.
  bool complete() {
    // This refuses only when a length was announced and differs from what arrived, e.g. "only 2000
    // of 2500 bytes arrived".
    if (total_ && received_ != *total_) {
      error_ = {platform::HttpError::Incomplete, "only " + std::to_string(received_) + " of " +
                                                     std::to_string(*total_) + " bytes arrived"};
      return false;
    }
    if (!total_)
      report(100);
    return true;
  }

  /// Why the receiver stopped the transfer (or found it incomplete); done when it did not.
  const platform::Outcome& outcome() const { return error_; }
  std::uint64_t received() const { return received_; }

private:
  // With an empty progress function, values are dropped.
  void report(int percent) {
    if (progress_)
      progress_(percent);
  }

  std::uint64_t maxBytes_;
  const ProgressFn& progress_;
  Store store_;
  std::optional<std::uint64_t> total_;
  // The bytes already turned into bar values: a multiple of kChunk, or the whole announced length
  // once it is reached.
  std::uint64_t counted_ = 0;
  std::uint64_t received_ = 0;
  // It stays default-constructed, meaning done, unless the receiver refused or found the body
  // incomplete.
  platform::Outcome error_;
};

/// GETs `url` into `store`: done when the whole body arrived, else why not.
platform::Outcome fetchBody(platform::Http& http, const UpdateServer& server, std::string_view url,
                            const ProgressFn& progress, BodyReceiver::Store store,
                            std::uint64_t& received) {
  std::string address(app::trimBlanks(url));
  if (server.secure() && !startsWithNoCase(address, "https://"))
    return {platform::HttpError::BadUrl,
            "the update server is secure but the file is not offered over https"};
  BodyReceiver receiver(server.maxBytes, progress, std::move(store));
  auto status = http.get(server.request(address), receiver);
  // The received count is handed back before any check, so the caller sees how much arrived even
  // when the fetch failed.
  received = receiver.received();
  // The receiver's own reason comes first, then the transport's error. Completeness is checked
  // only after a transfer that succeeded.
  if (!receiver.outcome())
    return receiver.outcome();
  if (!status)
    return status.error();
  if (!receiver.complete())
    return receiver.outcome();
  return {};
}

} // namespace

const std::error_category& updateErrorCategory() {
  // One static instance, so every error_code of this category compares equal by category.
  static const UpdateErrorCategory category;
  return category;
}

std::string UpdateServer::url(std::string_view path) const {
  std::string base = baseUrl;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + std::string(path);
}

bool UpdateServer::secure() const { return !startsWithNoCase(app::trimBlanks(baseUrl), "http://"); }

platform::HttpRequest UpdateServer::request(const std::string& url) const {
  platform::HttpRequest request;
  request.url = url;
  request.caFile = caFile;
  request.httpsOnly = secure();
  request.connectTimeout = connectTimeout;
  request.stallTimeout = stallTimeout;
  request.deadline = deadline;
  request.minimumBytes = minimumBytes;
  request.rateWindow = rateWindow;
  return request;
}

UpdateServer updateServerOf(app::SettingsStore& settings) {
  UpdateServer server;
  std::string base(app::trimBlanks(settings.setting("update server")));
  // A blank setting keeps the default server; a blank CA setting leaves caFile empty.
  if (!base.empty())
    server.baseUrl = base;
  server.caFile = std::string(app::trimBlanks(settings.setting("update ca file")));
  return server;
}

int progressPercent(std::uint64_t total, std::uint64_t done) {
  // A zero total gives 0 rather than dividing by zero. 512 of 1024 gives 50.
  if (total == 0)
    return 0;
  return static_cast<int>(std::nearbyint(100.0 / static_cast<double>(total) * static_cast<double>(done)));
}

std::string downloadFileName(std::string_view url, bool removeLineBreaks) {
  std::size_t slash = url.rfind('/');
  std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  if (removeLineBreaks)
    for (std::size_t at; (at = name.find("\r\n")) != std::string::npos;)
      name.erase(at, 2);
  return name;
}

platform::ErrorOr<Download> downloadFromServer(platform::Http& http, const UpdateServer& server,
                                               std::string_view url, bool removeLineBreaks,
                                               const ProgressFn& progress) {
  Download result;
  result.name = downloadFileName(url, removeLineBreaks);
  // The body grows in memory as pieces arrive, bounded by the server's maxBytes.
  auto keep = [&](std::string_view bytes) -> platform::Outcome {
    result.body.append(bytes);
    return {};
  };
  std::uint64_t received = 0;
  if (platform::Outcome fetched = fetchBody(http, server, url, progress, keep, received); !fetched)
    return {fetched.error(), fetched.message()};
  return result;
}

platform::ErrorOr<FileDownload> downloadToFile(platform::Http& http, platform::FileSystem& files,
                                               const UpdateServer& server, std::string_view url,
                                               bool removeLineBreaks, const std::string& folder,
                                               const ProgressFn& progress) {
  FileDownload result;
  result.name = downloadFileName(url, removeLineBreaks);
  // The temporary file is made in the target folder itself, so putting it in place later is a
  // rename within that folder.
  auto file = files.createTemporaryFile(folder, std::string(app::kVirSigFile) + ".download");
  if (!file)
    return {file.error(),
            "no temporary file could be made in " + folder + " (" + file.error().message() + ")"};
  auto write = [&](std::string_view bytes) -> platform::Outcome {
    if (std::error_code error = (*file)->write(bytes))
      return {error, "the download could not be written to the disk (" + error.message() + ")"};
    return {};
  };
  if (platform::Outcome fetched = fetchBody(http, server, url, progress, write, result.size);
      !fetched)
    return {fetched.error(), fetched.message()}; // the temporary file goes with `file`
  // The temporary file is owned by the result only when the whole body arrived.
  result.file = std::move(*file);
  return result;
}

namespace {

/// Whether a checked text may replace vir.sig: done when it may, else why not.
platform::Outcome checkSignatureReport(const engine::SignatureReport& report) {
  // The first problem that is not an ordering problem refuses the file, and the refusal names that
  // problem's line.
  for (const engine::SignatureProblem& problem : report.problems) {
    // Order does not matter: the table is sorted when it is loaded.
    if (problem.kind == engine::SignatureProblem::Kind::OutOfOrder)
      continue;
    return {UpdateError::NotSignatureFile,
            "line " + std::to_string(problem.line) + " is not a signature"};
  }
  // E.g. a file of 2 keys is refused with "it holds 2 signatures, fewer than 3".
  if (report.keys < kMinimumKeys)
    return {UpdateError::NotSignatureFile, "it holds " + std::to_string(report.keys) +
                                               " signatures, fewer than " +
                                               std::to_string(kMinimumKeys)};
  return {};
}

// Shared by both overloads, so an empty download is refused with the same text either way.
const platform::Outcome kEmptyDownload{UpdateError::NotSignatureFile, "the file is empty"};

} // namespace

platform::Outcome checkSignatureDownload(std::string_view body) {
  // An empty text is refused before the verifier sees it.
  if (body.empty())
    return kEmptyDownload;
  return checkSignatureReport(engine::verifySignatureText(body));
}

platform::Outcome readDownloadedFile(platform::InputFile& file,
                                     const std::function<void(std::string_view)>& piece) {
  // One 64 KiB buffer is reused for every read. A read of zero bytes ends the loop as done.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto n = file.read(buffer.data(), buffer.size());
    if (!n)
      return {n.error(), "it could not be read back (" + n.error().message() + ")"};
    if (*n == 0)
      return {};
    // The view points into the buffer, so it is valid only during this call.
    piece(std::string_view(buffer.data(), *n));
  }
}

platform::Outcome checkSignatureDownload(platform::InputFile& file) {
  engine::SignatureTextChecker checker;
  std::uint64_t total = 0;
  if (platform::Outcome read = readDownloadedFile(file,
                                                  [&](std::string_view piece) {
                                                    // Bytes are counted as they pass, since the checker
                                                    // is fed in pieces and the file's emptiness is known
                                                    // only after the last read.
                                                    total += piece.size();
                                                    checker.feed(piece);
                                                  });
      !read)
    return read;
  if (total == 0)
    return kEmptyDownload;
  return checkSignatureReport(checker.finish());
}

} // namespace quorvane::update
