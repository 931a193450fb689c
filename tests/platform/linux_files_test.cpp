// SPDX-License-Identifier: Apache-2.0
// The Linux file system facility, on a temporary folder.
#include "platform/linux/linux_platform.h"

#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::platform {
namespace {

// Each test gets a fresh temporary folder and its own LinuxFileSystem, so a data folder opened in
// one test never carries into another.
class LinuxFilesTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  LinuxFileSystem files;
};

// sameVersionAs looks past size: renaming a same-sized file over the path gives a new identity, so
// the first status no longer matches. "1\n" is the 2 bytes checked.
TEST_F(LinuxFilesTest, StatusTellsVersionsApart) {
  std::string path = dir.write("a.sig", "1\n");
  auto first = files.status(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, FileKind::Regular);
  EXPECT_EQ(first->size, 2u);
  EXPECT_TRUE(first->sameVersionAs(*files.status(path)));
  // Replaced by another file of the same size: a new identity.
  std::string other = dir.write("b.sig", "2\n");
  std::filesystem::rename(other, path);
  EXPECT_FALSE(first->sameVersionAs(*files.status(path)));
  // A missing path comes back as the standard no_such_file_or_directory code, not one of the
  // facility's own.
  EXPECT_EQ(files.status(dir / "none").error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST_F(LinuxFilesTest, ATemporaryFileGoesUnlessPutInPlaceAndReplacesALinkThere) {
  namespace fs = std::filesystem;
  // Lists the folder's names sorted, so the expectations below do not depend on the order the
  // directory yields them.
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  dir.write("vir.sig", "old");
  {
    auto temp = files.createTemporaryFile(dir.path(), "vir.sig.download");
    ASSERT_TRUE(temp) << temp.error().message();
    // write returns an error code, so false means success; the two writes end up concatenated.
    ASSERT_FALSE((*temp)->write("new "));
    ASSERT_FALSE((*temp)->write("bytes"));
    auto back = (*temp)->readBack();
    ASSERT_TRUE(back);
    char buffer[64];
    // readBack gives a reader from the start of what was written, and read returns the number of
    // bytes placed in the buffer: 9 for "new bytes".
    EXPECT_EQ(std::string(buffer, *(*back)->read(buffer, sizeof buffer)), "new bytes");
    std::vector<std::string> names = entries();
    ASSERT_EQ(names.size(), 2u);
    // Sorting puts vir.sig first, so the second name is the temporary file, whose name must carry
    // .tmp- and this process's id and whose mode must be 0600.
    EXPECT_NE(names[1].find(".tmp-" + std::to_string(::getpid())), std::string::npos) << names[1];
    EXPECT_EQ(fs::status(dir / names[1]).permissions() & fs::perms::all, fs::perms::owner_read |
                                                                              fs::perms::owner_write);
  }
  // Leaving the scope without putInPlace deletes the temporary file, and the existing vir.sig
  // keeps its old bytes.
  EXPECT_THAT(entries(), ::testing::ElementsAre("vir.sig")); // dropped: gone
  EXPECT_EQ(dir.read("vir.sig"), "old");

  dir.write("target", "kept");
  fs::remove(dir / "vir.sig");
  fs::create_symlink(dir / "target", dir / "vir.sig");
  {
    auto temp = files.createTemporaryFile(dir.path(), "vir.sig.download");
    ASSERT_TRUE(temp);
    ASSERT_FALSE((*temp)->write("new"));
    // putInPlace replaces the entry named vir.sig itself: the link becomes a regular file of mode
    // 0644 and the link's target keeps "kept".
    ASSERT_FALSE((*temp)->putInPlace("vir.sig"));
  }
  EXPECT_FALSE(fs::is_symlink(dir / "vir.sig"));
  EXPECT_EQ(dir.read("vir.sig"), "new");
  EXPECT_EQ(fs::status(dir / "vir.sig").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(dir.read("target"), "kept");
  EXPECT_THAT(entries(), ::testing::ElementsAre("target", "vir.sig"));
}

TEST_F(LinuxFilesTest, ReadWriteAppendRemove) {
  std::string path = dir / "log.sig";
  // appendFile creates the file on first use and keeps the CR LF bytes as given; writeFile then
  // replaces the whole content.
  ASSERT_FALSE(files.appendFile(path, "one\r\n"));
  ASSERT_FALSE(files.appendFile(path, "two\r\n"));
  EXPECT_EQ(*files.readFile(path), "one\r\ntwo\r\n");
  ASSERT_FALSE(files.writeFile(path, "new"));
  EXPECT_EQ(*files.readFile(path), "new");
  ASSERT_FALSE(files.removeFile(path));
  EXPECT_FALSE(files.readFile(path));
  // writeFile does not create missing folders, so a non-empty error comes back; reading a folder
  // fails too.
  EXPECT_TRUE(files.writeFile(dir / "no/such/folder/x", "data"));
  EXPECT_FALSE(files.readFile(dir.path())); // a folder is not a file
}

TEST_F(LinuxFilesTest, ReadsInPiecesToTheEnd) {
  // With full reads, 100000 bytes take 24 reads of 4096 (98304 bytes), one of 1696, then a read of
  // 0 that marks the end.
  std::string content(100000, 'q');
  std::string path = dir.write("big", content);
  auto file = files.openRead(path);
  ASSERT_TRUE(file);
  std::string back;
  char buffer[4096];
  for (;;) {
    auto n = (*file)->read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    if (*n == 0)
      break;
    back.append(buffer, *n);
  }
  EXPECT_EQ(back, content);
}

TEST_F(LinuxFilesTest, ListingDoesNotFollowLinks) {
  dir.write("top/file.exe", "x");
  std::filesystem::create_directories(dir / "top/sub");
  // loop links back to top; the listing must report the link's own kind, Other, not the Directory
  // it points to.
  std::filesystem::create_directory_symlink(dir / "top", dir / "top/loop");
  auto entries = files.listDirectory(dir / "top");
  ASSERT_TRUE(entries);
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "file.exe");
  EXPECT_EQ((*entries)[0].kind, FileKind::Regular);
  EXPECT_EQ((*entries)[1].name, "loop");
  EXPECT_EQ((*entries)[1].kind, FileKind::Other);
  EXPECT_EQ((*entries)[2].kind, FileKind::Directory);
}

TEST_F(LinuxFilesTest, ListingAFolderOfManyLongNamesGivesEachEntryOnceWithItsStatus) {
  // Far more than one read of the kernel's records holds: every batch is taken, none twice, and
  // names with line ends, bars and bytes that are not UTF-8 come back as they are.
  std::filesystem::create_directories(dir / "many");
  std::map<std::string, std::uint64_t> written;
  // Each name is over 200 bytes; i % 3 picks a suffix with a line feed and bar, two non-UTF-8
  // bytes, or .exe, and i % 7 gives sizes 0 to 6, all recorded to compare with the listing.
  for (int i = 0; i < 3000; ++i) {
    std::string name = std::to_string(i) + std::string(200, 'n') + (i % 3 == 0   ? "\n|x"
                                                                    : i % 3 == 1 ? "\xff\xfe"
                                                                                 : ".exe");
    std::string content(static_cast<std::size_t>(i % 7), 'c');
    std::ofstream(dir / "many" + "/" + name, std::ios::binary) << content;
    written[name] = content.size();
  }
  std::filesystem::create_directories(dir / "many/sub");
  auto entries = files.listDirectory(dir / "many");
  ASSERT_TRUE(entries);
  std::map<std::string, std::uint64_t> listed;
  int folders = 0;
  for (const DirEntry& entry : *entries) {
    if (entry.kind == FileKind::Directory) {
      EXPECT_EQ(entry.name, "sub");
      ++folders;
      continue;
    }
    EXPECT_EQ(entry.kind, FileKind::Regular) << entry.name;
    // emplace reports false for a name already present, catching an entry given twice across
    // batches.
    EXPECT_TRUE(listed.emplace(entry.name, entry.size).second) << "listed twice: " << entry.name;
  }
  EXPECT_EQ(folders, 1);
  // Map equality shows every written name came back with its size, and nothing else did.
  EXPECT_EQ(listed, written);
}

TEST_F(LinuxFilesTest, CopyAndCreateDirectory) {
  std::string from = dir.write("src.bin", std::string("a\0b", 3));
  // createDirectory succeeds when the folder already exists but fails when a file holds the name;
  // copyFile keeps the embedded NUL byte.
  ASSERT_FALSE(files.createDirectory(dir / "qrnt"));
  ASSERT_FALSE(files.createDirectory(dir / "qrnt")); // already there is fine
  ASSERT_FALSE(files.copyFile(from, dir / "qrnt/src.bin.qrt"));
  EXPECT_EQ(dir.read("qrnt/src.bin.qrt"), std::string("a\0b", 3));
  EXPECT_TRUE(files.createDirectory(from)); // a file stands there
}

namespace fs = std::filesystem;

/// Makes `link` belong to another user, as a link planted by a local user would; false when
/// this process may not (not root).
bool plantedByAnotherUser(const std::string& link) { return ::lchown(link.c_str(), 65534, 65534) == 0; }

TEST_F(LinuxFilesTest, AFolderSwappedForALinkAfterTheCheckLosesNothing) {
  // The checked file lives in t/dir; before it is deleted, t/dir becomes a link to a folder
  // holding a file of the same name (another user's, the system's).
  std::string checked = dir.write("t/dir/evil.exe", "threat");
  std::string victim = dir.write("victim/evil.exe", "threat");
  // The identity comes from the first status. Once t/dir is renamed and replaced by a link to
  // victim, the same path reaches a different file, so both checked operations must return Changed
  // and leave victim and copy alone; the original, reached by its new path, still matches and is
  // removed.
  FileIdentity identity = files.status(checked)->identity();
  fs::rename(dir / "t/dir", dir / "t/old");
  fs::create_directory_symlink(dir / "victim", dir / "t/dir");

  EXPECT_EQ(files.removeCheckedFile(checked, identity), make_error_code(FileError::Changed));
  EXPECT_EQ(files.copyCheckedFile(checked, identity, dir / "copy", 0600),
            make_error_code(FileError::Changed));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_FALSE(fs::exists(dir / "copy"));
  // The file itself, reached without the link, still goes.
  EXPECT_FALSE(files.removeCheckedFile(dir / "t/old/evil.exe", identity));
  EXPECT_FALSE(fs::exists(dir / "t/old/evil.exe"));
}

TEST_F(LinuxFilesTest, ALinkInTheFilesPlaceIsNeverReadCopiedOrDeleted) {
  std::string target = dir.write("target.exe", "threat");
  FileIdentity identity = files.status(target)->identity();
  fs::create_symlink(target, dir / "link.exe");
  // openEntry refuses a link as the last component, while openRead follows it. The checked
  // operations fail as well: removal reports Changed, the copy returns an error, and both link and
  // target remain.
  EXPECT_EQ(files.openEntry(dir / "link.exe").error(), make_error_code(FileError::UnsafeLink));
  EXPECT_TRUE(files.openRead(dir / "link.exe")) << "named data files may be links";
  EXPECT_EQ(files.removeCheckedFile(dir / "link.exe", identity), make_error_code(FileError::Changed));
  EXPECT_TRUE(files.copyCheckedFile(dir / "link.exe", identity, dir / "copy", 0600));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(dir / "link.exe"));
}

TEST_F(LinuxFilesTest, FifosAndDevicesAreRefusedWithoutWaiting) {
  std::string fifo = dir / "pipe.exe";
  // A FIFO with no writer would block an ordinary open; each call must return NotRegular promptly,
  // as it must for the devices /dev/null and /dev/zero.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(files.openRead(path).error(), make_error_code(FileError::NotRegular));
    EXPECT_EQ(files.openEntry(path).error(), make_error_code(FileError::NotRegular));
    EXPECT_FALSE(files.readHead(path, 4));
  }
  EXPECT_FALSE(files.readFile(fifo));
  // Even with an empty identity the copy reports NotRegular, not Changed.
  EXPECT_EQ(files.copyCheckedFile(fifo, {}, dir / "copy", 0600), make_error_code(FileError::NotRegular));
}

TEST_F(LinuxFilesTest, CopiesClaimTheirNameAndKeepTheModeGiven) {
  std::string from = dir.write("a.exe", "A");
  FileIdentity identity = files.status(from)->identity();
  // createPrivateDirectory makes the folder 0700; the copy takes the mode passed, 0600, and a
  // second copy to the same name fails with file_exists and leaves the first copy's bytes.
  ASSERT_FALSE(files.createPrivateDirectory(dir / "qrnt"));
  EXPECT_EQ(fs::status(dir / "qrnt").permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_FALSE(files.copyCheckedFile(from, identity, dir / "qrnt/a.exe.qrt", 0600));
  EXPECT_EQ(fs::status(dir / "qrnt/a.exe.qrt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files.copyCheckedFile(from, identity, dir / "qrnt/a.exe.qrt", 0600),
            std::make_error_code(std::errc::file_exists));
  EXPECT_EQ(dir.read("qrnt/a.exe.qrt"), "A");
  // A folder that others could enter is closed; a link in its place is refused.
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  // An existing folder open to everyone (0777) is narrowed to 0700 rather than refused; a link in
  // the folder's place returns UnsafeLink.
  ASSERT_FALSE(files.createPrivateDirectory(dir / "open"));
  EXPECT_EQ(fs::status(dir / "open").permissions() & fs::perms::all, fs::perms::owner_all);
  fs::create_directory_symlink(dir / "open", dir / "linked");
  EXPECT_EQ(files.createPrivateDirectory(dir / "linked"), make_error_code(FileError::UnsafeLink));
}

TEST_F(LinuxFilesTest, RestoreNeverOverwritesAndKeepsTheMode) {
  std::string copy = dir.write("qrnt/tool.qrt", "tool");
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  // restoreFile creates back/in on the way and gives the file the mode passed, 0755, not the
  // copy's 0600.
  ASSERT_FALSE(files.restoreFile(copy, dir / "back/in/tool", 0755));
  EXPECT_EQ(dir.read("back/in/tool"), "tool");
  EXPECT_EQ(fs::status(dir / "back/in/tool").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  struct Taken {
    const char* what;
    std::function<void(const std::string&)> make;
  } taken[] = {
      {"a newer file", [&](const std::string& p) { dir.write(p.substr(dir.path().size() + 1), "newer"); }},
      {"a link to another file", [&](const std::string& p) { fs::create_symlink(dir.write("other", "x"), p); }},
      {"a dangling link", [&](const std::string& p) { fs::create_symlink(dir / "nowhere", p); }},
      {"a folder", [&](const std::string& p) { fs::create_directory(p); }},
  };
  int n = 0;
  // Whatever already holds the name, even a link to nowhere, makes the restore return file_exists;
  // the linked file other stays "x" and nowhere is never created.
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.what);
    std::string target = dir / ("taken" + std::to_string(n++));
    t.make(target);
    EXPECT_EQ(files.restoreFile(copy, target, 0644), std::make_error_code(std::errc::file_exists));
  }
  EXPECT_EQ(dir.read("other"), "x");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(LinuxFilesTest, RestoreFollowsNoLinkThatAnotherUserPlanted) {
  std::string copy = dir.write("qrnt/tool.qrt", "tool");
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "home");
  // Our own links (and the system's) are followed: that is how /lib leads to /usr/lib.
  ASSERT_FALSE(files.restoreFile(copy, dir / "home/mine", 0644));
  EXPECT_EQ(dir.read("elsewhere/mine"), "tool");
  if (!plantedByAnotherUser(dir / "home"))
    GTEST_SKIP() << "only root can make a link look planted by another user";
  // Once the link belongs to another user, restoring through it is refused, one level below it or
  // two, and nothing is made in elsewhere.
  EXPECT_EQ(files.restoreFile(copy, dir / "home/theirs", 0644), make_error_code(FileError::UnsafeLink));
  EXPECT_EQ(files.restoreFile(copy, dir / "home/sub/theirs", 0644),
            make_error_code(FileError::UnsafeLink));
  EXPECT_FALSE(fs::exists(dir / "elsewhere/theirs"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere/sub"));
}

TEST_F(LinuxFilesTest, ASubfolderIsListedOnlyWhileItIsTheOneListed) {
  dir.write("t/dir/a.exe", "A");
  dir.write("victim/b.exe", "B");
  auto entries = files.listDirectory(dir / "t");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // The identity recorded by the parent's listing is what a later listing of the subfolder is
  // checked against.
  FileIdentity listed = (*entries)[0].identity;
  ASSERT_TRUE(files.listCheckedDirectory(dir / "t/dir", listed));
  fs::rename(dir / "t/dir", dir / "t/old");
  fs::create_directory_symlink(dir / "victim", dir / "t/dir");
  EXPECT_EQ(files.listCheckedDirectory(dir / "t/dir", listed).error(),
            make_error_code(FileError::Changed));
  fs::remove(dir / "t/dir");
  // A new folder under the old name has another identity, so it is refused just like the link.
  fs::create_directory(dir / "t/dir"); // another folder under the same name
  EXPECT_EQ(files.listCheckedDirectory(dir / "t/dir", listed).error(),
            make_error_code(FileError::Changed));
}

TEST_F(LinuxFilesTest, AWalkListingReadsHeadsOnlyOfTheFilesItListed) {
  // prog's first 4 bytes are the expected head; skipped is declined by wanted, and short has only
  // 2 bytes, so its head is those 2.
  dir.write("t/prog", std::string("\x7f"
                                  "ELF\x02\x01\x01",
                                  7));
  dir.write("t/skipped", std::string("\x7f"
                                     "ELF",
                                     4));
  dir.write("t/swapped", "ELF?");
  dir.write("t/linked", "ELF?");
  dir.write("t/piped", "ELF?");
  dir.write("t/short", "ab");
  dir.write("other", std::string("\x7f"
                                 "ELF",
                                 4));
  std::vector<std::string> asked;
  // HeadRequest asks for up to size bytes of each file for which wanted returns true; wanted is
  // asked about each of t's six files, while other lies outside t.
  HeadRequest heads;
  heads.size = 4;
  heads.wanted = [&](const DirEntry& entry) {
    asked.push_back(entry.name);
    // Each of these is replaced between the listing's status and its open.
    if (entry.name == "swapped")
      fs::rename(dir / "other", dir / "t/swapped");
    if (entry.name == "linked") {
      fs::remove(dir / "t/linked");
      fs::create_symlink(dir / "t/prog", dir / "t/linked");
    }
    if (entry.name == "piped") {
      fs::remove(dir / "t/piped");
      EXPECT_EQ(::mkfifo((dir / "t/piped").c_str(), 0600), 0); // no writer: an open would wait
    }
    return entry.name != "skipped";
  };
  // A null identity lists t without checking it against a parent's listing.
  auto listed = files.listFolder(dir / "t", nullptr, heads);
  ASSERT_TRUE(listed);
  std::map<std::string, std::string> headOf;
  for (const DirEntry& entry : *listed)
    headOf[entry.name] = entry.head;
  EXPECT_EQ(headOf["prog"], std::string("\x7f"
                                        "ELF",
                                        4));
  EXPECT_EQ(headOf["short"], "ab");
  EXPECT_EQ(headOf["skipped"], "") << "not asked for";
  EXPECT_EQ(headOf["swapped"], "") << "another file than the one listed";
  EXPECT_EQ(headOf["linked"], "") << "read through a link";
  EXPECT_EQ(headOf["piped"], "");
  EXPECT_EQ(asked.size(), 6u);

  // The listing of a subfolder checks it is the folder its parent listed.
  FileIdentity wrong{1, 1};
  // An identity that does not match t's makes the whole listing fail with Changed.
  EXPECT_EQ(files.listFolder(dir / "t", &wrong, heads).error(),
            make_error_code(FileError::Changed));
}

TEST_F(LinuxFilesTest, TheLockExcludesASecondHandleUntilReleased) {
  std::string path = dir / "datafiles.lock";
  // While the first handle lives, tryLock fails at once with resource_unavailable_try_again, and
  // the lock file is created with mode 0600.
  auto first = files.lock(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(files.tryLock(path).error(), std::errc::resource_unavailable_try_again);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Resetting the held handle releases the lock, so the next tryLock succeeds.
  first->reset();
  EXPECT_TRUE(files.tryLock(path));
}

/// A held data folder ("app") beside a file of someone else's ("secret", 0600) and a folder
/// ("elsewhere") that links inside the data folder point to.
class DataFolderTest : public LinuxFilesTest {
protected:
  std::string app = dir / "app";
  std::string secret;
  void SetUp() override {
    fs::create_directory(app);
    // The data folder is made 0700 so it passes openDataFolder's checks; secret is 0600.
    fs::permissions(app, fs::perms::owner_all, fs::perm_options::replace);
    secret = dir.write("secret", "root's own\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::create_directory(dir / "elsewhere");
    // From here on, paths under app are handled inside the folder opened here.
    ASSERT_FALSE(files.openDataFolder(app));
  }
};

using DataFileOperation = std::function<std::error_code(LinuxFileSystem&, const std::string&)>;

/// The operations data files go through, each on the path given.
const std::vector<std::pair<const char*, DataFileOperation>>& dataFileOperations() {
  // Built once; each entry reduces its operation's result to an error code, so a non-empty code
  // means the operation was refused.
  static const std::vector<std::pair<const char*, DataFileOperation>> operations = {
      {"readFile", [](LinuxFileSystem& f, const std::string& p) { return f.readFile(p).error(); }},
      {"readHead",
       [](LinuxFileSystem& f, const std::string& p) { return f.readHead(p, 4).error(); }},
      {"openRead", [](LinuxFileSystem& f, const std::string& p) { return f.openRead(p).error(); }},
      {"status",
       [](LinuxFileSystem& f, const std::string& p) {
         auto st = f.status(p);
         // status on a link may succeed and report it as Other; that counts as refusal here, while
         // any other success gives an empty code and fails the test.
         return st && st->kind == FileKind::Other ? make_error_code(FileError::UnsafeLink)
                                                  : st.error();
       }},
      {"writeFile",
       [](LinuxFileSystem& f, const std::string& p) { return f.writeFile(p, "new\n"); }},
      {"appendFile",
       [](LinuxFileSystem& f, const std::string& p) { return f.appendFile(p, "more\n"); }},
      {"lock", [](LinuxFileSystem& f, const std::string& p) { return f.lock(p).error(); }},
      {"tryLock", [](LinuxFileSystem& f, const std::string& p) { return f.tryLock(p).error(); }},
      {"createNewFile",
       [](LinuxFileSystem& f, const std::string& p) { return f.createNewFile(p, "new\n", 0600); }},
  };
  return operations;
}

TEST_F(DataFolderTest, NoDataFileIsReadWrittenOrLockedThroughALink) {
  // A link in a data file's place, to another user's file or to a name not yet taken: every
  // operation is refused, nothing is created, and the link stays as it was.
  for (bool targetExists : {true, false}) {
    std::string target = targetExists ? secret : dir / "elsewhere/new";
    fs::create_symlink(target, app + "/registry.db");
    // treeListing snapshots the data folder, so every operation is shown to leave it unchanged,
    // the link included.
    std::string before = testing::treeListing(app);
    for (const auto& [what, run] : dataFileOperations()) {
      SCOPED_TRACE(std::string(what) + (targetExists ? " onto a file" : " onto a new name"));
      EXPECT_TRUE(run(files, app + "/registry.db"));
      EXPECT_EQ(testing::treeListing(app), before);
      EXPECT_FALSE(fs::exists(dir / "elsewhere/new"));
      EXPECT_EQ(dir.read("secret"), "root's own\n");
    }
    // The lock was never taken on the target either.
    if (targetExists) {
      // flock -n exits 0 only if it can take the lock at once, which shows no operation left a
      // lock on secret through the link.
      EXPECT_EQ(std::system(("flock -n " + secret + " true").c_str()), 0);
    }
    fs::remove(app + "/registry.db");
  }
}

TEST_F(DataFolderTest, NoLinkedSubfolderIsEnteredAndOutsideTheFolderLinksStillWork) {
  // qrnt inside the data folder is a link out of it: every file operation beneath it, creating a
  // folder over it, listing it and copying into it return UnsafeLink, and elsewhere stays empty.
  fs::create_directory_symlink(dir / "elsewhere", app + "/qrnt");
  for (const auto& [what, run] : dataFileOperations()) {
    SCOPED_TRACE(what);
    EXPECT_EQ(run(files, app + "/qrnt/qrntfiles.sig"), make_error_code(FileError::UnsafeLink));
  }
  EXPECT_EQ(files.createDirectory(app + "/qrnt"), make_error_code(FileError::UnsafeLink));
  EXPECT_EQ(files.createPrivateDirectory(app + "/qrnt"), make_error_code(FileError::UnsafeLink));
  EXPECT_EQ(files.listDirectory(app + "/qrnt").error(), make_error_code(FileError::UnsafeLink));
  EXPECT_EQ(files.copyCheckedFile(secret, {}, app + "/qrnt/x.qrt", 0600),
            make_error_code(FileError::UnsafeLink));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // Outside the data folder (and for a sibling whose name merely starts the same) links are
  // followed as before.
  fs::create_directory(app + "-other");
  // app-other starts with app's path as a string yet lies outside the folder, so its link is
  // followed.
  fs::create_symlink(secret, app + "-other/link");
  fs::create_symlink(secret, dir / "link");
  EXPECT_EQ(*files.readFile(app + "-other/link"), "root's own\n");
  EXPECT_EQ(*files.readFile(dir / "link"), "root's own\n");
}

TEST_F(DataFolderTest, TheHeldFolderIsUsedWhateverItsPathNamesLater) {
  // The folder (or one above it) is renamed away and another put in its place, a link included:
  // the data files keep going to the folder that was checked.
  fs::rename(app, dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", app);
  // The path app now names a link to elsewhere, yet the append lands in moved, the folder opened
  // in SetUp, and the read comes from there too.
  ASSERT_FALSE(files.appendFile(app + "/threatlog.sig", "record\n"));
  EXPECT_EQ(dir.read("moved/threatlog.sig"), "record\n");
  EXPECT_EQ(*files.readFile(app + "/threatlog.sig"), "record\n");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(DataFolderTest, ARewriteKeepsTheFilesModeAndReplacesNoLink) {
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    std::string index = dir.write("app/qrntfiles.sig", "a\nb\n");
    fs::permissions(index, mode, fs::perm_options::replace);
    // Rewriting with writeFile keeps 0600 and 0640 as they were rather than imposing one mode.
    ASSERT_FALSE(files.writeFile(index, "b\n"));
    EXPECT_EQ(dir.read("app/qrntfiles.sig"), "b\n");
    EXPECT_EQ(fs::status(index).permissions() & fs::perms::all, mode);
  }
}

TEST_F(LinuxFilesTest, ADataFolderOthersCouldChangeIsRefused) {
  // Owned by this user or root, and writable by its owner alone: the sticky bit is no excuse.
  struct Case {
    fs::perms mode;
    std::error_code expected;
  };
  // 0700 and 0755 pass; group write, others write, and 1777 with the sticky bit are refused as
  // WritableByOthers.
  const Case cases[] = {
      {fs::perms::owner_all, {}},
      {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       {}},
      {fs::perms::owner_all | fs::perms::group_all, make_error_code(FileError::WritableByOthers)},
      {fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec,
       make_error_code(FileError::WritableByOthers)},
      {fs::perms::all | fs::perms::sticky_bit, make_error_code(FileError::WritableByOthers)},
  };
  std::string data = dir / "data";
  fs::create_directory(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fs::permissions(data, c.mode, fs::perm_options::replace);
    // A fresh LinuxFileSystem per mode keeps a folder opened in one case from affecting the next.
    LinuxFileSystem fresh;
    EXPECT_EQ(fresh.openDataFolder(data), c.expected);
  }
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a folder to another user needs root";
  // Owned by uid 65534, the folder must be refused as ForeignOwner, also when reached through a
  // link.
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  LinuxFileSystem fresh;
  EXPECT_EQ(fresh.openDataFolder(data), make_error_code(FileError::ForeignOwner));
  // Reached through a link of one's own, the folder opened is still the one judged.
  fs::create_directory_symlink(data, dir / "link");
  EXPECT_EQ(fresh.openDataFolder(dir / "link"), make_error_code(FileError::ForeignOwner));
}

} // namespace
} // namespace quorvane::platform
