// GetFullPathNameA: the platform's reading of relative, drive-relative, rooted
// and UNC paths, by text alone, on the stand-in and under Wine.
#include <cstring>
#include <string>

#include "tests/support.h"

namespace {

using support::CurrentDirectory;
using support::Scratch;

// "~" in a case stands for the test's scratch folder; the current directory
// is its work\sub.
std::string Expand(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) out += *p == '~' ? Scratch() : std::string(1, *p);
  return out;
}

struct Case {
  const char* in;
  const char* out;
  const char* part;  // the file part; null: none
  // Where Wine differs: its full path (null: as Windows) and file part.
  const char* wineOut = nullptr;
  const char* winePart = nullptr;
};

void Check(const Case& c, support::Caller = {}) {
  SCOPED_TRACE(c.in);
  char buf[MAX_PATH + 40];
  memset(buf, '#', sizeof buf);
  LPSTR part = buf + sizeof buf - 1;
  SetLastError(0);
  const DWORD n = GetFullPathNameA(Expand(c.in).c_str(), sizeof buf, buf, &part);
  if (n == 0 || n >= sizeof buf) {
    ADD_FAILURE() << "GetFullPathNameA gave " << n << ", error " << GetLastError();
    return;
  }
  EXPECT_EQ(n, strlen(buf));
  if (part != nullptr && (part < buf || part >= buf + n)) {
    ADD_FAILURE() << "the file part lies outside the path";
    return;
  }
  const std::string got = buf;
  const std::string gotPart = part ? part : "<none>";
  if (c.wineOut) {
    WINE_DIFFERS(got, Expand(c.wineOut), Expand(c.out));
    WINE_DIFFERS(gotPart, std::string(c.winePart ? c.winePart : "<none>"),
                 std::string(c.part ? c.part : "<none>"));
  } else {
    EXPECT_EQ(got, Expand(c.out));
    EXPECT_EQ(gotPart, c.part ? c.part : "<none>");
  }
}

TEST(PlatformFullPath, ReadsPathsAsThePlatformDoes) {
  support::MakeDirs(Scratch(), "work\\sub");
  CurrentDirectory cwd(Scratch() + "\\work\\sub");
  const Case cases[] = {
      {"x", "~\\work\\sub\\x", "x"},
      {".\\x", "~\\work\\sub\\x", "x"},
      {".", "~\\work\\sub", "sub"},
      {"..", "~\\work", "work"},
      {"..\\..\\..\\..\\..\\..\\..\\..", "C:\\", nullptr},
      {".\\", "~\\work\\sub\\", nullptr},
      {"x\\..\\", "~\\work\\sub\\", nullptr},
      {"x. .", "~\\work\\sub\\x", "x"},   // the last name loses trailing dots and spaces
      {"C:", "~\\work\\sub\\", nullptr},  // drive-relative, on the current drive
      {"c:x", "~\\work\\sub\\x", "x"},
      {"C:..", "~\\work", "work"},
      {"C::x", "~\\work\\sub\\:x", ":x"},
      {"Q:", "Q:\\", nullptr},  // another drive: its root
      {"d:x", "d:\\x", "x"},
      {"\\", "C:\\", nullptr},  // the current drive's root
      {"\\x", "C:\\x", "x"},
      {"\\..\\x", "C:\\x", "x"},
      {"C:\\..", "C:\\", nullptr},
      {"C:\\..\\..\\x", "C:\\x", "x"},
      {"C:\\a\\b\\c\\..\\..\\..\\..\\..\\d", "C:\\d", "d"},
      {"c:\\a", "c:\\a", "a"},
      {"C:/a//b\\\\c", "C:\\a\\b\\c", "c"},
      {"C:\\a\\b\\.\\..\\c", "C:\\a\\c", "c"},
      {"C:\\a.\\b", "C:\\a\\b", "b"},
      {"C:\\a \\b", "C:\\a \\b", "b"},
      {"C:\\a\\...", "C:\\a\\", nullptr},
      {"C:\\a\\.. ", "C:\\a\\", nullptr},
      {"C:\\a\\b\\..\\", "C:\\a\\", nullptr},
      {"C:\\a:b", "C:\\a:b", "a:b"},
      {"C:\\a\\*.txt", "C:\\a\\*.txt", "*.txt"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x", "x"},
      {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x", "x"},
      {"//server/share/x/./y", "\\\\server\\share\\x\\y", "y"},
      {"\\\\server\\share", "\\\\server\\share", "share"},
      {"\\\\server\\share\\x\\..", "\\\\server\\share\\", nullptr},
      {"\\\\server", "\\\\server", nullptr},
      {"\\\\.\\C:\\x\\..\\y", "\\\\.\\C:\\y", "y"},
      {"\\\\?\\C:\\..\\..\\y", "\\\\?\\y", "y"},
      {"CON", "\\\\.\\CON", nullptr},  // devices
      {"C:\\dir\\nul.txt", "\\\\.\\nul", nullptr},
      {"LPT1.log", "\\\\.\\LPT1", nullptr},
      {"C:\\a\\CON\\b", "C:\\a\\CON\\b", "b"},
      {"com10", "~\\work\\sub\\com10", "com10"},
      // A name of dots and spaces stays for the file calls to skip, and ".."
      // drops it.
      {"C:\\a\\ \\..\\b", "C:\\a\\b", "b"},
      // Wine takes /x/y for a host path (drive Z:), "..." for "..", and keeps a
      // doubled separator after a share.
      {"/x/y", "C:\\x\\y", "y", "Z:\\x\\y", "y"},
      {"C:\\a\\...\\b", "C:\\a\\...\\b", "b", "C:\\a\\..\\b", "b"},
      {"\\\\server\\share\\\\x", "\\\\server\\share\\x", "x", "\\\\server\\share\\\\x", "x"},
  };
  for (const Case& c : cases) Check(c);

  CurrentDirectory root("C:\\");
  const Case atRoot[] = {
      {"C:", "C:\\", nullptr}, {"C:.", "C:\\", nullptr}, {"x\\..\\", "C:\\", nullptr}};
  for (const Case& c : atRoot) Check(c);
}

// What a call made of `in` gives in a buffer of `size` bytes: "taken as" the
// full path, or "refused" with the error it set (and whether it wrote).
std::string Outcome(const std::string& in, DWORD size) {
  char buf[600];
  memset(buf, '#', sizeof buf);
  SetLastError(0);
  const DWORD n = GetFullPathNameA(in.c_str(), size, buf, nullptr);
  if (n != 0 && n < size) return "taken as " + std::string(buf);
  return (n == 0 ? "refused, error " + std::to_string(GetLastError()) : "too long") +
         (buf[0] == '#' ? "" : ", buffer written");
}

TEST(PlatformFullPath, RefusesWhatNamesNoPath) {
  support::MakeDirs(Scratch(), "work\\sub");
  const std::string cwd = Scratch() + "\\work\\sub";
  CurrentDirectory current(cwd);
  const std::string a256(256, 'a');
  const std::string relative(MAX_PATH - 1 - cwd.size() - 1, 'r');  // 259 once full
  const std::string tooLong = "refused, error " + std::to_string(ERROR_FILENAME_EXCED_RANGE);
  const std::string invalid = "refused, error " + std::to_string(ERROR_INVALID_NAME);
  const struct {
    std::string in;
    std::string windows;
    const char* wine;  // where Wine differs
  } cases[] = {
      {"C:\\" + a256, "taken as C:\\" + a256, nullptr},  // 259 characters
      {"C:\\" + a256 + "a", tooLong, nullptr},           // 260
      {relative, "taken as " + cwd + "\\" + relative, nullptr},
      {relative + "r", tooLong, nullptr},
      {"C:\\" + std::string(257, '.') + "\\x", tooLong, nullptr},
      // Wine returns 0 for these without an error.
      {"", invalid, "refused, error 0"},
      {"  ", invalid, "refused, error 0"},
      // Their server or share is no name; Wine takes them as given.
      {"\\\\\\x", invalid, "taken as \\\\\\x"},
      {"\\\\server\\..\\x", invalid, "taken as \\\\server\\..\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.wine) {
      WINE_DIFFERS(Outcome(c.in, MAX_PATH), std::string(c.wine), c.windows);
    } else {
      EXPECT_EQ(Outcome(c.in, MAX_PATH), c.windows);
    }
  }
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameA(nullptr, 0, nullptr, nullptr), 0u);
  WINE_DIFFERS(GetLastError(), 0u, ERROR_INVALID_PARAMETER);
}

TEST(PlatformFullPath, TooSmallABufferGetsTheSizeNeededAndNothingElse) {
  char buf[MAX_PATH];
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
  CurrentDirectory cwd(Scratch());
  strcpy(buf, "y\\..\\z");
  const std::string want = Scratch() + "\\z";
  EXPECT_EQ(GetFullPathNameA(buf, sizeof buf, buf, nullptr), want.size());
  EXPECT_EQ(std::string(buf), want);
}

// A trail byte equal to a backslash stays in its character; sizes are bytes,
// the length limit is in characters.
TEST_F(Cp932, PlatformFullPathKeepsDoubleByteCharactersWholeCp932) {
  const Case cases[] = {
      {"C:\\a\\\x95\x5C", "C:\\a\\\x95\x5C", "\x95\x5C"},
      {"C:\\a\\\x95\x5C\\", "C:\\a\\\x95\x5C\\", nullptr},
      {"C:\\a\\\x95\x5C\\..\\b", "C:\\a\\b", "b"},
      {"C:\\\x81\x40x\\..\\y", "C:\\y", "y"},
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
  // A lone lead byte at the end: Wine drops it, naming another folder;
  // Windows refuses the path.
  WINE_DIFFERS(Outcome("C:\\a\\\x95", MAX_PATH), std::string("taken as C:\\a\\"),
               "refused, error " + std::to_string(ERROR_INVALID_NAME));
}

}  // namespace
