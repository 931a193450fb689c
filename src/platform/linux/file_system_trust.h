// SPDX-License-Identifier: Apache-2.0
// Which file systems keep a file's identity and times trustworthy, so that what was computed of
// a file version may be kept: the mount a device number belongs to, its type and the block
// device under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

/// One mount of /proc/self/mountinfo: its file-system type and source.
struct MountSource {
  std::string type;   ///< "ext4", "tmpfs", "fuse.sshfs", ...
  std::string source; ///< "/dev/sda1", "tmpfs", "server:/export", ...
};

/// The mount whose device number (the third field, "major:minor") is `device`, in the text of
/// a mountinfo file; nothing when no line names it (a btrfs subvolume's own number, say).
std::optional<MountSource> mountOfDevice(std::string_view mountinfo, std::uint64_t device);

/// Whether the kernel keeps inode numbers and times of this file-system type stable and set
/// by itself alone: ext2/3/4, xfs, btrfs, f2fs and zfs write both with every change and never
/// reuse a live inode; tmpfs too, in memory. vfat, exfat and ntfs3 make inode numbers up at
/// each mount, FUSE and network file systems report what another program or machine says.
bool keepsStableIdentitiesByType(std::string_view type);

/// Whether the block device named (its name under /sys/class/block, "sda1", "dm-0") is one
/// whose content can change out of this machine's sight: removable media, a USB disk, a loop
/// device (its backing file is written past the file system) or a network block device; for a
/// device-mapper device, any device under it. `sysBlock` is the folder of the block devices
/// (/sys/class/block).
bool isUntrustedBlockDevice(const std::string& sysBlock, const std::string& name, int depth = 0);

} // namespace quorvane::platform
