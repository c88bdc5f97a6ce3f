// setuplib.dll as a C program or a script sees it: through its own header and
// import library, never the C++ interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setuplib/dll/setuplib_dll.h"
#include "tests/dll/null_calls.h"
#include "tests/support.h"

using support::Exists;
using support::List;
using support::Scratch;
using support::WriteFile;

namespace {

using Names = std::vector<std::string>;

TEST(Dll, EveryExportAnswersNullPointersFromC) {
  NullCall calls[64];
  const int n = NullCallsFromC(calls, 64);
  ASSERT_LE(n, 64);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) EXPECT_EQ(calls[i].got, calls[i].want) << calls[i].what;
  EXPECT_FALSE(Exists("C:\\norvek-null-dest"));
}

// Empty strings, as scripts pass them: no copy reaches the root of the current
// drive, no shortcut is saved without a name.
TEST(Dll, EmptyStringsGetCodesAndTouchNothing) {
  const std::string src = Scratch() + "\\src";
  const std::string dest = Scratch() + "\\dst";
  ASSERT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
  ASSERT_TRUE(WriteFile(src + "\\a.dll", "alpha"));
  const Names root = List("\\");
  const char* list[] = {"a.dll", nullptr};
  struct Case {
    const char* what;
    unsigned got, want;
  };
  const Case cases[] = {
      {"CopyFilesTo empty dest", CopyFilesTo(0, "", src.c_str(), list, COPY_LISTED),
       ERR_FOLDER_UNRESOLVED},
      {"CopyFilesToList empty dest", CopyFilesToList(0, "", src.c_str(), "a.dll", COPY_TREE),
       ERR_FOLDER_UNRESOLVED},
      {"CopyFilesTo empty source", CopyFilesTo(0, dest.c_str(), "", nullptr, COPY_ALL_FILES),
       ERR_COPY_NOTHING},
      {"CopyFilesToList empty source", CopyFilesToList(0, dest.c_str(), "", "a.dll", COPY_LISTED),
       ERR_COPY_NOTHING},
      {"CopyFilesToList only bars", CopyFilesToList(0, dest.c_str(), src.c_str(), "||", 0),
       ERR_COPY_NOTHING},
      {"CreateShortcut empty name", CreateShortcut(0, dest.c_str(), "C:\\Tools", "t.exe", ""),
       ERR_LINK_SET},
      {"CreateShortcutWithArgs empty program",
       CreateShortcutWithArgs(0, dest.c_str(), "C:\\Tools", "", "T", "-x"), ERR_LINK_SET},
      {"CreateShortcut no folder", CreateShortcut(0, "", "C:\\Tools", "t.exe", "T"),
       ERR_FOLDER_UNRESOLVED},
      {"DeleteOneFile", DeleteOneFile(""), ERR_DELETE_NOT_FOUND},
      {"RemoveEmptyDirectory", RemoveEmptyDirectory(""), ERR_RMDIR_NOT_FOUND},
      {"RemoveDirectoryTree", RemoveDirectoryTree(""), ERR_TREE_NOT_FOUND},
      {"MakeDirectoryPath", MakeDirectoryPath(0, ""), 0u},
      {"PathExistsIn", PathExistsIn(0, ""), 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_FALSE(Exists(dest));
  EXPECT_EQ(List(Scratch()), Names{"src"});
  EXPECT_EQ(List("\\"), root);
}

TEST(Dll, TokenizeKeepsItsOwnCopyAndEndsAtAnyOtherCall) {
  char token[8];
  std::string text = "one\\two\\\\three";
  EXPECT_EQ(MbTokenize(text.c_str(), "\\", token, sizeof token), 3u);
  EXPECT_STREQ(token, "one");
  text.assign(text.size(), '\\');  // the caller's text may change or go
  EXPECT_EQ(MbTokenize(nullptr, "\\", token, sizeof token), 3u);
  EXPECT_STREQ(token, "two");
  EXPECT_EQ(MbTokenize("", "\\", token, sizeof token), 5u);
  EXPECT_STREQ(token, "three");
  EXPECT_EQ(MbTokenize("", "\\", token, sizeof token), 0u);
  EXPECT_STREQ(token, "");

  // A token that does not fit is skipped with a code; the next one follows.
  EXPECT_EQ(MbTokenize("a;too-long;b", ";", token, sizeof token), 1u);
  EXPECT_EQ(MbTokenize(nullptr, ";", token, sizeof token), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(token, "");
  EXPECT_EQ(MbTokenize(nullptr, ";", token, sizeof token), 1u);
  EXPECT_STREQ(token, "b");

  // Any other export ends it: the library's operations tokenise too.
  EXPECT_EQ(MbTokenize("x;y", ";", token, sizeof token), 1u);
  unsigned capacity = 0;
  EXPECT_EQ(GetParentPath(nullptr, &capacity), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(MbTokenize(nullptr, ";", token, sizeof token), 0u);

  // A text longer than a path is refused and ends what went before.
  EXPECT_EQ(MbTokenize("x;y", ";", token, sizeof token), 1u);
  const std::string longText(MAX_PATH, 'z');
  EXPECT_EQ(MbTokenize(longText.c_str(), ";", token, sizeof token), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(MbTokenize(nullptr, ";", token, sizeof token), 0u);
  // No separators: the whole text is the token.
  EXPECT_EQ(MbTokenize("a;b", nullptr, token, sizeof token), 3u);
  EXPECT_STREQ(token, "a;b");
}

TEST(Dll, CompareAndCountedCopyAnswerAsUnsigned) {
  EXPECT_EQ(MbCompare("abc", "abd"), 0xFFFFFFFFu);
  EXPECT_EQ(MbCompare("abd", "abc"), 1u);
  EXPECT_EQ(MbCompare("abc", "abc"), 0u);
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(MbCopyN(buf, "abcdef", 3), 3u);  // full: no terminator added
  EXPECT_EQ(std::string(buf, 4), "abcx");
  EXPECT_EQ(MbCopyN(buf, "ab", 6), 2u);
  EXPECT_EQ(std::string(buf, 7), std::string("ab\0\0\0\0x", 7));
  EXPECT_EQ(MbCopyN(nullptr, "ab", 0), 0u);
}

}  // namespace
