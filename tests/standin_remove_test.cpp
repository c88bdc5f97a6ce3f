// Removal on the stand-in: injected failures, and what each call leaves held.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/support.h"

namespace {

using standin::InjectFault;
using standin::Svc;
using support::Exists;
using support::List;
using support::MakeDirs;
using support::Scratch;
using support::WriteFile;

// dir\tree with files (one read-only), a nested folder and an empty one.
std::string MakeTree(const std::string& dir) {
  const std::string tree = dir + "\\tree";
  MakeDirs(dir, "tree\\sub\\deeper");
  MakeDirs(dir, "tree\\empty");
  WriteFile(tree + "\\a.txt", "a");
  WriteFile(tree + "\\ro.txt", "r");
  SetFileAttributesA((tree + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(tree + "\\sub\\b.txt", "b");
  WriteFile(tree + "\\sub\\deeper\\c.txt", "c");
  return tree;
}

// What was held when a test began: a leak elsewhere is not blamed on removal.
class Held {
 public:
  Held() : allocations_(standin::LiveAllocations()), listings_(standin::OpenListings()) {}
  void ExpectSame(const char* after) const {
    EXPECT_EQ(standin::LiveAllocations(), allocations_) << "blocks left after " << after;
    EXPECT_EQ(standin::OpenListings(), listings_) << "listings left after " << after;
  }

 private:
  int allocations_;
  int listings_;
};

TEST(StandinRemove, DeleteRefusedReportsTheLowHalfOfTheError) {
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
  WriteFile(path, "x");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  for (const auto& c : cases) {
    InjectFault(Svc::DeleteFileA, 1, FALSE, c.error);
    EXPECT_EQ(DeleteOneFile(path.c_str()), c.result) << c.error;
    EXPECT_TRUE(Exists(path));
  }
  // Read-only was cleared on the way, and put back.
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

TEST(StandinRemove, EveryCallFreesItsBuffersAndClosesItsListings) {
  const Held held;
  const std::string dir = Scratch();
  MakeDirs(dir, "empty");
  MakeDirs(dir, "full");
  WriteFile(dir + "\\full\\f.txt", "f");
  WriteFile(dir + "\\file.txt", "x");
  const std::string tree = MakeTree(dir);

  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\full").c_str()), ERR_RMDIR_NOT_EMPTY);
  held.ExpectSame("not empty");
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\empty").c_str()), 0u);
  held.ExpectSame("empty");
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\file.txt").c_str()), 0u);
  held.ExpectSame("file as directory");
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\missing").c_str()), ERR_RMDIR_NOT_FOUND);
  held.ExpectSame("missing directory");
  EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), 0u);
  EXPECT_FALSE(Exists(tree));
  held.ExpectSame("tree");
  EXPECT_EQ(RemoveDirectoryTree((dir + "\\missing").c_str()), ERR_TREE_NOT_FOUND);
  held.ExpectSame("missing tree");
  EXPECT_EQ(DeleteOneFile((dir + "\\file.txt").c_str()), 0u);
  held.ExpectSame("file");
}

TEST(StandinRemove, NoWorkingBufferRemovesNothing) {
  const Held held;
  const std::string dir = Scratch();
  MakeDirs(dir, "empty");
  InjectFault(Svc::LocalAlloc, 1, 0, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(RemoveEmptyDirectory((dir + "\\empty").c_str()), ERR_RMDIR_NO_MEMORY);
  EXPECT_TRUE(Exists(dir + "\\empty"));
  held.ExpectSame("empty directory");

  // Either of the tree's two buffers; the one that was had is given back.
  const std::string tree = MakeTree(dir);
  const std::vector<std::string> before = List(tree);
  for (unsigned nth : {1u, 2u}) {
    InjectFault(Svc::LocalAlloc, nth, 0, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), ERR_TREE_NO_MEMORY) << nth;
    EXPECT_EQ(List(tree), before) << nth;
    EXPECT_TRUE(Exists(tree + "\\sub\\deeper\\c.txt")) << nth;
    held.ExpectSame("tree");
  }
}

TEST(StandinRemove, NoBufferBelowLeavesThatSubTreeAlone) {
  const Held held;
  const std::string dir = Scratch();
  MakeDirs(dir, "tree\\only");
  WriteFile(dir + "\\tree\\only\\kept.txt", "k");
  WriteFile(dir + "\\tree\\gone.txt", "g");
  // The third allocation is the first one of the call for tree\only.
  InjectFault(Svc::LocalAlloc, 3, 0, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(RemoveDirectoryTree((dir + "\\tree").c_str()), 0u);  // best effort
  EXPECT_EQ(List(dir + "\\tree"), std::vector<std::string>{"only"});
  EXPECT_TRUE(Exists(dir + "\\tree\\only\\kept.txt"));
  held.ExpectSame("tree");
}

// An entry whose full path would not fit MAX_PATH is never cut short and acted
// on: it stays, with the folder holding it; everything else goes.
TEST(StandinRemove, EntryWhosePathDoesNotFitIsLeftAlone) {
  const Held held;
  const std::string dir = Scratch();
  const std::string tree = dir + "\\tree";
  const std::string folder = std::string(200, 'f');
  MakeDirs(dir, "tree\\" + folder);
  const std::string deep = tree + "\\" + folder + "\\";
  // The longest entry path that fits (259 bytes) and one far too long for it,
  // made on the host side since the platform takes no such path.
  const std::string fits(259 - deep.size(), 'a');
  WriteFile(deep + fits, "fits");
  const std::string hostFolder = standin::HostPathFor(deep.substr(0, deep.size() - 1));
  ASSERT_FALSE(hostFolder.empty());
  const std::string longName(120, 'b');
  {
    std::FILE* f = std::fopen((hostFolder + "/" + longName).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  WriteFile(tree + "\\other.txt", "o");
  ASSERT_EQ(List(deep.substr(0, deep.size() - 1)).size(), 2u);

  EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), 0u);
  EXPECT_EQ(List(tree), std::vector<std::string>{folder});
  EXPECT_EQ(List(deep.substr(0, deep.size() - 1)), std::vector<std::string>{longName});
  held.ExpectSame("tree");
}

}  // namespace
