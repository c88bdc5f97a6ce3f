// Names that the ANSI code page can't hold, as the platform's ANSI calls give
// them: a look-alike where the conversion has one (U+FF3C as '\'), else '?'.
// Such a listed name may name another entry, or none: the tests pin the bytes
// exactly, on the stand-in and under Wine alike.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using support::Scratch;

struct NameCase {
  std::u16string wide;  // as made through the wide calls
  std::string listed;   // as an ANSI listing gives it
};

// Makes each name in a fresh folder (a file holding the name's index, or a
// folder), lists the folder through the ANSI calls and checks every entry.
void ExpectListed(const std::vector<NameCase>& cases, const std::u16string& folderName,
                  const std::string& folderListed) {
  const std::string s = Scratch();
  std::vector<std::string> want;
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(support::MakeWideEntry(s, cases[i].wide, std::string(i + 1, 'x').c_str()))
        << cases[i].listed;
    want.push_back(cases[i].listed);
  }
  ASSERT_TRUE(support::MakeWideEntry(s, folderName, nullptr));
  want.push_back(folderListed);
  std::sort(want.begin(), want.end());

  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((s + "\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<std::string> got;
  do {
    const std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    got.push_back(name);
    if (name == folderListed) {
      EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY) << name;
      continue;
    }
    // Everything else of the entry as usual: a new file of its own size.
    const auto it = std::find_if(cases.begin(), cases.end(),
                                 [&](const NameCase& c) { return c.listed == name; });
    ASSERT_NE(it, cases.end()) << name;
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE) << name;
    EXPECT_EQ(fd.nFileSizeLow, static_cast<DWORD>(it - cases.begin() + 1)) << name;
    EXPECT_EQ(fd.nFileSizeHigh, 0u);
    EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u) << name;
  } while (FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// The bytes WideCharToMultiByte gives for text (no default character given).
std::string Narrow(const std::u16string& text, DWORD flags, bool* usedDefault = nullptr) {
  char buf[64];
  BOOL used = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, flags, reinterpret_cast<const WCHAR*>(text.data()),
                                    static_cast<int>(text.size()), buf, sizeof buf, nullptr, &used);
  if (usedDefault) *usedDefault = used != FALSE;
  return n > 0 ? std::string(buf, static_cast<size_t>(n))
               : "error " + std::to_string(GetLastError());
}

// FNV-1a of what WideCharToMultiByte gives for each character of the BMP from
// U+0080 on, one at a time, and whether it used the default character: one
// number for the whole table of the code page in use.
uint32_t ConversionDigest(DWORD flags) {
  uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char b) { h = (h ^ b) * 16777619u; };
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const WCHAR unit = static_cast<WCHAR>(c);
    char buf[8];
    BOOL used = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, flags, &unit, 1, buf, sizeof buf, nullptr, &used);
    for (int i = 0; i < n; ++i) mix(static_cast<unsigned char>(buf[i]));
    mix(used ? 0xFF : 0xFE);
  }
  return h;
}

// The cases both pages share; what each gives differs.
const std::u16string kFullwidthBackslash = u"a\uFF3Cb", kFullwidthSlash = u"c\uFF0Fd",
                     kDivisionSlash = u"e\u2215f", kYen = u"g\u00A5h",
                     kCedillaAndComma = u"\u0163\u021B", kGreek = u"\u03A9\u03B2\u03BB",
                     kHangul = u"\uD55C", kEmoji = u"x\U0001F600y", kAccents = u"\u00E9t\u00E9";

TEST(PlatformNames, ListingsGiveBestFitNamesIn1252) {
  if (!support::UseCodePage(1252)) GTEST_SKIP() << "code page 1252 is not the process's";
  ExpectListed(
      {
          {kFullwidthBackslash, "a\\b"},
          {kFullwidthSlash, "c/d"},
          {kDivisionSlash, "e/f"},
          {kYen, "g\xA5h"},            // in the page
          {kCedillaAndComma, "t?"},    // t-cedilla has a look-alike, t-comma none
          {kGreek, "O\xDF?"},          // omega as O, beta as sharp s, lambda none
          {kHangul, "?"},              //
          {kEmoji, "x??y"},            // a pair: two characters the page lacks
          {kAccents, "\xE9t\xE9"},     // in the page
          {u"\u2014\u2015", "\x97?"},  // em dash in the page, horizontal bar not
          {u"\uFF0A\uFF1A", "*:"},     // full-width wildcard and colon
          {u"\u0100\u0141", "AL"},     // look-alike letters
      },
      u"\u2216dir", "\\dir");

  // Such a name names another entry, or none, or is no name at all.
  const std::string s = Scratch();
  const struct {
    const char* listed;
    DWORD error;
  } named[] = {{"a\\b", ERROR_PATH_NOT_FOUND},
               {"c/d", ERROR_PATH_NOT_FOUND},
               {"t?", ERROR_INVALID_NAME},
               {"*:", ERROR_INVALID_NAME}};
  for (const auto& c : named) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA((s + "\\" + c.listed).c_str()), INVALID_FILE_ATTRIBUTES)
        << c.listed;
    EXPECT_EQ(GetLastError(), c.error) << c.listed;
  }
}

TEST(PlatformNames, ConversionGivesTheSameLookAlikesIn1252) {
  if (!support::UseCodePage(1252)) GTEST_SKIP() << "code page 1252 is not the process's";
  bool used = false;
  EXPECT_EQ(Narrow(kFullwidthBackslash, 0, &used), "a\\b");
  EXPECT_FALSE(used);
  EXPECT_EQ(Narrow(kEmoji, 0, &used), "x??y");
  EXPECT_TRUE(used);
  // Without look-alikes, whatever the page lacks is the default character.
  EXPECT_EQ(Narrow(kFullwidthBackslash, WC_NO_BEST_FIT_CHARS, &used), "a?b");
  EXPECT_TRUE(used);
  EXPECT_EQ(Narrow(kAccents, WC_NO_BEST_FIT_CHARS, &used), "\xE9t\xE9");
  EXPECT_FALSE(used);
  // A given default character stands for what has no look-alike only.
  char buf[8];
  BOOL usedHash = FALSE;
  const WCHAR text[] = {0xFF3C, 0x03BB};
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 2, buf, sizeof buf, "#", &usedHash), 2);
  EXPECT_EQ(std::string(buf, 2), "\\#");
  EXPECT_TRUE(usedHash);
  // The whole table, with and without look-alikes, as Wine 8 gives it.
  EXPECT_EQ(ConversionDigest(0), 3172176894u);
  EXPECT_EQ(ConversionDigest(WC_NO_BEST_FIT_CHARS), 1973109177u);
}

TEST_F(Cp932, PlatformNamesListingsGiveBestFitNames) {
  ExpectListed(
      {
          {kFullwidthBackslash,
           "a\x81\x5F"
           "b"},  // in the page: no look-alike needed
          {kFullwidthSlash,
           "c\x81\x5E"
           "d"},                                 //
          {kDivisionSlash, "e?f"},               //
          {kYen, "g\\h"},                        // the yen sign as the backslash's byte
          {kCedillaAndComma, "??"},              //
          {kGreek, "\x83\xB6\x83\xC0\x83\xC9"},  // in the page
          {kHangul, "?"},                        //
          {kEmoji, "x??y"},                      //
          {kAccents, "ete"},                     // accented letters as their base letter
          {u"\u2014\u2015", "?\x81\x5C"},        // em dash none, horizontal bar in the page
      },
      u"\u00A5dir", "\\dir");

  const std::string s = Scratch();
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesA((s + "\\g\\h").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Cp932, PlatformNamesConversionGivesTheSameLookAlikes) {
  bool used = false;
  EXPECT_EQ(Narrow(kYen, 0, &used), "g\\h");
  EXPECT_FALSE(used);
  EXPECT_EQ(Narrow(kYen, WC_NO_BEST_FIT_CHARS, &used), "g?h");
  EXPECT_TRUE(used);
  EXPECT_EQ(Narrow(kFullwidthBackslash, WC_NO_BEST_FIT_CHARS, &used),
            "a\x81\x5F"
            "b");
  EXPECT_FALSE(used);
  EXPECT_EQ(ConversionDigest(0), 1093450841u);
  EXPECT_EQ(ConversionDigest(WC_NO_BEST_FIT_CHARS), 675549092u);
}

}  // namespace
