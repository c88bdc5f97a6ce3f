// Multi-byte path routines, folder resolution, directory creation, existence test.
#include <cstring>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/linkcheck.h"
#include "tests/support.h"

#ifndef _WIN32
#include "platform/standin/control.h"
#endif

namespace {

using linkcheck::RemoveTree;
using linkcheck::SpecialFolder;
using support::List;
using V = std::vector<std::string>;

V Tokens(const std::string& text, const char* separators) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  V out;
  for (char* t = MbTokenize(buf.data(), separators); t; t = MbTokenize(nullptr, separators)) {
    out.push_back(t);
  }
  return out;
}

struct TokenCase {
  std::string text;
  V tokens;
};

struct CompareCase {
  std::string a, b;
  int sign;
};

struct CopyCase {
  std::string src;  // copied with its terminator
  size_t n;
  std::string dest;  // all n bytes
};

int Sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

void CheckTokens(const TokenCase* cases, size_t count, support::Caller = {}) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Tokens(cases[i].text, "\\"), cases[i].tokens) << "case " << i;
  }
}

void CheckCompare(const CompareCase* cases, size_t count, support::Caller = {}) {
  for (size_t i = 0; i < count; ++i) {
    const CompareCase& c = cases[i];
    EXPECT_EQ(Sign(MbCompare(c.a.c_str(), c.b.c_str())), c.sign) << "case " << i;
    EXPECT_EQ(Sign(MbCompare(c.b.c_str(), c.a.c_str())), -c.sign) << "case " << i;
  }
}

void CheckCopy(const CopyCase* cases, size_t count, support::Caller = {}) {
  for (size_t i = 0; i < count; ++i) {
    const CopyCase& c = cases[i];
    char dest[16];
    memset(dest, '#', sizeof dest);
    MbCopyN(dest, c.src.c_str(), c.n);
    EXPECT_EQ(std::string(dest, c.n), c.dest) << "case " << i;
    EXPECT_EQ(dest[c.n], '#') << "case " << i << ": wrote past n";
  }
}

const std::string Z(size_t n) { return std::string(n, '\0'); }

class PathsSingleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!support::UseCodePage(1252)) GTEST_SKIP() << "code page 1252 is not the process's";
  }
};

// In a single-byte code page every byte is a character of its own.
TEST_F(PathsSingleByte, RoutinesWorkBytewise) {
  const TokenCase tokens[] = {
      {"C:\\A\\B", {"C:", "A", "B"}},
      {"\\\\server\\\\share\\", {"server", "share"}},
      {"", {}},
      {"\\\\\\", {}},
      {"\x95\\\x83\\x", {"\x95", "\x83", "x"}},
  };
  CheckTokens(tokens, std::size(tokens));

  const CompareCase compares[] = {
      {"..", "..", 0}, {".", "..", -1}, {"a", "B", 1}, {"\x95", "a", 1}, {"ab", "a", 1},
  };
  CheckCompare(compares, std::size(compares));

  const CopyCase copies[] = {
      {"C:\\WINDOWS", 2, "C:"},
      {"ab", 5, "ab" + Z(3)},
      {"\x95\\x", 2, "\x95\\"},
      {"abcd", 4, "abcd"},  // no terminator when n bytes of text fit
  };
  CheckCopy(copies, std::size(copies));
}

class PathsCp932 : public Cp932 {};

TEST_F(PathsCp932, PathRoutinesKeepDoubleByteCharactersWhole) {
  // 0x95 0x5C and 0x83 0x5C are one character each; 0xB1 is a single-byte kana.
  const TokenCase tokens[] = {
      {"C:\\\x95\\\\\x83\\", {"C:", "\x95\\", "\x83\\"}},
      {"\\\x95\\a\\\xB1\\b", {"\x95\\a", "\xB1", "b"}},
      {"a\\\x95", {"a"}},      // a lone lead byte at the end is no token
      {"ab\x95", {"ab"}},      // nor part of one
      {"\x95\\", {"\x95\\"}},  // a whole character is
  };
  CheckTokens(tokens, std::size(tokens));

  const CompareCase compares[] = {
      {"\x95\\", "\x95\\", 0},  {"\x95\\", "\x95]", -1},
      {"\x95\\", "\xB1", 1},  // 0x955C against 0xB1
      {"a\x95", "a", 0},      // a lone lead byte counts as the end
      {"\x83\\x", "\x83\\", 1},
  };
  CheckCompare(compares, std::size(compares));

  const CopyCase copies[] = {
      {"\x95\\\x83\\", 3, "\x95\\" + Z(1)},  // only the lead byte would fit
      {"\x95\\\x83\\", 4, "\x95\\\x83\\"},
      {"a\x95", 4, "a" + Z(3)},  // a lone lead byte becomes zeros
      {"a\x95", 2, "a" + Z(1)},
      {"\xB1\xB2", 1, "\xB1"},  // kana are single bytes
  };
  CheckCopy(copies, std::size(copies));
}

TEST_F(PathsCp932, DirectoryNamesWithTrailByteBackslashStayWhole) {
  const std::string scratch = support::Scratch();
  const std::string a = "\x95\\", b = "\x83\\\x95\\";
  EXPECT_EQ(MakeDirectoryPath(0, (scratch + "\\" + a + "\\" + b + "\\").c_str()), 0u);
  EXPECT_EQ(List(scratch), V{a});
  EXPECT_EQ(List(scratch + "\\" + a), V{b});
  EXPECT_EQ(PathExistsIn(0, (scratch + "\\" + a + "\\" + b).c_str()), 1u);
}

TEST(Paths, TokeniserKeepsItsPositionUntilTheTextEnds) {
  char text[] = "one\\two";
  EXPECT_STREQ(MbTokenize(text, "\\"), "one");
  char other[] = "x;y";
  EXPECT_STREQ(MbTokenize(other, ";"), "x");  // a new text starts afresh
  EXPECT_STREQ(MbTokenize(nullptr, ";"), "y");
  EXPECT_EQ(MbTokenize(nullptr, ";"), nullptr);
  EXPECT_EQ(MbTokenize(nullptr, ";"), nullptr);
  char several[] = "a/b\\c";
  EXPECT_EQ(Tokens(several, "/\\"), (V{"a", "b", "c"}));
}

TEST(Paths, MakeDirectoryPathCreatesEachMissingLevel) {
  const std::string s = support::Scratch();
  EXPECT_EQ(MakeDirectoryPath(0, (s + "\\A\\B").c_str()), 0u);
  EXPECT_EQ(List(s), V{"A"});
  EXPECT_EQ(List(s + "\\A"), V{"B"});
  EXPECT_EQ(MakeDirectoryPath(0, (s + "\\A\\B").c_str()), 0u);  // all there: nothing to do
  EXPECT_EQ(MakeDirectoryPath(0, (s + "\\\\A\\\\C\\").c_str()), 0u);
  EXPECT_EQ(List(s + "\\A"), (V{"B", "C"}));

  // A file on the way counts as present; what lies below it can't be made.
  ASSERT_TRUE(support::WriteFile(s + "\\F", "x"));
  EXPECT_EQ(MakeDirectoryPath(0, (s + "\\F").c_str()), 0u);
  EXPECT_EQ(MakeDirectoryPath(0, (s + "\\F\\G\\H").c_str()), ERR_MKDIR_FAILED);
  EXPECT_EQ(GetFileAttributesA((s + "\\F").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  for (const char* nothing : {"", "\\", "\\\\"}) {
    EXPECT_EQ(MakeDirectoryPath(0, nothing), 0u) << "[" << nothing << "]";
  }
  EXPECT_EQ(List(s), (V{"A", "F"}));
}

TEST(Paths, MakeDirectoryPathRefusesPathsThatDoNotFit) {
  const std::string s = support::Scratch();
  const std::string tooLong = s + "\\" + std::string(MAX_PATH, 'a');
  EXPECT_EQ(MakeDirectoryPath(0, tooLong.c_str()), ERR_MKDIR_FAILED);
  // Below a folder: short components whose joined path is too long. Nothing at
  // all is made, not even the levels that would fit.
  std::string deep = "norvek-d";
  while (deep.size() < MAX_PATH - 10) deep += "\\d";
  EXPECT_EQ(MakeDirectoryPath(CSIDL_PROGRAM_FILES, deep.c_str()), ERR_MKDIR_FAILED);
  EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, "norvek-d"), 0u);
  EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, deep.c_str()), 0u);
  EXPECT_TRUE(List(s).empty());
  // The longest path that fits is made.
  const std::string fits = s + "\\" + std::string(MAX_PATH - 1 - 13 - s.size() - 1, 'b');
  EXPECT_EQ(MakeDirectoryPath(0, fits.c_str()), 0u);
  EXPECT_TRUE(support::Exists(fits));
}

// Relative paths below a folder identifier, with or without a leading backslash.
TEST(Paths, RelativePathsBelowAFolderIdentifier) {
  const std::string pf = SpecialFolder(CSIDL_PROGRAM_FILES);
  const std::string base = "Norvek Paths Test";
  for (const std::string& rel : {base + "\\Sub\\Dir", "\\" + base + "\\Sub\\Dir"}) {
    RemoveTree(pf + "\\" + base);
    EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, rel.c_str()), 0u) << rel;
    EXPECT_EQ(MakeDirectoryPath(CSIDL_PROGRAM_FILES, rel.c_str()), 0u) << rel;
    EXPECT_EQ(List(pf + "\\" + base), V{"Sub"}) << rel;
    EXPECT_EQ(List(pf + "\\" + base + "\\Sub"), V{"Dir"}) << rel;
    EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, rel.c_str()), 1u) << rel;
  }
  ASSERT_TRUE(support::WriteFile(pf + "\\" + base + "\\Sub\\file.txt", "x"));
  EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, (base + "\\Sub\\file.txt").c_str()), 1u);
  EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, (base + "\\Sub\\other.txt").c_str()), 0u);
  RemoveTree(pf + "\\" + base);
}

TEST(Paths, PathExistsInWithFullPaths) {
  const std::string s = support::Scratch();
  ASSERT_TRUE(support::WriteFile(s + "\\file.txt", "x"));
  struct Case {
    std::string path;
    unsigned expected;
  } cases[] = {{"C:\\", 1}, {s, 1}, {s + "\\file.txt", 1}, {s + "\\missing", 0}};
  for (const Case& c : cases) EXPECT_EQ(PathExistsIn(0, c.path.c_str()), c.expected) << c.path;
}

// 0x7F names no folder: neither the shell nor the fallback resolves it.
TEST(Paths, UnresolvableFolderIdentifier) {
  EXPECT_EQ(MakeDirectoryPath(0x7F, "Sub"), ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(PathExistsIn(0x7F, "Sub"), ERR_FOLDER_UNRESOLVED);
  char out[MAX_PATH] = "untouched";
  EXPECT_EQ(GetFallbackFolder(0x7F, out), 0);
  EXPECT_EQ(GetFallbackFolder(CSIDL_COMMON_PROGRAMS, out), 0);
  EXPECT_STREQ(out, "untouched");
  // GetSpecialFolder answers with the Windows directory instead.
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  EXPECT_EQ(GetSpecialFolder(0x7F, out), 1);
  EXPECT_STREQ(out, windows);
}

TEST(Paths, FallbackFoldersComeFromTheWindowsDirectory) {
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 2u);
  const std::string w = windows;
  struct Case {
    int csidl;
    std::string expected;
  } cases[] = {
      {CSIDL_WINDOWS, w},
      {CSIDL_SYSTEM, w + "\\System"},
      {CSIDL_PROGRAM_FILES, w.substr(0, 2) + "\\Program Files"},
  };
  for (const Case& c : cases) {
    char out[MAX_PATH];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(GetFallbackFolder(c.csidl, out), 1) << c.csidl;
    EXPECT_EQ(std::string(out), c.expected) << c.csidl;
  }
  char out[MAX_PATH] = {};
  EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES, out), 1);
  EXPECT_EQ(std::string(out), SpecialFolder(CSIDL_PROGRAM_FILES));
}

using support::CurrentDirectory;

// A leading backslash keeps the path at the drive's root, and two keep
// \\server\share as the root: neither is rebuilt below the current directory.
TEST(Paths, MakeDirectoryPathKeepsThePathsRoot) {
  const std::string s = support::Scratch();
  ASSERT_EQ(s.substr(0, 2), "C:");
  support::MakeDirs(s, "cwd");
  CurrentDirectory cwd(s + "\\cwd");
  EXPECT_EQ(MakeDirectoryPath(0, (s.substr(2) + "\\Temp\\X").c_str()), 0u);
  EXPECT_EQ(List(s + "\\Temp"), V{"X"});
  EXPECT_EQ(MakeDirectoryPath(0, "\\\\server\\share"), 0u);
  EXPECT_EQ(MakeDirectoryPath(0, "\\\\server"), 0u);
  EXPECT_EQ(MakeDirectoryPath(0, "\\\\norvek-no-server\\share\\dir"), ERR_MKDIR_FAILED);
  EXPECT_TRUE(List(s + "\\cwd").empty());
  // Without a root the path is relative to the current directory.
  EXPECT_EQ(MakeDirectoryPath(0, "Rel\\Dir"), 0u);
  EXPECT_EQ(List(s + "\\cwd\\Rel"), V{"Dir"});
}

// A null pointer where a path is expected reads as an empty one; where an
// answer is to be written, the call does nothing and says so.
TEST(Paths, NullArguments) {
  const std::string s = support::Scratch();
  EXPECT_EQ(MakeDirectoryPath(0, nullptr), 0u);
  EXPECT_EQ(PathExistsIn(0, nullptr), 0u);
  EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, nullptr), 1u);  // the folder itself
  EXPECT_EQ(GetFallbackFolder(CSIDL_WINDOWS, nullptr), 0);
  EXPECT_EQ(GetSpecialFolder(CSIDL_WINDOWS, nullptr), 0);
  EXPECT_EQ(MbTokenize(nullptr, nullptr), nullptr);
  char text[] = "a\\b";
  EXPECT_EQ(MbTokenize(text, nullptr), nullptr);
  EXPECT_LT(MbCompare(nullptr, "a"), 0);
  EXPECT_EQ(MbCompare(nullptr, ""), 0);
  char out[4] = {'x', 'x', 'x', 'x'};
  MbCopyN(nullptr, "abc", 4);
  MbCopyN(out, nullptr, sizeof out);
  EXPECT_EQ(std::string(out, sizeof out), std::string(4, '\0'));
  const char* list[] = {"a", nullptr};
  EXPECT_EQ(CopyFilesTo(0, nullptr, s.c_str(), list, COPY_LISTED), ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(CopyFilesTo(0, (s + "\\d").c_str(), nullptr, list, COPY_LISTED), ERR_COPY_NOTHING);
  EXPECT_EQ(CopyFilesToList(0, (s + "\\d").c_str(), s.c_str(), nullptr, COPY_LISTED),
            ERR_COPY_NOTHING);
  EXPECT_EQ(DeleteOneFile(nullptr), ERR_DELETE_NOT_FOUND);
  EXPECT_EQ(RemoveEmptyDirectory(nullptr), ERR_RMDIR_NOT_FOUND);
  EXPECT_EQ(RemoveDirectoryTreeEx(nullptr, nullptr), ERR_TREE_NOT_FOUND);
  EXPECT_EQ(CreateShortcut(0, nullptr, nullptr, nullptr, nullptr), ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(GetParentPath(nullptr, nullptr), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(GetModuleDirectory(nullptr, nullptr, nullptr), ERR_BUFFER_TOO_SMALL);
  EXPECT_TRUE(List(s).empty());
}

// A folder the shell can't report: the fallback where there is one, the
// folder unresolved where there is none.
TEST(Paths, HiddenFoldersFallBackWhereThereIsAFallback) {
  calls::HideFolder(CSIDL_PROGRAM_FILES);
  calls::HideFolder(CSIDL_COMMON_PROGRAMS);
  calls::HideFolder(CSIDL_WINDOWS);
  EXPECT_EQ(MakeDirectoryPath(CSIDL_COMMON_PROGRAMS, "Menu"), ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(PathExistsIn(CSIDL_COMMON_PROGRAMS, "Menu"), ERR_FOLDER_UNRESOLVED);
  // The Windows directory's drive gives X:\Program Files.
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 2u);
  const std::string made = std::string(windows, 2) + "\\Program Files\\Norvek Hidden Test";
  RemoveTree(made);
  EXPECT_EQ(MakeDirectoryPath(CSIDL_PROGRAM_FILES, "\\Norvek Hidden Test\\Made"), 0u);
  EXPECT_EQ(List(made), V{"Made"});
  EXPECT_EQ(PathExistsIn(CSIDL_PROGRAM_FILES, "Norvek Hidden Test\\Made"), 1u);
  EXPECT_EQ(PathExistsIn(CSIDL_WINDOWS, "Norvek Hidden Test"), 0u);
  char out[MAX_PATH] = {};
  EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES, out), 1);
  EXPECT_STREQ(out, windows);
  RemoveTree(made);
}

TEST(Paths, FailedLevelIsReportedAndTheRestStillTried) {
  const std::string s = support::Scratch();
  calls::Fail(calls::Call::CreateDirectoryW, 2, FALSE, ERROR_ACCESS_DENIED);
  // A is made, B is refused, C is still tried and can't be made below it.
  EXPECT_EQ(MakeDirectoryPath(0, (s + "\\A\\B\\C").c_str()), ERR_MKDIR_FAILED);
  EXPECT_EQ(calls::Count(calls::Call::CreateDirectoryW), 3u);
  EXPECT_EQ(List(s), V{"A"});
  EXPECT_TRUE(List(s + "\\A").empty());
}

#ifndef _WIN32
// The stand-in can move the Windows directory.
TEST(PathsStandin, FallbackFolderWithWindowsOnDriveD) {
  ASSERT_TRUE(standin::SetSetting("windows", "D:\\WINNT"));
  char out[MAX_PATH] = {};
  EXPECT_EQ(GetFallbackFolder(CSIDL_PROGRAM_FILES, out), 1);
  EXPECT_STREQ(out, "D:\\Program Files");
  EXPECT_EQ(GetFallbackFolder(CSIDL_SYSTEM, out), 1);
  EXPECT_STREQ(out, "D:\\WINNT\\System");
}
#endif

}  // namespace
