// Folders and links through handles, file identity, deletion at the last
// close, renames and the sharing rules that guard them: what the library's
// walks and replacements rely on. The same assertions run on the stand-in and
// under Wine; where Wine answers unlike Windows, each check gives the Windows
// answer for the stand-in and Wine's own answer, in one expression.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support.h"

namespace {

using support::Exists;
using support::OnStandin;
using support::ReadFile;
using support::Scratch;
using support::Tree;
using support::TreeMap;
using support::WriteFile;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY, kArchive = FILE_ATTRIBUTE_ARCHIVE,
                kLink = FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kFolders = FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD kItself = FILE_FLAG_OPEN_REPARSE_POINT;

// A handle closed with its scope.
class Handle {
 public:
  Handle(const std::string& path, DWORD access, DWORD share, DWORD flags,
         DWORD disposition = OPEN_EXISTING)
      : h_(CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr)),
        error_(GetLastError()) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }  // the last error the open left
  HANDLE get() const { return h_; }
  void Close() {
    if (ok()) {
      EXPECT_TRUE(CloseHandle(h_));
    }
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
  DWORD error_;
};

BY_HANDLE_FILE_INFORMATION Info(const Handle& h) {
  BY_HANDLE_FILE_INFORMATION info = {};
  EXPECT_TRUE(GetFileInformationByHandle(h.get(), &info)) << GetLastError();
  return info;
}

uint64_t Identity(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Of the entry `path` opened without following a link at its end, or with.
BY_HANDLE_FILE_INFORMATION InfoOf(const std::string& path, DWORD flags = kFolders) {
  Handle h(path, 0, kShareAll, flags);
  EXPECT_TRUE(h.ok()) << path << " error " << h.error();
  return h.ok() ? Info(h) : BY_HANDLE_FILE_INFORMATION{};
}

BOOL Dispose(const Handle& h, bool del) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = del ? TRUE : FALSE;
  SetLastError(0);
  return SetFileInformationByHandle(h.get(), FileDispositionInfo, &info, sizeof info);
}

TEST(PlatformHandles, FoldersOpenOnlyWhenAskedFor) {
  const std::string s = Scratch();
  support::MakeDirs(s, "dir");
  const std::string dir = s + "\\dir";
  const DWORD accesses[] = {
      0,      FILE_READ_ATTRIBUTES, FILE_LIST_DIRECTORY, SYNCHRONIZE,
      DELETE, GENERIC_READ,         GENERIC_WRITE,       GENERIC_READ | GENERIC_WRITE};
  for (DWORD access : accesses) {
    SCOPED_TRACE(access);
    Handle folder(dir, access, kShareAll, kFolders);
    EXPECT_TRUE(folder.ok()) << folder.error();
    Handle plain(dir, access, kShareAll, 0);
    EXPECT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), ERROR_ACCESS_DENIED);
  }
  const struct {
    DWORD disposition;
    bool opens;
    DWORD error;
  } dispositions[] = {
      {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {CREATE_NEW, false, ERROR_FILE_EXISTS},
      {CREATE_ALWAYS, false, ERROR_FILE_EXISTS},
      {TRUNCATE_EXISTING, false, ERROR_FILE_EXISTS},
  };
  for (const auto& c : dispositions) {
    SetLastError(0);
    Handle h(dir, GENERIC_WRITE, kShareAll, kFolders, c.disposition);
    EXPECT_EQ(h.ok(), c.opens) << c.disposition;
    EXPECT_EQ(h.error(), c.error) << c.disposition;
    EXPECT_EQ(GetFileAttributesA(dir.c_str()), kDir) << c.disposition;
  }
  // Asking for folders still makes a file where there is nothing.
  {
    Handle made(s + "\\new", GENERIC_WRITE, 0, kFolders, CREATE_NEW);
    EXPECT_TRUE(made.ok()) << made.error();
  }
  EXPECT_EQ(GetFileAttributesA((s + "\\new").c_str()), kArchive);

  // A folder handle neither reads nor writes; with write access it sets times.
  Handle h(dir, GENERIC_READ | GENERIC_WRITE, kShareAll, kFolders);
  ASSERT_TRUE(h.ok());
  char buf[4];
  DWORD n = 99;
  SetLastError(0);
  EXPECT_FALSE(::ReadFile(h.get(), buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(n, 0u);
  SetLastError(0);
  EXPECT_FALSE(::WriteFile(h.get(), "x", 1, &n, nullptr));
  WINE_DIFFERS(GetLastError(), ERROR_INVALID_HANDLE, ERROR_INVALID_FUNCTION);
  const FILETIME t = {0x12345678, 0x01c00000};
  EXPECT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &t));
  const BY_HANDLE_FILE_INFORMATION info = Info(h);
  EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, t.dwLowDateTime);
  EXPECT_EQ(info.ftLastWriteTime.dwHighDateTime, t.dwHighDateTime);
  EXPECT_TRUE(support::List(dir).empty());
}

TEST(PlatformHandles, InformationTellsWhichFileAHandleHolds) {
  const std::string s = Scratch();
  support::MakeDirs(s, "dir");
  ASSERT_TRUE(WriteFile(s + "\\a.txt", "hello"));
  ASSERT_TRUE(WriteFile(s + "\\b.txt", "other"));
  ASSERT_TRUE(SetFileAttributesA((s + "\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));

  const BY_HANDLE_FILE_INFORMATION a = InfoOf(s + "\\a.txt"), b = InfoOf(s + "\\b.txt"),
                                   dir = InfoOf(s + "\\dir"), root = InfoOf("C:\\");
  EXPECT_EQ(a.dwFileAttributes, kArchive);
  // Windows reports what was set; Wine adds the archive bit to every file.
  WINE_DIFFERS(b.dwFileAttributes, FILE_ATTRIBUTE_READONLY | kArchive, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(dir.dwFileAttributes, kDir);
  EXPECT_EQ(a.nFileSizeLow, 5u);
  EXPECT_EQ(a.nFileSizeHigh, 0u);
  EXPECT_EQ(dir.nFileSizeLow, 0u);
  EXPECT_EQ(a.nNumberOfLinks, 1u);
  EXPECT_EQ(dir.nNumberOfLinks, 1u);
  // One serial number for the drive (Wine's: the letter in the top byte).
  for (const auto* i : {&a, &b, &dir, &root})
    EXPECT_EQ(i->dwVolumeSerialNumber, static_cast<DWORD>('C') << 24);
  EXPECT_NE(Identity(a), Identity(b));
  EXPECT_NE(Identity(a), Identity(dir));
  EXPECT_NE(Identity(dir), Identity(root));
  // The times a listing gives.
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((s + "\\a.txt").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(a.ftLastWriteTime.dwLowDateTime, fd.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(a.ftLastWriteTime.dwHighDateTime, fd.ftLastWriteTime.dwHighDateTime);

  // Every spelling of a file, and every name of it, is the same file.
  ASSERT_TRUE(support::MakeHardLink(s + "\\second.txt", s + "\\a.txt"));
  const std::string noDrive = s.substr(2);
  for (const std::string& spelling :
       {s + "\\A.TXT", s + "/dir/../a.txt", "c:" + noDrive + "\\.\\a.txt", s + "\\a.txt. ",
        s + "\\second.txt"}) {
    const BY_HANDLE_FILE_INFORMATION same = InfoOf(spelling, 0);
    EXPECT_EQ(Identity(same), Identity(a)) << spelling;
    EXPECT_EQ(same.dwVolumeSerialNumber, a.dwVolumeSerialNumber) << spelling;
    EXPECT_EQ(same.nNumberOfLinks, 2u) << spelling;
  }
  std::string bytes;
  ASSERT_TRUE(ReadFile(s + "\\second.txt", &bytes));
  EXPECT_EQ(bytes, "hello");

  for (HANDLE bad : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    BY_HANDLE_FILE_INFORMATION info;
    SetLastError(0);
    EXPECT_FALSE(GetFileInformationByHandle(bad, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  SetFileAttributesA((s + "\\b.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows opens a link itself when asked (its own identity, the link flag);
// Wine 8 opens what a host link leads to whatever the flags say.
TEST(PlatformHandles, LinksOpenAsThemselvesOnlyWhenAskedFor) {
  const std::string s = Scratch();
  support::MakeDirs(s, "dir");
  ASSERT_TRUE(WriteFile(s + "\\file.txt", "target"));
  ASSERT_TRUE(support::MakeLink(s + "\\dirlink", s + "\\dir"));
  ASSERT_TRUE(support::MakeLink(s + "\\filelink", s + "\\file.txt"));
  const BY_HANDLE_FILE_INFORMATION dir = InfoOf(s + "\\dir"), file = InfoOf(s + "\\file.txt");

  const BY_HANDLE_FILE_INFORMATION throughDir = InfoOf(s + "\\dirlink"),
                                   throughFile = InfoOf(s + "\\filelink", 0);
  EXPECT_EQ(Identity(throughDir), Identity(dir));
  EXPECT_EQ(throughDir.dwFileAttributes, kDir);
  EXPECT_EQ(Identity(throughFile), Identity(file));
  EXPECT_EQ(throughFile.nFileSizeLow, 6u);

  const BY_HANDLE_FILE_INFORMATION dirLink = InfoOf(s + "\\dirlink", kFolders | kItself),
                                   fileLink = InfoOf(s + "\\filelink", kItself);
  WINE_DIFFERS(dirLink.dwFileAttributes, kDir, kLink | kDir);
  EXPECT_EQ(Identity(dirLink) == Identity(dir), !OnStandin());
  WINE_DIFFERS(fileLink.dwFileAttributes, kArchive, kLink | kArchive);
  EXPECT_EQ(Identity(fileLink) == Identity(file), !OnStandin());
  WINE_DIFFERS(fileLink.nFileSizeLow, 6u, 0u);

  // A folder link is a folder: it opens only when folders are asked for.
  Handle plain(s + "\\dirlink", 0, kShareAll, kItself);
  EXPECT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), ERROR_ACCESS_DENIED);
}

TEST(PlatformHandles, DispositionDeletesAtTheLastClose) {
  const std::string s = Scratch();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "ro.txt"})
    ASSERT_TRUE(WriteFile(s + "\\" + name, name));
  ASSERT_TRUE(SetFileAttributesA((s + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  support::MakeDirs(s, "empty");
  support::MakeDirs(s, "full");
  ASSERT_TRUE(WriteFile(s + "\\full\\in.txt", "in"));
  const TreeMap before = Tree(s);

  {
    Handle deleter(s + "\\a.txt", DELETE, kShareAll, 0);
    Handle reader(s + "\\a.txt", GENERIC_READ, kShareAll, 0);
    ASSERT_TRUE(deleter.ok() && reader.ok());
    EXPECT_TRUE(Dispose(deleter, true)) << GetLastError();
    deleter.Close();
    // Still there while a handle is open: listed, but Windows lets nobody
    // open it or ask about it any more (5); Wine does.
    EXPECT_EQ(support::List(s).front(), "a.txt");
    SetLastError(0);
    WINE_DIFFERS(GetFileAttributesA((s + "\\a.txt").c_str()), kArchive, INVALID_FILE_ATTRIBUTES);
    WINE_DIFFERS(GetLastError(), 0u, ERROR_ACCESS_DENIED);
    Handle again(s + "\\a.txt", GENERIC_READ, kShareAll, 0);
    EXPECT_EQ(again.ok(), !OnStandin());
    again.Close();
    char buf[8];
    DWORD n = 0;
    EXPECT_TRUE(::ReadFile(reader.get(), buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "a.txt");
  }
  EXPECT_FALSE(Exists(s + "\\a.txt"));

  // Marked and unmarked again: it stays.
  {
    Handle h(s + "\\b.txt", DELETE, kShareAll, 0);
    EXPECT_TRUE(Dispose(h, true));
    EXPECT_TRUE(Dispose(h, false));
  }
  // An empty folder goes; one that holds anything is refused.
  {
    Handle h(s + "\\empty", DELETE, kShareAll, kFolders);
    EXPECT_TRUE(Dispose(h, true)) << GetLastError();
  }
  EXPECT_FALSE(Exists(s + "\\empty"));

  FILE_DISPOSITION_INFO yes = {TRUE};
  const struct {
    const char* what;
    std::string path;
    DWORD access;
    DWORD flags;
    FILE_INFO_BY_HANDLE_CLASS infoClass;
    DWORD size;
    DWORD error;
  } refused[] = {
      {"without delete access", s + "\\c.txt", GENERIC_READ | GENERIC_WRITE, 0, FileDispositionInfo,
       sizeof yes, ERROR_ACCESS_DENIED},
      {"a read-only file", s + "\\ro.txt", DELETE, 0, FileDispositionInfo, sizeof yes,
       ERROR_ACCESS_DENIED},
      {"a folder that holds a file", s + "\\full", DELETE, kFolders, FileDispositionInfo,
       sizeof yes, ERROR_DIR_NOT_EMPTY},
      {"another class", s + "\\c.txt", DELETE, 0, FileStandardInfo, sizeof yes,
       ERROR_INVALID_PARAMETER},
      {"a short record", s + "\\c.txt", DELETE, 0, FileDispositionInfo, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : refused) {
    Handle h(c.path, c.access, kShareAll, c.flags);
    ASSERT_TRUE(h.ok()) << c.what << " error " << h.error();
    SetLastError(0);
    EXPECT_FALSE(SetFileInformationByHandle(h.get(), c.infoClass, &yes, c.size)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  SetLastError(0);
  EXPECT_FALSE(
      SetFileInformationByHandle(INVALID_HANDLE_VALUE, FileDispositionInfo, &yes, sizeof yes));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Only a.txt and the empty folder went, byte for byte.
  TreeMap after = before;
  after.erase("a.txt");
  after.erase("empty");
  EXPECT_EQ(Tree(s), after);
  SetFileAttributesA((s + "\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows deletes a link opened as itself, and nothing it leads to; Wine 8
// deletes what the host link leads to and leaves the link.
TEST(PlatformHandles, DispositionOfALinkOpenedAsItself) {
  const std::string s = Scratch();
  support::MakeDirs(s, "dir");
  ASSERT_TRUE(WriteFile(s + "\\file.txt", "target"));
  ASSERT_TRUE(support::MakeLink(s + "\\dirlink", s + "\\dir"));
  ASSERT_TRUE(support::MakeLink(s + "\\filelink", s + "\\file.txt"));
  const TreeMap before = Tree(s);
  {
    Handle dirLink(s + "\\dirlink", DELETE, kShareAll, kFolders | kItself);
    Handle fileLink(s + "\\filelink", DELETE, kShareAll, kItself);
    ASSERT_TRUE(dirLink.ok() && fileLink.ok());
    EXPECT_TRUE(Dispose(dirLink, true)) << GetLastError();
    EXPECT_TRUE(Dispose(fileLink, true)) << GetLastError();
  }
  TreeMap after = before;
  if (OnStandin()) {
    after.erase("dirlink");
    after.erase("filelink");
  } else {
    // Both links lead nowhere now, and Wine lists no such link.
    for (const char* gone : {"dir", "file.txt", "dirlink", "filelink"}) after.erase(gone);
  }
  EXPECT_EQ(Tree(s), after);
}

// ---- Renames ------------------------------------------------------------------------

BOOL Move(const std::string& from, const std::string& to, DWORD flags) {
  SetLastError(0);
  return MoveFileExA(from.c_str(), to.c_str(), flags);
}

TEST(PlatformRenames, RenamesAndTheirErrors) {
  const std::string s = Scratch();
  for (const char* name : {"a", "b", "c", "ro", "case.txt", "file"})
    ASSERT_TRUE(WriteFile(s + "\\" + name, name));
  ASSERT_TRUE(SetFileAttributesA((s + "\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
  support::MakeDirs(s, "dir\\sub");
  ASSERT_TRUE(WriteFile(s + "\\dir\\sub\\in.txt", "in"));
  support::MakeDirs(s, "folder");
  const DWORD kReplace = MOVEFILE_REPLACE_EXISTING;
  const struct {
    const char* from;
    const char* to;
    DWORD flags;
    bool ok;
    DWORD error;
  } cases[] = {
      {"a", "a2", 0, true, 0},
      {"b", "a2", 0, false, ERROR_ALREADY_EXISTS},
      {"b", "a2", kReplace, true, 0},
      {"a2", "dir", kReplace, false, ERROR_ACCESS_DENIED},  // never over a folder
      {"dir", "dir2", 0, true, 0},                          // with all it holds
      {"dir2", "dir2\\sub\\x", 0, false, ERROR_INVALID_PARAMETER},
      {"none", "x", 0, false, ERROR_FILE_NOT_FOUND},
      {"c", "none\\c", 0, false, ERROR_PATH_NOT_FOUND},
      {"c", "c|", 0, false, ERROR_INVALID_NAME},
      {"c", "c", 0, true, 0},                 // the same name
      {"folder", "file", kReplace, true, 0},  // a folder over a file, as Wine does it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Move(s + "\\" + c.from, s + "\\" + c.to, c.flags), c.ok) << c.from << " " << c.to;
    EXPECT_EQ(GetLastError(), c.error) << c.from << " " << c.to;
  }
  // Windows takes the new spelling of a name; Wine leaves the old one.
  EXPECT_TRUE(Move(s + "\\case.txt", s + "\\CASE.TXT", 0));
  // Windows replaces no read-only file (5); Wine does.
  EXPECT_EQ(Move(s + "\\c", s + "\\ro", kReplace), !OnStandin());
  WINE_DIFFERS(GetLastError(), 0u, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(MoveFileA((s + "\\a2").c_str(), (s + "\\moved").c_str()));
  // No new name: a file is deleted, a folder is not.
  ASSERT_TRUE(WriteFile(s + "\\gone", "gone"));
  EXPECT_TRUE(MoveFileExA((s + "\\gone").c_str(), nullptr, 0)) << GetLastError();
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA((s + "\\dir2").c_str(), nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  const TreeMap both = {{"moved", "b"},
                        {"dir2", "<dir>"},
                        {"dir2\\sub", "<dir>"},
                        {"dir2\\sub\\in.txt", "in"},
                        {"file", "<dir>"}};
  TreeMap windows = both, wine = both;
  windows.insert({{"CASE.TXT", "case.txt"}, {"ro", "ro"}, {"c", "c"}});
  wine.insert({{"case.txt", "case.txt"}, {"ro", "c"}});
  WINE_DIFFERS(Tree(s), wine, windows);
  SetFileAttributesA((s + "\\ro").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Windows renames a link as itself; Wine 8 renames what a host link leads to,
// and leaves the link leading nowhere. Both replace a link target as a name.
TEST(PlatformRenames, LinksAreRenamedAsThemselves) {
  const std::string s = Scratch();
  support::MakeDirs(s, "dir");
  ASSERT_TRUE(WriteFile(s + "\\file.txt", "target"));
  ASSERT_TRUE(WriteFile(s + "\\new.txt", "new"));
  ASSERT_TRUE(WriteFile(s + "\\other.txt", "other"));
  ASSERT_TRUE(support::MakeLink(s + "\\dirlink", s + "\\dir"));
  ASSERT_TRUE(support::MakeLink(s + "\\filelink", s + "\\file.txt"));
  ASSERT_TRUE(support::MakeLink(s + "\\otherlink", s + "\\other.txt"));
  EXPECT_TRUE(Move(s + "\\filelink", s + "\\filelink2", 0));
  EXPECT_TRUE(Move(s + "\\dirlink", s + "\\dirlink2", 0));
  EXPECT_TRUE(Move(s + "\\new.txt", s + "\\otherlink", MOVEFILE_REPLACE_EXISTING));
  // Under Wine the host links left behind lead nowhere: not listed.
  WINE_DIFFERS(Tree(s),
               (TreeMap{{"dirlink2", "<dir>"},
                        {"filelink2", "target"},
                        {"other.txt", "other"},
                        {"otherlink", "new"}}),
               (TreeMap{{"dir", "<dir>"},
                        {"dirlink2", "<link>"},
                        {"file.txt", "target"},
                        {"filelink2", "<link>"},
                        {"other.txt", "other"},
                        {"otherlink", "new"}}));
}

TEST(PlatformRenames, HoldersThatShareNoDeletingGuardRenamesAndRemovals) {
  const std::string s = Scratch();
  support::MakeDirs(s, "held");
  support::MakeDirs(s, "free");
  support::MakeDirs(s, "shared");
  for (const char* name : {"file", "stream", "target", "source", "open"})
    ASSERT_TRUE(WriteFile(s + "\\" + name, name));
  {
    Handle held(s + "\\held", FILE_LIST_DIRECTORY, kShareReadWrite, kFolders);
    Handle file(s + "\\file", GENERIC_READ, FILE_SHARE_READ, 0);
    ASSERT_TRUE(held.ok() && file.ok());
    FILE* stream = _fsopen((s + "\\stream").c_str(), "r", _SH_DENYNO);
    ASSERT_NE(stream, nullptr);
    const struct {
      const char* what;
      std::function<BOOL()> call;
    } refused[] = {
        {"rename a held folder", [&] { return Move(s + "\\held", s + "\\held2", 0); }},
        {"remove a held folder", [&] { return RemoveDirectoryA((s + "\\held").c_str()); }},
        {"rename a held file", [&] { return Move(s + "\\file", s + "\\file2", 0); }},
        {"delete a held file", [&] { return DeleteFileA((s + "\\file").c_str()); }},
        {"rename a file a stream holds", [&] { return Move(s + "\\stream", s + "\\stream2", 0); }},
        {"open a held folder to delete it",
         [&] {
           Handle h(s + "\\held", DELETE, kShareAll, kFolders);
           return static_cast<BOOL>(h.ok());
         }},
    };
    for (const auto& c : refused) {
      SetLastError(0);
      EXPECT_FALSE(c.call()) << c.what;
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
    }
    // A listing reads the folder: only a holder that shares no reading stops it.
    EXPECT_EQ(support::List(s + "\\held"), std::vector<std::string>{});
    {
      Handle exclusive(s + "\\free", FILE_LIST_DIRECTORY, FILE_SHARE_WRITE, kFolders);
      WIN32_FIND_DATAA fd;
      SetLastError(0);
      EXPECT_EQ(FindFirstFileA((s + "\\free\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // What lies in a held folder is not held.
    ASSERT_TRUE(WriteFile(s + "\\held\\inner", "inner"));
    EXPECT_TRUE(DeleteFileA((s + "\\held\\inner").c_str()));
    EXPECT_TRUE(support::List(s + "\\held").empty());
    fclose(stream);
  }
  // A holder that asks for no access takes no part in sharing; one that shares
  // deleting lets a rename through and reads on under the new name.
  {
    Handle none(s + "\\free", 0, 0, kFolders);
    Handle shared(s + "\\shared", FILE_LIST_DIRECTORY, kShareAll, kFolders);
    Handle open(s + "\\open", GENERIC_READ, kShareAll, 0);
    ASSERT_TRUE(none.ok() && shared.ok() && open.ok());
    EXPECT_TRUE(Move(s + "\\free", s + "\\free2", 0)) << GetLastError();
    EXPECT_TRUE(Move(s + "\\shared", s + "\\shared2", 0)) << GetLastError();
    EXPECT_TRUE(Move(s + "\\open", s + "\\open2", 0)) << GetLastError();
    char buf[8];
    DWORD n = 0;
    EXPECT_TRUE(::ReadFile(open.get(), buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "open");
  }
  // A target anybody holds open is not replaced, whatever it shares (5).
  for (DWORD access : {static_cast<DWORD>(0), static_cast<DWORD>(GENERIC_READ)}) {
    Handle target(s + "\\target", access, kShareAll, 0);
    ASSERT_TRUE(target.ok());
    EXPECT_FALSE(Move(s + "\\source", s + "\\target", MOVEFILE_REPLACE_EXISTING)) << access;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << access;
  }
  const TreeMap want = {{"held", "<dir>"},    {"free2", "<dir>"},   {"shared2", "<dir>"},
                        {"file", "file"},     {"stream", "stream"}, {"target", "target"},
                        {"source", "source"}, {"open2", "open"}};
  EXPECT_EQ(Tree(s), want);
}

TEST(PlatformRenames, RenamesForTheRestartAreRecordedNotDone) {
  const std::string s = Scratch();
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(WriteFile(s + "\\" + name, name));
  const TreeMap before = Tree(s);
  const size_t had = support::PendingRenames().size();
  const DWORD kLater = MOVEFILE_DELAY_UNTIL_REBOOT;
  EXPECT_TRUE(Move(s + "\\a", s + "\\a2", kLater)) << GetLastError();
  EXPECT_TRUE(Move(s + "\\b", s + "\\c", kLater | MOVEFILE_REPLACE_EXISTING)) << GetLastError();
  SetLastError(0);
  EXPECT_TRUE(MoveFileExA((s + "\\d").c_str(), nullptr, kLater)) << GetLastError();
  // Recorded as the full path, whatever exists.
  const std::string noDrive = s.substr(2);
  EXPECT_TRUE(Move("C:" + noDrive + "/./none/..\\missing", s + "\\x", kLater));
  // Windows refuses a copy for the restart (87); Wine records it.
  EXPECT_EQ(Move(s + "\\c", s + "\\c2", kLater | MOVEFILE_COPY_ALLOWED), !OnStandin());
  WINE_DIFFERS(GetLastError(), 0u, ERROR_INVALID_PARAMETER);

  const std::string nt = "\\??\\" + s;
  std::vector<std::pair<std::string, std::string>> want = {
      {nt + "\\a", nt + "\\a2"},
      {nt + "\\b", "!" + nt + "\\c"},
      {nt + "\\d", ""},
      {nt + "\\missing", nt + "\\x"},
  };
  if (!OnStandin()) want.push_back({nt + "\\c", nt + "\\c2"});
  std::vector<std::pair<std::string, std::string>> got = support::PendingRenames();
  ASSERT_GE(got.size(), had);
  got.erase(got.begin(), got.begin() + static_cast<long>(had));
  EXPECT_EQ(got, want);
  support::ForgetPendingRenames(had);
  EXPECT_EQ(Tree(s), before) << "nothing moves before the restart";
}

// ---- Free space ----------------------------------------------------------------------

TEST(PlatformVolumes, FreeSpaceOfAnyFolderOfADrive) {
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\file", "x"));
  for (const char* folder : {"C:\\", "C:", "C:\\windows"}) {
    ULARGE_INTEGER caller = {}, total = {}, free = {};
    EXPECT_TRUE(GetDiskFreeSpaceExA(folder, &caller, &total, &free)) << folder;
    EXPECT_GT(total.QuadPart, 0u) << folder;
    EXPECT_LE(free.QuadPart, total.QuadPart) << folder;
    EXPECT_LE(caller.QuadPart, free.QuadPart) << folder;
  }
  EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, nullptr, nullptr, nullptr)) << "the current drive";
  const struct {
    std::string path;
    DWORD error;
  } refused[] = {
      {s + "\\file", ERROR_DIRECTORY},
      {s + "\\none\\", ERROR_FILE_NOT_FOUND},
      {s + "\\none\\deeper", ERROR_PATH_NOT_FOUND},
      {"Q:\\", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : refused) {
    ULARGE_INTEGER caller;
    SetLastError(0);
    EXPECT_FALSE(GetDiskFreeSpaceExA(c.path.c_str(), &caller, nullptr, nullptr)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

}  // namespace
