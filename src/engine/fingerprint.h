// SPDX-License-Identifier: Apache-2.0
// File fingerprints: the MD5 digest of a file's bytes and its upper-case hexadecimal text.
#pragma once

#include "engine/run_control.h"
#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::engine {

/// Pieces of this many bytes are read and hashed per step unless a caller asks otherwise.
inline constexpr int kDefaultPieceSize = 1024;
/// A digest that took longer than this (from the start of hashing) is not trusted.
inline constexpr std::uint64_t kHashTimeLimitMs = 3000;

/// An allocator whose elements made without a value are left uninitialised: a buffer grown to be
/// read into is not first filled with zeros (for 1 MiB pieces, that filling cost more than the
/// reading of a small file).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

/// Bytes that a resize leaves as they were rather than zeroed.
using ByteBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

/// Bytes lent for one file and handed on to the next, so that reading many small files allocates
/// (and faults in) no fresh memory per file. There are never more buffers than files read at
/// once, and one grown past kKeptCapacity is freed. Not a thread_local: on the Windows build a
/// thread_local's destructor may run on storage its runtime already freed.
class PooledBytes {
public:
  static constexpr std::size_t kKeptCapacity = std::size_t{16} << 20;
  PooledBytes();
  ~PooledBytes();
  PooledBytes(const PooledBytes&) = delete;
  PooledBytes& operator=(const PooledBytes&) = delete;

  /// The bytes, empty when lent (capacity kept from earlier files).
  ByteBuffer& bytes() { return held_; }
  /// At least `size` bytes to read into.
  std::uint8_t* atLeast(std::size_t size);

private:
  static inline std::mutex mutex_;
  static inline std::vector<ByteBuffer> idle_;
  ByteBuffer held_;
};

/// The digest of a file and what was read to make it.
struct HashedFile {
  platform::Md5Digest digest{};
  platform::FileStatus file;  ///< the status of the file that was read, taken when it was opened
  std::uint64_t length = 0;   ///< the bytes hashed
};

/// The MD5 digest of the whole regular file at `path` (links followed), read in pieces of
/// `pieceSize` bytes. Between pieces it waits while `control` is paused and gives up
/// (std::errc::operation_canceled) when it is cancelled; the time spent waiting is added to
/// `*pausedMs`. A FIFO or device is refused without waiting.
platform::ErrorOr<platform::Md5Digest>
hashFile(platform::Platform& platform, const std::string& path, int pieceSize = kDefaultPieceSize,
         engine::RunControl* control = nullptr, std::uint64_t* pausedMs = nullptr);
/// As HashFile, for the file a walk listed at `path`: a link in its place is refused (unless
/// `throughLink`: the kernel's link to a deleted file), and the result tells which file was read.
platform::ErrorOr<HashedFile> hashEntry(platform::Platform& platform, const std::string& path,
                                        int pieceSize = kDefaultPieceSize,
                                        engine::RunControl* control = nullptr,
                                        std::uint64_t* pausedMs = nullptr,
                                        bool throughLink = false);

/// As HashFile, for a file already open: reads it from where it stands to its end.
platform::ErrorOr<HashedFile> hashOpenFile(platform::Platform& platform, platform::InputFile& file,
                                           int pieceSize = kDefaultPieceSize,
                                           engine::RunControl* control = nullptr,
                                           std::uint64_t* pausedMs = nullptr);

/// The digest as 32 upper-case hexadecimal digits; the empty text when the file cannot be read
/// or no digest can be made (or the run was cancelled); 32 zeros when hashing took longer than
/// the time limit (measured on the monotonic tick count, time spent paused left out).
std::string getFileMD5HashCode(platform::Platform& platform, const std::string& path,
                               int pieceSize = kDefaultPieceSize,
                               engine::RunControl* control = nullptr);

/// A digest as 32 upper-case hexadecimal digits.
std::string digestText(const platform::Md5Digest& digest);
/// A digest as 32 lower-case hexadecimal digits (as the safe list and the reports give it).
std::string lowerDigestText(const platform::Md5Digest& digest);

} // namespace quorvane::engine
