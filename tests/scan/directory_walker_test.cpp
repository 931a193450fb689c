// SPDX-License-Identifier: Apache-2.0
// The folder walk: order, patterns, duplicates, subfolders, cancel and links.
#include "scan/directory_walker.h"

#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quorvane::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One pattern, one name, and whether the name should match.
struct PatternCase {
  std::string pattern, name;
  bool matches;
};

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

// matchesPattern and the walk's compiled Pattern are both checked against each case, so the two
// cannot drift apart.
TEST_P(PatternTest, GlobIgnoringCase) {
  EXPECT_EQ(matchesPattern(GetParam().pattern, GetParam().name), GetParam().matches)
      << GetParam().pattern << " ~ " << GetParam().name;
  // The walk's own test, sorted once per walk, says the same.
  platform::DirEntry entry;
  entry.name = GetParam().name;
  EXPECT_EQ(DirectoryWalker::Pattern::of(GetParam().pattern).matches(entry), GetParam().matches)
      << GetParam().pattern << " ~ " << GetParam().name << " (the walk's test)";
}

// The cases show these rules. Case is ignored both ways. "*" may match nothing, so ".exe" matches
// "*.exe" and ".so." matches "*.so.*". "**" matches the empty name. "?" needs exactly one
// character, so "*?.dll" fails on ".dll". The whole name must match, so "setup.exe.txt" fails
// "*.exe".
INSTANTIATE_TEST_SUITE_P(
    Names, PatternTest,
    ::testing::Values(PatternCase{"*.exe", "setup.exe", true},
                      PatternCase{"*.exe", "SETUP.EXE", true},
                      PatternCase{"*.exe", "setup.exe.txt", false},
                      PatternCase{"*.exe", ".exe", true}, PatternCase{"*.so.*", "libc.so.6", true},
                      PatternCase{"*.so.*", "libc.so", false}, PatternCase{"*.so", "libc.so", true},
                      PatternCase{"a*", "Abc", true}, PatternCase{"?.com", "x.com", true},
                      PatternCase{"?.com", "xy.com", false}, PatternCase{"*", "anything", true},
                      PatternCase{"*a*b", "xaxxb", true}, PatternCase{"*a*b", "xaxxbc", false},
                      PatternCase{"*.SO.*", "libx.so.1", true}, PatternCase{"*.so.*", ".so.", true},
                      PatternCase{"*.so.*", "x.so", false}, PatternCase{"**", "", true},
                      PatternCase{"*.exe", "exe", false}, PatternCase{"x*", "y", false},
                      PatternCase{"*?.dll", ".dll", false}, PatternCase{"*?.dll", "a.DLL", true}));

/// Records the walk's events.
class WalkTest : public ::testing::Test {
protected:
  platform::fake::MemoryFileSystem files;
  DirectoryWalker search{files};
  std::vector<std::string> events;

  // "/t/setup.exe" is made a folder, so a folder whose name fits "*.exe" must be entered and never
  // reported as a file. Folder events carry a trailing separator, and found events join the folder
  // and the name.
  void SetUp() override {
    search.searching = [this](const std::string& f) { events.push_back("enter " + f); };
    search.found = [this](const std::string& f, const std::string& n) {
      events.push_back("found " + f + n);
    };
    for (const char* folder : {"/t", "/t/b", "/t/a", "/t/a/deep", "/t/setup.exe", "/t/empty"})
      EXPECT_FALSE(files.createDirectory(folder));
  }
};

TEST_F(WalkTest, FilesOfAFolderComeBeforeItsSubfoldersPatternByPattern) {
  files.put("/t/z.exe", "");
  files.put("/t/a.dll", "");
  files.put("/t/m.exe", "");
  files.put("/t/readme.txt", "");
  files.put("/t/a/x.exe", "");
  files.put("/t/a/deep/y.ocx", "");
  files.put("/t/b/w.bat", "");
  files.put("/t/setup.exe/inner.com", "");
  search.walk("/t", "*.exe|*.dll|*.bat|*.com|*.ocx");
  // In each folder, files come pattern by pattern and in name order within a pattern (m.exe,
  // z.exe, then a.dll). Subfolders follow in name order, each walked to its depth before the next.
  // readme.txt fits no pattern and is never reported.
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/m.exe", "found /t/z.exe", "found /t/a.dll",
                                  "enter /t/a/", "found /t/a/x.exe", "enter /t/a/deep/",
                                  "found /t/a/deep/y.ocx", "enter /t/b/", "found /t/b/w.bat",
                                  "enter /t/empty/", "enter /t/setup.exe/",
                                  "found /t/setup.exe/inner.com"));
  // Seven files fit the patterns, and the folder named setup.exe is not among them.
  EXPECT_EQ(search.foundFiles().size(), 7u);
  // The path is given in upper case here and is still found.
  EXPECT_TRUE(search.foundFiles().contains("/T/A/X.EXE"));
}

TEST_F(WalkTest, EachFolderIsAskedAboutOnceAndALeftOutOneIsNeverEntered) {
  files.put("/t/a/deep/y.exe", "");
  files.put("/t/b/w.exe", "");
  std::vector<std::string> asked;
  // With listing threads, excludedFolder is called off the walk's thread, so the callback locks
  // its own static mutex.
  search.listingThreads = 2;
  search.excludedFolder = [&](const std::string& folder) {
    static std::mutex mutex; // the listing threads ask
    std::lock_guard lock(mutex);
    asked.push_back(folder);
    return folder == "/t/a";
  };
  search.walk("/t", "*.exe");
  std::sort(asked.begin(), asked.end());
  // Each subfolder of /t is asked about once. /t itself is never asked, and neither is /t/a/deep,
  // since its parent is left out. The list is sorted because the threads' order varies.
  EXPECT_THAT(asked, ElementsAre("/t/a", "/t/b", "/t/empty", "/t/setup.exe"));
  EXPECT_THAT(events, ElementsAre("enter /t/", "enter /t/b/", "found /t/b/w.exe", "enter /t/empty/",
                                  "enter /t/setup.exe/"));
}

TEST_F(WalkTest, TrailingSeparatorAndNoSubfolders) {
  files.put("/t/one.exe", "");
  files.put("/t/a/two.exe", "");
  search.includeSubfolders = false;
  // The trailing separator is not doubled in the event, and with subfolders off, /t/a is never
  // entered.
  search.walk("/t/", "*.exe");
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/one.exe"));
}

TEST_F(WalkTest, AFileMatchedTwiceIsReportedOnceButCaseVariantsAreDifferentFiles) {
  files.put("/t/a1.exe", "");
  files.put("/t/A1.exe", "");
  search.includeSubfolders = false;
  search.walk("/t", "*.exe|a*|A*");
  // A1.exe fits all three patterns and a1.exe fits two, yet each is reported once. "A1" sorts
  // before "a1" by its bytes.
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/A1.exe", "found /t/a1.exe"));
}

/// A PE image as Windows' loader finds it: "MZ", the PE header's offset at 0x3c, "PE\0\0" there.
std::string peImage(std::uint32_t peOffset = 0x80, std::size_t size = 0x200) {
  std::string image(std::max<std::size_t>(size, 0x40), '\0');
  image[0] = 'M', image[1] = 'Z';
  for (int i = 0; i < 4; ++i)
    image[0x3c + i] = static_cast<char>((peOffset >> (8 * i)) & 0xff);
  // Widened to size_t before adding 4, so an offset such as 0xfffffffe does not wrap around in 32
  // bits.
  if (std::size_t{peOffset} + 4 <= image.size())
    image.replace(peOffset, 4, std::string("PE\0\0", 4));
  return image;
}

struct ImageCase {
  const char* what;
  std::string head;
  std::uint64_t size; ///< of the whole file; 0: the head is the whole file
  bool program;
};

class ProgramImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ProgramImageTest, TellsAProgramByItsFirstBytes) {
  const ImageCase& c = GetParam();
  // A size of 0 in a case means the head is the whole file.
  EXPECT_EQ(isProgramImage(c.head, c.size ? c.size : c.head.size()), c.program) << c.what;
}

// A PE offset past the bytes read still makes a program when it lies inside the file, for example
// 0x1000 in a file of 0x2000 bytes. It does not when the file ends first, or when the offset is
// near 4 GiB in a 0x40-byte file. Partial magics, and a "#" without "!", are not programs.
INSTANTIATE_TEST_SUITE_P(
    Heads, ProgramImageTest,
    ::testing::Values(
        ImageCase{"an ELF image",
                  std::string("\x7f"
                              "ELF\x02\x01",
                              6),
                  0, true},
        ImageCase{"a script naming its interpreter", "#!/bin/sh\necho\n", 0, true},
        ImageCase{"a PE image", peImage(), 0, true},
        ImageCase{"a PE header at the last bytes read",
                  peImage(kProgramHeadSize - 4, kProgramHeadSize), 0, true},
        ImageCase{"a PE header beyond the bytes read, inside the file",
                  peImage(0x1000).substr(0, kProgramHeadSize), 0x2000, true},
        ImageCase{"a PE offset past the file's end", peImage(0x1000).substr(0, kProgramHeadSize),
                  kProgramHeadSize, false},
        ImageCase{"a PE offset near 4 GiB", peImage(0xfffffffe).substr(0, 0x40), 0x40, false},
        ImageCase{"MZ with no PE header where it points",
                  peImage(0x80).replace(0x80, 4, std::string("NE\0\0", 4)), 0, false},
        ImageCase{"MZ too short to hold the offset", "MZ\x90\0", 0, false},
        ImageCase{"text", "hello, world\n", 0, false}, ImageCase{"nothing", "", 0, false},
        ImageCase{"half an ELF magic",
                  "\x7f"
                  "EL",
                  0, false},
        ImageCase{"a lone #", "# comment\n", 0, false}));

TEST_F(WalkTest, ProgramsAreFoundByNameModeOrContent) {
  // Every type of file Windows runs, by its extension, whatever it holds.
  std::vector<std::string> named;
  // The 22 extensions are found by name alone, since each file holds only "data".
  for (const char* extension :
       {"exe", "dll", "bat", "com", "ocx", "scr", "cpl", "sys", "msi", "pif", "cmd",
        "ps1", "vbs", "vbe", "js",  "jse", "wsf", "hta", "jar", "lnk", "so",  "ko"}) {
    files.put(std::string("/t/n.") + extension, "data");
    named.push_back(std::string("found /t/n.") + extension);
  }
  // Found although it is empty, so by its name alone.
  files.put("/t/libz.so.1", "");
  files.put("/t/UPPER.SCR", "data");
  // The executable mode makes it a program whatever it holds or is named.
  files.put("/t/tool", "data", /*executable=*/true); // a program by its mode
  // Programs by their content, under any name.
  files.put("/t/elfblob", std::string("\x7f"
                                      "ELF\x02\x01",
                                      6));
  files.put("/t/hidden.dat", std::string("\x7f"
                                         "ELF\x02\x01",
                                         6));
  files.put("/t/.elfrc", std::string("\x7f"
                                     "ELF\x02\x01",
                                     6));
  files.put("/t/setup", peImage());
  files.put("/t/invoice.pdf", peImage());
  files.put("/t/run.txt", "#!/usr/bin/python3\n");
  // Data.
  files.put("/t/notes", "text");
  files.put("/t/photo.jpg", "\xff\xd8\xff\xe0");
  // Begins with "MZ" but has no PE offset or header, so it stays data.
  files.put("/t/dos.txt", "MZ but not a program");
  search.includeSubfolders = false;
  search.walk("/t", kFolderScanPatterns);
  for (const std::string& event : named)
    EXPECT_THAT(events, ::testing::Contains(event));
  for (const char* found : {"found /t/libz.so.1", "found /t/UPPER.SCR", "found /t/tool",
                            "found /t/elfblob", "found /t/hidden.dat", "found /t/.elfrc",
                            "found /t/setup", "found /t/invoice.pdf", "found /t/run.txt"})
    EXPECT_THAT(events, ::testing::Contains(found));
  for (const char* data : {"found /t/notes", "found /t/photo.jpg", "found /t/dos.txt"})
    EXPECT_THAT(events, ::testing::Not(::testing::Contains(data)));
  // One enter event, the 22 named files, and nine more: libz.so.1, UPPER.SCR, tool and the six
  // found by content.
  EXPECT_EQ(events.size(), 1 + named.size() + 9);
  // The nine opened are the six found by content plus notes, photo.jpg and dos.txt. Files matched
  // by name or mode are reported without being opened.
  EXPECT_EQ(files.headsRead, 9) << "only the files neither named nor executable are opened";

  // A size no key carries: the file is not opened for its content, and so is a program only by
  // its name or mode.
  events.clear();
  std::vector<std::uint64_t> asked;
  // Asked with each file's size before its head would be read. Answering false skips the open, so
  // such files can only be found by name or mode.
  search.worthOpening = [&](std::uint64_t size) {
    asked.push_back(size);
    return false;
  };
  search.walk("/t", kFolderScanPatterns);
  // The three extra are libz.so.1, UPPER.SCR and tool. The six found by content drop out.
  EXPECT_EQ(events.size(), 1 + named.size() + 3) << "the named ones, UPPER.SCR and tool";
  EXPECT_THAT(events, ::testing::Not(::testing::Contains("found /t/setup")));
  EXPECT_EQ(asked.size(), 9u) << "asked before any open";
  // headsRead counts across both walks and is still 9, so the second walk opened nothing.
  EXPECT_EQ(files.headsRead, 9) << "no file was opened by the second walk";
}

TEST_F(WalkTest, AFileWhoseHeadCannotBeReadIsReportedForItsCheckToSayWhy) {
  files.put("/t/locked.dat", peImage());
  files.put("/t/notes.txt", "text");
  files.unreadable.insert("/t/locked.dat");
  search.includeSubfolders = false;
  search.walk("/t", kFolderScanPatterns);
  // The unreadable head is reported so the file's check can say why. notes.txt is read, seen to be
  // text, and dropped.
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/locked.dat"));
}

TEST_F(WalkTest, ArchivesAreFoundByContentOrAsDiscImagesByName) {
  files.put("/t/mail.dat", std::string("PK\x03\x04\x14\x00", 6));                    // a zip
  files.put("/t/backup", std::string(257, '\0') + "ustar" + std::string(250, '\0')); // a tar
  files.put("/t/logs.1", std::string("\x1f\x8b\x08\x00", 4)); // a gzip stream
  files.put("/t/disk.ISO", "the mark of an image lies beyond the head read");
  files.put("/t/locked.bin", "unreadable, so perhaps an archive");
  files.unreadable.insert("/t/locked.bin");
  files.put("/t/notes.txt", "no archive");
  files.put("/t/photo.jpg", "\xff\xd8\xff\xe0");
  search.includeSubfolders = false;
  // "<archive>" matches zip, tar and gzip by their content and disc images by name, whatever the
  // case of the extension. An unreadable file is reported too. The events come in name order.
  search.walk("/t", "<archive>");
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/backup", "found /t/disk.ISO",
                                  "found /t/locked.bin", "found /t/logs.1", "found /t/mail.dat"));

  // The folder scans report them where this build reads archives, and only there.
  events.clear();
  search.walk("/t", kFolderScanPatterns);
  const bool reported =
      std::find(events.begin(), events.end(), "found /t/mail.dat") != events.end();
  EXPECT_EQ(reported, engine::archiveReadingBuiltIn());
  // The locked one is reported as a program may be either way.
  EXPECT_EQ(events.size(), engine::archiveReadingBuiltIn() ? 6u : 2u);
}

/// A tree of folders with files at every level, for comparing walks.
void plantTree(platform::fake::MemoryFileSystem& files, const std::string& root, int depth) {
  // Each folder holds one .exe and one .txt, plus six subfolders down to depth 0. Depth 3 gives 1
  // + 6 + 36 + 216 = 259 folders, and each adds one enter and one found event.
  EXPECT_FALSE(files.createDirectory(root));
  files.put(root + "/x.exe", "");
  files.put(root + "/x.txt", "");
  if (depth == 0)
    return;
  for (const char* sub : {"a", "b", "c", "d", "e", "f"})
    plantTree(files, root + "/" + sub, depth - 1);
}

TEST_F(WalkTest, FoldersListedAheadGiveTheSameWalk) {
  plantTree(files, "/t/tree", 3);
  std::vector<std::vector<std::string>> walks;
  // With 0 threads the walk lists each folder itself. With 1 or 3, folders are listed ahead; the
  // events must be the same in all three cases.
  for (unsigned threads : {0u, 1u, 3u}) {
    events.clear();
    search.listingThreads = threads;
    search.walk("/t/tree", "*.exe");
    walks.push_back(events);
  }
  EXPECT_EQ(walks[0].size(), 2u * (1 + 6 + 36 + 216));
  EXPECT_EQ(walks[1], walks[0]);
  EXPECT_EQ(walks[2], walks[0]);

  // Cancelled with listings still on their way: the walk ends, and the next one is whole.
  search.found = [this](const std::string& f, const std::string& n) {
    events.push_back("found " + f + n);
    // The walk is cancelled after 40 events while listings are still on their way, and it must end
    // within a few more.
    if (events.size() > 40)
      search.cancel();
  };
  events.clear();
  search.walk("/t/tree", "*.exe");
  EXPECT_LT(events.size(), 50u);
  search.found = [this](const std::string& f, const std::string& n) {
    events.push_back("found " + f + n);
  };
  events.clear();
  search.walk("/t/tree", "*.exe");
  // The cancel does not carry over, and no listing left from the cancelled walk leaks into this
  // one.
  EXPECT_EQ(events, walks[0]);
}

TEST_F(WalkTest, AFolderOfMoreSubfoldersThanAreListedAheadGivesTheSameWalk) {
  // More subfolders than the threads list ahead of the walk, with names whose bytes sort on
  // either side of the separator ("a" < "a-x" < "a.y" < "a~"), each holding a folder of its own.
  EXPECT_FALSE(files.createDirectory("/w"));
  // 300 numbers times 4 suffixes make 1200 folders, each holding z and z/p.exe. That gives 1 +
  // 2400 enter events plus 1200 found events.
  for (int i = 0; i < 300; ++i)
    for (const char* suffix : {"", "-x", ".y", "~"}) {
      std::string folder = "/w/a" + std::to_string(i) + suffix;
      EXPECT_FALSE(files.createDirectory(folder));
      EXPECT_FALSE(files.createDirectory(folder + "/z"));
      files.put(folder + "/z/p.exe", "");
    }
  std::vector<std::vector<std::string>> walks;
  for (unsigned threads : {0u, 2u}) {
    events.clear();
    search.listingThreads = threads;
    search.walk("/w", "*.exe");
    walks.push_back(events);
  }
  EXPECT_EQ(walks[0].size(), 1u + 2400 + 1200) << "every folder entered, every file found";
  EXPECT_EQ(walks[1], walks[0]);
}

TEST_F(WalkTest, WhatIsListedAheadOfAStoppedWalkIsBoundedByItsEntries) {
  // Folders of many files each: while the walk stands at its first file, the threads list no
  // more than some tens of thousands of entries ahead of it, however many folders wait.
  EXPECT_FALSE(files.createDirectory("/big"));
  // 40 folders of 5000 files each make 200000 files.
  constexpr int kFolders = 40, kFilesEach = 5000;
  for (int i = 0; i < kFolders; ++i) {
    std::string folder = "/big/f" + std::to_string(100 + i);
    EXPECT_FALSE(files.createDirectory(folder));
    for (int j = 0; j < kFilesEach; ++j)
      files.put(folder + "/" + std::to_string(j) + ".exe", "");
  }
  std::mutex mutex;
  std::condition_variable resumed;
  bool resume = false;
  int found = 0;
  search.listingThreads = 2;
  search.found = [&](const std::string&, const std::string&) {
    // Only the first found call is held; every later one returns at once.
    if (found++ > 0)
      return;
    // Held at the first file until the threads have had every chance to run ahead.
    for (int before = -1; before != files.foldersListed.load();) {
      before = files.foldersListed.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The test thread is woken only after the count has settled, so it reads the count while the
    // walk is held or just after.
    std::unique_lock lock(mutex);
    resume = true;
    resumed.notify_all();
  };
  std::thread walk([&] { search.walk("/big", "*.exe"); });
  {
    std::unique_lock lock(mutex);
    resumed.wait(lock, [&] { return resume; });
  }
  int listedWhileHeld = files.foldersListed.load();
  walk.join();
  EXPECT_EQ(found, kFolders * kFilesEach) << "every file found once the walk goes on";
  EXPECT_GT(listedWhileHeld, 2) << "the threads list ahead";
  // The bound is reached by the listing that passes it, one more for each other thread.
  EXPECT_LE(listedWhileHeld, 2 + (1 << 16) / kFilesEach + 2);
}

TEST_F(WalkTest, CancelStopsTheWalkUntilTheNextOne) {
  for (const char* f : {"/t/1.exe", "/t/2.exe", "/t/3.exe", "/t/a/4.exe"})
    files.put(f, "");
  search.found = [this](const std::string& f, const std::string& n) {
    events.push_back("found " + f + n);
    // Cancelling on the first file ends the walk before the other files and before /t/a.
    search.cancel();
  };
  search.walk("/t", "*.exe");
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/1.exe"));
  events.clear();
  search.found = [this](const std::string& f, const std::string& n) {
    events.push_back("found " + f + n);
  };
  // A fresh walk is not cancelled: /t/a is walked in full, down to its empty subfolder deep.
  search.walk("/t/a", "*.exe");
  EXPECT_THAT(events, ElementsAre("enter /t/a/", "found /t/a/4.exe", "enter /t/a/deep/"));
}

TEST_F(WalkTest, AMissingFolderIsEnteredAndGivesNothing) {
  search.walk("/nowhere", "*.exe");
  // The missing folder still gets its enter event, and nothing is found or recorded.
  EXPECT_THAT(events, ElementsAre("enter /nowhere/"));
  EXPECT_EQ(search.foundFiles().size(), 0u);
}

TEST_F(WalkTest, PauseHoldsTheWalkUntilResumed) {
  files.put("/t/1.exe", "");
  files.put("/t/2.exe", "");
  search.includeSubfolders = false;
  search.found = [this](const std::string& f, const std::string& n) {
    events.push_back("found " + f + n);
    // The pause is set from inside found(), so the walk is held right after its first file.
    search.setPause(true);
  };
  std::thread walker([&] { search.walk("/t", "*.exe"); });
  // Polls for up to about 5000 ms until the walk has paused.
  for (int i = 0; i < 5000 && !search.pause(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(search.pause()) << "the walk never reached its first file";
  // 50 ms would let a walk that was not held report its second file.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(events.size(), 2u); // held after the first file
  // found is replaced while the walk is held, so the second file is recorded without pausing
  // again.
  search.found = [this](const std::string& f, const std::string& n) {
    events.push_back("found " + f + n);
  };
  search.setPause(false);
  walker.join();
  EXPECT_THAT(events, ElementsAre("enter /t/", "found /t/1.exe", "found /t/2.exe"));
}

TEST(RealWalkTest, LinksAreNotFollowedSoLoopsEnd) {
  testing::TempDir dir;
  dir.write("top/a.exe", "");
  dir.write("top/sub/b.exe", "");
  // A folder link back to top and a file link to a.exe. Following either would loop forever or
  // report a.exe twice.
  std::filesystem::create_directory_symlink(dir / "top", dir / "top/sub/loop");
  std::filesystem::create_symlink(dir / "top/a.exe", dir / "top/sub/link.exe");
  platform::LinuxFileSystem files;
  DirectoryWalker search(files);
  search.walk(dir / "top", "*.exe");
  // Only the two real files are found, so neither link was followed.
  EXPECT_THAT(search.foundFiles().paths(), ElementsAre(dir / "top/a.exe", dir / "top/sub/b.exe"));
}

} // namespace
} // namespace quorvane::scan
