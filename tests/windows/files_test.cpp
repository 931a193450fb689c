// SPDX-License-Identifier: Apache-2.0
// The Windows file system on the real Win32 API (under Wine in CI), in a folder of its own.
#include "platform/windows/wide.h"
#include "platform/windows/windows_platform.h"

#include "wine_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace quorvane::platform::windows {
namespace {

namespace fs = std::filesystem;

class WindowsFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorvane-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
      ::SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  /// Makes the file `name` through the literal form of its path, which keeps a trailing dot or
  /// space and makes no device of "con.exe".
  void writeLiteral(const std::string& name, const std::string& content) {
    std::wstring literal = L"\\\\?\\" + root_.wstring() + L"\\" + widen(name);
    HANDLE file = ::CreateFileW(literal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
  }

  fs::path root_;
  WindowsFileSystem files;
};

TEST_F(WindowsFilesTest, WriteReadAppendAndAReplacedFileIsAnotherVersion) {
  std::string file = path("a.sig");
  ASSERT_FALSE(files.writeFile(file, "one\n"));
  EXPECT_EQ(files.readFile(file).valueOr("?"), "one\n");
  ASSERT_FALSE(files.appendFile(file, "two\n"));
  EXPECT_EQ(files.readFile(file).valueOr("?"), "one\ntwo\n");
  auto before = files.status(file);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->kind, FileKind::Regular);
  EXPECT_EQ(before->size, 8u);
  EXPECT_TRUE(before->identity().known());
  ASSERT_FALSE(files.writeFile(file, "ONE\nTWO\n")); // same size, written aside and moved over
  auto after = files.status(file);
  ASSERT_TRUE(after);
  EXPECT_FALSE(before->sameVersionAs(*after));
  EXPECT_EQ(files.readHead(file, 3).valueOr("?"), "ONE");

  EXPECT_EQ(files.status(path("missing")).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(files.readFile(root_.string()).error(), std::errc::is_a_directory);
  ASSERT_FALSE(files.removeFile(file));
  EXPECT_FALSE(files.status(file));
}

TEST_F(WindowsFilesTest, ATemporaryFileGoesUnlessPutInPlace) {
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_FALSE(files.writeFile(path("vir.sig"), "old"));
  {
    auto temp = files.createTemporaryFile(root_.string(), "vir.sig.download");
    ASSERT_TRUE(temp) << temp.error().message();
    ASSERT_FALSE((*temp)->write("new "));
    ASSERT_FALSE((*temp)->write("bytes"));
    auto back = (*temp)->readBack();
    ASSERT_TRUE(back);
    char buffer[64];
    EXPECT_EQ(std::string(buffer, (*back)->read(buffer, sizeof buffer).valueOr(0)), "new bytes");
    EXPECT_EQ(entries().size(), 2u);
  }
  EXPECT_THAT(entries(), ::testing::ElementsAre("vir.sig"));
  EXPECT_EQ(files.readFile(path("vir.sig")).valueOr("?"), "old");
  {
    auto temp = files.createTemporaryFile(root_.string(), "vir.sig.download");
    ASSERT_TRUE(temp);
    ASSERT_FALSE((*temp)->write("new"));
    ASSERT_FALSE((*temp)->putInPlace("vir.sig"));
  }
  EXPECT_THAT(entries(), ::testing::ElementsAre("vir.sig"));
  EXPECT_EQ(files.readFile(path("vir.sig")).valueOr("?"), "new");
}

TEST_F(WindowsFilesTest, AListingGivesIdentitiesAndReadsOnlyTheHeadsAskedFor) {
  ASSERT_FALSE(files.createDirectory(path("sub")));
  EXPECT_FALSE(files.createDirectory(path("sub"))) << "an existing folder is not an error";
  ASSERT_FALSE(files.writeFile(path("prog"), std::string("MZ\x90\x00rest", 8)));
  ASSERT_FALSE(files.writeFile(path("notes.txt"), "text"));
  HeadRequest heads;
  heads.size = 2;
  heads.wanted = [](const DirEntry& entry) { return entry.name == "prog"; };
  auto listed = files.listFolder(root_.string(), nullptr, heads);
  ASSERT_TRUE(listed);
  std::map<std::string, DirEntry> byName;
  for (const DirEntry& entry : *listed)
    byName[entry.name] = entry;
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(byName["sub"].kind, FileKind::Directory);
  EXPECT_EQ(byName["prog"].head, "MZ");
  EXPECT_EQ(byName["notes.txt"].head, "") << "not asked for";
  EXPECT_EQ(byName["notes.txt"].size, 4u);
  EXPECT_EQ(byName["notes.txt"].identity, files.status(path("notes.txt"))->identity());

  // A subfolder is listed only while it is the folder its parent listed.
  FileIdentity sub = byName["sub"].identity;
  EXPECT_TRUE(files.listFolder(path("sub"), &sub, {}));
  fs::rename(path("sub"), path("old")); // kept: its index is not given to the new folder
  ASSERT_FALSE(files.createDirectory(path("sub")));
  EXPECT_EQ(files.listFolder(path("sub"), &sub, {}).error(), make_error_code(FileError::Changed));
}

TEST_F(WindowsFilesTest, OnlyTheCheckedFileIsDeletedOrCopied) {
  std::string file = path("evil.exe");
  ASSERT_FALSE(files.writeFile(file, "threat"));
  FileIdentity checked = files.status(file)->identity();
  // Another file under the same name since the check: neither copied nor deleted.
  ASSERT_FALSE(files.writeFile(file, "threat"));
  EXPECT_EQ(files.copyCheckedFile(file, checked, path("copy"), 0600),
            make_error_code(FileError::Changed));
  EXPECT_FALSE(fs::exists(path("copy")));
  EXPECT_EQ(files.removeCheckedFile(file, checked), make_error_code(FileError::Changed));
  EXPECT_TRUE(fs::exists(file));

  checked = files.status(file)->identity();
  ASSERT_FALSE(files.copyCheckedFile(file, checked, path("copy"), 0600));
  EXPECT_EQ(files.readFile(path("copy")).valueOr("?"), "threat");
  EXPECT_EQ(files.copyCheckedFile(file, checked, path("copy"), 0600), std::errc::file_exists)
      << "a copy never overwrites";
  // No identity to hold it to (a new application folder seeded from the shipped data): the
  // regular file that is there.
  ASSERT_FALSE(files.copyCheckedFile(file, {}, path("seed"), 0644));
  EXPECT_EQ(files.readFile(path("seed")).valueOr("?"), "threat");
  ASSERT_FALSE(files.removeCheckedFile(file, checked));
  EXPECT_FALSE(fs::exists(file));

  // Put back, folders made on the way; read-only when the mode says so.
  ASSERT_FALSE(files.restoreFile(path("copy"), path("back/deep/ro.txt"), 0444));
  EXPECT_EQ(files.readFile(path("back/deep/ro.txt")).valueOr("?"), "threat");
  EXPECT_EQ(files.status(path("back/deep/ro.txt"))->mode & 0200, 0u);
  EXPECT_EQ(files.restoreFile(path("copy"), path("back/deep/ro.txt"), 0644),
            std::errc::file_exists);
}

TEST_F(WindowsFilesTest, NamesWindowsWouldRewriteMeanTheFileThatIsThere) {
  // Beside each, the plain file that Windows' own path handling would make of its name.
  writeLiteral("trail.exe", "clean sibling");
  writeLiteral("sp.exe", "clean sibling");
  FileIdentity sibling = files.status(path("trail.exe"))->identity();
  const std::vector<std::string> names = {"trail.exe.", "trail.exe..", "sp.exe ",
                                          "con.exe",    "nul.exe",     "aux.exe",
                                          "com1.exe",   "lpt1.exe",    "con"};
  for (const std::string& name : names)
    writeLiteral(name, "threat " + name);
  HeadRequest heads;
  heads.size = 64;
  heads.wanted = [](const DirEntry&) { return true; };
  auto listed = files.listFolder(root_.string(), nullptr, heads);
  ASSERT_TRUE(listed);
  wchar_t before[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(root_.wstring().c_str()));
  for (const std::string& name : names) {
    SCOPED_TRACE("[" + name + "]");
    auto entry = std::find_if(listed->begin(), listed->end(),
                              [&](const DirEntry& e) { return e.name == name; });
    ASSERT_NE(entry, listed->end());
    EXPECT_EQ(entry->kind, FileKind::Regular);
    EXPECT_EQ(entry->head, "threat " + name);
    auto status = files.status(path(name));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->identity(), entry->identity);
    EXPECT_NE(status->identity(), sibling);
    EXPECT_EQ(files.readFile(path(name)).valueOr("?"), "threat " + name);
    EXPECT_EQ(files.readFile("sub/../" + name).valueOr("?"), "threat " + name)
        << "a relative path, its \"..\" resolved without the name being rewritten";
    auto opened = files.openEntry(path(name));
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ((*opened)->status().identity(), status->identity());
    opened->reset();
    auto canonical = files.canonicalPath(path(name));
    ASSERT_TRUE(canonical) << canonical.error().message();
    EXPECT_EQ(files.status(*canonical)->identity(), status->identity()) << *canonical;
    EXPECT_FALSE(files.removeCheckedFile(path(name), status->identity()));
    EXPECT_EQ(files.status(path(name)).error(), std::errc::no_such_file_or_directory);
  }
  ::SetCurrentDirectoryW(before);
  EXPECT_EQ(files.readFile(path("trail.exe")).valueOr("?"), "clean sibling");
  EXPECT_EQ(files.readFile(path("sp.exe")).valueOr("?"), "clean sibling");
}

TEST_F(WindowsFilesTest, AReadOnlyFileGoesThroughTheHandleThatWasChecked) {
  std::string file = path("ro.exe");
  ASSERT_FALSE(files.writeFile(file, "threat"));
  ASSERT_TRUE(::SetFileAttributesW(widen(file).c_str(), FILE_ATTRIBUTE_READONLY));
  auto status = files.status(file);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->mode & 0200, 0u);
  EXPECT_EQ(files.removeCheckedFile(file, FileIdentity{status->device, status->inode + 1}),
            make_error_code(FileError::Changed));
  EXPECT_EQ(::GetFileAttributesW(widen(file).c_str()) & FILE_ATTRIBUTE_READONLY,
            DWORD{FILE_ATTRIBUTE_READONLY})
      << "another file's identity: left as it was";
  EXPECT_FALSE(files.removeCheckedFile(file, status->identity()));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(WindowsFilesTest, AHostLinkWineShowsAsAFileIsNeverTheEntry) {
  // A link of the Linux side in the folder, to a file outside it: Wine shows it as that file
  // (its attributes, its file index), not as a reparse point.
  fs::create_directories(root_ / "outside");
  fs::create_directories(root_ / "inside");
  std::string outside = path("outside/evil.exe");
  ASSERT_FALSE(files.writeFile(outside, "threat"));
  std::string link = path("inside/link.exe");
  if (!quorvane::testing::makeHostLink(outside, link))
    GTEST_SKIP() << "not under Wine: no host link to make";
  ASSERT_TRUE(quorvane::testing::makeHostLink(root_ / "outside" / "none.txt",
                                              root_ / "inside" / "log.txt"));
  FileIdentity target = files.status(outside)->identity();

  HeadRequest heads;
  heads.size = 16;
  heads.wanted = [](const DirEntry&) { return true; };
  auto listed = files.listFolder(path("inside"), nullptr, heads);
  ASSERT_TRUE(listed);
  auto entry = std::find_if(listed->begin(), listed->end(),
                            [](const DirEntry& e) { return e.name == "link.exe"; });
  ASSERT_NE(entry, listed->end());
  EXPECT_EQ(entry->kind, FileKind::Other) << "a link to the walk, never followed";
  EXPECT_EQ(entry->head, "");

  EXPECT_EQ(files.openEntry(link).error(), make_error_code(FileError::UnsafeLink));
  EXPECT_TRUE(files.openRead(link)) << "a file named by the user may be reached through a link";
  EXPECT_TRUE(files.removeCheckedFile(link, target));
  EXPECT_TRUE(files.removeFile(link)) << "Windows' own deletion by name would delete the target";
  EXPECT_TRUE(files.copyCheckedFile(link, target, path("copy"), 0600));
  EXPECT_FALSE(fs::exists(path("copy")));
  EXPECT_EQ(files.appendFile(link, "appended"), make_error_code(FileError::UnsafeLink));
  EXPECT_TRUE(files.appendFile(path("inside/log.txt"), "appended"))
      << "a link that leads nowhere yet is not followed either";
  EXPECT_FALSE(fs::exists(path("outside/none.txt")));
  {
    WindowsFileSystem held;
    ASSERT_FALSE(held.openDataFolder(path("inside")));
    EXPECT_EQ(held.status(link)->kind, FileKind::Other);
    EXPECT_EQ(held.readFile(link).error(), make_error_code(FileError::UnsafeLink));
  }
  EXPECT_EQ(files.readFile(outside).valueOr("?"), "threat");
  EXPECT_EQ(files.status(*files.canonicalPath(link))->identity(), target)
      << "a path named by the user leads where its links lead";
  EXPECT_FALSE(files.removeCheckedFile(outside, target)) << "the file itself, by its own name";
  EXPECT_FALSE(fs::exists(outside));
  quorvane::testing::removeHostTree(root_);
}

TEST_F(WindowsFilesTest, ALockExcludesASecondHandleUntilReleased) {
  std::string lockFile = path("datafiles.lock");
  auto first = files.tryLock(lockFile);
  ASSERT_TRUE(first);
  EXPECT_EQ(files.tryLock(lockFile).error(), std::errc::resource_unavailable_try_again);
  first->reset();
  EXPECT_TRUE(files.tryLock(lockFile));
}

TEST_F(WindowsFilesTest, TheDataFolderIsHeldAndItsFilesAreReachedInIt) {
  {
    WindowsFileSystem held; // the fixture's own would still hold the folder at TearDown
    ASSERT_FALSE(held.openDataFolder(root_.string()));
    ASSERT_FALSE(held.writeFile(path("threatlog.sig"), "record\n"));
    EXPECT_EQ(held.readFile(path("threatlog.sig")).valueOr("?"), "record\n");
    // While it is held, the folder is not renamed away (nor replaced by another).
    std::wstring moved = root_.wstring() + L"-moved";
    EXPECT_FALSE(::MoveFileW(root_.wstring().c_str(), moved.c_str()));
    ::MoveFileW(moved.c_str(), root_.wstring().c_str()); // should it have moved after all
  }
  EXPECT_TRUE(files.openDataFolder(path("none")));
  std::string file = path("plain.txt");
  ASSERT_FALSE(files.writeFile(file, "x"));
  EXPECT_TRUE(files.openDataFolder(file)) << "a file is no folder";
}

TEST_F(WindowsFilesTest, CanonicalPathsAndPrivateFolders) {
  ASSERT_FALSE(files.createDirectory(path("a")));
  ASSERT_FALSE(files.writeFile(path("a/f.txt"), "x"));
  auto canonical = files.canonicalPath(path("a/../a/f.txt"));
  ASSERT_TRUE(canonical) << canonical.error().message();
  EXPECT_EQ(files.status(*canonical)->identity(), files.status(path("a/f.txt"))->identity());
  EXPECT_EQ(canonical->find(".."), std::string::npos) << *canonical;
  EXPECT_EQ(files.canonicalPath(path("nothing")).error(), std::errc::no_such_file_or_directory);

  ASSERT_FALSE(files.createPrivateDirectory(path("qrnt")));
  EXPECT_EQ(files.status(path("qrnt"))->kind, FileKind::Directory);
  // Its access list gives this user, named by the token's own identifier, full control, and no
  // one but the system and the administrators anything: never an empty list. (Wine keeps of it
  // what the Linux mode can hold: the user's and the system's entries.)
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(widen(path("qrnt")).c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &access, nullptr,
                                    &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(access, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), 256, &size));
  ::CloseHandle(token);
  std::vector<std::string> granted;
  bool userHasFullControl = false;
  for (DWORD i = 0; i < access->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(access, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(&ace->SidStart, &text));
    granted.push_back(narrow(text));
    ::LocalFree(text);
    if (::EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) &&
        (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS)
      userHasFullControl = true;
  }
  ::LocalFree(descriptor);
  EXPECT_TRUE(userHasFullControl) << ::testing::PrintToString(granted);
  wchar_t* self = nullptr;
  ASSERT_TRUE(
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &self));
  std::string selfText = narrow(self);
  ::LocalFree(self);
  EXPECT_THAT(granted, ::testing::Each(::testing::AnyOf(selfText, "S-1-5-18", "S-1-5-32-544")));
  EXPECT_FALSE(files.createPrivateDirectory(path("qrnt"))) << "an existing folder is made so";
  EXPECT_TRUE(files.isWritable(path("qrnt")));
  EXPECT_FALSE(files.isWritable(path("nothing")));
}

} // namespace
} // namespace quorvane::platform::windows
