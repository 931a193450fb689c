// SPDX-License-Identifier: Apache-2.0
// What every file system the product runs on must do, whatever keeps it: whole files written and
// read byte for byte, status and identity, listings, removal, files put in place, pieces read, the
// errors of missing files and of folders where files are expected, canonical paths, and links
// refused where the interface says so. The in-memory file system most tests run on is held to the
// Linux one here.
#include "platform/fake/memory_file_system.h"
#ifndef _WIN32
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <filesystem>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::platform {
namespace {

using ::testing::ElementsAre;

/// The in-memory file system, working in a folder of its own.
struct InMemory {
  // Chooses at compile time whether the link tests run for this kind or are skipped.
  static constexpr bool kHasLinks = false;
  fake::MemoryFileSystem files;
  // Made by SetUp, so every test starts in an empty folder of its own.
  std::string root = "/contract";
  // Does nothing, because the link tests skip before calling it for this kind.
  void makeLink(const std::string&, const std::string&) {}
};
#ifndef _WIN32
/// The Linux file system, working in a temporary folder.
struct OnLinux {
  static constexpr bool kHasLinks = true;
  testing::TempDir dir;
  LinuxFileSystem files;
  // Initialised after dir, which is declared first, so the temporary folder already exists when
  // its path is read.
  std::string root = dir.path();
  void makeLink(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
  }
};
using FileSystems = ::testing::Types<InMemory, OnLinux>;
#else
using FileSystems = ::testing::Types<InMemory>;
#endif

constexpr const char* kNoLinks =
    "the in-memory file system has no links: a path names a file or a folder, never a link";

// Holds one file system kind and runs every contract test against it through the FileSystem
// interface alone.
template <class Kind> class FileSystemContractTest : public ::testing::Test {
protected:
  // For the Linux kind the temporary folder already exists, which passes only because creating an
  // existing folder is no error.
  void SetUp() override { ASSERT_FALSE(files.createDirectory(root)); }

  Kind kind;
  // Declared after kind, so it binds to a file system that is already constructed.
  FileSystem& files = kind.files;
  const std::string root = kind.root;

  // The name may hold subfolders, as in "sub/f".
  std::string at(const std::string& name) const { return root + "/" + name; }

  /// The entries of a folder as name, kind and size, by name.
  std::vector<std::tuple<std::string, FileKind, std::uint64_t>> listing(const std::string& folder) {
    // Built from listDirectory, so comparisons do not depend on the order in which entries come.
    std::vector<std::tuple<std::string, FileKind, std::uint64_t>> out;
    auto entries = files.listDirectory(folder);
    EXPECT_TRUE(entries) << entries.error().message();
    if (entries)
      for (const DirEntry& entry : *entries)
        out.emplace_back(entry.name, entry.kind, entry.kind == FileKind::Regular ? entry.size : 0);
    // Tuples sort by name first, giving one fixed order for comparisons.
    std::sort(out.begin(), out.end());
    return out;
  }

  /// Everything `file` still has to give, read `piece` bytes at a time.
  static std::string readToEnd(InputFile& file, std::size_t piece) {
    // The buffer has exactly piece bytes, so each read returns at most that many.
    std::string out;
    std::vector<char> buffer(piece);
    for (;;) {
      auto n = file.read(buffer.data(), buffer.size());
      // A failed read is recorded as a test failure, and the bytes read so far are still returned.
      if (!n) {
        ADD_FAILURE() << n.error().message();
        return out;
      }
      // A read of 0 bytes marks the end. For example, 13890 bytes read 777 at a time take 17 full
      // pieces (13209 bytes), then one of 681, then a read of 0.
      if (*n == 0)
        return out;
      out.append(buffer.data(), *n);
    }
  }
};
// Each typed test runs once for each kind in FileSystems, so on Windows only the in-memory kind
// runs.
TYPED_TEST_SUITE(FileSystemContractTest, FileSystems);

// These are generic-category codes, and error codes compare by category and value, so every kind
// must report failures in that category.
const std::error_code kMissing = std::make_error_code(std::errc::no_such_file_or_directory);
const std::error_code kTaken = std::make_error_code(std::errc::file_exists);

// The nine bytes include a NUL, CR LF and high bytes, and they must come back unchanged, with no
// truncation or newline translation.
TYPED_TEST(FileSystemContractTest, WholeFilesAreWrittenAndReadByteForByte) {
  FileSystem& files = this->files;
  const std::string bytes("a\0b\r\n\xff\xfe|\n", 9);
  ASSERT_FALSE(files.writeFile(this->at("f"), bytes));
  EXPECT_EQ(*files.readFile(this->at("f")), bytes);
  // A shorter rewrite must replace the whole file, not overwrite only its start.
  ASSERT_FALSE(files.writeFile(this->at("f"), "short"));
  EXPECT_EQ(*files.readFile(this->at("f")), "short");
  ASSERT_FALSE(files.writeFile(this->at("empty"), ""));
  EXPECT_EQ(*files.readFile(this->at("empty")), "");
  EXPECT_EQ(files.status(this->at("empty"))->size, 0u);

  ASSERT_FALSE(files.appendFile(this->at("log"), "one\n")); // created
  ASSERT_FALSE(files.appendFile(this->at("log"), "two\n"));
  EXPECT_EQ(*files.readFile(this->at("log")), "one\ntwo\n");
  // readHead gives at most the bytes asked for; asking for more than the file holds gives the
  // whole file.
  EXPECT_EQ(*files.readHead(this->at("log"), 3), "one");
  EXPECT_EQ(*files.readHead(this->at("log"), 100), "one\ntwo\n");

  // The mode passed applies to the new file. A path that already exists is refused with
  // file_exists, and its content stays as it was.
  ASSERT_FALSE(files.createNewFile(this->at("new"), "fresh", 0600));
  EXPECT_EQ(files.status(this->at("new"))->mode, 0600u);
  EXPECT_EQ(files.createNewFile(this->at("new"), "again", 0600), kTaken);
  EXPECT_EQ(files.createNewFile(this->at("f"), "again", 0600), kTaken);
  EXPECT_EQ(*files.readFile(this->at("new")), "fresh");
  EXPECT_EQ(*files.readFile(this->at("f")), "short");
}

// Files with equal content still differ in identity, and two statuses of an unchanged file are the
// same version.
TYPED_TEST(FileSystemContractTest, StatusTellsKindSizeAndWhichFileItIs) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.writeFile(this->at("a"), "12345"));
  ASSERT_FALSE(files.writeFile(this->at("b"), "12345"));
  auto first = files.status(this->at("a"));
  auto again = files.status(this->at("a"));
  auto other = files.status(this->at("b"));
  auto folder = files.status(this->root);
  ASSERT_TRUE(first && again && other && folder);
  EXPECT_EQ(first->kind, FileKind::Regular);
  EXPECT_EQ(first->size, 5u);
  EXPECT_EQ(folder->kind, FileKind::Directory);
  EXPECT_TRUE(first->identity().known());
  EXPECT_TRUE(first->sameVersionAs(*again));
  EXPECT_NE(first->identity(), other->identity());
  EXPECT_NE(first->identity(), folder->identity());

  // A rewrite, even with the same bytes, is a new version of the file.
  ASSERT_FALSE(files.writeFile(this->at("a"), "12345"));
  // first still holds the status from before the rewrite, so it is compared with a fresh status.
  EXPECT_FALSE(first->sameVersionAs(*files.status(this->at("a"))));

  // A file keeps its permission bits through a rewrite; execute bits make it executable.
  ASSERT_FALSE(files.createNewFile(this->at("tool"), "#!", 0755));
  ASSERT_FALSE(files.writeFile(this->at("tool"), "#!/bin/sh\n"));
  auto tool = files.status(this->at("tool"));
  EXPECT_EQ(tool->mode, 0755u);
  EXPECT_TRUE(tool->executable);
  // "a" was made by writeFile, not with execute bits, so it is not executable.
  EXPECT_FALSE(first->executable);
}

// Only direct children are listed, so "sub/inner" is absent. "run" has size 2 because "#!" is two
// bytes.
TYPED_TEST(FileSystemContractTest, AListingHoldsTheFolderItselfWithKindsSizesAndIdentities) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.createDirectory(this->at("sub")));
  ASSERT_FALSE(files.writeFile(this->at("sub/inner"), "deep"));
  ASSERT_FALSE(files.writeFile(this->at("a.exe"), "abc"));
  ASSERT_FALSE(files.createNewFile(this->at("run"), "#!", 0755));
  using Row = std::tuple<std::string, FileKind, std::uint64_t>;
  EXPECT_THAT(this->listing(this->root),
              ElementsAre(Row{"a.exe", FileKind::Regular, 3}, Row{"run", FileKind::Regular, 2},
                          Row{"sub", FileKind::Directory, 0}));
  // A trailing slash names the same folder.
  EXPECT_EQ(this->listing(this->root + "/"), this->listing(this->root));

  auto entries = files.listDirectory(this->root);
  ASSERT_TRUE(entries);
  for (const DirEntry& entry : *entries) {
    SCOPED_TRACE(entry.name);
    // Each entry carries the same identity that status gives for its path, so callers can skip a
    // separate status call.
    EXPECT_EQ(entry.identity, files.status(this->at(entry.name))->identity());
    EXPECT_EQ(entry.executable, entry.name == "run");
  }

  // Listing a regular file fails with not_a_directory.
  EXPECT_EQ(files.listDirectory(this->at("a.exe")).error(),
            std::make_error_code(std::errc::not_a_directory));

  FileIdentity sub = files.status(this->at("sub"))->identity();
  // The checked listing goes ahead only while the path still has the identity passed. A file's
  // identity in place of the folder's gives FileError::Changed.
  EXPECT_EQ(files.listCheckedDirectory(this->at("sub"), sub)->size(), 1u);
  EXPECT_EQ(files.listCheckedDirectory(this->at("sub"), files.status(this->at("a.exe"))->identity())
                .error(),
            make_error_code(FileError::Changed));

  // Heads of size bytes are read only for entries the predicate wants. "run" is excluded by it and
  // "sub" is a folder, so only "a.exe" gets a head, "ab".
  HeadRequest heads;
  heads.size = 2;
  heads.wanted = [](const DirEntry& entry) { return entry.name != "run"; };
  auto withHeads = files.listFolder(this->root, nullptr, heads);
  ASSERT_TRUE(withHeads);
  for (const DirEntry& entry : *withHeads) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.head, entry.name == "a.exe" ? "ab" : "");
    EXPECT_FALSE(entry.headUnreadable);
  }
}

TYPED_TEST(FileSystemContractTest, FilesAndOnlyEmptyFoldersAreRemoved) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.createDirectory(this->at("sub")));
  ASSERT_FALSE(files.createDirectory(this->at("sub"))); // an existing folder is no error
  ASSERT_FALSE(files.writeFile(this->at("sub/f"), "x"));
  // Each removal call refuses the wrong kind of entry: a folder that is not empty, a folder passed
  // as a file, or a file passed as a folder.
  EXPECT_EQ(files.removeDirectory(this->at("sub")),
            std::make_error_code(std::errc::directory_not_empty));
  EXPECT_EQ(files.removeFile(this->at("sub")), std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(files.removeDirectory(this->at("sub/f")),
            std::make_error_code(std::errc::not_a_directory));
  ASSERT_FALSE(files.removeFile(this->at("sub/f")));
  EXPECT_EQ(files.status(this->at("sub/f")).error(), kMissing);
  // A second removal of something already gone reports no_such_file_or_directory.
  EXPECT_EQ(files.removeFile(this->at("sub/f")), kMissing);
  ASSERT_FALSE(files.removeDirectory(this->at("sub")));
  EXPECT_EQ(files.status(this->at("sub")).error(), kMissing);
  EXPECT_EQ(files.removeDirectory(this->at("sub")), kMissing);
  // Every removal above left the root empty again.
  EXPECT_TRUE(this->listing(this->root).empty());
}

TYPED_TEST(FileSystemContractTest, ATemporaryFileIsPutInPlaceWholeOrLeavesNothing) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.writeFile(this->at("vir.sig"), "old"));
  auto before = this->listing(this->root);
  {
    // Until it is put in place, the temporary file is a second entry beside "vir.sig", as the
    // listing of 2 below shows.
    auto temp = files.createTemporaryFile(this->root, "vir.sig.download");
    ASSERT_TRUE(temp) << temp.error().message();
    ASSERT_FALSE((*temp)->write("new "));
    ASSERT_FALSE((*temp)->write("bytes"));
    // readBack gives what was written so far, across both writes.
    auto back = (*temp)->readBack();
    ASSERT_TRUE(back);
    EXPECT_EQ(this->readToEnd(**back, 64), "new bytes");
    EXPECT_EQ(this->listing(this->root).size(), 2u);
  } // dropped unplaced
  // Dropping the temporary file without placing it must remove it and leave "vir.sig" as it was.
  EXPECT_EQ(this->listing(this->root), before);
  EXPECT_EQ(*files.readFile(this->at("vir.sig")), "old");
  {
    auto temp = files.createTemporaryFile(this->root, "vir.sig.download");
    ASSERT_TRUE(temp);
    ASSERT_FALSE((*temp)->write("new"));
    // A bare name places the file in the folder the temporary file was made in, here root,
    // replacing the old "vir.sig".
    ASSERT_FALSE((*temp)->putInPlace("vir.sig"));
  }
  EXPECT_EQ(*files.readFile(this->at("vir.sig")), "new");
  EXPECT_EQ(this->listing(this->root).size(), 1u);
  // After placement only the one file remains, and its mode is 0644.
  EXPECT_EQ(files.status(this->at("vir.sig"))->mode, 0644u);
}

TYPED_TEST(FileSystemContractTest, AnOpenFileIsReadInPiecesToItsEnd) {
  FileSystem& files = this->files;
  std::string content;
  // The numbers 0 to 2999, each with a comma, make 13890 bytes, which is not a multiple of the
  // 777-byte piece, so the last read is short.
  for (int i = 0; i < 3000; ++i)
    content += std::to_string(i) + ",";
  ASSERT_FALSE(files.writeFile(this->at("big"), content));
  FileStatus named = *files.status(this->at("big"));
  using Open = ErrorOr<std::unique_ptr<InputFile>> (FileSystem::*)(const std::string&);
  for (Open open :
       {static_cast<Open>(&FileSystem::openRead), static_cast<Open>(&FileSystem::openEntry)}) {
    auto file = (files.*open)(this->at("big"));
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(this->readToEnd(**file, 777), content);
    char byte;
    EXPECT_EQ(*(*file)->read(&byte, 1), 0u); // and stays at the end
    // An open file reports the same identity and size as a status of its path.
    EXPECT_EQ((*file)->status().identity(), named.identity());
    EXPECT_EQ((*file)->status().size, content.size());
  }
}

// Each call on a folder path must fail with its listed code and leave the folder and its one entry
// untouched.
TYPED_TEST(FileSystemContractTest, AFolderWhereAFileIsExpectedIsRefusedAndKept) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.createDirectory(this->at("dir")));
  ASSERT_FALSE(files.writeFile(this->at("dir/inside"), "x"));
  const std::string dir = this->at("dir");
  const std::error_code isFolder = std::make_error_code(std::errc::is_a_directory);
  const struct {
    const char* what;
    std::function<std::error_code()> run;
    std::error_code expected;
  } cases[] = {
      {"readFile", [&] { return files.readFile(dir).error(); }, isFolder},
      {"readHead", [&] { return files.readHead(dir, 4).error(); }, FileError::NotRegular},
      {"openRead", [&] { return files.openRead(dir).error(); }, isFolder},
      {"openEntry", [&] { return files.openEntry(dir).error(); }, isFolder},
      {"writeFile", [&] { return files.writeFile(dir, "data"); }, isFolder},
      {"appendFile", [&] { return files.appendFile(dir, "data"); }, isFolder},
      {"createNewFile", [&] { return files.createNewFile(dir, "data", 0600); }, kTaken},
      {"removeFile", [&] { return files.removeFile(dir); }, isFolder},
      {"copyFile", [&] { return files.copyFile(dir, this->at("copy")); }, isFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(files.status(dir)->kind, FileKind::Directory);
    EXPECT_EQ(this->listing(dir).size(), 1u);
  }
  EXPECT_EQ(this->listing(this->root).size(), 1u) << "nothing made beside it";
}

// Every call on a missing path gives no_such_file_or_directory, whether the last part is missing
// or a parent folder is.
TYPED_TEST(FileSystemContractTest, AMissingFileOrFolderIsNoSuchFile) {
  FileSystem& files = this->files;
  const struct {
    const char* what;
    std::function<std::error_code(const std::string&)> run;
  } cases[] = {
      {"status", [&](const std::string& p) { return files.status(p).error(); }},
      {"readFile", [&](const std::string& p) { return files.readFile(p).error(); }},
      {"readHead", [&](const std::string& p) { return files.readHead(p, 4).error(); }},
      {"openRead", [&](const std::string& p) { return files.openRead(p).error(); }},
      {"openEntry", [&](const std::string& p) { return files.openEntry(p).error(); }},
      {"listDirectory", [&](const std::string& p) { return files.listDirectory(p).error(); }},
      {"canonicalPath", [&](const std::string& p) { return files.canonicalPath(p).error(); }},
      {"removeFile", [&](const std::string& p) { return files.removeFile(p); }},
      {"removeDirectory", [&](const std::string& p) { return files.removeDirectory(p); }},
      {"copyFile", [&](const std::string& p) { return files.copyFile(p, this->at("copy")); }},
      {"removeCheckedFile",
       [&](const std::string& p) {
         // Whatever identity is passed, what must be reported is the missing file.
         return files.removeCheckedFile(p, FileIdentity{1, 1});
       }},
      {"copyCheckedFile",
       [&](const std::string& p) { return files.copyCheckedFile(p, {}, this->at("copy"), 0600); }},
  };
  for (const char* name : {"none", "nofolder/none"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + name);
      EXPECT_EQ(c.run(this->at(name)), kMissing);
    }
  // A new file or folder in a folder that does not exist.
  const std::string orphan = this->at("nofolder/new");
  // None of these calls makes missing parent folders, unlike restoreFile below.
  EXPECT_EQ(files.writeFile(orphan, "x"), kMissing);
  EXPECT_EQ(files.appendFile(orphan, "x"), kMissing);
  EXPECT_EQ(files.createNewFile(orphan, "x", 0600), kMissing);
  EXPECT_EQ(files.createDirectory(orphan), kMissing);
  EXPECT_TRUE(this->listing(this->root).empty()) << "nothing made on the way";
}

// A checked copy or removal goes ahead only while the path still has the identity given. Given
// b.exe's identity, both report FileError::Changed and change nothing.
TYPED_TEST(FileSystemContractTest, ACheckedFileIsCopiedOrRemovedOnlyWhileItIsTheFileChecked) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.writeFile(this->at("a.exe"), "threat"));
  ASSERT_FALSE(files.writeFile(this->at("b.exe"), "other"));
  FileIdentity checked = files.status(this->at("a.exe"))->identity();
  FileIdentity another = files.status(this->at("b.exe"))->identity();
  const std::string copy = this->at("a.exe.qrt");

  EXPECT_EQ(files.copyCheckedFile(this->at("a.exe"), another, copy, 0600),
            make_error_code(FileError::Changed));
  EXPECT_EQ(files.status(copy).error(), kMissing);
  ASSERT_FALSE(files.copyCheckedFile(this->at("a.exe"), checked, copy, 0600));
  EXPECT_EQ(*files.readFile(copy), "threat");
  // The copy gets the mode passed, not the source's mode.
  EXPECT_EQ(files.status(copy)->mode, 0600u);
  // A second copy onto the existing copy is refused, not overwritten.
  EXPECT_EQ(files.copyCheckedFile(this->at("a.exe"), checked, copy, 0600), kTaken);

  EXPECT_EQ(files.removeCheckedFile(this->at("a.exe"), another),
            make_error_code(FileError::Changed));
  EXPECT_EQ(*files.readFile(this->at("a.exe")), "threat");
  ASSERT_FALSE(files.removeCheckedFile(this->at("a.exe"), checked));
  EXPECT_EQ(files.status(this->at("a.exe")).error(), kMissing);

  // Put back, folders above it made, never over anything there.
  ASSERT_FALSE(files.restoreFile(copy, this->at("back/in/a.exe"), 0755));
  EXPECT_EQ(*files.readFile(this->at("back/in/a.exe")), "threat");
  // The restored file gets the mode passed, so 0755 makes it executable.
  EXPECT_EQ(files.status(this->at("back/in/a.exe"))->mode, 0755u);
  EXPECT_TRUE(files.status(this->at("back/in/a.exe"))->executable);
  EXPECT_EQ(files.restoreFile(copy, this->at("back/in/a.exe"), 0755), kTaken);
  // An existing file at the destination is refused, and its content is kept.
  EXPECT_EQ(files.restoreFile(copy, this->at("b.exe"), 0755), kTaken);
  EXPECT_EQ(*files.readFile(this->at("b.exe")), "other");
}

TYPED_TEST(FileSystemContractTest, ACanonicalPathHasNoDotsOrRepeatedSlashes) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.createDirectory(this->at("sub")));
  ASSERT_FALSE(files.writeFile(this->at("sub/f"), "x"));
  // Results are compared with the canonical form of root, because root itself need not be spelled
  // canonically.
  auto base = files.canonicalPath(this->root);
  ASSERT_TRUE(base);
  // A canonical path is its own canonical path.
  EXPECT_EQ(*files.canonicalPath(*base), *base);
  // "sub/./../sub//f" drops ".", lets ".." cancel the first "sub" and joins "//" into one slash,
  // giving "sub/f".
  for (const char* name : {"sub/f", "sub/./../sub//f", "./sub/f"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(*files.canonicalPath(this->at(name)), *base + "/sub/f");
  }
  // A trailing slash is dropped from a folder.
  EXPECT_EQ(*files.canonicalPath(this->at("sub/")), *base + "/sub");
}

TYPED_TEST(FileSystemContractTest, ALockExcludesASecondHolderUntilReleased) {
  FileSystem& files = this->files;
  const std::string path = this->at("datafiles.lock");
  // A missing lock file is made, as checked below.
  auto first = files.lock(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(files.status(path)->kind, FileKind::Regular) << "created when missing";
  // Comparing with an errc value matches by equivalence, not category. tryLock fails at once
  // rather than waiting, even within the same process and file system.
  EXPECT_EQ(files.tryLock(path).error(), std::errc::resource_unavailable_try_again);
  // Resetting the held lock object releases the lock, after which a new holder gets it.
  first->reset();
  EXPECT_TRUE(files.tryLock(path));
}

TYPED_TEST(FileSystemContractTest, ADataFolderIsAFolder) {
  FileSystem& files = this->files;
  ASSERT_FALSE(files.writeFile(this->at("file"), "x"));
  // A missing path and a regular file are both refused as a data folder, with different codes.
  EXPECT_EQ(files.openDataFolder(this->at("none")), kMissing);
  EXPECT_EQ(files.openDataFolder(this->at("file")),
            std::make_error_code(std::errc::not_a_directory));
  ASSERT_FALSE(files.openDataFolder(this->root)); // this user's, and no one else may write to it
  // Once opened, the data folder takes appends as any folder would.
  ASSERT_FALSE(files.appendFile(this->at("threatlog.sig"), "record\n"));
  EXPECT_EQ(*files.readFile(this->at("threatlog.sig")), "record\n");
}

TYPED_TEST(FileSystemContractTest,
           ALinkIsStatedAndReadAsItsTargetButListedRemovedAndEnteredAsALink) {
  // if constexpr discards the branch for kinds without links, and GTEST_SKIP ends the test with
  // its reason.
  if constexpr (!TypeParam::kHasLinks) {
    GTEST_SKIP() << kNoLinks;
  } else {
    FileSystem& files = this->files;
    ASSERT_FALSE(files.writeFile(this->at("target"), "kept"));
    FileIdentity target = files.status(this->at("target"))->identity();
    this->kind.makeLink(this->at("target"), this->at("link"));
    const std::string link = this->at("link");

    // status and openRead follow the link and show the target.
    EXPECT_EQ(files.status(link)->identity(), target);
    EXPECT_EQ(this->readToEnd(**files.openRead(link), 16), "kept");
    // openEntry refuses to follow a link and reports FileError::UnsafeLink.
    EXPECT_EQ(files.openEntry(link).error(), make_error_code(FileError::UnsafeLink));
    EXPECT_EQ(*files.canonicalPath(link), *files.canonicalPath(this->at("target")));
    // A listing shows the link itself, as FileKind::Other with an identity of its own, not the
    // target's.
    for (const DirEntry& entry : *files.listDirectory(this->root))
      if (entry.name == "link") {
        EXPECT_EQ(entry.kind, FileKind::Other);
        EXPECT_NE(entry.identity, target);
      }
    // Even with the target's identity, a checked copy refuses the link itself.
    EXPECT_EQ(files.copyCheckedFile(link, target, this->at("copy"), 0600),
              make_error_code(FileError::UnsafeLink));
    // The link's own identity differs from the target's, so a checked removal reports
    // FileError::Changed.
    EXPECT_EQ(files.removeCheckedFile(link, target), make_error_code(FileError::Changed));
    // Creating or restoring onto the link is refused as taken, and the target keeps its content.
    EXPECT_EQ(files.createNewFile(link, "over", 0600), kTaken);
    EXPECT_EQ(files.restoreFile(this->at("target"), link, 0600), kTaken);
    EXPECT_EQ(*files.readFile(this->at("target")), "kept");

    ASSERT_FALSE(files.removeFile(link)); // the link itself goes
    EXPECT_EQ(files.status(link).error(), kMissing);
    EXPECT_EQ(*files.readFile(this->at("target")), "kept");
  }
}

TYPED_TEST(FileSystemContractTest, ANewFileIsNeverMadeThroughADanglingLink) {
  if constexpr (!TypeParam::kHasLinks) {
    GTEST_SKIP() << kNoLinks;
  } else {
    FileSystem& files = this->files;
    ASSERT_FALSE(files.writeFile(this->at("source"), "data"));
    this->kind.makeLink(this->at("nowhere"), this->at("dangling"));
    const std::string dangling = this->at("dangling");
    // A dangling link still counts as taken, so no call writes through it.
    EXPECT_EQ(files.createNewFile(dangling, "x", 0600), kTaken);
    EXPECT_EQ(files.copyCheckedFile(this->at("source"), {}, dangling, 0600), kTaken);
    EXPECT_EQ(files.restoreFile(this->at("source"), dangling, 0600), kTaken);
    // Nothing was created at the place the link points to.
    EXPECT_EQ(files.status(this->at("nowhere")).error(), kMissing);
  }
}

} // namespace
} // namespace quorvane::platform
