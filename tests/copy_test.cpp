// CopyFilesTo on the platform as it is: the stand-in natively, Windows under Wine,
// and with the platform's calls failing through the call table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/linkcheck.h"
#include "tests/support.h"

using support::List;
using support::MakeDirs;
using support::ReadFile;
using support::Scratch;
using support::Tree;
using support::WriteFile;

namespace {

using Names = std::vector<std::string>;

void ClearReadOnly(const std::string& dir) {
  for (const std::string& name : List(dir)) {
    const std::string path = dir + "\\" + name;
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) continue;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) ClearReadOnly(path);
    SetFileAttributesA(path.c_str(), attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
}

::testing::AssertionResult SetReadOnly(const std::string& path) {
  if (SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cannot mark " << path << " read-only";
}

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = Scratch() + "\\src";
    MakeDirs(Scratch(), "src\\sub");
    ASSERT_TRUE(WriteFile(src_ + "\\a.dll", "alpha"));
    ASSERT_TRUE(WriteFile(src_ + "\\b.txt", "bravo"));
    ASSERT_TRUE(WriteFile(src_ + "\\README", "no dot"));
    ASSERT_TRUE(WriteFile(src_ + "\\sub\\inner.dll", "inner"));
  }
  // Read-only leftovers would stop the next run from clearing the scratch folder.
  void TearDown() override { ClearReadOnly(Scratch()); }

  // A destination folder that does not exist yet.
  std::string Dest(const std::string& name) { return Scratch() + "\\" + name; }

  std::string src_;
};

TEST_F(CopyTest, ListedFilesReportMissingAndUncopyableNames) {
  struct Case {
    std::vector<const char*> list;
    unsigned result;
    Names copied;
  };
  const Case cases[] = {
      {{"a.dll", "README"}, 0, {"README", "a.dll"}},
      {{"a.dll", "missing.dll", "b.txt"}, ERR_COPY_SOURCE_MISSING, {"a.dll", "b.txt"}},
      // A folder passes the existence test, then fails to copy.
      {{"sub", "a.dll"}, ERR_COPY_FAILED, {"a.dll"}},
      // The later failure of the other kind wins; later successes clear nothing.
      {{"missing.dll", "sub", "b.txt"}, ERR_COPY_FAILED, {"b.txt"}},
      {{"sub", "missing.dll", "a.dll"}, ERR_COPY_SOURCE_MISSING, {"a.dll"}},
      // A wildcard names no file, however many it would match.
      {{"*.dll", "b.tx?"}, ERR_COPY_SOURCE_MISSING, {}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string dest = Dest("dst" + std::to_string(i++));
    std::vector<const char*> list = c.list;
    list.push_back(nullptr);
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list.data(), COPY_LISTED), c.result);
    EXPECT_EQ(List(dest), c.copied);
  }
  std::string bytes;
  ASSERT_TRUE(ReadFile(Dest("dst0") + "\\a.dll", &bytes));
  EXPECT_EQ(bytes, "alpha");
}

TEST_F(CopyTest, NullAndEmptyListsInEachMode) {
  const char* empty[] = {nullptr};
  struct Case {
    unsigned mode;
    const char** list;
    unsigned result;
    bool destMade;
  };
  const Case cases[] = {
      {COPY_LISTED, nullptr, ERR_COPY_NOTHING, false},
      {COPY_LISTED, empty, ERR_COPY_NOTHING, false},
      {COPY_PATTERNS, nullptr, ERR_COPY_NOTHING, false},
      {COPY_PATTERNS, empty, ERR_COPY_NOTHING, false},
      {COPY_ALL_FILES, nullptr, 0, true},
      {COPY_ALL_FILES, empty, 0, true},
      {COPY_TREE, nullptr, 0, true},
      {COPY_TREE, empty, 0, true},
      // Unknown modes need a list when bit 1 is clear.
      {4, nullptr, ERR_COPY_NOTHING, false},
      {9, empty, ERR_COPY_NOTHING, false},
      {3, nullptr, ERR_COPY_BAD_MODE, true},
      {7, nullptr, ERR_COPY_BAD_MODE, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string dest = Dest("dst" + std::to_string(i++) + "\\deeper");
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), c.list, c.mode), c.result);
    EXPECT_EQ(support::Exists(dest), c.destMade);
    if (c.result == 0) {
      EXPECT_FALSE(List(dest).empty());
    }
  }
}

TEST_F(CopyTest, UnknownModeMakesTheDestinationAndCopiesNothing) {
  const char* list[] = {"a.dll", "*.*", nullptr};
  const unsigned modes[] = {3, 4, 5, 7, 8, 0x10, 0xFFFFFFFFu};
  int i = 0;
  for (unsigned mode : modes) {
    SCOPED_TRACE(mode);
    const std::string dest = Dest("dst" + std::to_string(i++));
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list, mode), ERR_COPY_BAD_MODE);
    EXPECT_TRUE(support::Exists(dest));
    EXPECT_EQ(List(dest), Names{});
  }
}

TEST_F(CopyTest, PatternsCopyPlainFileMatches) {
  struct Case {
    std::vector<const char*> list;
    unsigned result;
    Names copied;
  };
  const Case cases[] = {
      {{"*.*"}, 0, {"README", "a.dll", "b.txt"}},
      {{"*.dll", "?.txt"}, 0, {"a.dll", "b.txt"}},
      {{"*.dll", "*.zzz", "READ*"}, ERR_COPY_SOURCE_MISSING, {"README", "a.dll"}},
      // Matching only a folder still counts as matched.
      {{"su*"}, 0, {}},
      {{"nothing*"}, ERR_COPY_SOURCE_MISSING, {}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string dest = Dest("dst" + std::to_string(i++));
    std::vector<const char*> list = c.list;
    list.push_back(nullptr);
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list.data(), COPY_PATTERNS), c.result);
    EXPECT_EQ(List(dest), c.copied);
  }
}

// "." and ".." are listed with "*.*"; treating them as files would reset the
// attributes of the destination folder and of its parent.
TEST_F(CopyTest, StarDotStarLeavesTheFolderAttributesAlone) {
  const std::string parent = Dest("parent");
  const std::string dest = parent + "\\dst";
  MakeDirs(Scratch(), "parent\\dst");
  const DWORD marked = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
  SetFileAttributesA(parent.c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_HIDDEN);
  if ((GetFileAttributesA(dest.c_str()) & marked) != marked) {
    GTEST_SKIP() << "the platform keeps no hidden mark on a folder";
  }
  const char* list[] = {"*.*", nullptr};
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list, COPY_PATTERNS), 0u);
  EXPECT_EQ(List(dest), (Names{"README", "a.dll", "b.txt"}));
  EXPECT_EQ(GetFileAttributesA(dest.c_str()) & marked, marked);
  EXPECT_EQ(GetFileAttributesA(parent.c_str()) & marked, marked);
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), nullptr, COPY_ALL_FILES), 0u);
  EXPECT_EQ(GetFileAttributesA(dest.c_str()) & marked, marked);
  EXPECT_EQ(GetFileAttributesA(parent.c_str()) & marked, marked);
}

TEST_F(CopyTest, AllFilesCopiesPlainFilesOnly) {
  const std::string dest = Dest("dst");
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), nullptr, COPY_ALL_FILES), 0u);
  EXPECT_EQ(List(dest), (Names{"README", "a.dll", "b.txt"}));

  MakeDirs(Scratch(), "folders\\one\\two");
  const std::string folders = Scratch() + "\\folders";
  const std::string dest2 = Dest("dst2");
  EXPECT_EQ(CopyFilesTo(0, dest2.c_str(), folders.c_str(), nullptr, COPY_ALL_FILES), 0u);
  EXPECT_TRUE(support::Exists(dest2));
  EXPECT_EQ(List(dest2), Names{});
}

TEST_F(CopyTest, MissingSourceFolderInFolderModes) {
  const std::string missing = Scratch() + "\\no-such-folder";
  for (unsigned mode : {COPY_ALL_FILES, COPY_TREE}) {
    SCOPED_TRACE(mode);
    const std::string dest = Dest("dst" + std::to_string(mode));
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), missing.c_str(), nullptr, mode), ERR_COPY_NOTHING);
    EXPECT_TRUE(support::Exists(dest));
  }
}

TEST_F(CopyTest, TreeCopiesNestedFoldersAndOverwritesReadOnlyFiles) {
  MakeDirs(src_, "sub\\deep\\deeper");
  MakeDirs(src_, "empty");
  MakeDirs(src_, "sub\\empty too");
  ASSERT_TRUE(WriteFile(src_ + "\\sub\\deep\\d.txt", "delta"));
  ASSERT_TRUE(WriteFile(src_ + "\\sub\\deep\\deeper\\e.bin", std::string("e\0e", 3)));
  ASSERT_TRUE(WriteFile(src_ + "\\ro.txt", "read-only source"));
  ASSERT_TRUE(SetReadOnly(src_ + "\\ro.txt"));
  ASSERT_TRUE(SetReadOnly(src_ + "\\sub\\deep\\d.txt"));

  const std::string dest = Dest("out\\tree");
  MakeDirs(Scratch(), "out\\tree\\sub");
  ASSERT_TRUE(WriteFile(dest + "\\a.dll", "old"));
  ASSERT_TRUE(SetReadOnly(dest + "\\a.dll"));
  ASSERT_TRUE(WriteFile(dest + "\\sub\\inner.dll", "old inner"));
  ASSERT_TRUE(SetReadOnly(dest + "\\sub\\inner.dll"));
  ASSERT_TRUE(WriteFile(dest + "\\kept.txt", "not in the source"));

  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), nullptr, COPY_TREE), 0u);
  std::map<std::string, std::string> expected = Tree(src_);
  expected["kept.txt"] = "not in the source";
  EXPECT_EQ(Tree(dest), expected);

  // Again, onto files that are all read-only now where the source's were.
  ASSERT_TRUE(WriteFile(src_ + "\\sub\\inner.dll", "inner v2"));
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), nullptr, COPY_TREE), 0u);
  std::string bytes;
  ASSERT_TRUE(ReadFile(dest + "\\sub\\inner.dll", &bytes));
  EXPECT_EQ(bytes, "inner v2");
  expected["sub\\inner.dll"] = "inner v2";
  EXPECT_EQ(Tree(dest), expected);
}

// Windows refuses to copy onto a read-only file (Wine does not); every mode
// gets it out of the way and copies all the same.
TEST_F(CopyTest, ReadOnlyTargetIsOverwrittenInEachMode) {
  const std::string dest = Dest("dst");
  MakeDirs(Scratch(), "dst");
  const std::string target = dest + "\\a.dll";
  const char* list[] = {"a.dll", nullptr};
  for (unsigned mode : {COPY_LISTED, COPY_PATTERNS, COPY_ALL_FILES, COPY_TREE}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(WriteFile(target, "old"));
    ASSERT_TRUE(SetReadOnly(target));
    // Wine (as root) lets CopyFileA replace it.
    SetLastError(0);
    const bool copied = CopyFileA((src_ + "\\a.dll").c_str(), target.c_str(), FALSE) != 0;
    WINE_DIFFERS(copied, true, false);
    WINE_DIFFERS(GetLastError(), 0u, ERROR_ACCESS_DENIED);
    if (copied) {
      ASSERT_TRUE(WriteFile(target, "old"));
      ASSERT_TRUE(SetReadOnly(target));
    }
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list, mode), 0u);
    std::string bytes;
    ASSERT_TRUE(ReadFile(target, &bytes));
    EXPECT_EQ(bytes, "alpha");
    ClearReadOnly(dest);
  }
}

// A destination below the drive's root lands there, not below the current
// directory, both for the folders made and for the files copied.
TEST_F(CopyTest, DestinationBelowTheCurrentDrivesRoot) {
  MakeDirs(Scratch(), "work");
  support::CurrentDirectory cwd(Scratch() + "\\work");
  const std::string rooted = Scratch().substr(2) + "\\dst";  // drop "C:"
  ASSERT_EQ(rooted[0], '\\');
  EXPECT_EQ(CopyFilesTo(0, rooted.c_str(), src_.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(Tree(Scratch() + "\\dst"), Tree(src_));
  EXPECT_EQ(List(Scratch() + "\\work"), Names{});
}

TEST_F(CopyTest, UnresolvableFolderIdentifierCopiesNothing) {
  // No shell answer and no fallback for this identifier.
  const int unknown = 0x7F;
  const char* list[] = {"a.dll", nullptr};
  for (unsigned mode : {COPY_LISTED, COPY_PATTERNS, COPY_ALL_FILES, COPY_TREE}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(CopyFilesTo(unknown, "norvek-unresolved", src_.c_str(), list, mode),
              ERR_COPY_DEST_FAILED);
  }
}

// Copies into the real Program Files folder, removing what it made.
TEST_F(CopyTest, FolderIdentifierWithEmptyOrRelativeDest) {
  char folder[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE));
  const std::string base = folder;
  const std::string unique = "norvek-copy-" + std::to_string(GetTickCount());
  ASSERT_TRUE(WriteFile(src_ + "\\" + unique + ".txt", "unique"));
  const std::string file = unique + ".txt";
  const char* list[] = {file.c_str(), nullptr};

  const Names before = List(base);
  ASSERT_EQ(CopyFilesTo(CSIDL_PROGRAM_FILES, "", src_.c_str(), list, COPY_LISTED), 0u);
  Names after = List(base);
  const bool landed = support::Exists(base + "\\" + file);
  DeleteFileA((base + "\\" + file).c_str());
  EXPECT_TRUE(landed);
  Names expected = before;
  expected.push_back(file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);

  // With and without a leading backslash: the same sub-folder.
  const std::string sub = base + "\\" + unique;
  for (const std::string& dest : {unique + "\\x", "\\" + unique + "\\x"}) {
    SCOPED_TRACE(dest);
    EXPECT_EQ(CopyFilesTo(CSIDL_PROGRAM_FILES, dest.c_str(), src_.c_str(), list, COPY_LISTED), 0u);
    EXPECT_EQ(List(sub), Names{"x"});
    EXPECT_EQ(List(sub + "\\x"), Names{file});
    DeleteFileA((sub + "\\x\\" + file).c_str());
  }
  RemoveDirectoryA((sub + "\\x").c_str());
  RemoveDirectoryA(sub.c_str());
  EXPECT_FALSE(support::Exists(sub));
}

// A path that does not fit in MAX_PATH is never shortened into another name.
TEST_F(CopyTest, PathsThatDoNotFitAreNotCopied) {
  // Source path just fits; the target path does not.
  const std::string longName(240 - src_.size(), 'n');
  ASSERT_TRUE(WriteFile(src_ + "\\" + longName, "long"));
  MakeDirs(src_, std::string(230 - src_.size(), 'f'));
  ASSERT_TRUE(
      WriteFile(src_ + "\\" + std::string(230 - src_.size(), 'f') + "\\f.txt", "in long folder"));
  const std::string dest = Dest(std::string(80, 'd'));

  struct Case {
    unsigned mode;
    std::vector<const char*> list;
    Names copied;
  };
  const std::string tooLongForSource(300, 's');
  const Case cases[] = {
      {COPY_LISTED, {longName.c_str(), "a.dll"}, {"a.dll"}},
      // Without the bound this name would read as missing, not as failed.
      {COPY_LISTED, {tooLongForSource.c_str(), "a.dll"}, {"a.dll"}},
      {COPY_PATTERNS, {"n*", "a.dll"}, {"a.dll"}},
      {COPY_PATTERNS, {tooLongForSource.c_str(), "a.dll"}, {"a.dll"}},
      {COPY_ALL_FILES, {}, {"README", "a.dll", "b.txt"}},
      {COPY_TREE, {}, {"README", "a.dll", "b.txt", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<const char*> list = c.list;
    list.push_back(nullptr);
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), list.data(), c.mode), ERR_COPY_FAILED);
    EXPECT_EQ(List(dest), c.copied);
    ClearReadOnly(dest);
    for (const std::string& name : List(dest)) DeleteFileA((dest + "\\" + name).c_str());
  }
}

TEST_F(CopyTest, DestinationWithTrailingBackslashesOrNoRoomForNames) {
  const char* list[] = {"a.dll", nullptr};
  // Trailing backslashes name the same folder.
  const std::string dest = Dest("d");
  EXPECT_EQ(CopyFilesTo(0, (dest + "\\\\\\").c_str(), src_.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(List(dest), Names{"a.dll"});
  // A folder whose path leaves no room for a backslash and a name: nothing is
  // made or copied.
  const std::string full = Scratch() + "\\" + std::string(MAX_PATH - 2 - Scratch().size(), 'x');
  ASSERT_EQ(full.size(), size_t{MAX_PATH - 1});
  EXPECT_EQ(CopyFilesTo(0, full.c_str(), src_.c_str(), list, COPY_LISTED), ERR_COPY_DEST_FAILED);
  EXPECT_EQ(List(Scratch()), (Names{"d", "src"}));
}

// 0x95 0x5C and 0x83 0x5C: double-byte characters whose trail byte is a backslash.
TEST_F(Cp932, CopyDoubleByteNames) {
  const std::string kanji = "\x95\x5C";
  const std::string katakana = "\x83\x5C\x83\x74\x83\x67";
  const std::string src = Scratch() + "\\src" + kanji;
  // Made one by one: MakeDirs would cut the names at their trail bytes.
  ASSERT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((src + "\\" + katakana).c_str(), nullptr));
  ASSERT_TRUE(WriteFile(src + "\\" + kanji + ".txt", "k"));
  ASSERT_TRUE(WriteFile(src + "\\" + katakana + "\\" + katakana + ".dll", "s"));
  ASSERT_TRUE(WriteFile(src + "\\plain.txt", "p"));

  const std::string dest = Scratch() + "\\dst" + kanji + "\\" + katakana;
  EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(List(Scratch()), (Names{"dst" + kanji, "src" + kanji}));
  EXPECT_EQ(List(Scratch() + "\\dst" + kanji), Names{katakana});
  EXPECT_EQ(Tree(dest), Tree(src));

  const std::string listed = kanji + ".txt";
  const char* list[] = {listed.c_str(), nullptr};
  const std::string dest2 = Scratch() + "\\" + kanji;
  EXPECT_EQ(CopyFilesTo(0, dest2.c_str(), src.c_str(), list, COPY_LISTED), 0u);
  EXPECT_EQ(List(dest2), Names{listed});
  const char* patterns[] = {"*.txt", nullptr};
  EXPECT_EQ(CopyFilesTo(0, dest2.c_str(), src.c_str(), patterns, COPY_PATTERNS), 0u);
  EXPECT_EQ(List(dest2), (Names{"plain.txt", listed}));
}

// ---- Failing calls ------------------------------------------------------------------

using calls::Call;

const long long kInvalid = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// Relative paths of the plain files below dir.
void FilesBelow(const std::string& dir, const std::string& rel, Names* out) {
  for (const std::string& name : List(dir)) {
    const std::string path = dir + "\\" + name;
    const std::string key = rel.empty() ? name : rel + "\\" + name;
    if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      FilesBelow(path, key, out);
    } else {
      out->push_back(key);
    }
  }
}

Names FilesBelow(const std::string& dir) {
  Names out;
  FilesBelow(dir, "", &out);
  return out;
}

// Three plain files and one in each of two sub-folders.
class CopyFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = Scratch() + "\\src";
    MakeDirs(Scratch(), "src\\one");
    MakeDirs(Scratch(), "src\\two");
    for (const char* name : {"a.dll", "b.dll", "c.dll", "one\\x.dll", "two\\y.dll"}) {
      ASSERT_TRUE(WriteFile(src_ + "\\" + name, name));
    }
  }
  std::string src_;
};

// A copy that fails midway, or a listing that can't be opened, in each mode:
// what was copied stays, the rest goes on, and the result tells.
TEST_F(CopyFailures, FailingMidwayInEachMode) {
  struct Case {
    const char* what;
    unsigned mode;
    std::vector<const char*> list;
    Call call;     // WriteFile: each copy of these small files writes once;
    unsigned nth;  // FindFirstFileW: one listing a folder
    unsigned result;
    size_t copied;
  };
  const Call write = Call::WriteFile, list = Call::FindFirstFileW;
  const Case cases[] = {
      {"listed", COPY_LISTED, {"a.dll", "b.dll", "c.dll"}, write, 2, ERR_COPY_FAILED, 2},
      {"listed, then missing",
       COPY_LISTED,
       {"a.dll", "b.dll", "no.dll"},
       write,
       1,
       ERR_COPY_SOURCE_MISSING,
       1},
      {"patterns", COPY_PATTERNS, {"*.dll"}, write, 2, ERR_COPY_FAILED, 2},
      {"patterns, then no match",
       COPY_PATTERNS,
       {"*.dll", "*.zzz"},
       write,
       2,
       ERR_COPY_SOURCE_MISSING,
       2},
      {"no match, then patterns", COPY_PATTERNS, {"*.zzz", "*.dll"}, write, 3, ERR_COPY_FAILED, 2},
      {"all files", COPY_ALL_FILES, {}, write, 2, ERR_COPY_FAILED, 2},
      // Three plain files first, then one file in each of two sub-folders.
      {"tree, plain-file pass", COPY_TREE, {}, write, 2, ERR_COPY_FAILED, 4},
      {"tree, first sub-folder", COPY_TREE, {}, write, 4, ERR_COPY_FAILED, 4},
      {"tree, last sub-folder", COPY_TREE, {}, write, 5, ERR_COPY_FAILED, 4},
      {"patterns, unlisted", COPY_PATTERNS, {"a*", "b*"}, list, 1, ERR_COPY_SOURCE_MISSING, 1},
      {"all files, unlisted", COPY_ALL_FILES, {}, list, 1, ERR_COPY_NOTHING, 0},
      {"tree, its own listing", COPY_TREE, {}, list, 1, ERR_COPY_NOTHING, 0},
      {"tree, first sub-folder unlisted", COPY_TREE, {}, list, 2, ERR_COPY_NOTHING, 4},
      {"tree, last sub-folder unlisted", COPY_TREE, {}, list, 3, ERR_COPY_NOTHING, 4},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = Scratch() + "\\dst" + std::to_string(i++);
    std::vector<const char*> names = c.list;
    names.push_back(nullptr);
    if (c.call == write) {
      calls::Fail(write, c.nth, FALSE, ERROR_DISK_FULL);
    } else {
      calls::Fail(list, c.nth, kInvalid, ERROR_PATH_NOT_FOUND);
    }
    EXPECT_EQ(CopyFilesTo(0, dest.c_str(), src_.c_str(), names.data(), c.mode), c.result);
    calls::ClearFaults();
    EXPECT_EQ(FilesBelow(dest).size(), c.copied);
    EXPECT_EQ(calls::Holding(), "");
  }
}

TEST_F(CopyFailures, FolderTheShellCannotReport) {
  const char* list[] = {"a.dll", nullptr};
  const std::string menu = linkcheck::SpecialFolder(CSIDL_COMMON_PROGRAMS);
  const std::string vendor = "Norvek Copy Hidden Test";
  // No fallback for the Programs menu: the destination can't be made.
  calls::HideFolder(CSIDL_COMMON_PROGRAMS);
  EXPECT_EQ(CopyFilesTo(CSIDL_COMMON_PROGRAMS, vendor.c_str(), src_.c_str(), list, COPY_LISTED),
            ERR_COPY_DEST_FAILED);
  calls::ClearFaults();
  EXPECT_FALSE(support::Exists(menu + "\\" + vendor));

  // Program Files has a fallback on the Windows directory's drive.
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 2u);
  const std::string fallback = std::string(windows, 2) + "\\Program Files\\" + vendor;
  linkcheck::RemoveTree(fallback);
  calls::HideFolder(CSIDL_PROGRAM_FILES);
  EXPECT_EQ(
      CopyFilesTo(CSIDL_PROGRAM_FILES, ("\\" + vendor).c_str(), src_.c_str(), list, COPY_LISTED),
      0u);
  EXPECT_EQ(List(fallback), Names{"a.dll"});
  linkcheck::RemoveTree(fallback);

  // The folder is asked for once: the folders made and the files copied can't
  // land in two different places when the shell answers differently later.
  calls::ClearFaults();
  calls::Fail(Call::SHGetSpecialFolderPathA, 2, FALSE, 0);
  EXPECT_EQ(CopyFilesTo(CSIDL_COMMON_PROGRAMS, vendor.c_str(), src_.c_str(), list, COPY_LISTED),
            0u);
  EXPECT_EQ(List(menu + "\\" + vendor), Names{"a.dll"});
  linkcheck::RemoveTree(menu + "\\" + vendor);
}

}  // namespace
