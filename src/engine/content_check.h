// The check of a file's content: one verdict (not listed, listed, or not checked and why) for the
// scan, the guards and standard input alike. Nothing here acts on a file or records a threat.
#pragma once

#include "engine/fingerprint.h"
#include "engine/run_control.h"
#include "engine/safelist.h"
#include "engine/sigtable.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::engine {

/// The program files installed beside this one (the command, the desktop program, the
/// updater), by identity: whatever their names or paths, these files are never looked up. No
/// other file is ever skipped for its name: a name is the choice of whoever made the file.
inline constexpr std::array<const char*, 3> kInstalledProgramNames = {"quorvane", "quorvaneam",
                                                                      "exeupdt"};
std::vector<platform::FileIdentity> ownProgramIdentities(platform::Platform& platform);

/// The list a detection of today comes from: the MD5 digests and lengths of vir.sig and user.sig.
inline constexpr std::string_view kMd5ListName = "MD5 list";
/// Why a file was not checked, as a person is told.
inline constexpr std::string_view kChangedWhileChecked = "it changed while it was being checked";
inline constexpr std::string_view kReadTooSlowly = "reading it took longer than 3 seconds";

/// A detection that carries no name of its own (a key of vir.sig or user.sig no list names).
inline constexpr std::string_view kUnnamedThreat = "Quorvane.Threat";

/// What found a detection.
enum class MatchEngine {
  Md5,    ///< a key (MD5 and length) of the signature table or a named MD5 list
  Sha256, ///< a SHA-256 digest and length of the SHA-256 list
  Rule,   ///< a content rule
};
/// The engine's name as the JSON output gives it: "md5", "sha256", "rule".
std::string_view matchEngineName(MatchEngine engine);

enum class VerdictKind {
  NotListed,  ///< nothing lists the file (or it was not read: no key can match it)
  Listed,     ///< a list names it: a threat
  NotChecked, ///< it could not be checked: never to be taken for clean
};

/// What the check of one file's content found.
struct Verdict {
  VerdictKind kind = VerdictKind::NotListed;
  /// The file was read whole and its digest and size looked up.
  bool lookedUp = false;
  std::string digest;              ///< lower-case MD5 of what was read; "" when nothing was
  std::uint64_t size = 0;          ///< the length looked up
  platform::FileIdentity identity; ///< the file that was read
  std::string key;                 ///< looked up: the key text of its digest and size
  bool safeListed = false;         ///< listed, but the user marked its digest safe
  std::string detection;  ///< Listed: the detection's name (the key the list carries for it)
  std::string listedIn;   ///< Listed: which list said so (kMd5ListName)
  std::string name;       ///< Listed: what was found (kUnnamedThreat for a key without a name)
  MatchEngine engine = MatchEngine::Md5; ///< Listed: what found it
  /// Listed or NotChecked inside an archive: the member's path below the file, nested parts
  /// joined by "//" ("" = the file itself). The file acted on is always the file checked.
  std::string member;
  std::string notChecked; ///< NotChecked: why, for a person
  bool cancelled = false; ///< NotChecked because the run was cancelled: nothing to tell of
};

/// True for a file whose content is checked at all: a regular file below the size limit.
bool withinContentScope(const platform::FileStatus& status);

/// Opens the very file a check is about, from its first byte.
using FileOpener = std::function<platform::ErrorOr<std::unique_ptr<platform::InputFile>>()>;

/// How a check reads a file.
struct ContentReading {
  RunControl* control = nullptr; ///< pauses and cancels the reading between pieces
  int pieceSize = kDefaultPieceSize;
  /// A read that took longer than kHashTimeLimitMs (time the run was paused or the process
  /// stopped left out) gives no verdict.
  bool timeLimited = false;
  /// Only a read of exactly the length the status gave counts: a file that grew or shrank since
  /// its status was taken was not read as that file.
  bool wholeAtStatusLength = false;
};
/// A scan's reading: time-limited, paused and cancelled by the run.
inline ContentReading scanReading(RunControl* control, int pieceSize) {
  return {control, pieceSize, true, false};
}
/// A guard's reading: the file whole, at the length its status gave.
inline ContentReading guardReading(int pieceSize) {
  return {nullptr, pieceSize, false, true};
}

class ContentCheck {
public:
  ContentCheck(platform::Platform& platform, const std::string& appFolder,
               SignatureDatabase& signatures);

  /// Pins the current signature table (a scan keeps the table it started with); unpinned, every
  /// check takes the current one.
  void pinTable() { pinned_ = signatures_.current(); }
  void unpinTable() { pinned_.reset(); }
  /// The table checks look up in now.
  std::shared_ptr<const SignatureTable> table() const {
    return pinned_ ? pinned_ : signatures_.current();
  }

  /// False for a length whose content cannot matter: at the size limit, or one no key carries.
  bool lengthMayMatch(std::uint64_t size) const;
  /// Whether a file of this status must be read to be checked: a regular file of a length that
  /// may match, and not one of this program's installed files. A file that needs no reading is
  /// not listed.
  bool needsReading(const platform::FileStatus& status) const;

  /// The verdict on the file of this status: nothing is read when it needs no reading; otherwise
  /// `open` gives the file, read as `reading` says. A file that cannot be opened or read, that is
  /// another file than the status names, or that breaks a rule of `reading` is NotChecked. Safe
  /// to call from several threads at once.
  Verdict check(const platform::FileStatus& status, const FileOpener& open,
                const ContentReading& reading);
  /// The verdict on data whose length is not known before it is read (standard input): read to
  /// its end, then looked up unless it reached the size limit.
  Verdict checkData(platform::InputFile& data, int pieceSize);

private:
  bool needsReadingWith(const SignatureTable& table, const platform::FileStatus& status) const;
  Verdict read(const SignatureTable& table, const platform::FileStatus& status,
               const FileOpener& open, const ContentReading& reading);
  void lookUp(Verdict& verdict, const SignatureTable& table);

  platform::Platform& p_;
  SignatureDatabase& signatures_;
  SafeList safe_;
  std::vector<platform::FileIdentity> ownPrograms_;
  std::shared_ptr<const SignatureTable> pinned_;
};

} // namespace quorvane::engine
