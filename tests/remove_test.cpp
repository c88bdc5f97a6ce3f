// Removal of one file, an empty directory and a directory tree, on either platform.
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/support.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <filesystem>

#include "platform/standin/control.h"
#endif

namespace {

using support::Exists;
using support::List;
using support::MakeDirs;
using support::Scratch;
using support::ScratchDrive;
using support::WriteFile;

DWORD Attrs(const std::string& path) { return GetFileAttributesA(path.c_str()); }

::testing::AssertionResult WriteWithAttrs(const std::string& path, DWORD attrs) {
  ::testing::AssertionResult written = WriteFile(path, "data");
  if (!written) return written;
  if (!SetFileAttributesA(path.c_str(), attrs)) {
    return ::testing::AssertionFailure() << "cannot set the attributes of " << path;
  }
  return ::testing::AssertionSuccess();
}

// ---- DeleteOneFile ----------------------------------------------------------------

TEST(DeleteOneFile, DeletesWhateverItsAttributes) {
  const struct {
    const char* name;
    DWORD attrs;
  } cases[] = {
      {"plain.txt", FILE_ATTRIBUTE_NORMAL},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY},
      {"ro-hidden.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {"ro-hidden-system.txt",
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  const std::string dir = Scratch();
  for (const auto& c : cases) {
    const std::string path = dir + "\\" + c.name;
    ASSERT_TRUE(WriteWithAttrs(path, c.attrs));
    EXPECT_EQ(DeleteOneFile(path.c_str()), 0u) << c.name;
    EXPECT_FALSE(Exists(path)) << c.name;
  }
  EXPECT_TRUE(List(dir).empty());
}

TEST(DeleteOneFile, ReportsMissingPathsAndRefusedDeletes) {
  const std::string dir = Scratch();
  MakeDirs(dir, "folder");
  EXPECT_EQ(DeleteOneFile((dir + "\\missing.txt").c_str()), ERR_DELETE_NOT_FOUND);
  EXPECT_EQ(DeleteOneFile((dir + "\\no\\such\\file").c_str()), ERR_DELETE_NOT_FOUND);
  // A folder reaches the delete, which the platform refuses: access denied.
  EXPECT_EQ(DeleteOneFile((dir + "\\folder").c_str()), ERR_DELETE_FAILED | ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(dir + "\\folder"));
}

TEST(DeleteOneFile, FileHeldOpenWithoutSharing) {
  const std::string path = Scratch() + "\\held.txt";
  ASSERT_TRUE(WriteWithAttrs(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeleteOneFile(path.c_str()), ERR_DELETE_FAILED | ERROR_SHARING_VIOLATION);
  CloseHandle(held);
  ASSERT_TRUE(Exists(path));
  // The read-only bit cleared on the way is back.
  EXPECT_EQ(Attrs(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

// ---- RemoveEmptyDirectory -----------------------------------------------------------

TEST(RemoveEmptyDirectory, RemovesOnlyAnEmptyDirectory) {
  const std::string dir = Scratch();
  MakeDirs(dir, "empty");
  MakeDirs(dir, "with-file");
  ASSERT_TRUE(WriteFile(dir + "\\with-file\\a.txt", "a"));
  MakeDirs(dir, "with-folder\\sub");
  MakeDirs(dir, "with-dotted");
  ASSERT_TRUE(WriteFile(dir + "\\with-dotted\\..a", "a"));

  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\empty").c_str()), 0u);
  EXPECT_FALSE(Exists(dir + "\\empty"));

  for (const char* name : {"with-file", "with-folder", "with-dotted"}) {
    const std::string path = dir + "\\" + name;
    EXPECT_EQ(RemoveEmptyDirectory(path.c_str()), ERR_RMDIR_NOT_EMPTY) << name;
    EXPECT_EQ(List(path).size(), 1u) << name;
  }
}

TEST(RemoveEmptyDirectory, MissingPathAndFile) {
  const std::string dir = Scratch();
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\missing").c_str()), ERR_RMDIR_NOT_FOUND);
  // A file can't be listed, so it counts as empty; removing it as a directory
  // fails and the file stays.
  ASSERT_TRUE(WriteFile(dir + "\\file.txt", "x"));
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\file.txt").c_str()), 0u);
  EXPECT_TRUE(Exists(dir + "\\file.txt"));
}

// ---- RemoveDirectoryTree ----------------------------------------------------------------

TEST(RemoveDirectoryTree, RemovesTheWholeTree) {
  const std::string dir = Scratch();
  const std::string tree = dir + "\\tree";
  MakeDirs(dir, "tree\\a\\b\\c");
  MakeDirs(dir, "tree\\empty");
  MakeDirs(dir, "tree\\a\\empty2");
  ASSERT_TRUE(WriteWithAttrs(tree + "\\top.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(
      WriteWithAttrs(tree + "\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteWithAttrs(tree + "\\a\\mid.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteWithAttrs(tree + "\\a\\b\\c\\deep.txt",
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(WriteFile(tree + "\\a\\b\\plain.txt", "p"));
  ASSERT_TRUE(WriteFile(dir + "\\beside.txt", "stays"));

  // Read-only folders too: Windows refuses to remove them as they are.
  ASSERT_TRUE(SetFileAttributesA((tree + "\\a\\b").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA((tree + "\\empty").c_str(), FILE_ATTRIBUTE_READONLY));

  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx(tree.c_str(), &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(List(dir), std::vector<std::string>{"beside.txt"});
}

TEST(RemoveDirectoryTree, CountsWhatStays) {
  const std::string dir = Scratch();
  const std::string tree = dir + "\\tree";
  MakeDirs(dir, "tree\\sub");
  ASSERT_TRUE(WriteFile(tree + "\\sub\\held.txt", "held"));
  ASSERT_TRUE(WriteFile(tree + "\\sub\\free.txt", "free"));
  ASSERT_TRUE(WriteFile(tree + "\\top.txt", "top"));
  HANDLE held = CreateFileA((tree + "\\sub\\held.txt").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeEx(tree.c_str(), &remaining), 0u);
  CloseHandle(held);
  // The held file, and the two folders that hold it.
  EXPECT_EQ(remaining, 3u);
  EXPECT_EQ(support::Tree(tree), (support::TreeMap{{"sub", "<dir>"}, {"sub\\held.txt", "held"}}));
}

TEST(RemoveDirectoryTree, MissingPath) {
  const std::string dir = Scratch();
  EXPECT_EQ(RemoveDirectoryTree((dir + "\\missing").c_str()), ERR_TREE_NOT_FOUND);
  EXPECT_EQ(RemoveDirectoryTree((dir + "\\no\\such\\tree").c_str()), ERR_TREE_NOT_FOUND);
}

// ---- A drive's root: its listing has no "." and "..", and no entry is skipped --------

TEST(RemoveAtDriveRoot, EveryEntryCounts) {
  const std::string root = ScratchDrive();
  ASSERT_EQ(Attrs(root) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(List(root).empty());

  // One entry alone is enough to make the root not empty.
  ASSERT_TRUE(WriteFile(root + "only.txt", "x"));
  EXPECT_EQ(RemoveEmptyDirectory(root.c_str()), ERR_RMDIR_NOT_EMPTY);
  EXPECT_EQ(List(root), std::vector<std::string>{"only.txt"});

  MakeDirs(root.substr(0, 2), "sub\\deeper");
  ASSERT_TRUE(WriteWithAttrs(root + "sub\\deeper\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteFile(root + "z.txt", "z"));
  // A whole drive is never removed, however it is named.
  for (const std::string& named : {root, root.substr(0, 2) + "\\sub\\..", root + "."}) {
    unsigned remaining = 7;
    EXPECT_EQ(RemoveDirectoryTreeEx(named.c_str(), &remaining), ERR_TREE_REFUSED) << named;
    EXPECT_EQ(remaining, 7u) << named;
  }
  EXPECT_EQ(List(root), (std::vector<std::string>{"only.txt", "sub", "z.txt"}));
  EXPECT_EQ(List(root + "sub\\deeper"), std::vector<std::string>{"ro.txt"});
  std::string bytes;
  EXPECT_TRUE(support::ReadFile(root + "z.txt", &bytes));
  EXPECT_EQ(bytes, "z");
}

// ---- Failing calls, and what each call leaves held --------------------------------

using calls::Call;

// dir\tree with files (one read-only), a nested folder and an empty one.
::testing::AssertionResult MakeTree(const std::string& dir) {
  const std::string tree = dir + "\\tree";
  MakeDirs(dir, "tree\\sub\\deeper");
  MakeDirs(dir, "tree\\empty");
  for (const char* name : {"\\a.txt", "\\ro.txt", "\\sub\\b.txt", "\\sub\\deeper\\c.txt"}) {
    ::testing::AssertionResult written = WriteFile(tree + name, name);
    if (!written) return written;
  }
  if (!SetFileAttributesA((tree + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY)) {
    return ::testing::AssertionFailure() << "cannot mark " << tree << "\\ro.txt";
  }
  return ::testing::AssertionSuccess();
}

TEST(RemoveFailures, DeleteRefusedReportsTheLowHalfOfTheError) {
  const struct {
    DWORD error;
    unsigned result;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, 0xE6010020u},  // held open without sharing
      {ERROR_ACCESS_DENIED, 0xE6010005u},
      {0x00070020u, 0xE6010020u},  // only the low 16 bits are kept
      {0xFFFFFFFFu, 0xE601FFFFu},
  };
  const std::string path = Scratch() + "\\held.txt";
  ASSERT_TRUE(WriteFile(path, "x"));
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  for (const auto& c : cases) {
    calls::Fail(Call::DeleteFileW, 1, FALSE, c.error);
    EXPECT_EQ(DeleteOneFile(path.c_str()), c.result) << c.error;
    EXPECT_TRUE(Exists(path));
  }
  // Read-only was cleared on the way, and put back.
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

TEST(RemoveFailures, EveryCallFreesItsBuffersAndClosesItsListings) {
  const std::string held = calls::Holding();  // a leak elsewhere is not blamed on removal
  const std::string dir = Scratch();
  MakeDirs(dir, "empty");
  MakeDirs(dir, "full");
  ASSERT_TRUE(WriteFile(dir + "\\full\\f.txt", "f"));
  ASSERT_TRUE(WriteFile(dir + "\\file.txt", "x"));
  const std::string tree = dir + "\\tree";
  ASSERT_TRUE(MakeTree(dir));

  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\full").c_str()), ERR_RMDIR_NOT_EMPTY);
  EXPECT_EQ(calls::Holding(), held) << "after not empty";
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\empty").c_str()), 0u);
  EXPECT_EQ(calls::Holding(), held) << "after empty";
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\file.txt").c_str()), 0u);
  EXPECT_EQ(calls::Holding(), held) << "after file as directory";
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\missing").c_str()), ERR_RMDIR_NOT_FOUND);
  EXPECT_EQ(calls::Holding(), held) << "after missing directory";
  EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), 0u);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(calls::Holding(), held) << "after tree";
  EXPECT_EQ(RemoveDirectoryTree((dir + "\\missing").c_str()), ERR_TREE_NOT_FOUND);
  EXPECT_EQ(calls::Holding(), held) << "after missing tree";
  EXPECT_EQ(DeleteOneFile((dir + "\\file.txt").c_str()), 0u);
  EXPECT_EQ(calls::Holding(), held) << "after file";
}

TEST(RemoveFailures, NoWorkingBufferRemovesNothing) {
  const std::string held = calls::Holding();  // a leak elsewhere is not blamed on removal
  const std::string dir = Scratch();
  MakeDirs(dir, "empty");
  calls::Fail(Call::LocalAlloc, 1, 0, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\empty").c_str()), ERR_RMDIR_NO_MEMORY);
  EXPECT_TRUE(Exists(dir + "\\empty"));
  EXPECT_EQ(calls::Holding(), held) << "after empty directory";

  // Either of the tree's two buffers; the one that was had is given back.
  const std::string tree = dir + "\\tree";
  ASSERT_TRUE(MakeTree(dir));
  const std::vector<std::string> before = List(tree);
  for (unsigned nth : {1u, 2u}) {
    calls::Fail(Call::LocalAlloc, nth, 0, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), ERR_TREE_NO_MEMORY) << nth;
    EXPECT_EQ(List(tree), before) << nth;
    EXPECT_TRUE(Exists(tree + "\\sub\\deeper\\c.txt")) << nth;
    EXPECT_EQ(calls::Holding(), held) << "after tree";
  }
}

// The walk's one path grows on the local heap as it goes down: where no
// memory is left to grow it, what lies deeper stays, and everything else goes.
TEST(RemoveFailures, NoMemoryToGoDeeperLeavesThatSubTreeAlone) {
  const std::string held = calls::Holding();  // a leak elsewhere is not blamed on removal
  const std::string tree = Scratch() + "\\tree";
  // Names of 200 units, below the longest a file system takes.
  const std::string deep(200, 'd');
  const std::string e(200, 'e');
  const support::WideText wideTree = support::W(tree);
  ASSERT_EQ(MakeDirectoryPathW(0, support::W(tree + "\\" + deep + "\\" + e + "\\" + e).c_str()),
            0u);
  ASSERT_TRUE(WriteFile(tree + "\\gone.txt", "g"));
  // The first allocation holds the tree's path; the next one would let it
  // grow past its first room, at the deepest folder.
  calls::Fail(Call::LocalAlloc, 2, 0, ERROR_NOT_ENOUGH_MEMORY, true);
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeExW(wideTree.c_str(), &remaining), 0u);
  calls::ClearFaults();
  EXPECT_EQ(remaining, 4u);  // the deepest folder, the two holding it, and the tree
  EXPECT_EQ(List(tree), std::vector<std::string>{deep});
  EXPECT_EQ(calls::Holding(), held) << "after tree";
}

}  // namespace
