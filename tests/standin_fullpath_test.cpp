// GetFullPathNameA of the stand-in: the platform's reading of relative,
// drive-relative, rooted and UNC paths, by text alone. Unless marked, each case
// gives the same result under Wine.
#include <cstring>
#include <string>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

struct Case {
  const char* in;
  const char* out;
  int part;  // offset of the file part in out; -1: none
};

void Check(const Case& c) {
  SCOPED_TRACE(c.in);
  char buf[MAX_PATH + 40];
  memset(buf, '#', sizeof buf);
  LPSTR part = buf + sizeof buf - 1;
  SetLastError(0);
  const DWORD n = GetFullPathNameA(c.in, sizeof buf, buf, &part);
  ASSERT_EQ(n, strlen(c.out)) << GetLastError();
  EXPECT_EQ(std::string(buf), c.out);
  EXPECT_EQ(part, c.part < 0 ? nullptr : buf + c.part);
}

TEST(StandinFullPath, ReadsPathsAsThePlatformDoes) {
  ASSERT_TRUE(standin::SetSetting("cwd", "C:\\work\\sub"));
  const Case cases[] = {
      {"x", "C:\\work\\sub\\x", 12},
      {".\\x", "C:\\work\\sub\\x", 12},
      {".", "C:\\work\\sub", 8},
      {"..", "C:\\work", 3},
      {"..\\..\\..", "C:\\", -1},
      {".\\", "C:\\work\\sub\\", -1},
      {"x\\..\\", "C:\\work\\sub\\", -1},
      {"x. .", "C:\\work\\sub\\x", 12},  // the last name loses trailing dots and spaces
      {"C:", "C:\\work\\sub\\", -1},     // drive-relative, on the current drive
      {"c:x", "C:\\work\\sub\\x", 12},
      {"C:..", "C:\\work", 3},
      {"C::x", "C:\\work\\sub\\:x", 12},
      {"Z:", "Z:\\", -1},  // another drive: its root
      {"d:x", "d:\\x", 3},
      {"\\", "C:\\", -1},  // the current drive's root
      {"\\x", "C:\\x", 3},
      {"\\..\\x", "C:\\x", 3},
      {"C:\\..", "C:\\", -1},
      {"C:\\..\\..\\x", "C:\\x", 3},
      {"C:\\a\\b\\c\\..\\..\\..\\..\\..\\d", "C:\\d", 3},
      {"c:\\a", "c:\\a", 3},
      {"C:/a//b\\\\c", "C:\\a\\b\\c", 7},
      {"C:\\a\\b\\.\\..\\c", "C:\\a\\c", 5},
      {"C:\\a.\\b", "C:\\a\\b", 5},
      {"C:\\a \\b", "C:\\a \\b", 6},
      {"C:\\a\\...", "C:\\a\\", -1},
      {"C:\\a\\.. ", "C:\\a\\", -1},
      {"C:\\a\\b\\..\\", "C:\\a\\", -1},
      {"C:\\a:b", "C:\\a:b", 3},
      {"C:\\a\\*.txt", "C:\\a\\*.txt", 5},
      {"\\\\server\\share\\x", "\\\\server\\share\\x", 15},
      {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x", 15},
      {"//server/share/x/./y", "\\\\server\\share\\x\\y", 17},
      {"\\\\server\\share", "\\\\server\\share", 9},
      {"\\\\server\\share\\x\\..", "\\\\server\\share\\", -1},
      {"\\\\server", "\\\\server", -1},
      {"\\\\.\\C:\\x\\..\\y", "\\\\.\\C:\\y", 7},
      {"\\\\?\\C:\\..\\..\\y", "\\\\?\\y", 4},
      {"CON", "\\\\.\\CON", -1},  // devices
      {"C:\\dir\\nul.txt", "\\\\.\\nul", -1},
      {"LPT1.log", "\\\\.\\LPT1", -1},
      {"C:\\a\\CON\\b", "C:\\a\\CON\\b", 9},
      {"com10", "C:\\work\\sub\\com10", 12},
      // Wine differs: it takes /x/y for a host path (Z:\x\y), makes "..." ".."
      // (C:\a\..\b) and keeps a doubled separator after a share. A name of dots
      // and spaces stays for the file calls to skip, and ".." drops it.
      {"/x/y", "C:\\x\\y", 5},
      {"C:\\a\\...\\b", "C:\\a\\...\\b", 9},
      {"C:\\a\\ \\..\\b", "C:\\a\\b", 5},
      {"\\\\server\\share\\\\x", "\\\\server\\share\\x", 15},
  };
  for (const Case& c : cases) Check(c);

  ASSERT_TRUE(standin::SetSetting("cwd", "C:\\"));
  const Case atRoot[] = {{"C:", "C:\\", -1}, {"C:.", "C:\\", -1}, {"x\\..\\", "C:\\", -1}};
  for (const Case& c : atRoot) Check(c);
}

// The file calls read a path as its full path reads: a name of spaces or dots
// is skipped, yet ".." after it drops that name and not the folder before.
TEST(StandinFullPath, NamesWhatThePathNames) {
  support::MakeDirs("C:", "work\\sub\\d");
  ASSERT_TRUE(standin::SetSetting("cwd", "C:\\work\\sub"));
  const char* paths[] = {
      "d",        "d\\  \\..",       "d\\...\\..\\.", "d\\. .\\..\\..\\sub", "  \\..\\d",
      "C:d\\ \\", "\\work\\sub.\\d", "..\\sub \\d",   "d\\x\\..\\. ",        "C:\\work\\.\\.. \\..",
  };
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    char full[MAX_PATH];
    ASSERT_NE(GetFullPathNameA(p, sizeof full, full, nullptr), 0u);
    const std::string host = standin::HostPathFor(p);
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(standin::HostPathFor(full), host) << full;
  }
  EXPECT_EQ(standin::HostPathFor("d\\  \\.."), standin::HostPathFor("C:\\work\\sub\\d"));
}

TEST(StandinFullPath, RefusesWhatNamesNoPath) {
  ASSERT_TRUE(standin::SetSetting("cwd", "C:\\work\\sub"));
  const std::string a256(256, 'a');
  const struct {
    std::string in;
    DWORD error;
  } cases[] = {
      {"C:\\" + a256, 0},                                 // 259 characters
      {"C:\\" + a256 + "a", ERROR_FILENAME_EXCED_RANGE},  // 260
      {a256.substr(0, 247), 0},                           // 259 once full
      {a256.substr(0, 248), ERROR_FILENAME_EXCED_RANGE},  // 260 once full
      {"C:\\" + std::string(257, '.') + "\\x", ERROR_FILENAME_EXCED_RANGE},
      // Wine returns 0 without an error for these two.
      {"", ERROR_INVALID_NAME},
      {"  ", ERROR_INVALID_NAME},
      // Wine returns these as given; their server or share is no name.
      {"\\\\\\x", ERROR_INVALID_NAME},
      {"\\\\server\\..\\x", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[MAX_PATH];
    memset(buf, '#', sizeof buf);
    SetLastError(0);
    const DWORD n = GetFullPathNameA(c.in.c_str(), sizeof buf, buf, nullptr);
    if (c.error == 0) {
      EXPECT_EQ(n, MAX_PATH - 1);
      EXPECT_EQ(strlen(buf), n);
    } else {
      EXPECT_EQ(n, 0u);
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(buf[0], '#');
    }
  }
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameA(nullptr, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(StandinFullPath, TooSmallABufferGetsTheSizeNeededAndNothingElse) {
  char buf[16];
  LPSTR part = nullptr;
  for (DWORD size : {0u, 1u, 6u}) {
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(GetFullPathNameA("C:\\abc", size, size ? buf : nullptr, &part), 7u) << size;
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(part, nullptr);
  }
  EXPECT_EQ(GetFullPathNameA("C:\\abc", 7, buf, &part), 6u);
  EXPECT_STREQ(buf, "C:\\abc");
  EXPECT_EQ(part, buf + 3);
  // The name may be the buffer itself.
  ASSERT_TRUE(standin::SetSetting("cwd", "C:\\work"));
  strcpy(buf, "y\\..\\z");
  EXPECT_EQ(GetFullPathNameA(buf, sizeof buf, buf, nullptr), 9u);
  EXPECT_STREQ(buf, "C:\\work\\z");
}

// A trail byte equal to a backslash stays in its character; sizes are bytes,
// the length limit is in characters.
TEST_F(Cp932, StandinFullPathKeepsDoubleByteCharactersWholeCp932) {
  const Case cases[] = {
      {"C:\\a\\\x95\x5C", "C:\\a\\\x95\x5C", 5},
      {"C:\\a\\\x95\x5C\\", "C:\\a\\\x95\x5C\\", -1},
      {"C:\\a\\\x95\x5C\\..\\b", "C:\\a\\b", 5},
      {"C:\\\x81\x40x\\..\\y", "C:\\y", 3},
  };
  for (const Case& c : cases) Check(c);
  char buf[600];
  EXPECT_EQ(GetFullPathNameA("C:\\\x95\x5C", 5, buf, nullptr), 6u);
  EXPECT_EQ(GetFullPathNameA("C:\\\x95\x5C", 6, buf, nullptr), 5u);
  std::string longest = "C:\\";
  for (int i = 0; i < 256; ++i) longest += "\x95\x5C";
  EXPECT_EQ(GetFullPathNameA(longest.c_str(), sizeof buf, buf, nullptr), 515u);
  EXPECT_EQ(std::string(buf), longest);
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameA((longest + "\x95\x5C").c_str(), sizeof buf, buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // A lone lead byte at the end: Wine drops it (C:\a\), naming another folder;
  // the stand-in refuses the path.
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameA("C:\\a\\\x95", sizeof buf, buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

}  // namespace
