// SPDX-License-Identifier: Apache-2.0
// Fetching from the update server: the server settings, the download routine with its progress
// figures, and the checks a signature file passes before it replaces vir.sig.
#pragma once

#include "app/settings.h"
#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::update {

/// Refusals of an update that no system error says well; the outcome's text says more.
enum class UpdateError {
  ErrorStatus = 1,  ///< the server answered with an error status
  NotSignatureFile, ///< the download is not a signature database
  NotSigned,        ///< no trusted key signed it, or its signature file is not one
};
const std::error_category& updateErrorCategory();
inline std::error_code make_error_code(UpdateError error) {
  return {static_cast<int>(error), updateErrorCategory()};
}

} // namespace quorvane::update

template <> struct std::is_error_code_enum<quorvane::update::UpdateError> : std::true_type {};

namespace quorvane::update {

/// Where updates come from unless the "update server" setting says otherwise.
inline constexpr std::string_view kDefaultUpdateServer = "https://update.quorvane.com";
inline constexpr std::string_view kManifestPath = "/updates.txt";
inline constexpr std::string_view kFirstDatabasePath = "/vir.zip";

struct UpdateServer {
  std::string baseUrl{kDefaultUpdateServer}; ///< scheme and host, maybe a port and a folder
  std::string caFile;                        ///< extra trusted authorities (PEM), if any
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds stallTimeout{30000};
  std::chrono::milliseconds deadline{std::chrono::minutes(10)}; ///< for one whole transfer
  std::uint64_t minimumBytes = 16 * 1024;           ///< at least this much per rate window
  std::chrono::milliseconds rateWindow{std::chrono::minutes(1)};
  std::uint64_t maxBytes = std::uint64_t{1} << 30; ///< larger answers are refused

  /// The address of a path on the server ("/updates.txt").
  std::string url(std::string_view path) const;
  /// True unless the server is reached over plain http; then every download must be https too.
  bool secure() const;
  /// A request for `url` with this server's limits and authorities.
  platform::HttpRequest request(const std::string& url) const;
};

/// The server of the "update server" and "update ca file" settings.
UpdateServer updateServerOf(app::SettingsStore& settings);

/// The download bar's value once `done` of `total` bytes are in: 100 / total × done, to the
/// nearest whole number, halves to the even one.
int progressPercent(std::uint64_t total, std::uint64_t done);

/// The file name a download is saved under: the text after the last "/" (the whole URL when
/// there is none), every CR LF pair removed when asked.
std::string downloadFileName(std::string_view url, bool removeLineBreaks);

using ProgressFn = std::function<void(int percent)>;

/// A download held in memory.
struct Download {
  std::string name; ///< the file name of the URL
  std::string body; ///< the whole body
};

/// The download routine: GETs `url` (blanks around it trimmed) and reports progress once per
/// 1024-byte chunk of the announced "Content-Length" (and 100 at the end when none was
/// announced). Fails on an error status, a body shorter than announced, a stalled transfer, or
/// an http URL from a secure server; the error's message() says which.
platform::ErrorOr<Download> downloadFromServer(platform::Http& http, const UpdateServer& server,
                                               std::string_view url, bool removeLineBreaks,
                                               const ProgressFn& progress = {});

/// A download held in a temporary file of a folder until it is put in place.
struct FileDownload {
  std::string name;                              ///< the file name of the URL
  std::unique_ptr<platform::TemporaryFile> file; ///< removed unless put in place
  std::uint64_t size = 0;                        ///< the bytes that arrived
};

/// As downloadFromServer, but the body goes to a new temporary file in `folder` as it arrives
/// (never into memory); the file is removed when the download fails.
platform::ErrorOr<FileDownload> downloadToFile(platform::Http& http, platform::FileSystem& files,
                                               const UpdateServer& server, std::string_view url,
                                               bool removeLineBreaks, const std::string& folder,
                                               const ProgressFn& progress = {});

/// Reads a downloaded file to its end, handing over each piece: done when all was read, else
/// the read's error ("it could not be read back (...)").
platform::Outcome readDownloadedFile(platform::InputFile& file,
                                     const std::function<void(std::string_view)>& piece);

/// Whether a downloaded text may replace vir.sig: done when it may, else
/// UpdateError::NotSignatureFile saying why (a line that is not a key, fewer than three keys).
platform::Outcome checkSignatureDownload(std::string_view body);
/// The same for a downloaded file, read in pieces.
platform::Outcome checkSignatureDownload(platform::InputFile& file);

} // namespace quorvane::update
