// SPDX-License-Identifier: Apache-2.0
// Which file systems keep a file's identity and times trustworthy.
#include "platform/linux/file_system_trust.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sys/sysmacros.h>
#include <vector>

namespace quorvane::platform {
namespace {

/// The fields of one line, split at spaces (mountinfo escapes spaces inside a field as \040).
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    std::size_t end = line.find(' ');
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos)
      break;
    line.remove_prefix(end + 1);
  }
  return fields;
}

std::string firstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

} // namespace

std::optional<MountSource> mountOfDevice(std::string_view mountinfo, std::uint64_t device) {
  const std::string wanted =
      std::to_string(major(device)) + ":" + std::to_string(minor(device));
  while (!mountinfo.empty()) {
    std::size_t end = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, end);
    mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
    std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < 3 || fields[2] != wanted)
      continue;
    // The optional fields end at a lone "-"; the type and the source follow it.
    for (std::size_t i = 6; i + 2 < fields.size(); ++i)
      if (fields[i] == "-")
        return MountSource{std::string(fields[i + 1]), std::string(fields[i + 2])};
    return std::nullopt; // a line that does not parse: not a mount to trust
  }
  return std::nullopt;
}

bool keepsStableIdentitiesByType(std::string_view type) {
  constexpr std::array<std::string_view, 8> kStable = {"ext2", "ext3", "ext4", "xfs",
                                                       "btrfs", "f2fs", "zfs", "tmpfs"};
  for (std::string_view stable : kStable)
    if (type == stable)
      return true;
  return false;
}

bool isUntrustedBlockDevice(const std::string& sysBlock, const std::string& name, int depth) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
      depth > 8)
    return true;
  if (name.starts_with("loop") || name.starts_with("nbd"))
    return true;
  char resolved[PATH_MAX];
  std::string link = sysBlock + "/" + name;
  if (!::realpath(link.c_str(), resolved))
    return true; // no such device: nothing can be told of it
  std::string device = resolved;
  if (device.find("/usb") != std::string::npos)
    return true;
  // A partition's removable flag is its disk's, one folder up.
  std::string disk = device;
  if (std::ifstream(device + "/partition"))
    disk = device.substr(0, device.rfind('/'));
  if (firstLineOf(disk + "/removable") == "1")
    return true;
  // A device-mapper or md device is as trustworthy as every device under it.
  std::unique_ptr<DIR, int (*)(DIR*)> slaves(::opendir((device + "/slaves").c_str()), ::closedir);
  if (slaves)
    while (struct dirent* entry = ::readdir(slaves.get())) {
      std::string under = entry->d_name;
      if (under != "." && under != ".." && isUntrustedBlockDevice(sysBlock, under, depth + 1))
        return true;
    }
  return false;
}

} // namespace quorvane::platform
