// CopyFilesToList: the names or patterns of CopyFilesTo in one '|'-separated
// string, on the stand-in natively and on Windows under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/support.h"

using support::Exists;
using support::List;
using support::MakeDirs;
using support::ReadFile;
using support::Scratch;
using support::Tree;
using support::WriteFile;

namespace {

using Names = std::vector<std::string>;

class CopyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = Scratch() + "\\src";
    MakeDirs(Scratch(), "src\\sub");
    ASSERT_TRUE(WriteFile(src_ + "\\a.dll", "alpha"));
    ASSERT_TRUE(WriteFile(src_ + "\\b.txt", "bravo"));
    ASSERT_TRUE(WriteFile(src_ + "\\README", "no dot"));
    ASSERT_TRUE(WriteFile(src_ + "\\sub\\inner.dll", "inner"));
  }
  std::string src_;
};

TEST_F(CopyListTest, SplitsAtBarsSkipsEmptyEntriesAndReadsNoListWhereNoneIsUsed) {
  const auto before = Tree(src_);
  struct Case {
    const char* list;
    unsigned mode;
    unsigned result;
    bool destMade;
    Names copied;
  };
  const Names all = {"README", "a.dll", "b.txt"};
  const Case cases[] = {
      {"a.dll|b.txt", COPY_LISTED, 0, true, {"a.dll", "b.txt"}},
      {"|a.dll||README|", COPY_LISTED, 0, true, {"README", "a.dll"}},
      {"a.dll|missing.txt", COPY_LISTED, ERR_COPY_SOURCE_MISSING, true, {"a.dll"}},
      // Spaces belong to the names.
      {"a.dll| b.txt", COPY_LISTED, ERR_COPY_SOURCE_MISSING, true, {"a.dll"}},
      {"*.dll|READ*", COPY_PATTERNS, 0, true, {"README", "a.dll"}},
      {"*.zzz|b.*", COPY_PATTERNS, ERR_COPY_SOURCE_MISSING, true, {"b.txt"}},
      // No entries: the codes of CopyFilesTo with a null or empty array.
      {nullptr, COPY_LISTED, ERR_COPY_NOTHING, false, {}},
      {"", COPY_PATTERNS, ERR_COPY_NOTHING, false, {}},
      {"|||", COPY_LISTED, ERR_COPY_NOTHING, false, {}},
      {"", COPY_ALL_FILES, 0, true, all},
      {"missing.txt|*.zzz", COPY_ALL_FILES, 0, true, all},
      {nullptr, COPY_TREE, 0, true, {"README", "a.dll", "b.txt", "sub"}},
      {"a.dll", 3, ERR_COPY_BAD_MODE, true, {}},
      {"a.dll", 4, ERR_COPY_BAD_MODE, true, {}},
      {"", 4, ERR_COPY_NOTHING, false, {}},
  };
  Names dests = {"src"};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string name = "dst" + std::to_string(i++);
    const std::string dest = Scratch() + "\\" + name;
    EXPECT_EQ(CopyFilesToList(0, dest.c_str(), src_.c_str(), c.list, c.mode), c.result);
    EXPECT_EQ(Exists(dest), c.destMade);
    EXPECT_EQ(List(dest), c.copied);
    if (c.destMade) dests.push_back(name);
  }
  std::string bytes;
  ASSERT_TRUE(ReadFile(Scratch() + "\\dst0\\a.dll", &bytes));
  EXPECT_EQ(bytes, "alpha");
  ASSERT_TRUE(ReadFile(Scratch() + "\\dst11\\sub\\inner.dll", &bytes));
  EXPECT_EQ(bytes, "inner");
  // Nothing but the destinations appeared, and the source is as it was.
  std::sort(dests.begin(), dests.end());
  EXPECT_EQ(List(Scratch()), dests);
  EXPECT_EQ(Tree(src_), before);
}

// An entry that can't be part of a path fails alone; the others are copied.
TEST_F(CopyListTest, EntryLongerThanAPathFailsAndTheOthersAreCopied) {
  const std::string longName(MAX_PATH + 40, 'x');
  const std::string list = "a.dll|" + longName + "|b.txt";
  const std::string patterns = "*.dll|" + longName + "*|b.*";
  const std::string dest1 = Scratch() + "\\dst1";
  const std::string dest2 = Scratch() + "\\dst2";
  EXPECT_EQ(CopyFilesToList(0, dest1.c_str(), src_.c_str(), list.c_str(), COPY_LISTED),
            ERR_COPY_FAILED);
  EXPECT_EQ(List(dest1), (Names{"a.dll", "b.txt"}));
  EXPECT_EQ(CopyFilesToList(0, dest2.c_str(), src_.c_str(), patterns.c_str(), COPY_PATTERNS),
            ERR_COPY_FAILED);
  EXPECT_EQ(List(dest2), (Names{"a.dll", "b.txt"}));
  EXPECT_EQ(List(Scratch()), (Names{"dst1", "dst2", "src"}));
}

// In code page 932, 0x7C ('|') is also a trail byte: 0x81 0x7C and 0x83 0x7C
// are single characters, and never split a list entry.
TEST_F(Cp932, CopyListKeepsTrailByteBarsInNamesCp932) {
  const std::string src = Scratch() + "\\src";
  ASSERT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
  const std::string dash = "x\x81\x7C.txt";
  const std::string kana = "\x83\x7C";
  for (const std::string& name : {dash, kana, std::string("b.txt")}) {
    ASSERT_TRUE(WriteFile(src + "\\" + name, name));
  }
  const std::string listed = dash + "|" + kana + "|b.txt";
  const std::string patterns = "*\x81\x7C*|" + kana;
  const std::string dest1 = Scratch() + "\\dst1";
  const std::string dest2 = Scratch() + "\\dst2";
  EXPECT_EQ(CopyFilesToList(0, dest1.c_str(), src.c_str(), listed.c_str(), COPY_LISTED), 0u);
  EXPECT_EQ(CopyFilesToList(0, dest2.c_str(), src.c_str(), patterns.c_str(), COPY_PATTERNS), 0u);
  // Compared by listing: Wine drops a lone lead byte at a path's end.
  EXPECT_EQ(List(dest1), (Names{"b.txt", dash, kana}));
  EXPECT_EQ(List(dest2), (Names{dash, kana}));
  std::string bytes;
  ASSERT_TRUE(ReadFile(dest1 + "\\" + dash, &bytes));
  EXPECT_EQ(bytes, dash);
  ASSERT_TRUE(ReadFile(dest2 + "\\" + kana, &bytes));
  EXPECT_EQ(bytes, kana);
}

// The split list's working memory is freed; without it nothing is copied.
TEST(CopyList, WorkingMemoryIsFreedAndItsLackCopiesNothing) {
  const std::string src = Scratch() + "\\src";
  ASSERT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(src + "\\a.dll", "alpha"));
  ASSERT_TRUE(WriteFile(src + "\\b.txt", "bravo"));

  const std::string dest1 = Scratch() + "\\dst1";
  EXPECT_EQ(CopyFilesToList(0, dest1.c_str(), src.c_str(), "a.dll|missing|b.txt", COPY_LISTED),
            ERR_COPY_SOURCE_MISSING);
  EXPECT_EQ(List(dest1), (Names{"a.dll", "b.txt"}));
  EXPECT_EQ(calls::LiveAllocations(), 0);

  calls::Fail(calls::Call::LocalAlloc, 1, 0, ERROR_NOT_ENOUGH_MEMORY);
  const std::string dest2 = Scratch() + "\\dst2";
  EXPECT_EQ(CopyFilesToList(0, dest2.c_str(), src.c_str(), "a.dll|b.txt", COPY_PATTERNS),
            ERR_COPY_NO_MEMORY);
  EXPECT_FALSE(Exists(dest2));
  EXPECT_EQ(calls::Holding(), "");
  EXPECT_EQ(List(Scratch()), (Names{"dst1", "src"}));
}

}  // namespace
