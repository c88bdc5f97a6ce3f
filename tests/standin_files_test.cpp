// The stand-in's file system seen from the host: UTF-8 names, where attributes
// live, and confinement to the machine root.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

using support::List;
using support::Scratch;
using support::WriteFile;

bool HostExists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

std::string HostRead(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StandinFiles, HostNamesAreUtf8AndUnusableOnesAreSkipped) {
  const std::string s = Scratch();
  ASSERT_TRUE(CreateDirectoryA((s + "\\caf\xE9").c_str(), nullptr));  // é in code page 1252
  const std::string host = standin::HostPathFor(s + "\\CAF\xC9");     // É: the same folder
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(host.substr(host.size() - 6), "/caf\xC3\xA9");
  EXPECT_TRUE(HostExists(host));

  // Host names that hold characters a Windows name can't are left out of
  // listings; a character the code page lacks, or a byte of a name that isn't
  // UTF-8, is listed as the platform converts it.
  const std::string dir = standin::HostPathFor(s);
  for (const char* name : {"ok.txt", "bad\xFF.txt", "\xE4\xB8\x80.txt", "a\\b", "q?.txt"})
    std::ofstream(dir + "/" + name) << "x";
  EXPECT_EQ(List(s), (std::vector<std::string>{"?.txt", "bad?.txt", "caf\xE9", "ok.txt"}));
  // A file made on the host, with no attributes stored, is a new file.
  EXPECT_EQ(GetFileAttributesA((s + "\\ok.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
}

const WCHAR* W(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::u16string Wide(const std::string& ansi) {
  WCHAR buf[MAX_PATH];
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buf, MAX_PATH);
  return std::u16string(buf, buf + (n > 0 ? n - 1 : 0));
}

// Names listed by the wide calls, sorted, without "." and "..".
std::vector<std::u16string> WideList(const std::u16string& dir) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W(dir + u"\\*"), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::u16string n(fd.cFileName);
    if (n != u"." && n != u"..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWide(const std::u16string& path) {
  HANDLE h =
      CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  char buf[64];
  DWORD got = 0;
  const bool ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  return ok ? std::string(buf, got) : "<unreadable>";
}

// A host name that isn't UTF-8 is listed with each stray byte as the unit
// U+DC00 + the byte, and that name leads back to it; names that differ in
// their stray bytes stay apart, and stray units that together read as UTF-8
// name nothing (they would name another entry).
TEST(StandinFiles, HostNamesThatAreNotUtf8KeepTheirBytes) {
  const std::string s = Scratch();
  const std::string dir = standin::HostPathFor(s);
  std::ofstream(dir + "/bad\xFF.txt") << "ff";
  std::ofstream(dir + "/bad\xFE.txt") << "fe";
  std::ofstream(dir + "/\xE9t\xE9") << "latin1";
  std::ofstream(dir + "/caf\xC3\xA9") << "utf8";
  for (int i = 0; i < 20; ++i) std::ofstream(dir + "/pad" + std::to_string(i)) << "";
  // A lone surrogate: a stray byte as the wide calls give it, or none.
  auto unit = [](unsigned u) { return std::u16string(1, static_cast<char16_t>(u)); };
  const std::u16string ff = u"bad" + unit(0xDCFF) + u".txt", fe = u"bad" + unit(0xDCFE) + u".txt",
                       latin1 = unit(0xDCE9) + u"t" + unit(0xDCE9);
  const std::u16string ws = Wide(s);
  std::vector<std::u16string> listed = WideList(ws);
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [](const std::u16string& n) { return n.compare(0, 3, u"pad") == 0; }),
               listed.end());
  EXPECT_TRUE(listed == (std::vector<std::u16string>{fe, ff, u"caf\u00E9", latin1}));
  const std::pair<std::u16string, std::string> reads[] = {{ff, "ff"},
                                                          {u"BAD" + unit(0xDCFE) + u".TXT", "fe"},
                                                          {latin1, "latin1"},
                                                          {u"CAF\u00C9", "utf8"}};
  for (const auto& want : reads) {
    // Twice: the second lookup of another case goes through the folder's index.
    EXPECT_EQ(ReadWide(ws + u"\\" + want.first), want.second);
    EXPECT_EQ(ReadWide(ws + u"\\" + want.first), want.second);
  }
  EXPECT_GT(standin::IndexedFolders(), 0);
  // The ANSI calls list them as the platform converts a lone surrogate.
  const std::vector<std::string> ansi = List(s);
  EXPECT_EQ(std::count(ansi.begin(), ansi.end(), "bad?.txt"), 2);
  EXPECT_EQ(std::count(ansi.begin(), ansi.end(), "?t?"), 1);

  const std::u16string none[] = {u"caf" + unit(0xDCC3) + unit(0xDCA9), u"x" + unit(0xD800),
                                 u"x" + unit(0xDC7F)};
  for (const std::u16string& n : none) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(W(ws + u"\\" + n)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  // Each goes by its own name.
  ASSERT_TRUE(DeleteFileW(W(ws + u"\\" + fe)));
  EXPECT_FALSE(HostExists(dir + "/bad\xFE.txt"));
  EXPECT_EQ(HostRead(dir + "/bad\xFF.txt"), "ff");
  ASSERT_TRUE(MoveFileExW(W(ws + u"\\" + latin1), W(ws + u"\\\u00E9t\u00E9"), 0));
  EXPECT_EQ(HostRead(dir + "/\xC3\xA9t\xC3\xA9"), "latin1");
  EXPECT_FALSE(HostExists(dir + "/\xE9t\xE9"));
  EXPECT_EQ(HostRead(dir + "/caf\xC3\xA9"), "utf8");
}

// Names made on the host, looked up with other letter cases: the scan that runs
// when the exact name is missing must match whole names, fold beyond ASCII, and
// pick the bytewise-first of names that differ only in case.
TEST(StandinFiles, CaseInsensitiveLookupOfHostNames) {
  const std::string s = Scratch();
  const std::string dir = standin::HostPathFor(s);
  for (const char* name : {"Readme.TXT", "abc", "x", "\xC3\x84pfel", "Dup", "DUP"})
    std::ofstream(dir + "/" + name) << "x";
  const struct {
    const char* lookup;  // code page 1252
    const char* host;    // what it resolves to; "" when nothing matches
  } cases[] = {
      {"README.txt", "Readme.TXT"}, {"ABC", "abc"}, {"ab", ""},     {"abcd", ""}, {"X", "x"},
      {"\xE4PFEL", "\xC3\x84pfel"}, {"dup", "DUP"}, {"dUp", "DUP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup);
    const std::string path = s + "\\" + c.lookup;
    if (*c.host) {
      EXPECT_EQ(standin::HostPathFor(path), dir + "/" + c.host);
      EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
  }
}

TEST_F(Cp932, StandinFilesHostNamesAreUtf8) {
  const std::string s = Scratch();
  ASSERT_TRUE(CreateDirectoryA((s + "\\\x95\x5C").c_str(), nullptr));
  const std::string dir = standin::HostPathFor(s);
  EXPECT_TRUE(HostExists(dir + "/\xE8\xA1\xA8"));  // 表
  EXPECT_FALSE(HostExists(dir + "/\x95"));
  std::ofstream(dir + "/\xE8\xA1\xA8/\xE3\x81\x82.txt") << "a";  // あ, made on the host
  EXPECT_EQ(List(s + "\\\x95\x5C"), std::vector<std::string>{"\x82\xA0.txt"});
}

TEST(StandinFiles, AttributesLiveInModeBitsAndAnExtendedAttribute) {
  const std::string f = Scratch() + "\\f.txt";
  ASSERT_TRUE(WriteFile(f, "x"));
  const std::string host = standin::HostPathFor(f);
  struct stat st;
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  char value[16] = {};
  ASSERT_GT(getxattr(host.c_str(), "user.winattr", value, sizeof value - 1), 0);
  EXPECT_EQ(strtoul(value, nullptr, 16), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  // A copy takes the source's modification time exactly.
  const struct timespec times[2] = {{978307200, 0}, {978307200, 123456700}};  // 2001-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  ASSERT_TRUE(CopyFileA(f.c_str(), (Scratch() + "\\g.txt").c_str(), TRUE));
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((Scratch() + "\\g.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  const uint64_t want = (978307200ull + 11644473600ull) * 10000000ull + 1234567;
  EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(want));
  EXPECT_EQ(fd.ftLastWriteTime.dwHighDateTime, static_cast<DWORD>(want >> 32));
}

// A drive is a letter: a path whose "drive" is any other character never
// names the machine's root (a case the confinement fuzz target found).
TEST(StandinFiles, OnlyALetterNamesADrive) {
  for (const char* path : {".:\xEF", ".:x", "1:\\x"}) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << path;
    EXPECT_FALSE(CreateDirectoryA(path, nullptr)) << path;
  }
}

// Crafted paths never reach outside the machine root, nor through a host link
// to outside it (links themselves are covered in standin_reparse_test.cpp).
TEST(StandinFiles, PathsStayInsideTheRoot) {
  const std::string root = standin::HostRoot();
  const std::string outside = root + "-outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/canary") << "canary";
  const std::string s = Scratch();
  const std::string hostScratch = standin::HostPathFor(s);
  ASSERT_EQ(symlink(outside.c_str(), (hostScratch + "/link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/canary").c_str(), (hostScratch + "/flink").c_str()), 0);

  const std::string paths[] = {
      s + "\\link\\canary",
      s + "\\LINK\\new",
      s + "\\link",
      s + "\\flink",
      "C:\\..\\..\\..\\..",
      "..\\..\\..\\..\\..\\..\\tmp",
      "C:/../../../../etc/passwd",
      "C:\\scratch\\..\\..\\..\\" + outside.substr(outside.rfind('/') + 1),
      "\\..\\..\\" + outside.substr(outside.rfind('/') + 1) + "\\canary",
      "C:\\...\\....\\.. \\. .\\x",
      "\\\\..\\..\\x",
      "C:\\\xC0\xAE\xC0\xAE\\x",
      "C:\\a\\\x81\\..\\..\\..",
      ".:machine.ini",  // no drive letter
      "\\\\?\\C:\\..\\x",
      "\\\\?\\.:\\machine.ini",
  };
  for (const std::string& p : paths) {
    const std::string host = standin::HostPathFor(p);
    EXPECT_TRUE(host.empty() || host == root + "/C" || host.rfind(root + "/C/", 0) == 0)
        << p << " -> " << host;
    EXPECT_EQ(host.find("/.."), std::string::npos) << p;
    if (p.find("ink\\") != std::string::npos) {
      EXPECT_EQ(host, "") << "through a link: " << p;
    }
    CreateDirectoryA((p + "\\made").c_str(), nullptr);
    SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    DeleteFileA(p.c_str());
    RemoveDirectoryA(p.c_str());
    CopyFileA((s + "\\..\\WINDOWS\\..\\scratch\\none").c_str(), p.c_str(), FALSE);
    if (FILE* f = _fsopen(p.c_str(), "a", _SH_DENYNO)) fclose(f);
  }

  const auto entries = std::distance(std::filesystem::directory_iterator(outside),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(HostRead(outside + "/canary"), "canary");
  struct stat st;
  ASSERT_EQ(stat((outside + "/canary").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(getxattr((outside + "/canary").c_str(), "user.winattr", nullptr, 0), -1);
  std::filesystem::remove_all(outside);
}

// A closed listing is refused, not read after it was freed (on Windows its
// handle may already stand for something else; bad handles of every other kind
// are in PlatformFiles).
TEST(StandinFiles, ClosedListingIsRefused) {
  ASSERT_TRUE(WriteFile(Scratch() + "\\a.txt", "a"));
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((Scratch() + "\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(h));
  SetLastError(0);
  EXPECT_FALSE(FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
