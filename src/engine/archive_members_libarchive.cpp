// SPDX-License-Identifier: Apache-2.0
// Archive members read with libarchive, from memory: every archive format it reads (but those
// that would read other files) and single compressed streams, each member read whole within the
// limits, nested archives opened in turn.
#include "engine/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace quorvane::engine {
namespace {

using namespace std::string_view_literals;

/// How much of a member is expanded between two looks at the limits and the run's control.
constexpr std::size_t kBlockSize = 64 * 1024;

/// Archives inside archives, at most, whatever the limits say: each is read on the stack.
constexpr int kDeepestNesting = 64;

using SupportFunction = int (*)(struct archive*);

/// The formats read: all libarchive reads but mtree, whose entries name files of this machine to
/// take their content from, and "empty", for an empty file is no archive.
constexpr SupportFunction kFormats[] = {
    archive_read_support_format_7zip,    archive_read_support_format_ar,
    archive_read_support_format_cab,     archive_read_support_format_cpio,
    archive_read_support_format_iso9660, archive_read_support_format_lha,
    archive_read_support_format_rar,     archive_read_support_format_rar5,
    archive_read_support_format_tar,     archive_read_support_format_warc,
    archive_read_support_format_xar,     archive_read_support_format_zip};

/// The compression filters libarchive may know; only those it decodes itself are used (see
/// builtInFilters).
constexpr SupportFunction kFilters[] = {
    archive_read_support_filter_bzip2, archive_read_support_filter_compress,
    archive_read_support_filter_gzip,  archive_read_support_filter_grzip,
    archive_read_support_filter_lrzip, archive_read_support_filter_lz4,
    archive_read_support_filter_lzip,  archive_read_support_filter_lzma,
    archive_read_support_filter_lzop,  archive_read_support_filter_rpm,
    archive_read_support_filter_uu,    archive_read_support_filter_xz,
    archive_read_support_filter_zstd};

/// The filters libarchive decodes in this process. A filter whose library it was built without
/// (and lrzip and grzip always) would start an outside program on the data: one is never
/// started on a file being checked, and such a filter answers ARCHIVE_WARN when it is added.
const std::vector<SupportFunction>& builtInFilters() {
  static const std::vector<SupportFunction> filters = [] {
    std::vector<SupportFunction> found;
    for (SupportFunction filter : kFilters) {
      struct archive* probe = archive_read_new();
      if (probe && filter(probe) == ARCHIVE_OK)
        found.push_back(filter);
      archive_read_free(probe);
    }
    return found;
  }();
  return filters;
}

struct ReaderFree {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;

/// A reader of `content` with every filter decoded here and either the archive formats or, for
/// a single compressed stream, the "raw" format that takes any data as one member; null when
/// none of them knows the content (libarchive chooses the filters and the format on opening).
Reader openReader(std::span<const std::uint8_t> content, bool singleStream) {
  Reader reader(archive_read_new());
  if (!reader)
    throw std::bad_alloc();
  for (SupportFunction filter : builtInFilters())
    filter(reader.get());
  if (singleStream) {
    archive_read_support_format_raw(reader.get());
    // A stream of nothing (a gzip of an empty file) is read, with no member.
    archive_read_support_format_empty(reader.get());
  } else {
    for (SupportFunction format : kFormats)
      format(reader.get());
  }
  if (archive_read_open_memory(reader.get(), content.data(), content.size()) < ARCHIVE_WARN)
    return nullptr;
  return reader;
}

/// A reader of `content` as a single compressed stream: null when no filter decodes it (the
/// "raw" format takes any data, and data no filter decoded is no stream).
Reader openSingleStream(std::span<const std::uint8_t> content) {
  Reader reader = openReader(content, true);
  if (reader && archive_filter_count(reader.get()) < 2)
    return nullptr;
  return reader;
}

/// zlib's window bits for a gzip stream (and nothing else).
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

/// Whether `content` is a gzip stream the reader decoded.
bool hasGzipStream(struct archive* reader, std::span<const std::uint8_t> content) {
  if (content.size() < 2 || content[0] != 0x1F || content[1] != 0x8B)
    return false;
  for (int filter = 0; filter < archive_filter_count(reader); ++filter)
    if (archive_filter_code(reader, filter) == ARCHIVE_FILTER_GZIP)
      return true;
  return false;
}

std::string errorOf(struct archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unknown error";
}

/// A member's bytes, grown with realloc so that a large buffer moves its pages rather than
/// copying them.
class MemberBuffer {
public:
  MemberBuffer() = default;
  ~MemberBuffer() { std::free(data_); }
  MemberBuffer(const MemberBuffer&) = delete;
  MemberBuffer& operator=(const MemberBuffer&) = delete;

  void reserve(std::size_t capacity) {
    if (capacity <= capacity_)
      return;
    void* grown = std::realloc(data_, capacity);
    if (!grown)
      throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
  }
  std::uint8_t* end() { return data_ + size_; }
  void grow(std::size_t count) { size_ += count; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

std::string_view textOf(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Enough of a stream's content to tell an archive by, an ISO 9660 image's mark included.
constexpr std::uint64_t kArchiveHeadSize = 36 * 1024;

/// Whether `head` starts a compressed stream libarchive may decode (gzip, bzip2, xz, zstd,
/// lzip, lz4), rather than an archive of members.
bool startsCompressedStream(std::string_view head) {
  for (std::string_view magic : {"\x1F\x8B"sv, "BZh"sv,
                                 "\xFD"
                                 "7zXZ\x00"sv,
                                 "\x28\xB5\x2F\xFD"sv, "LZIP"sv, "\x04\x22\x4D\x18"sv})
    if (head.starts_with(magic))
      return true;
  return false;
}

/// Whether a single gzip stream's trailer holds the CRC-32 and length of `decoded`: then the
/// stream decoded to what it held, and zlib need not inflate it again to tell.
bool endsWithChecksumOf(std::span<const std::uint8_t> stream,
                        std::span<const std::uint8_t> decoded) {
  constexpr std::size_t kTrailerSize = 8;
  if (stream.size() < kTrailerSize)
    return false;
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(stream[at]) |
           static_cast<std::uint32_t>(stream[at + 1]) << 8 |
           static_cast<std::uint32_t>(stream[at + 2]) << 16 |
           static_cast<std::uint32_t>(stream[at + 3]) << 24;
  };
  const std::size_t trailer = stream.size() - kTrailerSize;
  const auto crc = crc32_z(0, decoded.data(), decoded.size());
  return crc == le32(trailer) && static_cast<std::uint32_t>(decoded.size()) == le32(trailer + 4);
}

bool hasAt(std::string_view head, std::size_t offset, std::string_view magic) {
  return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

bool isHexDigits(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

/// The binary cpio header: its magic in either byte order and a name length a path can have.
bool looksLikeBinaryCpio(std::string_view head) {
  constexpr std::size_t kHeaderSize = 26;
  constexpr std::size_t kNameSizeField = 20;
  if (head.size() < kHeaderSize)
    return false;
  auto byteAt = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at]));
  };
  bool littleEndian = hasAt(head, 0, "\xC7\x71"sv);
  if (!littleEndian && !hasAt(head, 0, "\x71\xC7"sv))
    return false;
  unsigned nameSize = littleEndian ? byteAt(kNameSizeField) | byteAt(kNameSizeField + 1) << 8
                                   : byteAt(kNameSizeField) << 8 | byteAt(kNameSizeField + 1);
  return nameSize >= 1 && nameSize <= 4096;
}

/// A tar header without the "ustar" mark (the oldest tar): a name, and a checksum field in
/// octal that matches the sum of the header's bytes with that field counted as spaces.
bool looksLikeOldTarHeader(std::string_view head) {
  constexpr std::size_t kHeaderSize = 512;
  constexpr std::size_t kChecksumAt = 148;
  constexpr std::size_t kChecksumSize = 8;
  if (head.size() < kHeaderSize || head[0] == '\0')
    return false;
  std::uint32_t stated = 0;
  bool digits = false;
  bool ended = false;
  for (char c : head.substr(kChecksumAt, kChecksumSize)) {
    if (c >= '0' && c <= '7' && !ended) {
      stated = stated * 8 + static_cast<std::uint32_t>(c - '0');
      digits = true;
    } else if (c == ' ' || c == '\0') {
      ended = digits || ended;
    } else {
      return false;
    }
  }
  if (!digits)
    return false;
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < kHeaderSize; ++at)
    sum += at >= kChecksumAt && at < kChecksumAt + kChecksumSize
               ? static_cast<std::uint32_t>(' ')
               : static_cast<std::uint32_t>(static_cast<unsigned char>(head[at]));
  return sum == stated;
}

/// Whether libarchive's entry is a member whose content is checked: a regular file, not a link.
bool isRegularMember(struct archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && !archive_entry_symlink(entry);
}

std::string memberName(struct archive_entry* entry) {
  if (const char* name = archive_entry_pathname_utf8(entry))
    return name;
  if (const char* name = archive_entry_pathname(entry))
    return name;
  return {};
}

std::string joinedPath(const std::string& archivePath, const std::string& member) {
  return archivePath.empty() ? member : archivePath + std::string(kMemberSeparator) + member;
}

/// One reading of an outermost archive and everything nested in it, with its counts.
class MemberReading {
public:
  MemberReading(std::span<const std::uint8_t> outermost, const ArchiveLimits& limits,
                const MemberVisitor& visit, RunControl* control)
      : limits_(limits), visit_(visit), control_(control) {
    double ratioBytes = limits.maxRatio * static_cast<double>(outermost.size());
    std::uint64_t byRatio = 0;
    if (ratioBytes >= 1.8e19)
      byRatio = std::numeric_limits<std::uint64_t>::max();
    else if (ratioBytes > 0)
      byRatio = static_cast<std::uint64_t>(ratioBytes);
    expansionAllowed_ = std::min(limits.maxExpandedBytes, std::max(limits.ratioFloor, byRatio));
  }

  ArchiveReading read(std::span<const std::uint8_t> content) {
    Level level = readArchive(content, "", 0);
    if (level == Level::NotAnArchive)
      return {};
    if (level == Level::Done)
      result_.kind = ArchiveReading::Kind::Read;
    return result_;
  }

private:
  /// What reading one archive came to; Ended leaves the whole reading's result in result_.
  /// HoldsArchive: a compressed stream whose content is an archive, for the formats to read.
  /// Partial: an entry expanded up to the bytes asked, with more to come.
  enum class Level { NotAnArchive, Done, Ended, HoldsArchive, Partial };

  Level notChecked(std::string why, std::string member) {
    result_ = {ArchiveReading::Kind::NotChecked, std::move(why), std::move(member)};
    return Level::Ended;
  }
  Level cancelled() { return notChecked("", ""); }
  Level damaged(struct archive* reader, const std::string& member) {
    if (archive_read_has_encrypted_entries(reader) > 0)
      return notChecked(std::string(kMemberEncrypted), member);
    Level ended = notChecked("the archive is damaged: " + errorOf(reader), member);
    result_.ofTheMoment = archive_errno(reader) == ENOMEM;
    return ended;
  }

  /// Reads `content` as an archive (or a single compressed stream) found at `path` (empty for
  /// the outermost), `depth` archives deep.
  Level readArchive(std::span<const std::uint8_t> content, const std::string& path, int depth) {
    if (content.empty())
      return Level::NotAnArchive;
    // A member is opened where a file would be, by its magic bytes: bidding every format on
    // every member (most are no archive) cost more than reading them.
    if (depth > 0 && !looksLikeArchive(textOf(content)))
      return Level::NotAnArchive;
    if (startsCompressedStream(textOf(content)))
      if (Level stream = readCompressedStream(content, path, depth); stream != Level::HoldsArchive)
        return stream;
    // No archive format: a compressed stream of something else is a stream of one member.
    Reader reader = openReader(content, false);
    if (!reader)
      reader = openSingleStream(content);
    if (!reader) {
      std::string_view head(reinterpret_cast<const char*>(content.data()), content.size());
      if (looksLikeArchive(head))
        return notChecked("the archive is damaged: its format was not recognised", path);
      return Level::NotAnArchive;
    }
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (Level tooDeep = beyondDeepest(path, depth); tooDeep == Level::Ended)
      return tooDeep;
    while (status != ARCHIVE_EOF) {
      if (status < ARCHIVE_WARN)
        return damaged(reader.get(), path);
      if (++members_ > limits_.maxMembers)
        return notChecked(
            "the archive has more than " + std::to_string(limits_.maxMembers) + " members", path);
      std::string member = joinedPath(path, memberName(entry));
      // The data of an entry that is no member (a folder, a link, a device may carry some in a
      // crafted archive) is expanded too, within the same limits, rather than skipped unseen.
      Level read = isRegularMember(entry) ? readMember(reader.get(), entry, member, depth)
                                          : expandEntry(reader.get(), member, nullptr);
      if (read == Level::Ended)
        return read;
      if (control_ && !control_->checkpoint())
        return cancelled();
      status = archive_read_next_header(reader.get(), &entry);
    }
    if (hasGzipStream(reader.get(), content))
      return checkGzipStreams(content, path);
    return Level::Done;
  }

  Level beyondDeepest(const std::string& path, int depth) {
    const int deepest = std::min(limits_.maxDepth, kDeepestNesting);
    if (depth > deepest)
      return notChecked("archives nested deeper than " + std::to_string(deepest), path);
    return Level::Done;
  }

  /// Reads a compressed stream (its magic bytes say so) as one member, unless what it holds
  /// starts like an archive (a .tar.gz): then HoldsArchive, with nothing counted, for the formats
  /// to read it and name its members directly under `path`. Trying the formats first decoded
  /// every plain .gz twice.
  Level readCompressedStream(std::span<const std::uint8_t> content, const std::string& path,
                             int depth) {
    Reader reader = openSingleStream(content);
    if (!reader)
      return Level::HoldsArchive; // no filter decodes it: the formats try, and name the damage
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      return Level::Done;
    if (status < ARCHIVE_WARN)
      return damaged(reader.get(), path);
    if (Level tooDeep = beyondDeepest(path, depth); tooDeep == Level::Ended)
      return tooDeep;
    const std::uint64_t expandedBefore = expanded_;
    if (++members_ > limits_.maxMembers)
      return notChecked(
          "the archive has more than " + std::to_string(limits_.maxMembers) + " members", path);
    std::string member = joinedPath(path, memberName(entry));
    MemberBuffer stream;
    Level head = expandEntry(reader.get(), member, &stream, kArchiveHeadSize);
    if (head != Level::Done && head != Level::Partial)
      return head;
    if (looksLikeArchive(textOf(stream.bytes()))) {
      --members_;
      expanded_ = expandedBefore;
      return Level::HoldsArchive;
    }
    if (head == Level::Partial)
      if (Level rest = expandEntry(reader.get(), member, &stream); rest != Level::Done)
        return rest;
    if (!visit_(member, stream.bytes())) {
      result_ = {ArchiveReading::Kind::Read, "", ""};
      return Level::Ended;
    }
    if (readArchive(stream.bytes(), member, depth + 1) == Level::Ended)
      return Level::Ended;
    if (hasGzipStream(reader.get(), content) && !endsWithChecksumOf(content, stream.bytes()))
      return checkGzipStreams(content, path);
    return Level::Done;
  }

  /// libarchive's gzip reader does not check a stream's CRC, so damage that inflates to other
  /// bytes would pass unseen: zlib inflates the stream again to check it, up to a little past
  /// what the limits let the reading expand (the stream holds the archive's own headers, and
  /// may go on past the archive's end).
  Level checkGzipStreams(std::span<const std::uint8_t> content, const std::string& path) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
      throw std::bad_alloc();
    std::unique_ptr<z_stream, decltype(&inflateEnd)> ending(&stream, inflateEnd);
    auto scratch = std::make_unique_for_overwrite<Bytef[]>(kBlockSize);
    const std::uint64_t bound = expansionAllowed_ + expansionAllowed_ / 16 + kBlockSize;
    std::uint64_t inflated = 0;
    std::size_t offset = 0;
    while (true) {
      std::size_t piece = std::min<std::size_t>(content.size() - offset, kBlockSize);
      stream.next_in = const_cast<Bytef*>(content.data() + offset);
      stream.avail_in = static_cast<uInt>(piece);
      stream.next_out = scratch.get();
      stream.avail_out = static_cast<uInt>(kBlockSize);
      int status = inflate(&stream, Z_NO_FLUSH);
      offset += piece - stream.avail_in;
      inflated += kBlockSize - stream.avail_out;
      if (status == Z_STREAM_END) {
        std::span<const std::uint8_t> rest = content.subspan(offset);
        if (rest.size() < 2 || rest[0] != 0x1F || rest[1] != 0x8B)
          return Level::Done; // the last stream, and what libarchive ignores after it
        inflateReset(&stream);
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return notChecked(std::string("the archive is damaged: ") +
                              (stream.msg ? stream.msg : "its gzip stream is not valid"),
                          path);
      } else if (offset == content.size() && stream.avail_out != 0) {
        return notChecked("the archive is damaged: its gzip stream is cut short", path);
      }
      if (inflated > bound)
        return expandedTooMuch(path);
      if (control_ && !control_->checkpoint())
        return cancelled();
    }
  }

  /// Expands the member at the reader's position, visits it, and reads it as an archive.
  Level readMember(struct archive* reader, struct archive_entry* entry, const std::string& path,
                   int depth) {
    if (archive_entry_is_encrypted(entry))
      return notChecked(std::string(kMemberEncrypted), path);
    std::uint64_t declared = 0;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      declared = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > limits_.maxMemberBytes)
        return memberTooLarge(path);
    }
    MemberBuffer content;
    content.reserve(static_cast<std::size_t>(
        std::min(std::max<std::uint64_t>(declared, kBlockSize), memberRoom() + kBlockSize)));
    if (Level expanded = expandEntry(reader, path, &content); expanded != Level::Done)
      return expanded;
    if (archive_entry_hardlink(entry) && content.size() == 0)
      return Level::Done; // a link to a member met before: no content of its own
    if (!visit_(path, content.bytes())) {
      result_ = {ArchiveReading::Kind::Read, "", ""};
      return Level::Ended;
    }
    Level inner = readArchive(content.bytes(), path, depth + 1);
    return inner == Level::Ended ? inner : Level::Done;
  }

  /// What the limits let one member grow to: its buffer never holds more than that and a block,
  /// whatever a header claims.
  std::uint64_t memberRoom() const {
    return std::min(limits_.maxMemberBytes, expansionAllowed_ - expanded_);
  }

  /// Expands the data of the entry at the reader's position block by block into `content`, or
  /// for an entry that is no member into a scratch block, within the limits. Where `content`
  /// holds `stopAt` bytes or more before the entry's end, it stops there (Partial); a later call
  /// goes on from what `content` holds.
  Level expandEntry(struct archive* reader, const std::string& path, MemberBuffer* content,
                    std::uint64_t stopAt = std::numeric_limits<std::uint64_t>::max()) {
    MemberBuffer scratch;
    MemberBuffer& into = content ? *content : scratch;
    std::uint64_t entryBytes = into.size();
    while (true) {
      if (content && into.size() >= stopAt)
        return Level::Partial;
      if (into.capacity() - into.size() < kBlockSize) {
        // Room for a block, and twice as much as held where the limits leave that much.
        std::uint64_t left =
            std::min(limits_.maxMemberBytes - entryBytes, expansionAllowed_ - expanded_);
        into.reserve(into.size() + kBlockSize +
                     static_cast<std::size_t>(std::min<std::uint64_t>(into.capacity(), left)));
      }
      la_ssize_t count = archive_read_data(reader, into.end(), kBlockSize);
      if (count < 0)
        return damaged(reader, path);
      if (count == 0)
        return Level::Done;
      if (content)
        into.grow(static_cast<std::size_t>(count));
      entryBytes += static_cast<std::uint64_t>(count);
      expanded_ += static_cast<std::uint64_t>(count);
      if (entryBytes > limits_.maxMemberBytes)
        return memberTooLarge(path);
      if (expanded_ > expansionAllowed_)
        return expandedTooMuch(path);
      if (control_ && !control_->checkpoint())
        return cancelled();
    }
  }

  Level memberTooLarge(const std::string& path) {
    return notChecked(
        "a member is larger than " + std::to_string(limits_.maxMemberBytes) + " bytes", path);
  }
  /// Past the bytes all members may expand to, or past the ratio to the archive's size.
  Level expandedTooMuch(const std::string& path) {
    if (expansionAllowed_ == limits_.maxExpandedBytes)
      return notChecked("the archive expands to more than " +
                            std::to_string(limits_.maxExpandedBytes) + " bytes",
                        path);
    return notChecked("the archive expands to more than " + ratioText() + " times its size", path);
  }

  std::string ratioText() const {
    std::string text = std::to_string(limits_.maxRatio);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
      text.pop_back();
    return text;
  }

  const ArchiveLimits& limits_;
  const MemberVisitor& visit_;
  RunControl* control_;
  std::uint64_t expansionAllowed_ = 0; ///< bytes all members may expand to, by both limits
  std::uint64_t expanded_ = 0;
  std::uint64_t members_ = 0;
  ArchiveReading result_;
};

} // namespace

bool archiveReadingBuiltIn() {
  return true;
}

bool looksLikeArchive(std::string_view head) {
  constexpr std::string_view kMagicAtStart[] = {
      "PK\x03\x04"sv,   // zip
      "PK\x05\x06"sv,   // zip without members
      "\x1F\x8B\x08"sv, // gzip
      "\xFD"
      "7zXZ\x00"sv,             // xz
      "\x28\xB5\x2F\xFD"sv,     // zstd
      "7z\xBC\xAF\x27\x1C"sv,   // 7z
      "Rar!\x1A\x07"sv,         // rar 4 and 5
      "MSCF\x00\x00\x00\x00"sv, // cab
      "!<arch>\n"sv,            // ar, and so .deb
      "LZIP"sv,                 // lzip
      "\x04\x22\x4D\x18"sv,     // lz4
      "\xED\xAB\xEE\xDB"sv,     // rpm
      "xar!"sv,                 // xar
  };
  for (std::string_view magic : kMagicAtStart)
    if (head.starts_with(magic))
      return true;
  // bzip2: "BZh", the block size, then a block's or the stream end's magic.
  if (head.size() >= 10 && head.starts_with("BZh") && head[3] >= '1' && head[3] <= '9' &&
      (hasAt(head, 4, "\x31\x41\x59\x26\x53\x59"sv) ||
       hasAt(head, 4, "\x17\x72\x45\x38\x50\x90"sv)))
    return true;
  // cpio in characters (new, with checksums, and portable), its first field in digits.
  for (std::string_view magic : {"070701"sv, "070702"sv, "070707"sv})
    if (head.starts_with(magic) && head.size() >= 12 && isHexDigits(head.substr(6, 6)))
      return true;
  if (looksLikeBinaryCpio(head))
    return true;
  if (hasAt(head, 257, "ustar"sv) || looksLikeOldTarHeader(head)) // tar: POSIX and GNU; v7
    return true;
  if (head.starts_with("WARC/"sv))
    return true;
  if (hasAt(head, 2, "-lh"sv) && hasAt(head, 6, "-"sv)) // lha
    return true;
  return hasAt(head, 32769, "CD001"sv); // ISO 9660, where the head reaches its first descriptor
}

ArchiveReading readArchiveMembers(std::span<const std::uint8_t> content,
                                  const ArchiveLimits& limits, const MemberVisitor& visit,
                                  RunControl* control) {
  if (control && !control->checkpoint())
    return {ArchiveReading::Kind::NotChecked, "", ""};
  return MemberReading(content, limits, visit, control).read(content);
}

} // namespace quorvane::engine
