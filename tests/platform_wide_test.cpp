// The platform's wide (UTF-16) calls: names outside the code page, paths with
// the \\?\ prefix taken as they are, and the length limits of paths without
// it. Where Wine answers unlike Windows, Wine's answer is asserted under Wine
// and the Windows answer on the stand-in.
#include <map>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using support::OnStandin;
using support::Scratch;

const WCHAR* W(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::u16string FromW(const WCHAR* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

std::u16string Wide(const std::string& ansi) {
  std::vector<WCHAR> buf(ansi.size() + 1);
  const int n =
      MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buf.data(), static_cast<int>(buf.size()));
  return n > 0 ? FromW(buf.data()) : u"<no conversion>";
}

// UTF-8 of UTF-16 text, for messages and comparisons.
std::string U8(const std::u16string& w) { return support::Utf8(support::U(w)); }

bool WriteWide(const std::u16string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                  put == bytes.size();
  return CloseHandle(h) && ok;
}

std::string ReadWide(const std::u16string& path) {
  HANDLE h =
      CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

// Every entry below dir through the wide calls: UTF-8 relative path ->
// contents, "<dir>" for a folder.
using WideTreeMap = std::map<std::string, std::string>;
void Walk(const std::u16string& dir, const std::string& rel, WideTreeMap* out) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W(dir + u"\\*"), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::pair<std::u16string, DWORD>> entries;
  do {
    const std::u16string name = FromW(fd.cFileName);
    if (name != u"." && name != u"..") entries.emplace_back(name, fd.dwFileAttributes);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (const auto& e : entries) {
    const std::string key = rel + (rel.empty() ? "" : "\\") + U8(e.first);
    if (e.second & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[key] = "<dir>";
      Walk(dir + u"\\" + e.first, key, out);
    } else {
      (*out)[key] = ReadWide(dir + u"\\" + e.first);
    }
  }
}
WideTreeMap WideTree(const std::u16string& dir) {
  WideTreeMap out;
  Walk(dir, "", &out);
  return out;
}

DWORD AttributesOf(const std::u16string& path, DWORD* error) {
  SetLastError(0);
  const DWORD a = GetFileAttributesW(W(path));
  *error = GetLastError();
  return a;
}

// ---- Names outside the code page ---------------------------------------------------

TEST(PlatformWide, NamesOutsideTheCodePageThroughEveryCall) {
  const std::u16string s = Wide(Scratch());
  const std::u16string dir = s + u"\\\u0535\u0580\u0587\u0561\u0576";  // Armenian
  ASSERT_TRUE(CreateDirectoryW(W(dir), nullptr));
  const std::u16string names[] = {u"\u021Bar\u0103.txt", u"\u03A9\u03BC\u03AD\u03B3\u03B1",
                                  u"\uD55C\uAE00", u"x\U0001F600y", u"caf\u00E9"};
  WideTreeMap want;
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(WriteWide(dir + u"\\" + names[i], std::string(i + 1, 'x'))) << U8(names[i]);
    want[U8(u"\u0535\u0580\u0587\u0561\u0576\\" + names[i])] = std::string(i + 1, 'x');
  }
  want[U8(u"\u0535\u0580\u0587\u0561\u0576")] = "<dir>";
  EXPECT_EQ(WideTree(s), want);

  // Found under the other letter case too, and given back as stored.
  DWORD error = 0;
  EXPECT_EQ(AttributesOf(dir + u"\\\u021AAR\u0102.TXT", &error), FILE_ATTRIBUTE_ARCHIVE) << error;
  EXPECT_EQ(AttributesOf(s + u"\\\u0565\u0580\u0587\u0531\u0546", &error),
            FILE_ATTRIBUTE_DIRECTORY);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W(dir + u"\\\u03C9\u039C*"), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(U8(FromW(fd.cFileName)), U8(names[1]));
  EXPECT_EQ(fd.nFileSizeLow, 2u);
  EXPECT_FALSE(FindNextFileW(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);

  const DWORD hidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesW(W(dir + u"\\" + names[2]), hidden));
  EXPECT_EQ(AttributesOf(dir + u"\\" + names[2], &error), hidden);

  WCHAR full[MAX_PATH];
  WCHAR* part = nullptr;
  const std::u16string path = dir + u"\\" + names[3];
  ASSERT_EQ(GetFullPathNameW(W(dir + u"\\.\\x\\..\\" + names[3]), MAX_PATH, full, &part),
            path.size());
  EXPECT_EQ(U8(FromW(full)), U8(path));
  EXPECT_EQ(part, full + dir.size() + 1);

  // A rename, a deletion, a copy: each touches its names alone.
  const std::u16string renamed = u"\u0219\u021B";
  ASSERT_TRUE(MoveFileExW(W(dir + u"\\" + names[0]), W(dir + u"\\" + renamed), 0));
  want.erase(U8(u"\u0535\u0580\u0587\u0561\u0576\\" + names[0]));
  want[U8(u"\u0535\u0580\u0587\u0561\u0576\\" + renamed)] = "x";
  ASSERT_TRUE(DeleteFileW(W(dir + u"\\" + names[4])));
  want.erase(U8(u"\u0535\u0580\u0587\u0561\u0576\\" + names[4]));
  EXPECT_EQ(WideTree(s), want);

  SetLastError(0);
  EXPECT_FALSE(RemoveDirectoryW(W(dir)));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  for (const std::u16string& n : {renamed, names[1], names[2], names[3]}) {
    SetFileAttributesW(W(dir + u"\\" + n), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(W(dir + u"\\" + n))) << U8(n);
  }
  EXPECT_TRUE(RemoveDirectoryW(W(dir)));
  EXPECT_EQ(WideTree(s), WideTreeMap());
}

// ---- \\?\ paths ---------------------------------------------------------------------

TEST(PlatformWide, PrefixedPathsTakeEachNameAsItIs) {
  const std::u16string s = Wide(Scratch());
  const std::u16string p = u"\\\\?\\" + s;
  // Names that a path without the prefix can't reach.
  const std::u16string names[] = {u"aux.c", u"nul.txt", u"a.", u"b ", u"con"};
  WideTreeMap want;
  for (const std::u16string& n : names) {
    ASSERT_TRUE(WriteWide(p + u"\\" + n, U8(n))) << U8(n);
    want[U8(n)] = U8(n);
  }
  ASSERT_TRUE(CreateDirectoryW(W(p + u"\\d."), nullptr));
  want["d."] = "<dir>";
  EXPECT_EQ(WideTree(p), want);

  DWORD error = 0;
  EXPECT_EQ(AttributesOf(p + u"\\A.", &error), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(AttributesOf(p + u"\\NUL.TXT", &error), FILE_ATTRIBUTE_ARCHIVE);
  // Without the prefix the dot goes, and "a" is no entry.
  EXPECT_EQ(AttributesOf(s + u"\\a.", &error), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // Wine differs: it takes aux.c for a file; Windows for the device AUX.
  WINE_DIFFERS(AttributesOf(s + u"\\aux.c", &error), FILE_ATTRIBUTE_ARCHIVE,
               INVALID_FILE_ATTRIBUTES);
  if (OnStandin()) {
    EXPECT_EQ(error, ERROR_INVALID_NAME);
  }

  // Nothing is settled: no "/", ".", ".." or empty name.
  for (const std::u16string& bad :
       {p + u"/a.", p + u"\\d.\\..\\a.", p + u"\\.\\a.", p + u"\\\\a.", p + u"\\d./x"}) {
    EXPECT_EQ(AttributesOf(bad, &error), INVALID_FILE_ATTRIBUTES) << U8(bad);
    EXPECT_EQ(error, ERROR_INVALID_NAME) << U8(bad);
    EXPECT_FALSE(WriteWide(bad, "x")) << U8(bad);
  }
  // Wine differs: it reports shares behind \\?\UNC\ as no device it knows (66).
  EXPECT_EQ(AttributesOf(u"\\\\?\\UNC\\server\\share\\x", &error), INVALID_FILE_ATTRIBUTES);
  WINE_DIFFERS(error, 66u, ERROR_INVALID_NAME);
  // Wine differs: it reads \\.\C:\ paths as C:\ ones (and aux.c as a file);
  // the stand-in refuses device paths as a path form.
  WINE_DIFFERS(AttributesOf(u"\\\\.\\" + s + u"\\aux.c", &error), FILE_ATTRIBUTE_ARCHIVE,
               INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(WideTree(p), want);

  // Each goes by its own name, the rest stays.
  ASSERT_TRUE(DeleteFileW(W(p + u"\\a.")));
  ASSERT_TRUE(MoveFileExW(W(p + u"\\b "), W(p + u"\\d.\\b "), 0));
  ASSERT_TRUE(DeleteFileW(W(p + u"\\AUX.C")));
  want.erase("a.");
  want.erase("aux.c");
  want.erase("b ");
  want["d.\\b "] = "b ";
  EXPECT_EQ(WideTree(p), want);
  SetLastError(0);
  EXPECT_FALSE(RemoveDirectoryW(W(p + u"\\d.")));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
}

TEST(PlatformWide, FullPathsOfPrefixedPathsClimbPastTheDrive) {
  struct Case {
    std::u16string in, out;
    int part;  // offset of the file part in out; -1: none
  };
  const Case cases[] = {
      {u"\\\\?\\C:\\..\\x", u"\\\\?\\x", 4},
      {u"\\\\?\\C:\\a\\.\\b\\..\\c", u"\\\\?\\C:\\a\\c", 9},
      {u"\\\\?\\C:\\a/b", u"\\\\?\\C:\\a\\b", 9},
      {u"\\\\?\\C:\\a. ", u"\\\\?\\C:\\a", 7},
      {u"\\\\?\\C:\\a \\b. \\c", u"\\\\?\\C:\\a \\b. \\c", 14},
      {u"\\\\?\\C:\\nul", u"\\\\?\\C:\\nul", 7},
      {u"\\\\?\\C:\\a\\", u"\\\\?\\C:\\a\\", -1},
      {u"\\\\?\\C:\\..", u"\\\\?\\", -1},
      {u"\\\\?\\UNC\\srv\\share\\..\\x", u"\\\\?\\UNC\\srv\\x", 12},
      {u"\\\\.\\C:\\a\\..\\b", u"\\\\.\\C:\\b", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.in));
    WCHAR buf[MAX_PATH];
    WCHAR* part = buf + 1;
    ASSERT_EQ(GetFullPathNameW(W(c.in), MAX_PATH, buf, &part), c.out.size()) << GetLastError();
    EXPECT_EQ(U8(FromW(buf)), U8(c.out));
    EXPECT_EQ(part, c.part < 0 ? nullptr : buf + c.part);
  }
  // The wide call takes paths past MAX_PATH; the ANSI one does not.
  const std::u16string longPath = u"C:\\" + std::u16string(300, u'a');
  std::vector<WCHAR> buf(400);
  EXPECT_EQ(GetFullPathNameW(W(longPath), 400, buf.data(), nullptr), 303u);
  EXPECT_EQ(U8(FromW(buf.data())), U8(longPath));
  char ansi[400];
  SetLastError(0);
  EXPECT_EQ(GetFullPathNameA(U8(longPath).c_str(), sizeof ansi, ansi, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

// ---- Lengths -------------------------------------------------------------------------

TEST(PlatformWide, LongPathsNeedThePrefix) {
  const std::u16string s = Wide(Scratch());
  auto pathOf = [&](size_t length, char16_t c) {
    return s + u"\\" + std::u16string(length - s.size() - 1, c);
  };
  DWORD error = 0;
  // Without the prefix: 259 units at most, 248 for a new folder. Wine differs:
  // it takes longer paths. Windows refuses them before doing anything.
  ASSERT_TRUE(WriteWide(pathOf(259, u'f'), "259"));
  ASSERT_TRUE(CreateDirectoryW(W(pathOf(248, u'd')), nullptr));
  SetLastError(0);
  const BOOL made = CreateDirectoryW(W(pathOf(249, u'd')), nullptr);
  WINE_DIFFERS(made, TRUE, FALSE);
  if (!made) {
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  }
  SetLastError(0);
  const BOOL written = WriteWide(pathOf(260, u'f'), "260");
  WINE_DIFFERS(written, TRUE, FALSE);
  if (!written) {
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  }
  WINE_DIFFERS(AttributesOf(pathOf(260, u'f'), &error), FILE_ATTRIBUTE_ARCHIVE,
               INVALID_FILE_ATTRIBUTES);
  if (OnStandin()) {
    EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
  }
  WideTreeMap want = {{U8(pathOf(259, u'f').substr(s.size() + 1)), "259"},
                      {U8(pathOf(248, u'd').substr(s.size() + 1)), "<dir>"}};
  if (!OnStandin()) {
    want[U8(pathOf(249, u'd').substr(s.size() + 1))] = "<dir>";
    want[U8(pathOf(260, u'f').substr(s.size() + 1))] = "260";
  }
  EXPECT_EQ(WideTree(s), want);

  // With it, a tree far deeper than MAX_PATH.
  std::u16string deep = u"\\\\?\\" + s;
  std::string rel;
  for (int level = 0; level < 10; ++level) {
    const std::u16string name = std::u16string(60, static_cast<char16_t>(u'a' + level));
    deep += u"\\" + name;
    rel += (rel.empty() ? "" : "\\") + U8(name);
    ASSERT_TRUE(CreateDirectoryW(W(deep), nullptr)) << level << " " << GetLastError();
    want[rel] = "<dir>";
  }
  ASSERT_GT(deep.size(), 2u * MAX_PATH);
  ASSERT_TRUE(WriteWide(deep + u"\\\u021B.txt", "deep"));
  want[rel + "\\" + U8(u"\u021B.txt")] = "deep";
  EXPECT_EQ(AttributesOf(deep + u"\\\u021A.TXT", &error), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(WideTree(u"\\\\?\\" + s), want);
  std::vector<WCHAR> full(deep.size() + 20);
  EXPECT_EQ(
      GetFullPathNameW(W(deep + u"\\x"), static_cast<DWORD>(full.size()), full.data(), nullptr),
      deep.size() + 2);

  // A name of more than 255 units, or of more bytes than the host keeps in
  // one: Windows refuses it as too long. Wine differs: it reports the first
  // as not found, and cuts the second to what fits.
  SetLastError(0);
  EXPECT_FALSE(WriteWide(u"\\\\?\\" + s + u"\\" + std::u16string(256, u'n'), "x"));
  WINE_DIFFERS(GetLastError(), ERROR_FILE_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE);
  SetLastError(0);
  const BOOL cut = WriteWide(u"\\\\?\\" + s + u"\\" + std::u16string(100, u'\u4E00'), "x");
  WINE_DIFFERS(cut, TRUE, FALSE);
  if (OnStandin()) {
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(WideTree(u"\\\\?\\" + s), want);
  }

  // 32767 units at most: such a path is looked up, a longer one refused
  // before looking. Wine differs: it calls the first a bad path name (161),
  // the second no device it knows (66).
  std::u16string longest = u"\\\\?\\" + s;
  while (longest.size() + 2 <= 32767) longest += u"\\a";
  EXPECT_EQ(AttributesOf(longest, &error), INVALID_FILE_ATTRIBUTES);
  WINE_DIFFERS(error, 161u, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(AttributesOf(longest + u"\\a", &error), INVALID_FILE_ATTRIBUTES);
  WINE_DIFFERS(error, 66u, ERROR_FILENAME_EXCED_RANGE);
}

// ---- Strings and the system's own paths --------------------------------------------

TEST(PlatformWide, CompareStringOrdinalComparesUnits) {
  const struct {
    std::u16string a;
    int aUnits;
    std::u16string b;
    int bUnits;
    BOOL ignoreCase;
    int result;
  } cases[] = {
      {u"abc", -1, u"abd", -1, FALSE, CSTR_LESS_THAN},
      {u"abc", -1, u"ABC", -1, FALSE, CSTR_GREATER_THAN},
      {u"abc", -1, u"ABC", -1, TRUE, CSTR_EQUAL},
      {u"ab", -1, u"abc", -1, TRUE, CSTR_LESS_THAN},
      {u"abX", 2, u"ab", -1, FALSE, CSTR_EQUAL},
      {std::u16string(u"a\0b", 3), 3, std::u16string(u"a\0c", 3), 3, FALSE,
       CSTR_LESS_THAN},  // counted: a zero unit is a unit
      // Case is ignored by upper-case letters: 'a' is 'A', below '['.
      {u"a", -1, u"[", -1, TRUE, CSTR_LESS_THAN},
      {u"a", -1, u"[", -1, FALSE, CSTR_GREATER_THAN},
      {u"\u021B\u03AF\u0561", -1, u"\u021A\u038A\u0531", -1, TRUE, CSTR_EQUAL},
      // Only case pairs: dotless i, long s and final sigma stay themselves.
      {u"\u0131", -1, u"I", -1, TRUE, CSTR_GREATER_THAN},
      {u"\u017F", -1, u"S", -1, TRUE, CSTR_GREATER_THAN},
      {u"\u03C2", -1, u"\u03A3", -1, TRUE, CSTR_GREATER_THAN},
      {u"\u00DF", -1, u"SS", -1, TRUE, CSTR_GREATER_THAN},
      {u"x\U0001F600", -1, u"X\U0001F600", -1, TRUE, CSTR_EQUAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.a) + " / " + U8(c.b));
    EXPECT_EQ(CompareStringOrdinal(W(c.a), c.aUnits, W(c.b), c.bUnits, c.ignoreCase), c.result);
  }
  SetLastError(0);
  EXPECT_EQ(CompareStringOrdinal(nullptr, 1, W(u"a"), 1, FALSE), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformWide, SystemPathsAndSettings) {
  EXPECT_TRUE(AreFileApisANSI());
  SetFileApisToOEM();
  EXPECT_FALSE(AreFileApisANSI());
  SetFileApisToANSI();
  EXPECT_TRUE(AreFileApisANSI());

  char ansi[MAX_PATH];
  WCHAR wide[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(ansi, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(GetWindowsDirectoryW(wide, MAX_PATH), Wide(ansi).size());
  EXPECT_EQ(U8(FromW(wide)), U8(Wide(ansi)));
  EXPECT_EQ(GetWindowsDirectoryW(wide, 3), Wide(ansi).size() + 1);  // the room needed

  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, ansi, CSIDL_PROGRAM_FILES, FALSE));
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, wide, CSIDL_PROGRAM_FILES, FALSE));
  EXPECT_EQ(U8(FromW(wide)), U8(Wide(ansi)));

  ASSERT_GT(GetModuleFileNameA(nullptr, ansi, MAX_PATH), 0u);
  ASSERT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), Wide(ansi).size());
  EXPECT_EQ(U8(FromW(wide)), U8(Wide(ansi)));
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleA(nullptr));
  EXPECT_EQ(GetModuleHandleW(W(Wide(ansi))), GetModuleHandleA(nullptr));

  ULARGE_INTEGER freeA, freeW, total;
  ASSERT_TRUE(GetDiskFreeSpaceExW(W(Wide(Scratch())), &freeW, &total, nullptr));
  ASSERT_TRUE(GetDiskFreeSpaceExA(Scratch().c_str(), &freeA, nullptr, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(freeW.QuadPart, total.QuadPart);
}

}  // namespace
