// setuplib.dll as a C program or a script sees it: through its own header and
// import library, never the C++ interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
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
  NullCall calls[96];
  const int n = NullCallsFromC(calls, 96);
  ASSERT_LE(n, 96);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) EXPECT_EQ(calls[i].got, calls[i].want) << calls[i].what;
  EXPECT_FALSE(Exists("C:\\norvek-null-dest"));
  EXPECT_FALSE(Exists("C:\\norvek-null-tree"));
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
  const std::wstring wsrc(src.begin(), src.end());
  const std::wstring wdest(dest.begin(), dest.end());
  const wchar_t* wlist[] = {L"a.dll", nullptr};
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
      {"DeleteOneFileAtRestart", DeleteOneFileAtRestart(""), ERR_DELETE_NOT_FOUND},
      {"RemoveDirectoryTreeAtRestart", RemoveDirectoryTreeAtRestart("", nullptr, nullptr),
       ERR_TREE_NOT_FOUND},
      {"MakeDirectoryPath", MakeDirectoryPath(0, ""), 0u},
      {"PathExistsIn", PathExistsIn(0, ""), 0u},
      {"CopyFilesToW empty dest", CopyFilesToW(0, L"", wsrc.c_str(), wlist, COPY_LISTED),
       ERR_FOLDER_UNRESOLVED},
      {"CopyFilesToListW empty dest", CopyFilesToListW(0, L"", wsrc.c_str(), L"a.dll", COPY_TREE),
       ERR_FOLDER_UNRESOLVED},
      {"CopyFilesToW empty source", CopyFilesToW(0, wdest.c_str(), L"", nullptr, COPY_ALL_FILES),
       ERR_COPY_NOTHING},
      {"CopyFilesToListW only bars", CopyFilesToListW(0, wdest.c_str(), wsrc.c_str(), L"||", 0),
       ERR_COPY_NOTHING},
      {"CreateShortcutW empty name", CreateShortcutW(0, wdest.c_str(), L"C:\\Tools", L"t.exe", L""),
       ERR_LINK_SET},
      {"CreateShortcutWithArgsW empty program",
       CreateShortcutWithArgsW(0, wdest.c_str(), L"C:\\Tools", L"", L"T", L"-x"), ERR_LINK_SET},
      {"CreateShortcutW no folder", CreateShortcutW(0, L"", L"C:\\Tools", L"t.exe", L"T"),
       ERR_FOLDER_UNRESOLVED},
      {"DeleteOneFileW", DeleteOneFileW(L""), ERR_DELETE_NOT_FOUND},
      {"RemoveEmptyDirectoryW", RemoveEmptyDirectoryW(L""), ERR_RMDIR_NOT_FOUND},
      {"RemoveDirectoryTreeW", RemoveDirectoryTreeW(L""), ERR_TREE_NOT_FOUND},
      {"DeleteOneFileAtRestartW", DeleteOneFileAtRestartW(L""), ERR_DELETE_NOT_FOUND},
      {"RemoveDirectoryTreeAtRestartW", RemoveDirectoryTreeAtRestartW(L"", nullptr, nullptr),
       ERR_TREE_NOT_FOUND},
      {"MakeDirectoryPathW", MakeDirectoryPathW(0, L""), 0u},
      {"PathExistsInW", PathExistsInW(0, L""), 0u},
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

// ---- The wide exports ---------------------------------------------------------------

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The long form, for checking paths beyond MAX_PATH with the platform's calls.
std::wstring Long(const std::wstring& full) { return L"\\\\?\\" + full; }

bool WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                  put == bytes.size();
  return CloseHandle(h) && ok;
}

std::string ReadWide(const std::wstring& path) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char chunk[256];
  DWORD got = 0;
  while (::ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(h);
  return bytes;
}

std::vector<std::wstring> ListWide(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(Long(dir + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFolderW(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(Long(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Every wide export through the DLL's header, each argument in its place: names
// from several scripts (Romanian, Greek, Korean, Chinese, a character outside
// the Basic Multilingual Plane) and a folder path far beyond MAX_PATH.
TEST(Dll, WideExportsTakeAnyNameAndLongPaths) {
  using W = std::vector<std::wstring>;
  const std::wstring base = Wide(Scratch());
  const std::wstring src = base + L"\\src-\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2";
  const std::wstring korean = L"\ud55c\uad6d\uc5b4-\u7b80\u4f53.txt";
  const std::wstring emoji = L"\u021b-\U0001F600.dat";
  const std::wstring keep = L"keep-\u021b.txt";
  ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
  ASSERT_TRUE(WriteWide(src + L"\\" + korean, "korean"));
  ASSERT_TRUE(WriteWide(src + L"\\" + emoji, "emoji"));
  ASSERT_TRUE(WriteWide(src + L"\\other.txt", "other"));
  ASSERT_TRUE(WriteWide(base + L"\\" + keep, "keep"));
  std::wstring deep = base + L"\\deep";
  for (int i = 0; i < 20; ++i) deep += L"\\level-\u021b-0123456789";
  ASSERT_GT(deep.size(), 400u);

  // Folders
  EXPECT_EQ(MakeDirectoryPathW(0, deep.c_str()), 0u);
  EXPECT_TRUE(IsFolderW(deep));
  EXPECT_EQ(PathExistsInW(0, deep.c_str()), 1u);
  EXPECT_EQ(PathExistsInW(0, (deep + L"\\none").c_str()), 0u);
  WCHAR windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 2u);
  WCHAR out[MAX_PATH] = {};
  EXPECT_EQ(GetFallbackFolderW(0x26, out), 1u);
  EXPECT_EQ(std::wstring(out), std::wstring(windows, 2) + L"\\Program Files");
  EXPECT_EQ(GetSpecialFolderW(0x24, out), 1u);
  EXPECT_EQ(_wcsicmp(out, windows), 0) << out;

  // Copying: listed names, then patterns
  EXPECT_EQ(
      CopyFilesToListW(0, deep.c_str(), src.c_str(), (korean + L"|" + emoji).c_str(), COPY_LISTED),
      0u);
  EXPECT_EQ(ListWide(deep), (W{emoji, korean}));
  EXPECT_EQ(ReadWide(deep + L"\\" + korean), "korean");
  EXPECT_EQ(ReadWide(deep + L"\\" + emoji), "emoji");
  const wchar_t* patterns[] = {L"*.txt", nullptr};
  EXPECT_EQ(CopyFilesToW(0, (base + L"\\patterns").c_str(), src.c_str(), patterns, COPY_PATTERNS),
            0u);
  EXPECT_EQ(ListWide(base + L"\\patterns"), (W{L"other.txt", korean}));

  // Shortcuts: the folder and the link's name as given
  const std::wstring links = base + L"\\links-\ud55c\uad6d\uc5b4";
  EXPECT_EQ(CreateShortcutWithArgsW(0, links.c_str(), L"C:\\Tools-\u7b80\u4f53", L"tool-\u021b.exe",
                                    L"\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2 \U0001F600",
                                    L"--name \ud55c\uad6d\uc5b4"),
            0u);
  EXPECT_EQ(CreateShortcutW(0, links.c_str(), L"C:\\Tools", L"plain.exe", L"Plain-\u021b"), 0u);
  EXPECT_EQ(ListWide(links),
            (W{L"Plain-\u021b.lnk", L"\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2 \U0001F600.lnk"}));

  // Path splitting, in UTF-16 units and beyond MAX_PATH
  std::vector<WCHAR> path(deep.begin(), deep.end());
  const std::wstring file = L"\\" + emoji;
  path.insert(path.end(), file.begin(), file.end());
  path.push_back(0);
  unsigned capacity = 3;
  EXPECT_EQ(GetParentPathW(path.data(), &capacity), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(capacity, deep.size());
  EXPECT_EQ(std::wstring(path.data()), deep + file);
  capacity = static_cast<unsigned>(path.size());
  EXPECT_EQ(GetParentPathW(path.data(), &capacity), 0u);
  EXPECT_EQ(capacity, deep.size());
  EXPECT_EQ(std::wstring(path.data()), deep);
  WCHAR module[MAX_PATH] = {};
  const DWORD moduleLen = GetModuleFileNameW(nullptr, module, MAX_PATH);
  ASSERT_GT(moduleLen, 0u);
  const std::wstring moduleDir(module, std::wstring(module).rfind(L'\\'));
  capacity = MAX_PATH;
  EXPECT_EQ(GetModuleDirectoryW(out, nullptr, &capacity), 0u);
  EXPECT_EQ(std::wstring(out), moduleDir);
  EXPECT_EQ(capacity, moduleDir.size());

  // Removal, and what stayed beside it
  unsigned remaining = 99;
  EXPECT_EQ(RemoveDirectoryTreeExW((base + L"\\deep").c_str(), &remaining), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(RemoveDirectoryTreeW((base + L"\\patterns").c_str()), 0u);
  EXPECT_EQ(DeleteOneFileW((src + L"\\" + emoji).c_str()), 0u);
  EXPECT_EQ(DeleteOneFileW((src + L"\\" + emoji).c_str()), ERR_DELETE_NOT_FOUND);
  EXPECT_EQ(RemoveEmptyDirectoryW(src.c_str()), ERR_RMDIR_NOT_EMPTY);
  const std::wstring empty = base + L"\\empty-\u7b80\u4f53";
  ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
  EXPECT_EQ(RemoveEmptyDirectoryW(empty.c_str()), 0u);
  EXPECT_EQ(RemoveEmptyDirectoryW(empty.c_str()), ERR_RMDIR_NOT_FOUND);
  EXPECT_EQ(RemoveEmptyDirectoryW(links.c_str()), ERR_RMDIR_NOT_EMPTY);
  EXPECT_EQ(ListWide(base), (W{keep, links.substr(base.size() + 1), src.substr(base.size() + 1)}));
  EXPECT_EQ(ListWide(src), (W{L"other.txt", korean}));
  EXPECT_EQ(ReadWide(src + L"\\" + korean), "korean");
  EXPECT_EQ(ReadWide(src + L"\\other.txt"), "other");
  EXPECT_EQ(ReadWide(base + L"\\" + keep), "keep");
  EXPECT_EQ(ListWide(links).size(), 2u);
}

// ---- The restart opt-in ---------------------------------------------------------------

// Opens a file as a running program or another installer would hold it: no
// sharing, so it can be neither replaced nor deleted until it is closed.
HANDLE HoldWithoutSharing(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// What is in use waits for the restart, and only with the caller's leave. The
// platform records it in PendingFileRenameOperations: a replacement as the
// temporary and the target marked "!", a deletion with an empty target, the
// files before the folders that hold them. Nothing moves before the restart.
TEST(Dll, RestartExportsLeaveWhatIsInUseToTheRestart) {
  const std::string s = Scratch();
  const std::string nt = "\\??\\" + s;
  const size_t had = support::PendingRenames().size();
  for (const char* dir : {"src", "app", "rm", "tree\\sub", "keep"}) support::MakeDirs(s, dir);
  const std::pair<const char*, const char*> files[] = {
      {"src\\tool.exe", "tool 2.0"},   {"src\\readme.txt", "readme 2.0"},
      {"app\\tool.exe", "tool 1.0"},   {"app\\readme.txt", "readme 1.0"},
      {"rm\\held.dll", "held"},        {"rm\\free.dll", "free"},
      {"tree\\free.txt", "free"},      {"tree\\sub\\held.txt", "held"},
      {"tree\\sub\\free.txt", "free"}, {"keep\\user.txt", "the user's"},
  };
  for (const auto& f : files) ASSERT_TRUE(WriteFile(s + "\\" + f.first, f.second));
  const std::string app = s + "\\app", src = s + "\\src";
  const std::wstring wapp = Wide(app), wsrc = Wide(src);
  HANDLE program = HoldWithoutSharing(app + "\\tool.exe");
  HANDLE library = HoldWithoutSharing(s + "\\rm\\held.dll");
  HANDLE data = HoldWithoutSharing(s + "\\tree\\sub\\held.txt");
  ASSERT_NE(program, INVALID_HANDLE_VALUE);
  ASSERT_NE(library, INVALID_HANDLE_VALUE);
  ASSERT_NE(data, INVALID_HANDLE_VALUE);

  // Copying onto the program in use: without the opt-in it fails and leaves no
  // temporary; with it the call says restart, and only where one is needed.
  EXPECT_EQ(CopyFilesToList(0, app.c_str(), src.c_str(), "tool.exe|readme.txt", COPY_LISTED),
            ERR_COPY_FAILED);
  EXPECT_EQ(List(app), (Names{"readme.txt", "tool.exe"}));
  EXPECT_EQ(support::PendingRenames().size(), had);
  EXPECT_EQ(
      CopyFilesToList(0, app.c_str(), src.c_str(), "readme.txt", COPY_LISTED | COPY_AT_RESTART),
      0u);
  EXPECT_EQ(CopyFilesToListW(0, wapp.c_str(), wsrc.c_str(), L"tool.exe|readme.txt",
                             COPY_LISTED | COPY_AT_RESTART),
            RESTART_REQUIRED);
  const Names inApp = List(app);  // sorted by bytes: "~" after the letters
  const std::string temp = inApp.size() == 3 ? inApp[2] : "<no temporary>";
  EXPECT_EQ(inApp, (Names{"readme.txt", "tool.exe", temp}));

  // Deleting a file in use: refused without the opt-in, left to the restart with it.
  const std::string held = s + "\\rm\\held.dll";
  EXPECT_EQ(DeleteOneFile(held.c_str()), ERR_DELETE_FAILED | ERROR_SHARING_VIOLATION);
  EXPECT_EQ(DeleteOneFileAtRestart(held.c_str()), RESTART_REQUIRED);
  EXPECT_EQ(DeleteOneFileAtRestartW(Wide(s + "\\rm\\free.dll").c_str()), 0u);
  EXPECT_EQ(DeleteOneFileAtRestartW(Wide(s + "\\rm\\free.dll").c_str()), ERR_DELETE_NOT_FOUND);
  // A folder is never a file to delete, at the restart or now.
  EXPECT_EQ(DeleteOneFileAtRestart((s + "\\keep").c_str()),
            ERR_DELETE_FAILED | ERROR_ACCESS_DENIED);

  // A tree with a file in use: the rest goes now; the file, then its folder,
  // then the tree wait. Nothing stays for good.
  unsigned remaining = 99, scheduled = 99;
  EXPECT_EQ(RemoveDirectoryTreeAtRestartW(Wide(s + "\\tree").c_str(), &remaining, &scheduled),
            RESTART_REQUIRED);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(scheduled, 3u);
  EXPECT_EQ(List(s + "\\tree"), Names{"sub"});
  EXPECT_EQ(List(s + "\\tree\\sub"), Names{"held.txt"});
  // Nothing in use: removed now, and the counters say so.
  support::MakeDirs(s, "free\\deeper");
  ASSERT_TRUE(WriteFile(s + "\\free\\deeper\\f.txt", "f"));
  remaining = 99, scheduled = 99;
  EXPECT_EQ(RemoveDirectoryTreeAtRestart((s + "\\free").c_str(), &remaining, &scheduled), 0u);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(scheduled, 0u);
  EXPECT_FALSE(Exists(s + "\\free"));

  std::vector<std::pair<std::string, std::string>> pending = support::PendingRenames();
  ASSERT_GE(pending.size(), had);
  pending.erase(pending.begin(), pending.begin() + static_cast<long>(had));
  support::ForgetPendingRenames(had);
  EXPECT_TRUE(CloseHandle(program));
  EXPECT_TRUE(CloseHandle(library));
  EXPECT_TRUE(CloseHandle(data));
  const std::vector<std::pair<std::string, std::string>> want = {
      {nt + "\\app\\" + temp, "!" + nt + "\\app\\tool.exe"},
      {nt + "\\rm\\held.dll", ""},
      {nt + "\\tree\\sub\\held.txt", ""},
      {nt + "\\tree\\sub", ""},
      {nt + "\\tree", ""},
  };
  EXPECT_EQ(pending, want);

  // Before the restart: the old program, the new one waiting beside it under
  // the temporary's name; the free file replaced; every other byte as it was.
  EXPECT_EQ(temp.substr(0, 10), "~setuplib-");
  EXPECT_EQ(temp.size(), 22u);
  const support::TreeMap after = support::Tree(s);
  const support::TreeMap expected = {
      {"app", "<dir>"},
      {"app\\" + temp, "tool 2.0"},
      {"app\\readme.txt", "readme 2.0"},
      {"app\\tool.exe", "tool 1.0"},
      {"keep", "<dir>"},
      {"keep\\user.txt", "the user's"},
      {"rm", "<dir>"},
      {"rm\\held.dll", "held"},
      {"src", "<dir>"},
      {"src\\readme.txt", "readme 2.0"},
      {"src\\tool.exe", "tool 2.0"},
      {"tree", "<dir>"},
      {"tree\\sub", "<dir>"},
      {"tree\\sub\\held.txt", "held"},
  };
  EXPECT_EQ(after, expected);
}

}  // namespace
