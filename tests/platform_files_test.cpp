// The platform's file services as the setup library relies on them. The same
// assertions run on the stand-in and on the real platform under Wine; where
// Wine is known to differ from Windows, WINE_DIFFERS holds each to its answer.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using support::Exists;
using support::List;
using support::ReadFile;
using support::Scratch;
using support::WriteFile;

// Passed as the share flag where a stream must hold the file for itself, so that copies from or
// onto it and a second stream open can be seen refused with a sharing violation.
constexpr int kDenyReadWrite = 0x10;  // the runtime's _SH_DENYRW
// GetFileAttributesA answers with this value when a lookup fails, so the tables compare against it
// to mean that no entry was found.
constexpr DWORD kNoAttr = INVALID_FILE_ATTRIBUTES;
// Short names keep the masks in the case tables on one line; the archive bit is usually masked off
// or checked apart, since Wine adds it to every file.
constexpr DWORD kRO = FILE_ATTRIBUTE_READONLY, kHidden = FILE_ATTRIBUTE_HIDDEN,
                kSystem = FILE_ATTRIBUTE_SYSTEM, kDir = FILE_ATTRIBUTE_DIRECTORY,
                kArchive = FILE_ATTRIBUTE_ARCHIVE;

// Names a listing returns for pattern, in order, or {"error N"} when it can't be opened.
std::vector<std::string> Listing(const std::string& pattern) {
  // FindFirstFileA and every FindNextFileA overwrite this one record, so each name is copied into
  // names before the next call.
  WIN32_FIND_DATAA fd;
  // Cleared first so that a failed open which sets no error reads as "error 0" rather than as a
  // value left by an earlier call.
  SetLastError(0);
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  // A pattern that matches nothing in an existing folder gives {"error 2"} and a missing folder
  // gives {"error 3"}, which is how ListingsOrderAndWildcards tells the two apart.
  if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
  std::vector<std::string> names;
  // A do-while because FindFirstFileA has already delivered the first entry; the loop stops at the
  // first FindNextFileA that fails.
  do names.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  // Read at once, before FindClose makes another call that could change it.
  const DWORD end = GetLastError();
  FindClose(h);
  // Any end other than running out of entries adds a marker, so the result differs from every
  // expected list instead of passing as a short listing.
  if (end != ERROR_NO_MORE_FILES) names.push_back("ended with " + std::to_string(end));
  return names;
}

// Reads the time from the folder entry, so no handle is opened on the file; on a failed lookup it
// records a failure and returns a zero time, which makes the callers' comparisons fail too.
FILETIME WriteTime(const std::string& path, support::Caller = {}) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(path.c_str(), &fd);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  if (h == INVALID_HANDLE_VALUE) return FILETIME{0, 0};
  FindClose(h);
  return fd.ftLastWriteTime;
}

// Sets each attribute mix on a file and on a folder and reads it back under a mask that leaves out
// the archive bit, which Windows and Wine handle differently.
TEST(PlatformFiles, AttributesRoundTrip) {
  const std::string f = Scratch() + "\\file.txt";
  const std::string d = Scratch() + "\\folder";
  ASSERT_TRUE(WriteFile(f, "x"));
  ASSERT_TRUE(CreateDirectoryA(d.c_str(), nullptr));
  // Checked only for being set, since the other bits a new file may carry are not the point here.
  EXPECT_NE(GetFileAttributesA(f.c_str()) & kArchive, 0u) << "a new file is marked for archiving";
  // Masking off the archive bit accepts a folder with or without it; everything else must be just
  // the directory bit.
  EXPECT_EQ(GetFileAttributesA(d.c_str()) & ~kArchive, kDir);

  // Wine marks every file for archiving whatever was set (compared below), and
  // keeps no read-only bit on folders.
  const DWORD mask = kRO | kHidden | kSystem | kDir;
  // set is what is passed; file and folder are what comes back under mask. For {kSystem |
  // kArchive, kSystem, kDir | kSystem} the archive bit lies outside mask, so only the system bit
  // is compared.
  const struct {
    DWORD set;
    DWORD file;
    DWORD folder;
  } cases[] = {
      {kHidden, kHidden, kDir | kHidden},
      {kRO | kHidden | kSystem, kRO | kHidden | kSystem, kDir | kRO | kHidden | kSystem},
      {kSystem | kArchive, kSystem, kDir | kSystem},
      {FILE_ATTRIBUTE_NORMAL, 0, kDir},
      {kRO, kRO, kDir | kRO},
      {FILE_ATTRIBUTE_NORMAL, 0, kDir},
  };
  // Each row overwrites the one before, so the FILE_ATTRIBUTE_NORMAL rows show that the bits set
  // by the previous row are cleared, and the last row leaves both entries without read-only for
  // the rest of the test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_TRUE(SetFileAttributesA(f.c_str(), c.set));
    EXPECT_TRUE(SetFileAttributesA(d.c_str(), c.set));
    EXPECT_EQ(GetFileAttributesA(f.c_str()) & mask, c.file);
    // The second argument is Wine's answer and the third Windows', here the expected folder bits
    // without and with read-only.
    WINE_DIFFERS(GetFileAttributesA(d.c_str()) & mask, c.folder & ~kRO, c.folder);
  }
  // Windows reports exactly what was set, and NORMAL for a file with nothing
  // set; Wine adds the archive bit to every file.
  SetFileAttributesA(f.c_str(), kRO | kHidden | kSystem);
  // Read unmasked, unlike in the loop, so both the archive bit and FILE_ATTRIBUTE_NORMAL are part
  // of the comparison.
  WINE_DIFFERS(GetFileAttributesA(f.c_str()), kRO | kHidden | kSystem | kArchive,
               kRO | kHidden | kSystem);
  SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
  WINE_DIFFERS(GetFileAttributesA(f.c_str()), kArchive, FILE_ATTRIBUTE_NORMAL);
}

// Each row is a call that must fail and the last error it must leave; the state of the entries it
// touched is checked after the loop.
TEST(PlatformFiles, FailuresSetThePlatformsErrors) {
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\a.txt", "a"));
  ASSERT_TRUE(WriteFile(s + "\\ro.txt", "r"));
  ASSERT_TRUE(SetFileAttributesA((s + "\\ro.txt").c_str(), kRO));
  support::MakeDirs(s, "full");
  ASSERT_TRUE(WriteFile(s + "\\full\\inner.txt", "i"));
  support::MakeDirs(s, "empty");
  // Turns a lookup into a BOOL call so it fits the same table as the others: false means
  // INVALID_FILE_ATTRIBUTES. The path is captured by value because the wrapped call runs after the
  // argument has gone.
  auto attr = [](const std::string& p) {
    return std::function<BOOL()>([p] { return GetFileAttributesA(p.c_str()) != kNoAttr; });
  };
  // Some rows use another case on purpose: "\\EMPTY" names the existing folder "empty", and
  // "A.TXT" names a.txt itself, so the copy reads and writes the same file.
  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"attributes of a missing file", attr(s + "\\none.txt"), ERROR_FILE_NOT_FOUND},
      {"attributes below a missing folder", attr(s + "\\none\\x.txt"), ERROR_PATH_NOT_FOUND},
      {"attributes below a file", attr(s + "\\a.txt\\x"), ERROR_PATH_NOT_FOUND},
      {"invalid character", attr(s + "\\a|b"), ERROR_INVALID_NAME},
      {"control character", attr(s + "\\a\x01"), ERROR_INVALID_NAME},
      {"wildcard in a path", attr(s + "\\a*"), ERROR_INVALID_NAME},
      {"set attributes of a missing file",
       [&] { return SetFileAttributesA((s + "\\none").c_str(), kHidden); }, ERROR_FILE_NOT_FOUND},
      {"delete a missing file", [&] { return DeleteFileA((s + "\\none").c_str()); },
       ERROR_FILE_NOT_FOUND},
      {"delete below a missing folder", [&] { return DeleteFileA((s + "\\none\\x").c_str()); },
       ERROR_PATH_NOT_FOUND},
      {"delete a read-only file", [&] { return DeleteFileA((s + "\\ro.txt").c_str()); },
       ERROR_ACCESS_DENIED},
      {"delete a folder as a file", [&] { return DeleteFileA((s + "\\empty").c_str()); },
       ERROR_ACCESS_DENIED},
      {"remove a file as a folder", [&] { return RemoveDirectoryA((s + "\\a.txt").c_str()); },
       ERROR_DIRECTORY},
      {"remove a folder with a file", [&] { return RemoveDirectoryA((s + "\\full").c_str()); },
       ERROR_DIR_NOT_EMPTY},
      {"remove a missing folder", [&] { return RemoveDirectoryA((s + "\\none").c_str()); },
       ERROR_FILE_NOT_FOUND},
      {"create an existing folder",
       [&] { return CreateDirectoryA((s + "\\EMPTY").c_str(), nullptr); }, ERROR_ALREADY_EXISTS},
      {"create over a file", [&] { return CreateDirectoryA((s + "\\a.txt").c_str(), nullptr); },
       ERROR_ALREADY_EXISTS},
      {"create a drive's root", [] { return CreateDirectoryA("C:\\", nullptr); },
       ERROR_ALREADY_EXISTS},
      {"create below a missing folder",
       [&] { return CreateDirectoryA((s + "\\none\\x").c_str(), nullptr); }, ERROR_PATH_NOT_FOUND},
      {"copy a missing file",
       [&] { return CopyFileA((s + "\\none").c_str(), (s + "\\b").c_str(), FALSE); },
       ERROR_FILE_NOT_FOUND},
      {"copy onto an existing file when told not to",
       [&] { return CopyFileA((s + "\\a.txt").c_str(), (s + "\\full\\inner.txt").c_str(), TRUE); },
       ERROR_FILE_EXISTS},
      {"copy a folder",
       [&] { return CopyFileA((s + "\\empty").c_str(), (s + "\\b").c_str(), FALSE); },
       ERROR_ACCESS_DENIED},
      {"copy onto a folder",
       [&] { return CopyFileA((s + "\\a.txt").c_str(), (s + "\\empty").c_str(), FALSE); },
       ERROR_ACCESS_DENIED},
      {"copy a file onto itself",
       [&] { return CopyFileA((s + "\\a.txt").c_str(), (s + "\\A.TXT").c_str(), FALSE); },
       ERROR_SHARING_VIOLATION},
  };
  // The error is cleared before each call, so a call that fails without setting one shows 0
  // instead of the previous row's error.
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // Nothing above changed what it failed on.
  EXPECT_TRUE(Exists(s + "\\ro.txt"));
  // The folder with a file and its contents must be intact after the refused removal and the
  // refused copy onto inner.txt.
  EXPECT_TRUE(Exists(s + "\\full\\inner.txt"));
  EXPECT_EQ(GetFileAttributesA((s + "\\empty").c_str()) & kDir, kDir);
  std::string inner;
  ASSERT_TRUE(ReadFile(s + "\\full\\inner.txt", &inner));
  EXPECT_EQ(inner, "i");
  // Without this, the read-only file would stay behind in the scratch folder.
  SetFileAttributesA((s + "\\ro.txt").c_str(),
                     FILE_ATTRIBUTE_NORMAL);  // lets the next run clear it
}

// Paths that name no file: UNC paths, device names, names with characters no
// file name holds, drives that don't exist. Wine follows \\?\ and \\.\ paths,
// takes ':' in a name, reports device names as files and answers UNC paths
// with 66 (ERROR_BAD_DEV_TYPE).
TEST(PlatformFiles, PathsThatNameNoFileAreRefused) {
  // Each path is looked up and then offered to CreateDirectoryA; rows where Wine answers otherwise
  // carry its answers beside the Windows ones.
  const std::string s = Scratch();
  const DWORD kFile = kArchive;  // how Wine reports a device
  const struct {
    std::string path;
    DWORD error;  // Windows: no attributes, this error, no folder made
    // Wine, where it differs: the attributes it reports, its error, whether
    // it makes the folder.
    bool wineDiffers;
    // Only read when wineDiffers is true; rows where both platforms agree put zeros here.
    DWORD wineAttributes, wineError;
    bool wineMakes;
  } cases[] = {
      {"\\\\server\\share\\x", ERROR_INVALID_NAME, true, kNoAttr, 66, false},
      {"\\\\.\\" + s + "\\d", ERROR_INVALID_NAME, true, kNoAttr, ERROR_FILE_NOT_FOUND, true},
      {"//server/share", ERROR_INVALID_NAME, true, kNoAttr, 66, false},
      {s + "\\a:b", ERROR_INVALID_NAME, true, kNoAttr, ERROR_FILE_NOT_FOUND, true},
      {s + "\\CON", ERROR_INVALID_NAME, true, kFile, 0, false},
      {s + "\\nul.txt", ERROR_INVALID_NAME, true, kFile, 0, true},
      {s + "\\com1", ERROR_INVALID_NAME, true, kFile, 0, false},
      {s + "\\Lpt9 .log", ERROR_INVALID_NAME, true, kFile, 0, false},
      {s + "\\a\"b", ERROR_INVALID_NAME, false, 0, 0, false},
      {"Q:\\x", ERROR_PATH_NOT_FOUND, true, kNoAttr, ERROR_FILE_NOT_FOUND, false},
      {"", ERROR_PATH_NOT_FOUND, false, 0, 0, false},
  };
  // SCOPED_TRACE adds the path to any failure inside the loop, since the expectations themselves
  // carry no message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SetLastError(0);
    const DWORD attributes = GetFileAttributesA(c.path.c_str());
    // Taken straight after the lookup, because CreateDirectoryA on the next line sets its own
    // error.
    const DWORD error = GetLastError();
    // The same names must also be refused as new folders; where Wine makes one (wineMakes), it
    // stays in the scratch folder.
    const bool made = CreateDirectoryA(c.path.c_str(), nullptr) != 0;
    if (c.wineDiffers) {
      // Each pair gives Wine's value first and Windows' second; Windows wants no attributes, the
      // row's error and no folder.
      WINE_DIFFERS(attributes, c.wineAttributes, kNoAttr);
      WINE_DIFFERS(error, c.wineError, c.error);
      WINE_DIFFERS(made, c.wineMakes, false);
    } else {
      // Rows on which Windows and Wine agree are held to the Windows answer directly.
      EXPECT_EQ(attributes, kNoAttr);
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(made);
    }
  }
  // Names that merely resemble them are fine.
  for (const char* ok : {"console", "com10", "nul-file", "auxiliary.txt"}) {
    // These names start with or extend a device name but aren't one, so each is made as an
    // ordinary folder.
    EXPECT_TRUE(CreateDirectoryA((s + "\\" + ok).c_str(), nullptr)) << ok;
  }
}

TEST(PlatformFiles, RelativePathsStartAtTheCurrentDirectory) {
  const std::string s = Scratch();
  // This file sits at the root of C:, outside the scratch folder, so it is deleted by hand before
  // and after.
  const std::string top = "C:\\norvek-relative-test.txt";
  // Removes a file a failed earlier run may have left; the result is ignored, since usually there
  // is none.
  DeleteFileA(top.c_str());
  support::MakeDirs(s, "work\\sub");
  {
    // The inner braces bound cwd's lifetime, and the checks after the block use full paths.
    support::CurrentDirectory cwd(s + "\\work\\sub");
    ASSERT_TRUE(WriteFile("here.txt", "h"));
    ASSERT_TRUE(WriteFile("..\\up.txt", "u"));
    // substr(2) strips "C:", leaving "\\norvek-relative-test.txt", a path from the root of the
    // current drive.
    ASSERT_TRUE(WriteFile(top.substr(2), "t"));  // the root of the current drive
    // A drive letter with no backslash means that drive's current directory, which is work\\sub,
    // so rel.txt lands beside here.txt.
    ASSERT_TRUE(WriteFile("C:rel.txt", "r"));    // the current directory of drive C:
    // Neither up.txt nor the root file may appear here, which shows that ".." and the leading
    // backslash left the folder.
    EXPECT_EQ(List("."), (std::vector<std::string>{"here.txt", "rel.txt"}));
  }
  EXPECT_EQ(List(s + "\\work\\sub"), (std::vector<std::string>{"here.txt", "rel.txt"}));
  EXPECT_EQ(List(s + "\\work"), (std::vector<std::string>{"sub", "up.txt"}));
  // The delete must succeed, which also shows that the root-relative write reached C:\\.
  EXPECT_TRUE(DeleteFileA(top.c_str()));
}

// The source holds a NUL and a CR LF, and the target starts out longer, so the copy must be byte
// for byte and leave no tail of the old contents.
TEST(PlatformFiles, CopyReplacesContentsAndCarriesAttributesAndTime) {
  const std::string s = Scratch();
  // The explicit length of 14 keeps the embedded NUL and the bytes after it.
  const std::string contents("new\0contents\r\n", 14);
  ASSERT_TRUE(WriteFile(s + "\\src.bin", contents));
  ASSERT_TRUE(WriteFile(s + "\\dst.bin", "old contents that are longer"));
  ASSERT_TRUE(SetFileAttributesA((s + "\\src.bin").c_str(), kHidden | kSystem));
  // FALSE lets the copy replace the existing dst.bin.
  ASSERT_TRUE(CopyFileA((s + "\\src.bin").c_str(), (s + "\\dst.bin").c_str(), FALSE));
  std::string got;
  ASSERT_TRUE(ReadFile(s + "\\dst.bin", &got));
  EXPECT_EQ(got, contents);

  // A new copy has the source's attributes and modification time.
  ASSERT_TRUE(CopyFileA((s + "\\src.bin").c_str(), (s + "\\fresh.bin").c_str(), TRUE))
      << GetLastError();
  EXPECT_EQ(GetFileAttributesA((s + "\\fresh.bin").c_str()) & (kRO | kHidden | kSystem),
            kHidden | kSystem);
  // Both times come from the folder entries, so the check compares what a listing reports, not
  // what an open handle sees.
  const FILETIME a = WriteTime(s + "\\src.bin"), b = WriteTime(s + "\\fresh.bin");
  EXPECT_EQ(a.dwLowDateTime, b.dwLowDateTime);
  EXPECT_EQ(a.dwHighDateTime, b.dwHighDateTime);
  ASSERT_TRUE(ReadFile(s + "\\fresh.bin", &got));
  EXPECT_EQ(got, contents);
  // Setting only kRO replaces hidden and system, so the copy below must carry read-only and
  // nothing else.
  ASSERT_TRUE(SetFileAttributesA((s + "\\src.bin").c_str(), kRO));
  ASSERT_TRUE(CopyFileA((s + "\\src.bin").c_str(), (s + "\\ro.bin").c_str(), FALSE))
      << GetLastError();
  EXPECT_EQ(GetFileAttributesA((s + "\\ro.bin").c_str()) & (kRO | kHidden), kRO);

  // Windows refuses to replace a read-only file, or a hidden one with a file
  // that isn't hidden (5); Wine replaces both (the read-only one as root).
  ASSERT_TRUE(WriteFile(s + "\\plain.bin", "plain"));
  // ro.bin is read-only and fresh.bin is hidden and system; plain.bin, the source, has neither.
  for (const char* target : {"\\ro.bin", "\\fresh.bin"}) {
    SCOPED_TRACE(target);
    SetLastError(0);
    // The copy succeeds under Wine and fails under Windows; after a refusal the target must keep
    // its old bytes.
    WINE_DIFFERS(CopyFileA((s + "\\plain.bin").c_str(), (s + target).c_str(), FALSE) != 0, true,
                 false);
    WINE_DIFFERS(GetLastError(), 0u, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(ReadFile(s + target, &got));
    WINE_DIFFERS(got, std::string("plain"), contents);
  }
  // Read-only files would outlive the next run's clearing of the folder.
  for (const char* name : {"\\src.bin", "\\ro.bin"})
    SetFileAttributesA((s + name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(PlatformFiles, ListingsOrderAndWildcards) {
  const std::string s = Scratch();
  // Created out of order, so the sorted names the cases expect can't come from the order of
  // creation.
  for (const char* name : {"b.txt", "a.txt", "noext", "c.dat", "a.b.c"})
    ASSERT_TRUE(WriteFile(s + "\\" + name, ""));
  support::MakeDirs(s, "sub");
  using V = std::vector<std::string>;
  // "*.*" matches noext and sub too, just as "*" does; the empty pattern finds nothing and reports
  // error 2.
  const struct {
    const char* pattern;
    V names;
  } cases[] = {
      {"*", {".", "..", "a.b.c", "a.txt", "b.txt", "c.dat", "noext", "sub"}},
      {"*.*", {".", "..", "a.b.c", "a.txt", "b.txt", "c.dat", "noext", "sub"}},
      {"*.txt", {"a.txt", "b.txt"}},
      {"*.TXT", {"a.txt", "b.txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"a*", {"a.b.c", "a.txt"}},
      {"*.c", {"a.b.c"}},
      {"NOEXT", {"noext"}},
      {"sub", {"sub"}},
      {"*b*", {"a.b.c", "b.txt", "sub"}},
      {"zz*", {"error 2"}},
      {"", {"error 2"}},
  };
  // Patterns are joined to the scratch folder, so "" lists the folder path with a trailing
  // backslash.
  for (const auto& c : cases) EXPECT_EQ(Listing(s + "\\" + c.pattern), c.names) << c.pattern;
  // A missing folder gives error 3, unlike a pattern that matches nothing, which gives error 2.
  EXPECT_EQ(Listing(s + "\\none\\*"), V{"error 3"});
  // An empty folder still lists its two dot entries, so the search succeeds even when nothing was
  // put in it.
  EXPECT_EQ(Listing(s + "\\sub\\*"), (V{".", ".."}));
  // Windows reads "*." as names without an extension; Wine matches everything.
  WINE_DIFFERS(Listing(s + "\\*."),
               (V{".", "..", "a.b.c", "a.txt", "b.txt", "c.dat", "noext", "sub"}),
               (V{".", "..", "noext", "sub"}));
  // A drive's root has no dot entries.
  const V root = Listing("C:\\*");
  // The first entry must be neither an error marker (rfind at 0 tests the prefix) nor a dot entry,
  // and ".." must not appear at all.
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root[0].rfind("error", 0), 0u) << root[0];
  EXPECT_NE(root[0], ".");
  for (const std::string& n : root) EXPECT_NE(n, "..");

  // The fields of an entry.
  WIN32_FIND_DATAA fd;
  ASSERT_TRUE(WriteFile(s + "\\sized.bin", std::string(1000, 'z')));
  // Asked in upper case, but the entry must report the name as stored.
  HANDLE h = FindFirstFileA((s + "\\SIZED.BIN").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "sized.bin");
  EXPECT_EQ(fd.nFileSizeLow, 1000u);
  EXPECT_EQ(fd.nFileSizeHigh, 0u);
  EXPECT_EQ(fd.dwFileAttributes & kDir, 0u);
  // 2^32 ticks of 100 ns are about 429 seconds, so a present-day time has a nonzero high word;
  // zero would mean the field was left unset.
  EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
  SetLastError(0);
  // A name without wildcards matches one entry, so the next call must end the listing.
  EXPECT_FALSE(FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
}

TEST(PlatformFiles, LookupIgnoresCaseAndSettlesSeparatorsAndDots) {
  const std::string s = Scratch();
  support::MakeDirs(s, "Sub");
  ASSERT_TRUE(WriteFile(s + "\\Sub\\MixedCase.txt", "m"));
  const std::string noDrive = s.substr(2);  // \norvek-tests\... or \scratch
  // Every spelling names the same file: other case, forward slashes, doubled separators, "." and
  // "..", ".." above the root staying at the root, a lower-case drive, and a trailing dot or
  // trailing spaces that are dropped.
  const std::string same[] = {
      s + "\\sub\\mixedcase.TXT",
      s + "/Sub/MixedCase.txt",
      s + "\\\\Sub\\\\MixedCase.txt",
      s + "\\Sub\\.\\..\\Sub\\MixedCase.txt",
      "C:\\..\\..\\.." + noDrive + "\\Sub\\MixedCase.txt",
      "c:" + noDrive + "\\SUB\\mixedcase.txt",
      s + "\\Sub\\MixedCase.txt.",
      s + "\\Sub\\MixedCase.txt  ",
  };
  for (const std::string& p : same) {
    SetLastError(0);
    // The last error is printed only to help read a failure.
    EXPECT_EQ(GetFileAttributesA(p.c_str()) & kDir, 0u) << p << " error " << GetLastError();
    std::string got;
    EXPECT_TRUE(ReadFile(p, &got)) << p;
    EXPECT_EQ(got, "m") << p;
  }
  // The stored name keeps its case; a differently cased name is the same entry.
  EXPECT_EQ(List(s + "\\sub"), std::vector<std::string>{"MixedCase.txt"});
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryA((s + "\\SUB").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Writing under an upper-case name replaces the contents of the existing entry without renaming
  // it.
  ASSERT_TRUE(WriteFile(s + "\\sub\\MIXEDCASE.TXT", "replaced"));
  EXPECT_EQ(List(s + "\\Sub"), std::vector<std::string>{"MixedCase.txt"});
  EXPECT_TRUE(DeleteFileA((s + "/SUB/mixedcase.txt").c_str()));
  EXPECT_TRUE(List(s + "\\Sub").empty());
  // A trailing backslash and a mixed-case name still remove the folder.
  EXPECT_TRUE(RemoveDirectoryA((s + "\\sUB\\").c_str()));
  EXPECT_FALSE(Exists(s + "\\Sub"));
}

TEST(PlatformFiles, FsopenTextModeStoresCrLfAndAppendsAtTheEnd) {
  const std::string log = Scratch() + "\\log.txt";
  // Each "a" open creates the file if needed and adds to its end; text mode turns each "\n" into
  // "\r\n" on disk.
  for (const char* line : {"one", "two"}) {
    FILE* f = _fsopen(log.c_str(), "a", _SH_DENYNO);
    ASSERT_NE(f, nullptr);
    fprintf(f, "%s\n", line);
    fclose(f);
  }
  FILE* f = _fsopen(log.c_str(), "a+", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  // The position is moved to the start first, so the check below shows that the write ignores it.
  fseek(f, 0, SEEK_SET);
  fputs("three\n", f);  // append mode writes at the end wherever the position was
  fclose(f);
  std::string bytes;
  ASSERT_TRUE(ReadFile(log, &bytes));
  EXPECT_EQ(bytes, "one\r\ntwo\r\nthree\r\n");
  // A file made through the runtime carries the archive bit like any other new file.
  EXPECT_NE(GetFileAttributesA(log.c_str()) & kArchive, 0u);

  f = _fsopen(log.c_str(), "r", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  // Text mode reads "\r\n" back as "\n": 17 bytes on disk come back as 14.
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n), "one\ntwo\nthree\n");

  // "w" empties the file; binary mode stores bytes as given.
  f = _fsopen(log.c_str(), "wb", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  fputs("a\nb\r\n", f);
  fclose(f);
  ASSERT_TRUE(ReadFile(log, &bytes));
  EXPECT_EQ(bytes, "a\nb\r\n");

  // The error column gives both checks: ERROR_ACCESS_DENIED must come with errno EACCES, and every
  // other error with ENOENT.
  const struct {
    std::string path;
    const char* mode;
    DWORD error;
  } failures[] = {
      {Scratch() + "\\none.txt", "r", ERROR_FILE_NOT_FOUND},
      {Scratch() + "\\none\\x.txt", "r", ERROR_PATH_NOT_FOUND},
      {Scratch() + "\\none\\x.txt", "w", ERROR_PATH_NOT_FOUND},
      {Scratch() + "\\none\\x.txt", "a", ERROR_PATH_NOT_FOUND},
      {Scratch(), "r", ERROR_ACCESS_DENIED},
  };
  // errno and the last error are both cleared, so each failure must set them itself.
  for (const auto& c : failures) {
    errno = 0;
    SetLastError(0);
    EXPECT_EQ(_fsopen(c.path.c_str(), c.mode, _SH_DENYNO), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path << " " << c.mode;
    EXPECT_EQ(errno, c.error == ERROR_ACCESS_DENIED ? EACCES : ENOENT) << c.path;
  }
  // Neither the "w" nor the "a" open made the missing folder on its way.
  EXPECT_FALSE(Exists(Scratch() + "\\none"));
}

TEST(PlatformFiles, OpenFilesBlockDeletingAndUnsharedOnesBlockCopying) {
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\held.txt", "held"));
  ASSERT_TRUE(WriteFile(s + "\\other.txt", "other"));
  // _SH_DENYNO shares reading and writing with other openers, yet the delete below is still
  // refused.
  FILE* f = _fsopen((s + "\\held.txt").c_str(), "r", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA((s + "\\held.txt").c_str()));  // the runtime never shares deleting
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  fclose(f);

  // This stream shares nothing, so the two copies and the second open below are each refused.
  f = _fsopen((s + "\\held.txt").c_str(), "r", kDenyReadWrite);
  ASSERT_NE(f, nullptr);
  SetLastError(0);
  EXPECT_FALSE(CopyFileA((s + "\\other.txt").c_str(), (s + "\\held.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  SetLastError(0);
  EXPECT_FALSE(CopyFileA((s + "\\held.txt").c_str(), (s + "\\copy.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  SetLastError(0);
  EXPECT_EQ(_fsopen((s + "\\held.txt").c_str(), "r", _SH_DENYNO), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Once the stream is closed, the delete that was blocked before succeeds, which shows the
  // refusals came from the open stream.
  fclose(f);
  EXPECT_TRUE(DeleteFileA((s + "\\held.txt").c_str()));
}

TEST(PlatformFiles, PathsOfMaxPathBytesAreRefused) {
  const std::string s = Scratch();
  // Builds a path exactly length bytes long by padding with x after the scratch folder; length
  // must be at least that prefix. If s were 20 bytes, pathOf(259) would add 238 x's.
  auto pathOf = [&](size_t length) {
    std::string p = s + "\\";
    p.append(length - p.size(), 'x');
    return p;
  };
  // 259 bytes is the longest path the ANSI calls take, 248 the longest folder
  // they make.
  ASSERT_TRUE(WriteFile(pathOf(259), "x"));
  // Compared unmasked: the new file has the archive bit and nothing else.
  EXPECT_EQ(GetFileAttributesA(pathOf(259).c_str()), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(CreateDirectoryA(pathOf(248).c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesA(pathOf(248).c_str()), kDir);
  // From 261 bytes up both platforms refuse; 260 and below are left to the checks above and the
  // Windows-only limit below.
  for (size_t length : {261, 300, 600}) {
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(pathOf(length).c_str(), nullptr)) << length;
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << length;
  }
  // The \\?\ prefix lifts no limit of the ANSI calls.
  SetLastError(0);
  // The prefix makes the path 263 bytes, and the ANSI call refuses it like any other path that
  // long.
  EXPECT_EQ(GetFileAttributesA(("\\\\?\\" + pathOf(259)).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // Windows refuses new folders of 249 to 260 bytes; Wine makes them.
  for (size_t length : {249, 258, 260}) {
    SetLastError(0);
    // Wine makes the folder and leaves the error at 0; Windows makes nothing and sets
    // ERROR_FILENAME_EXCED_RANGE.
    WINE_DIFFERS(CreateDirectoryA(pathOf(length).c_str(), nullptr) != 0, true, false);
    WINE_DIFFERS(GetLastError(), 0u, ERROR_FILENAME_EXCED_RANGE);
  }
}

// The runtime writes no read-only file and replaces no hidden one (Windows
// asks for the attribute); Wine, as root, does both.
TEST(PlatformFiles, RuntimeRefusesToWriteReadOnlyOrReplaceHiddenFiles) {
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\ro.txt", "r"));
  ASSERT_TRUE(WriteFile(s + "\\hidden.txt", "h"));
  SetFileAttributesA((s + "\\ro.txt").c_str(), kRO);
  SetFileAttributesA((s + "\\hidden.txt").c_str(), kHidden);
  // Each row is an open Windows refuses with ERROR_ACCESS_DENIED and EACCES; Wine opens the file
  // and leaves wineError and errno 0.
  const struct {
    std::string path;
    const char* mode;
    DWORD wineError;  // set by Wine's open of a file that exists
  } refused[] = {
      {s + "\\ro.txt", "a", ERROR_ALREADY_EXISTS},  // no writing to a read-only file
      {s + "\\ro.txt", "r+", 0},
      // Replacing a hidden file needs the attribute asked for.
      {s + "\\hidden.txt", "w", ERROR_ALREADY_EXISTS},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path + " " + c.mode);
    SetLastError(0);
    errno = 0;
    // _SH_DENYNO, so no refusal here can come from sharing.
    FILE* f = _fsopen(c.path.c_str(), c.mode, _SH_DENYNO);
    WINE_DIFFERS(f != nullptr, true, false);
    WINE_DIFFERS(GetLastError(), c.wineError, ERROR_ACCESS_DENIED);
    WINE_DIFFERS(errno, 0, EACCES);
    // Closed only when opened, which under these rows means under Wine.
    if (f) fclose(f);
  }
  std::string got;
  ASSERT_TRUE(ReadFile(s + "\\hidden.txt", &got));
  // Under Wine the "w" row emptied hidden.txt; under Windows it keeps its "h".
  WINE_DIFFERS(got, std::string(""), std::string("h"));
  FILE* f = _fsopen((s + "\\hidden.txt").c_str(), "a", _SH_DENYNO);  // appending is fine
  ASSERT_NE(f, nullptr);
  fclose(f);
}

// ---- Files through handles ---------------------------------------------------------

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns the raw handle, INVALID_HANDLE_VALUE on failure, for the caller to close; the last
// argument also carries flags such as FILE_FLAG_SEQUENTIAL_SCAN.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
}

// Whether a handle opens; it is closed at once.
bool Opens(const std::string& path, DWORD access, DWORD share, DWORD disposition,
           DWORD attributes = FILE_ATTRIBUTE_NORMAL, support::Caller = {}) {
  HANDLE h = Open(path, access, share, disposition, attributes);
  if (h == INVALID_HANDLE_VALUE) return false;
  // CreateFileA can leave an error even on success, such as ERROR_ALREADY_EXISTS for CREATE_ALWAYS
  // over a file; it is saved here and restored after CloseHandle so that callers can check it.
  const DWORD error = GetLastError();
  EXPECT_TRUE(CloseHandle(h)) << path;
  SetLastError(error);
  return true;
}

// Splits a count of 100-ns ticks into its low and high words, and Ticks joins them again:
// 0x100000001 becomes low 1, high 1.
FILETIME Ft(uint64_t t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }
uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Zero-initialised, so a failed lookup yields zero times and sizes rather than leftover stack
// bytes.
WIN32_FIND_DATAA Entry(const std::string& path, support::Caller = {}) {
  WIN32_FIND_DATAA fd = {};
  HANDLE h = FindFirstFileA(path.c_str(), &fd);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  return fd;
}

// 2001-01-01 00:00:00.1234567, in 100-ns intervals since 1601.
constexpr uint64_t kWritten = (978307200ull + 11644473600ull) * 10000000ull + 1234567;

TEST(PlatformFiles, HandlesCopyBytesAndSetTimes) {
  const std::string s = Scratch();
  const std::string src = s + "\\src.bin", dst = s + "\\dst.bin";
  // 16 bytes plus 8176 make 8192, exactly two 4096-byte buffers, so the reads must come back as
  // 4096, 4096 and then 0.
  const std::string contents = std::string("bytes\0as\r\ngiven\n", 16) + std::string(8176, 'z');
  ASSERT_TRUE(WriteFile(src, contents));

  // A copy as the library makes it: source and new target each through a handle.
  HANDLE in = Open(src, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  ASSERT_NE(in, INVALID_HANDLE_VALUE) << GetLastError();
  // A stale error is planted first, so the check below shows that creating a new file sets
  // ERROR_SUCCESS itself.
  SetLastError(1234);
  HANDLE out = Open(dst, GENERIC_WRITE, 0, CREATE_ALWAYS, kArchive);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a new file";
  char buf[4096];
  std::vector<DWORD> reads;
  for (;;) {
    // got starts at 99 so that a read which leaves the count untouched is seen.
    DWORD got = 99, put = 0;
    ASSERT_TRUE(::ReadFile(in, buf, sizeof buf, &got, nullptr)) << GetLastError();
    reads.push_back(got);
    // The size guard ends the loop if a read of 0 never comes.
    if (got == 0 || reads.size() > 4) break;
    ASSERT_TRUE(::WriteFile(out, buf, got, &put, nullptr)) << GetLastError();
    EXPECT_EQ(put, got);
  }
  EXPECT_EQ(reads, (std::vector<DWORD>{4096, 4096, 0})) << "full reads, then 0 at the end";
  const FILETIME written = Ft(kWritten);
  // The write time is set before the handle closes, and the entry read below must still show it
  // afterwards.
  EXPECT_TRUE(SetFileTime(out, nullptr, nullptr, &written));
  EXPECT_TRUE(CloseHandle(in));
  EXPECT_TRUE(CloseHandle(out));
  EXPECT_EQ(Ticks(Entry(dst).ftLastWriteTime), kWritten);
  std::string bytes;
  ASSERT_TRUE(ReadFile(dst, &bytes));
  EXPECT_EQ(bytes, contents);

  // The access time alone; a null or zero time leaves its time alone.
  HANDLE again = Open(dst, GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  const uint64_t accessed = kWritten + 36000000000ull;  // an hour later
  const FILETIME access = Ft(accessed), zero = Ft(0);
  EXPECT_TRUE(SetFileTime(again, nullptr, &access, nullptr));
  // A zero time leaves the matching time as it was, so the write time stays kWritten and the
  // access time stays accessed.
  EXPECT_TRUE(SetFileTime(again, &zero, &zero, &zero));
  EXPECT_TRUE(CloseHandle(again));
  const WIN32_FIND_DATAA entry = Entry(dst);
  EXPECT_EQ(Ticks(entry.ftLastWriteTime), kWritten);
  EXPECT_EQ(Ticks(entry.ftLastAccessTime), accessed);
  // The time calls must not change the size either: still 8192 bytes.
  EXPECT_EQ(entry.nFileSizeLow, contents.size());
  ASSERT_TRUE(ReadFile(src, &bytes));
  EXPECT_EQ(bytes, contents);

  // Windows keeps a write time set through a handle while that handle goes on
  // writing; Wine moves it to the time of the write.
  HANDLE h = Open(dst, GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
  EXPECT_TRUE(::WriteFile(h, "more", 4, &put, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  // Wine's write time no longer equals kWritten after the write; Windows' does.
  WINE_DIFFERS(Ticks(Entry(dst).ftLastWriteTime) == kWritten, false, true);
  ASSERT_TRUE(ReadFile(dst, &bytes));
  EXPECT_EQ(bytes, "more" + contents.substr(4));
}

TEST(PlatformFiles, HandleDispositionsAndTheirErrors) {
  const std::string s = Scratch();
  support::MakeDirs(s, "folder");
  // kNothing has no entry, kFile is a file holding "old", kFolder is the shared folder, and
  // kNoFolder is a name below the missing "none".
  enum Target { kNothing, kFile, kFolder, kNoFolder };
  const struct {
    const char* what;
    Target target;
    DWORD disposition;
    DWORD access;
    bool opens;
    DWORD error;        // last error after the call
    const char* after;  // the file's bytes after it; null: no file (a folder stays a folder)
  } cases[] = {
      {"create new", kNothing, CREATE_NEW, GENERIC_WRITE, true, 0, ""},
      {"create new over a file", kFile, CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "old"},
      {"create always, new", kNothing, CREATE_ALWAYS, GENERIC_WRITE, true, 0, ""},
      {"create always over a file", kFile, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS,
       ""},
      {"create always, reading", kFile, CREATE_ALWAYS, GENERIC_READ, true, ERROR_ALREADY_EXISTS,
       ""},
      {"open always a file", kFile, OPEN_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, "old"},
      {"open always, new", kNothing, OPEN_ALWAYS, GENERIC_READ, true, 0, ""},
      {"open a file", kFile, OPEN_EXISTING, GENERIC_READ, true, 0, "old"},
      {"open a missing file", kNothing, OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND,
       nullptr},
      {"open below a missing folder", kNoFolder, OPEN_EXISTING, GENERIC_READ, false,
       ERROR_PATH_NOT_FOUND, nullptr},
      {"create below a missing folder", kNoFolder, CREATE_ALWAYS, GENERIC_WRITE, false,
       ERROR_PATH_NOT_FOUND, nullptr},
      {"truncate a file", kFile, TRUNCATE_EXISTING, GENERIC_WRITE, true, 0, ""},
      {"truncate a missing file", kNothing, TRUNCATE_EXISTING, GENERIC_WRITE, false,
       ERROR_FILE_NOT_FOUND, nullptr},
      {"open a folder", kFolder, OPEN_EXISTING, GENERIC_READ, false, ERROR_ACCESS_DENIED, nullptr},
      {"open a folder without access", kFolder, OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED,
       nullptr},
      {"open always a folder", kFolder, OPEN_ALWAYS, GENERIC_READ, false, ERROR_ACCESS_DENIED,
       nullptr},
      {"replace a folder", kFolder, CREATE_ALWAYS, GENERIC_WRITE, false, ERROR_ACCESS_DENIED,
       nullptr},
      {"truncate a folder", kFolder, TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_ACCESS_DENIED,
       nullptr},
      {"create new over a folder", kFolder, CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS,
       nullptr},
      {"no disposition", kFile, 0, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
      {"unknown disposition", kFile, 6, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
  };
  // Each row gets its own name (f1, f2, ...), so no row sees a file another row made.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "f" + std::to_string(++n);
    const std::string path = c.target == kFolder     ? s + "\\folder"
                             : c.target == kNoFolder ? s + "\\none\\" + name
                                                     : s + "\\" + name;
    if (c.target == kFile) {
      ASSERT_TRUE(WriteFile(path, "old"));
    }
    // The planted error shows that rows expecting 0 had the call clear it.
    SetLastError(1234);
    EXPECT_EQ(Opens(path, c.access, 0, c.disposition), c.opens) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    std::string bytes;
    // Folder rows must leave it a folder and empty; no file may appear in its place or inside it.
    if (c.target == kFolder) {
      EXPECT_EQ(GetFileAttributesA(path.c_str()) & kDir, kDir) << c.what;
      EXPECT_TRUE(List(path).empty()) << c.what;
    } else if (c.after) {
      EXPECT_TRUE(ReadFile(path, &bytes)) << c.what;
      EXPECT_EQ(bytes, c.after) << c.what;
    } else {
      EXPECT_FALSE(Exists(path)) << c.what;
    }
  }
  EXPECT_FALSE(Exists(s + "\\none"));
  SetLastError(0);
  // An empty path fails to create with ERROR_PATH_NOT_FOUND, the same error as a lookup of "".
  EXPECT_FALSE(Opens("", GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformFiles, HandlesReadAndWriteOnlyAsOpenedAndRefuseBadHandles) {
  const std::string s = Scratch();
  const std::string f = s + "\\f.txt";
  ASSERT_TRUE(WriteFile(f, "data"));
  HANDLE reading = Open(f, GENERIC_READ, kShareAll, OPEN_EXISTING);
  HANDLE writing = Open(f, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  // Access 0 gives a handle that may neither read nor write.
  HANDLE neither = Open(f, 0, kShareAll, OPEN_EXISTING);
  // Opened and closed at once to give a handle value that is no longer open.
  HANDLE closed = Open(f, GENERIC_READ, kShareAll, OPEN_EXISTING);
  WIN32_FIND_DATAA fd;
  HANDLE listing = FindFirstFileA((s + "\\*").c_str(), &fd);
  for (HANDLE h : {reading, writing, neither, closed, listing}) ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(closed));

  char buf[8];
  DWORD n = 0;
  // Set by the read and write wrappers only, so the count is checked just for those calls.
  bool counts = false;  // whether the call gives a count in n
  const FILETIME t = Ft(kWritten);
  // The handle is captured by value, while buf, n and counts are shared by reference with the
  // loop.
  auto readOf = [&](HANDLE h) {
    return std::function<BOOL()>([&, h] {
      counts = true;
      return ::ReadFile(h, buf, 4, &n, nullptr);
    });
  };
  auto writeOf = [&](HANDLE h) {
    return std::function<BOOL()>([&, h] {
      counts = true;
      return ::WriteFile(h, "x", 1, &n, nullptr);
    });
  };
  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"read what was opened for writing", readOf(writing), ERROR_ACCESS_DENIED},
      {"write what was opened for reading", writeOf(reading), ERROR_ACCESS_DENIED},
      {"read what was opened for neither", readOf(neither), ERROR_ACCESS_DENIED},
      {"write what was opened for neither", writeOf(neither), ERROR_ACCESS_DENIED},
      {"read a closed handle", readOf(closed), ERROR_INVALID_HANDLE},
      {"write a closed handle", writeOf(closed), ERROR_INVALID_HANDLE},
      {"set times through a closed handle",
       [&] { return SetFileTime(closed, nullptr, nullptr, &t); }, ERROR_INVALID_HANDLE},
      {"close a closed handle", [&] { return CloseHandle(closed); }, ERROR_INVALID_HANDLE},
      {"read a null handle", readOf(nullptr), ERROR_INVALID_HANDLE},
      {"set times through a null handle",
       [&] { return SetFileTime(nullptr, nullptr, nullptr, &t); }, ERROR_INVALID_HANDLE},
      {"close a null handle", [] { return CloseHandle(nullptr); }, ERROR_INVALID_HANDLE},
      {"read the invalid handle", readOf(INVALID_HANDLE_VALUE), ERROR_INVALID_HANDLE},
      {"write the invalid handle", writeOf(INVALID_HANDLE_VALUE), ERROR_INVALID_HANDLE},
      {"close a listing", [&] { return CloseHandle(listing); }, ERROR_INVALID_HANDLE},
      {"end a file handle as a listing", [&] { return FindClose(reading); }, ERROR_INVALID_HANDLE},
      {"go on with the invalid listing", [&] { return FindNextFileA(INVALID_HANDLE_VALUE, &fd); },
       ERROR_INVALID_HANDLE},
      {"go on with a null listing", [&] { return FindNextFileA(nullptr, &fd); },
       ERROR_INVALID_HANDLE},
      {"end the invalid listing", [] { return FindClose(INVALID_HANDLE_VALUE); },
       ERROR_INVALID_HANDLE},
      {"end a null listing", [] { return FindClose(nullptr); }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    // Each row starts with n at 99, so a failed read or write must set its count to 0.
    n = 99;
    counts = false;
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (counts) {
      EXPECT_EQ(n, 0u) << c.what;
    }
  }
  // The value of a failed open is the process's own handle to the platform:
  // closing it does nothing and succeeds.
  EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
  // Windows sets times only through a handle that may write; Wine through any.
  SetLastError(0);
  // A handle opened only for reading: Wine sets the time, Windows refuses with
  // ERROR_ACCESS_DENIED.
  WINE_DIFFERS(SetFileTime(reading, nullptr, nullptr, &t) != 0, true, false);
  WINE_DIFFERS(GetLastError(), 0u, ERROR_ACCESS_DENIED);
  // Only the handles still open are closed; closed was closed above.
  for (HANDLE h : {reading, writing, neither}) EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(FindClose(listing));
  std::string bytes;
  ASSERT_TRUE(ReadFile(f, &bytes));
  // None of the refused writes changed the file.
  EXPECT_EQ(bytes, "data");
}

TEST(PlatformFiles, HandlesShareWithEveryOpener) {
  const std::string s = Scratch();
  const std::string held = s + "\\held.txt", other = s + "\\other.txt";
  ASSERT_TRUE(WriteFile(held, "held"));
  ASSERT_TRUE(WriteFile(other, "other"));
  auto fsopens = [](const std::string& path, const char* mode) {
    FILE* f = _fsopen(path.c_str(), mode, _SH_DENYNO);
    if (f) fclose(f);
    return f != nullptr;
  };
  // The holder reads and shares only reading, so any opener that asks to write, or that won't
  // share reading, must be refused.
  HANDLE h = Open(held, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The runtime's "a" asks to write and is refused, while its "r" with _SH_DENYNO only reads and
  // shares, so it is let in.
  const struct {
    const char* what;
    std::function<bool()> call;
    bool allowed;  // else refused with a sharing violation
  } cases[] = {
      {"delete", [&] { return DeleteFileA(held.c_str()) != 0; }, false},
      {"copy onto", [&] { return CopyFileA(other.c_str(), held.c_str(), FALSE) != 0; }, false},
      {"open for writing sharing all",
       [&] { return Opens(held, GENERIC_WRITE, kShareAll, OPEN_EXISTING); }, false},
      {"replace sharing all", [&] { return Opens(held, GENERIC_WRITE, kShareAll, CREATE_ALWAYS); },
       false},
      {"open for reading sharing nothing",
       [&] { return Opens(held, GENERIC_READ, 0, OPEN_EXISTING); }, false},
      {"append through the runtime", [&] { return fsopens(held, "a"); }, false},
      {"open for reading sharing reading and writing",
       [&] { return Opens(held, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING); },
       true},
      {"read through the runtime", [&] { return fsopens(held, "r"); }, true},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.call(), c.allowed) << c.what;
    if (!c.allowed) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
    }
  }
  // A file whose holder shares reading can be copied.
  EXPECT_TRUE(CopyFileA(held.c_str(), (s + "\\copy.txt").c_str(), FALSE)) << GetLastError();
  EXPECT_TRUE(CloseHandle(h));
  std::string bytes;
  ASSERT_TRUE(ReadFile(held, &bytes));
  EXPECT_EQ(bytes, "held");

  // A holder that shares deleting lets the file go; once closed, it is gone.
  h = Open(held, GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeleteFileA(held.c_str())) << GetLastError();
  EXPECT_TRUE(CloseHandle(h));
  // The entry goes only when the last handle closes.
  EXPECT_FALSE(Exists(held));

  // The runtime's streams and the handles see each other.
  FILE* f = _fsopen(other.c_str(), "r", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  SetLastError(0);
  EXPECT_FALSE(Opens(other, GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(Opens(other, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  fclose(f);
  // An appending stream holds write access, so a reader must share writing to get in.
  f = _fsopen(other.c_str(), "a", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  SetLastError(0);
  EXPECT_FALSE(Opens(other, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(Opens(other, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  fclose(f);
  ASSERT_TRUE(ReadFile(other, &bytes));
  EXPECT_EQ(bytes, "other");
}

TEST(PlatformFiles, HandlesGiveNewFilesTheAskedAttributes) {
  const std::string s = Scratch();
  // The archive bit is checked apart from this mask.
  const DWORD mask = kRO | kHidden | kSystem;
  const struct {
    const char* name;
    DWORD disposition;
    DWORD asked;
    DWORD got;  // of mask; archive always
  } made[] = {
      {"plain.txt", CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0},
      {"all.txt", CREATE_ALWAYS, kRO | kHidden | kSystem, kRO | kHidden | kSystem},
      {"ro.txt", CREATE_NEW, kRO, kRO},
      {"hidden.txt", OPEN_ALWAYS, kHidden, kHidden},
  };
  for (const auto& c : made) {
    const std::string path = s + "\\" + c.name;
    HANDLE h = Open(path, GENERIC_WRITE, 0, c.disposition, c.asked);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name << " error " << GetLastError();
    DWORD put = 0;  // the handle that made a read-only file still writes it
    EXPECT_TRUE(::WriteFile(h, c.name, static_cast<DWORD>(strlen(c.name)), &put, nullptr))
        << c.name << " error " << GetLastError();
    EXPECT_TRUE(CloseHandle(h));
    const DWORD attrs = GetFileAttributesA(path.c_str());
    EXPECT_EQ(attrs & mask, c.got) << c.name;
    // Every new file gets the archive bit, whatever was asked.
    EXPECT_EQ(attrs & kArchive, kArchive) << c.name;
    std::string bytes;
    ASSERT_TRUE(ReadFile(path, &bytes));
    EXPECT_EQ(bytes, c.name);
  }
  // Opening an existing file leaves its attributes as they are.
  EXPECT_TRUE(Opens(s + "\\hidden.txt", GENERIC_WRITE, 0, OPEN_EXISTING, kSystem));
  EXPECT_EQ(GetFileAttributesA((s + "\\hidden.txt").c_str()) & mask, kHidden);

  // Windows refuses to write or replace a read-only file, and to replace a
  // hidden or system file by a call that doesn't ask for those attributes (5);
  // Wine, running as root here, does all of it.
  const struct {
    const char* name;
    DWORD attributes;
    DWORD access;
    DWORD disposition;
    DWORD asked;
    DWORD wineError;        // Wine opens the file and sets this
    const char* wineBytes;  // and leaves this in it (Windows: the file's own)
  } refused[] = {
      {"ro.txt", kRO, GENERIC_WRITE, OPEN_EXISTING, 0, 0, "old"},
      {"ro.txt", kRO, GENERIC_WRITE, OPEN_ALWAYS, 0, ERROR_ALREADY_EXISTS, "old"},
      {"ro.txt", kRO, GENERIC_READ, CREATE_ALWAYS, kRO, ERROR_ALREADY_EXISTS, ""},
      {"ro.txt", kRO, GENERIC_WRITE, TRUNCATE_EXISTING, kRO, 0, ""},
      {"h.txt", kHidden, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, ERROR_ALREADY_EXISTS,
       ""},
      {"h.txt", kHidden, GENERIC_WRITE, TRUNCATE_EXISTING, kSystem, 0, ""},
      {"s.txt", kSystem, GENERIC_WRITE, CREATE_ALWAYS, kHidden, ERROR_ALREADY_EXISTS, ""},
  };
  std::string bytes;
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.name) + ", disposition " + std::to_string(c.disposition));
    const std::string path = s + "\\" + c.name;
    // Cleared first so WriteFile can rewrite a file left read-only by the table above or by the
    // row before.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(WriteFile(path, "old"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
    // Read unmasked, so any attribute change by the refused open fails the check below.
    const DWORD before = GetFileAttributesA(path.c_str());
    SetLastError(0);
    // Wine opens and sets wineError; Windows refuses with ERROR_ACCESS_DENIED.
    WINE_DIFFERS(Opens(path, c.access, 0, c.disposition, c.asked), true, false);
    WINE_DIFFERS(GetLastError(), c.wineError, ERROR_ACCESS_DENIED);
    // On both platforms the attributes stay as they were, even where Wine replaced the contents.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), before);
    ASSERT_TRUE(ReadFile(path, &bytes));
    WINE_DIFFERS(bytes, std::string(c.wineBytes), std::string("old"));
  }
  // Read-only blocks only writing, so opening ro.txt to read still works.
  EXPECT_TRUE(Opens(s + "\\ro.txt", GENERIC_READ, 0, OPEN_EXISTING)) << "reading is fine";
  // Windows gives a replaced file the asked attributes; Wine keeps the old ones.
  EXPECT_TRUE(Opens(s + "\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, kHidden | kSystem));
  // h.txt is hidden from the last refused row; asking for hidden and system, Windows adds system
  // while Wine keeps hidden alone.
  WINE_DIFFERS(GetFileAttributesA((s + "\\h.txt").c_str()), kHidden | kArchive,
               kHidden | kSystem | kArchive);
  EXPECT_TRUE(Opens(s + "\\plain.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, kHidden));
  WINE_DIFFERS(GetFileAttributesA((s + "\\plain.txt").c_str()), kArchive, kHidden | kArchive);
  ASSERT_TRUE(ReadFile(s + "\\h.txt", &bytes));
  // CREATE_ALWAYS emptied h.txt on both platforms.
  EXPECT_EQ(bytes, "");
  // Read-only files would outlive the next run's clearing of the folder.
  for (const char* name : {"all.txt", "ro.txt"})
    SetFileAttributesA((s + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A double-byte name whose trail byte is the backslash's code stays one name.
TEST_F(Cp932, PlatformFilesTrailByteBackslashIsPartOfTheName) {
  const std::string s = Scratch();
  const std::string hyo = "\x95\x5C";  // one character
  // Made as one folder; were the second byte taken as a separator, the name would be split and the
  // lookups below would find something else.
  ASSERT_TRUE(CreateDirectoryA((s + "\\" + hyo).c_str(), nullptr));
  ASSERT_TRUE(WriteFile(s + "\\" + hyo + "\\" + hyo + ".txt", "dbcs"));
  // One entry whose name holds both bytes.
  EXPECT_EQ(List(s), std::vector<std::string>{hyo});
  EXPECT_EQ(List(s + "\\" + hyo), std::vector<std::string>{hyo + ".txt"});
  std::string got;
  ASSERT_TRUE(ReadFile(s + "\\" + hyo + "\\" + hyo + ".txt", &got));
  EXPECT_EQ(got, "dbcs");
  // The pattern runs below a folder whose name ends in that byte, and it must still match the
  // file.
  EXPECT_EQ(Listing(s + "\\" + hyo + "\\*.txt"), std::vector<std::string>{hyo + ".txt"});
  EXPECT_EQ(GetFileAttributesA((s + "\\" + hyo).c_str()) & kDir, kDir);
  // Both entries go, so the scratch folder is left empty.
  EXPECT_TRUE(DeleteFileA((s + "\\" + hyo + "\\" + hyo + ".txt").c_str()));
  EXPECT_TRUE(RemoveDirectoryA((s + "\\" + hyo).c_str()));
  EXPECT_TRUE(List(s).empty());
}

}  // namespace
