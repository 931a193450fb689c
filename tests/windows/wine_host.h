// SPDX-License-Identifier: Apache-2.0
// The Linux side of a Wine prefix, for the Windows suite's tests of what Wine shows of it: a
// symbolic link made by the host's own `ln`, which Wine presents as the file it leads to.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

/// The host's name of a Windows path; nothing when not under Wine.
inline std::optional<std::string> hostPathOf(const std::filesystem::path& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!unixName)
    return std::nullopt;
  char* name = unixName(path.wstring().c_str());
  if (!name)
    return std::nullopt;
  std::string text(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

/// Runs a command line of the host's shell, its arguments given as `"$1"`, `"$2"`... Wine starts
/// a host program without a handle to wait on: the command leaves the file `done` when it
/// succeeded, and that is waited for (10 seconds at most). True when it appeared.
inline bool runHostCommand(const std::string& script, const std::vector<std::string>& arguments,
                           const std::filesystem::path& done) {
  auto hostDone = hostPathOf(done);
  if (!hostDone || hostPathOf("Z:\\bin\\sh") != "/bin/sh")
    return false;
  auto quoted = [](const std::string& text) {
    std::wstring out = L"\"";
    for (wchar_t c : std::filesystem::path(text).wstring()) {
      if (c == L'"' || c == L'\\')
        out += L'\\';
      out += c;
    }
    return out + L"\"";
  };
  std::wstring command =
      L"/bin/sh -c " + quoted(script + " && : > \"$0\"") + L" " + quoted(*hostDone);
  for (const std::string& argument : arguments)
    command += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &child))
    return false;
  for (int waited = 0; waited < 200; ++waited) {
    if (::GetFileAttributesW(done.wstring().c_str()) != INVALID_FILE_ATTRIBUTES) {
      ::DeleteFileW(done.wstring().c_str());
      return true;
    }
    ::Sleep(50);
  }
  return false;
}

/// Makes `link` a symbolic link of the host to `target` with the host's `ln -s`; false when not
/// under Wine or when it failed.
inline bool makeHostLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  auto hostTarget = hostPathOf(target);
  auto hostLink = hostPathOf(link);
  if (!hostTarget || !hostLink)
    return false;
  return runHostCommand("ln -s -- \"$1\" \"$2\"", {*hostTarget, *hostLink},
                        link.parent_path() / ".link-made");
}

/// Makes the file `name` in `folder` with `content` on the host's side, where a name may hold
/// what Windows forbids ("*", "?"); false when not under Wine or when it failed.
inline bool makeHostFile(const std::filesystem::path& folder, const std::string& name,
                         const std::string& content) {
  auto host = hostPathOf(folder);
  return host && runHostCommand("printf %s \"$1\" > \"$2\"", {content, *host + "/" + name},
                                folder / ".file-made");
}

/// Removes the folder tree on the host's side, its links as links (Windows' own calls would
/// remove the files Wine's links lead to).
inline void removeHostTree(const std::filesystem::path& folder) {
  auto host = hostPathOf(folder);
  if (host && host->size() > 1)
    runHostCommand("rm -rf -- \"$1\"", {*host},
                   folder.parent_path() / (folder.filename().string() + ".removed"));
}

} // namespace quorvane::testing
