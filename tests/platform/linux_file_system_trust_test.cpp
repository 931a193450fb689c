// SPDX-License-Identifier: Apache-2.0
// Which file systems keep identities and times trustworthy: the mount of a device number, the
// types, block devices in a sysfs tree of the test's own, and this machine's own folders.
#include "platform/linux/file_system_trust.h"
#include "platform/linux/linux_platform.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quorvane::platform {
namespace {

// The /mnt/with\040space entry escapes a space in its mount point, and the /broken entry ends
// before the separator, type and source, so a lookup of 9:9 must find nothing rather than read
// past its fields.
constexpr std::string_view kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /dev/shm rw,nosuid shared:2 - tmpfs tmpfs rw\n"
    "24 22 0:45 / /home/me/remote rw,nosuid - fuse.sshfs me@host:/ rw\n"
    "25 22 8:17 / /media/me/STICK rw shared:3 master:9 - vfat /dev/sdb1 rw,fmask=0022\n"
    "26 22 0:50 / /mnt/with\\040space rw - nfs4 server:/export rw\n"
    "27 22 7:0 / /mnt/image rw - ext4 /dev/loop0 rw\n"
    "28 22 9:9 / /broken rw\n";

// mountOfDevice matches a device number, built here with makedev, against each line's major:minor
// field and hands back that line's type and source; a number on no line yields nothing.
TEST(FileSystemTrustTest, TheMountOfADeviceNumberIsFoundWithItsTypeAndSource) {
  struct Case {
    std::uint64_t device;
    std::optional<std::pair<std::string, std::string>> mount;
  };
  for (const Case& c : std::initializer_list<Case>{
           {makedev(8, 1), std::pair("ext4", "/dev/sda1")},
           {makedev(0, 21), std::pair("tmpfs", "tmpfs")},
           {makedev(0, 45), std::pair("fuse.sshfs", "me@host:/")},
           {makedev(8, 17), std::pair("vfat", "/dev/sdb1")},
           {makedev(0, 50), std::pair("nfs4", "server:/export")},
           {makedev(9, 9), std::nullopt},    // a line cut short
           {makedev(0, 99), std::nullopt}}) { // a btrfs subvolume's own number
    std::optional<MountSource> found = mountOfDevice(kMountinfo, c.device);
    ASSERT_EQ(found.has_value(), c.mount.has_value()) << major(c.device) << ":" << minor(c.device);
    if (found) {
      EXPECT_EQ(found->type, c.mount->first);
      EXPECT_EQ(found->source, c.mount->second);
    }
  }
}

// Judged by type alone: local disk file systems and tmpfs pass, while FAT, NTFS, FUSE, network,
// overlay, image types and the empty string do not.
TEST(FileSystemTrustTest, OnlyLocalFileSystemsOfKnownKindsAreTrustedByType) {
  for (const char* type : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "tmpfs"})
    EXPECT_TRUE(keepsStableIdentitiesByType(type)) << type;
  for (const char* type : {"vfat", "exfat", "ntfs3", "ntfs", "fuseblk", "fuse.sshfs", "nfs",
                           "nfs4", "cifs", "smb3", "9p", "overlay", "squashfs", "iso9660", ""})
    EXPECT_FALSE(keepsStableIdentitiesByType(type)) << type;
}

/// A sysfs tree of block devices: a fixed disk, a removable one, a USB disk, a mapper device over
/// each, and a loop device.
class BlockDeviceTest : public ::testing::Test {
protected:
  // class/block under this temporary folder holds one link per device name, pointing at that
  // device's folder under devices/.
  testing::TempDir sys;
  std::string block() { return sys / "class/block"; }
  void disk(const std::string& path, const std::string& name, bool removable) {
    std::filesystem::create_directories(sys / path);
    sys.write(path + "/removable", removable ? "1\n" : "0\n");
    std::filesystem::create_directories(block());
    std::filesystem::create_symlink(sys / path, block() + "/" + name);
  }
  // A partition gets a folder inside its disk's folder, marked by a partition file and linked in
  // class/block under its own name.
  void partition(const std::string& diskPath, const std::string& name) {
    std::filesystem::create_directories(sys / (diskPath + "/" + name));
    sys.write(diskPath + "/" + name + "/partition", "1\n");
    std::filesystem::create_symlink(sys / (diskPath + "/" + name), block() + "/" + name);
  }
  // A mapper device is a non-removable virtual disk whose slaves folder names the device beneath
  // it; dm-0 over sda1 is trusted and dm-1 over sdb1 is not, so the judgement follows what lies
  // underneath.
  void mapper(const std::string& name, const std::string& under) {
    disk("devices/virtual/block/" + name, name, false);
    std::filesystem::create_directories(sys / ("devices/virtual/block/" + name + "/slaves"));
    sys.write("devices/virtual/block/" + name + "/slaves/" + under, "");
  }
};

TEST_F(BlockDeviceTest, RemovableUsbLoopAndNetworkDevicesAreNotTrustedNorWhatIsMappedOverThem) {
  disk("devices/pci0000:00/ata1/block/sda", "sda", false);
  partition("devices/pci0000:00/ata1/block/sda", "sda1");
  disk("devices/pci0000:00/mmc0/block/mmcblk0", "mmcblk0", true);
  partition("devices/pci0000:00/mmc0/block/mmcblk0", "mmcblk0p1");
  // sdb reports removable 0, so only the usb2 folder in its path can mark it untrusted.
  disk("devices/pci0000:00/usb2/2-1/host6/block/sdb", "sdb", false);
  partition("devices/pci0000:00/usb2/2-1/host6/block/sdb", "sdb1");
  // loop0 and nbd0 are non-removable virtual disks, yet both are expected untrusted.
  disk("devices/virtual/block/loop0", "loop0", false);
  disk("devices/virtual/block/nbd0", "nbd0", false);
  mapper("dm-0", "sda1");
  mapper("dm-1", "sdb1");

  EXPECT_FALSE(isUntrustedBlockDevice(block(), "sda"));
  EXPECT_FALSE(isUntrustedBlockDevice(block(), "sda1"));
  EXPECT_FALSE(isUntrustedBlockDevice(block(), "dm-0")) << "a mapper over a fixed disk";
  // A name with no entry, one that climbs out of class/block, and the empty name are all counted
  // untrusted.
  for (const char* name : {"mmcblk0", "mmcblk0p1", "sdb", "sdb1", "loop0", "nbd0", "dm-1",
                           "absent", "../sda", ""})
    EXPECT_TRUE(isUntrustedBlockDevice(block(), name)) << name;
}

// Uses this machine's own mounts: the device of a file in /proc must be refused and that of
// /dev/shm accepted, which takes /dev/shm to be mounted as tmpfs.
TEST(FileSystemTrustTest, ThisMachinesOwnTemporaryFolderAndProcAreJudgedByTheirMounts) {
  LinuxFileSystem files;
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  EXPECT_FALSE(files.keepsStableIdentities(st.st_dev)) << "proc is no file system of files";
  ASSERT_EQ(::stat("/dev/shm", &st), 0);
  EXPECT_TRUE(files.keepsStableIdentities(st.st_dev)) << "tmpfs";
}

} // namespace
} // namespace quorvane::platform
