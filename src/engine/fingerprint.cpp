// SPDX-License-Identifier: Apache-2.0
// File fingerprints.
#include "engine/fingerprint.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quorvane::engine {
// Takes the most recently returned idle buffer when the pool has one; otherwise held_ starts empty
// and atLeast allocates. The lock is needed because idle_ is shared by every instance on every
// thread.
PooledBytes::PooledBytes() {
  std::lock_guard lock(mutex_);
  if (!idle_.empty()) {
    held_ = std::move(idle_.back());
    idle_.pop_back();
  }
}

PooledBytes::~PooledBytes() {
  // A buffer with more than 16 MiB of capacity is freed with this object rather than pooled.
  if (held_.capacity() > kKeptCapacity)
    return; // grown for a large file: not kept for the small ones that follow
  // Clearing keeps the capacity, so the next borrower starts at size zero but can grow to that
  // capacity without allocating.
  held_.clear();
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(held_));
}

// The size only grows: a buffer that held a larger file keeps its larger size. Because of the
// allocator, newly added bytes are left uninitialised, so callers read back only what they wrote.
std::uint8_t* PooledBytes::atLeast(std::size_t size) {
  if (held_.size() < size)
    held_.resize(size);
  return held_.data();
}

platform::ErrorOr<HashedFile> hashOpenFile(platform::Platform& platform, platform::InputFile& file,
                                           int pieceSize, engine::RunControl* control,
                                           std::uint64_t* pausedMs) {
  auto hash = platform.crypto.newMd5();
  if (!hash)
    return hash.error();
  // A zero or negative pieceSize falls back to the default, so -5 gives 1024-byte pieces.
  std::size_t piece = static_cast<std::size_t>(pieceSize > 0 ? pieceSize : kDefaultPieceSize);
  PooledBytes pooled;
  std::uint8_t* buffer = pooled.atLeast(piece);
  HashedFile out;
  out.file = file.status();
  for (;;) {
    auto n = file.read(buffer, piece);
    if (!n)
      return n.error();
    // A read of zero bytes marks the end of the file.
    if (*n == 0)
      break;
    out.length += *n;
    if (auto error = (*hash)->update(buffer, *n))
      return error;
    if (control) {
      // checkpoint may block while the run is paused. The ticks spent inside it are added to
      // *pausedMs so the time limit can leave them out.
      std::uint64_t before = platform.clock.tickCount();
      bool goOn = control->checkpoint();
      if (pausedMs)
        *pausedMs += platform.clock.tickCount() - before;
      if (!goOn)
        return std::errc::operation_canceled;
    }
  }
  auto digest = (*hash)->finish();
  if (!digest)
    return digest.error();
  out.digest = *digest;
  return out;
}

platform::ErrorOr<platform::Md5Digest> hashFile(platform::Platform& platform,
                                                const std::string& path, int pieceSize,
                                                engine::RunControl* control,
                                                std::uint64_t* pausedMs) {
  auto file = platform.files.openRead(path);
  if (!file)
    return file.error();
  auto hashed = hashOpenFile(platform, **file, pieceSize, control, pausedMs);
  if (!hashed)
    return hashed.error();
  return hashed->digest;
}

platform::ErrorOr<HashedFile> hashEntry(platform::Platform& platform, const std::string& path,
                                        int pieceSize, engine::RunControl* control,
                                        std::uint64_t* pausedMs, bool throughLink) {
  auto file = throughLink ? platform.files.openRead(path) : platform.files.openEntry(path);
  if (!file)
    return file.error();
  return hashOpenFile(platform, **file, pieceSize, control, pausedMs);
}

namespace {
std::string hexOf(const platform::Md5Digest& digest, const char* hex) {
  std::string text(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The high nibble comes first, so byte 0x3C gives "3C" with the upper-case table.
    text[2 * i] = hex[digest[i] >> 4];
    text[2 * i + 1] = hex[digest[i] & 0x0F];
  }
  return text;
}
} // namespace

std::string digestText(const platform::Md5Digest& digest) {
  return hexOf(digest, "0123456789ABCDEF");
}

std::string lowerDigestText(const platform::Md5Digest& digest) {
  return hexOf(digest, "0123456789abcdef");
}

std::string getFileMD5HashCode(platform::Platform& platform, const std::string& path, int pieceSize,
                               engine::RunControl* control) {
  std::uint64_t start = platform.clock.tickCount();
  std::uint64_t paused = 0;
  auto digest = hashFile(platform, path, pieceSize, control, &paused);
  // Any failure, cancellation included, gives the empty text.
  if (!digest)
    return {};
  // For example, with 5500 - 1000 ticks elapsed and 2000 of them paused, 2500 ms is within the
  // 3000 ms limit.
  if (platform.clock.tickCount() - start - paused > kHashTimeLimitMs)
    return std::string(32, '0');
  return digestText(*digest);
}

} // namespace quorvane::engine
