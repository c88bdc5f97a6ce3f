// Shared inside the stand-in only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/standin/control.h"

namespace standin {

// The machine in use. Windows paths are held in the machine's code page.
struct Machine {
  std::string root;                    // host directory, no trailing '/'
  std::string windowsDir;              // e.g. C:\WINDOWS
  std::map<int, std::string> folders;  // CSIDL -> path; "" means none
  UINT codePage = 1252;
  Release release;
  std::string currentDir;              // full Windows path, e.g. C:\ or C:\Work
  std::string program;                 // full Windows path of the running program
  bool renamesWritable = true;         // MoveFileExA may record renames for the restart
  std::map<char, long long> capacity;  // drive -> bytes its files may take at most
};

// The machine in use; on first use without CreateMachine/UseMachine it is loaded
// from $STANDIN_ROOT, and a process with neither stops with a message.
Machine& Current();

// Sets the thread's last-error value.
void SetError(DWORD error);

// Code page of the machine in use.
bool IsLeadByte(unsigned char byte);
// Conversions between the machine's code page and UTF-8 / UTF-16. False when the
// text holds bytes or characters that the other side can't represent. (The
// ANSI file calls' code page is the ANSI one even after SetFileApisToOEM: the
// stand-in's OEM code page is its ANSI code page.)
bool AnsiToUtf8(const std::string& ansi, std::string* utf8);
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi);
bool AnsiToUtf16(const std::string& ansi, std::u16string* wide);
bool Utf16ToAnsi(const std::u16string& wide, std::string* ansi);
// A host name (UTF-8) as an ANSI listing gives it: what the page lacks becomes
// a look-alike or '?', as the platform converts it. False only for a name
// that isn't UTF-8.
bool Utf8ToListedAnsi(const std::string& utf8, std::string* ansi);
// UTF-16 text as the platform's conversion gives it in the code page
// (WideCharToMultiByte without flags): look-alikes, else '?' for each unit.
std::string Utf16ToListedAnsi(const std::u16string& wide);

// ---- The core's form of paths and names ---------------------------------------
//
// Every call that takes a path converts it to one form and then runs the same
// code, whichever call it was: UTF-8, as host names are kept, where a byte of
// a host name that is not UTF-8 stands for itself. An ANSI call converts its
// code-page text; a wide call its UTF-16 text, where a lone unit U+DC80 to
// U+DCFF is such a byte (as listings give it) and any other lone surrogate
// names nothing the host can keep.

// A caller's path in the core's form.
struct CallerPath {
  bool given = false;  // false for a null pointer
  DWORD error = 0;     // why the text has no core form (ERROR_INVALID_NAME)
  std::string text;
};
CallerPath FromAnsi(LPCSTR path);
CallerPath FromWide(LPCWSTR path);

// Next code point of well-formed UTF-8 at s[*i], moving *i past it; false
// (with *i left alone) for a byte that begins none.
bool NextCodePoint(const char* s, size_t n, size_t* i, char32_t* out);
// UTF-16 text in the core's form; false for a lone surrogate it can't keep.
bool WideToCore(const char16_t* s, size_t n, std::string* out);
// Core text in UTF-16: a stray byte b is the unit U+DC00 + b.
std::u16string CoreToWide(const std::string& core);
// UTF-16 units of core text.
size_t CoreUnits(const std::string& core);

// What a host link as the last component of a path stands for: the entry it
// leads to (for calls that open or fill it), or the link itself (for calls that
// read its attributes, remove it or ask whether the name is taken).
enum class LastLink { kFollow, kKeep };

// What a caller expects of the last component: a name that may well be new
// (a copy's target, a folder to make) is looked up in its folder at once
// (FindFolded), which tells about the exact name too, rather than after the
// host has been asked about the exact name.
enum class Expect { kAny, kNew };

// How the file calls read a path (fullpath.cpp): its drive and the host names
// below it (in the core's form, as the host keeps them).
struct FilePath {
  char drive = 'C';
  std::vector<std::string> comps;
  bool literal = false;  // given as \\?\X:\..., each name as it is
  size_t fullUnits = 0;  // UTF-16 units of its full form
};
// 0, or the platform's error for a path that names nothing (123, 206, 3).
DWORD ReadFilePath(const std::string& path, FilePath* out);
// Whether a path has the \\?\ prefix.
bool IsLiteralPath(const std::string& path);
// The full form of a path (core text) as GetFullPathNameW (wide) or
// GetFullPathNameA gives it, or the error it sets; *device when the last
// component named a device.
DWORD FullPath(const std::string& path, bool wide, std::string* full, bool* device = nullptr);

// The file calls that others build on, on paths in the core's form.
BOOL CopyEntry(const CallerPath& existing, const CallerPath& target, BOOL failIfExists);
BOOL DeleteEntry(const CallerPath& path);

// Host path that a Windows path names on the machine in use. Existing components
// are matched case-insensitively (an exact match first); the rest are given their
// UTF-8 names. Links before the last component are always followed, the last
// one as lastLink says; a link is followed only to a target inside the machine's
// drives (else 5, or 1921 for a cycle). Returns 0, or the platform's error for
// the path (2, 3, 5, 123, 206, ...) when it is malformed, would leave its drive
// or can't be converted. *existing tells whether the whole path names something
// on the host; then *st, when given, gets its lstat (a link's own when kept), so
// callers need not look it up again. *folderFd, when given, gets the folder
// that holds *host open O_PATH (the caller closes it) when the path was
// resolved without a link; else -1, and callers use *host.
DWORD Resolve(const std::string& windowsPath, std::string* host, bool* existing,
              struct stat* st = nullptr, LastLink lastLink = LastLink::kFollow,
              Expect expect = Expect::kAny, int* folderFd = nullptr);
// The same for a path read already.
DWORD ResolveRead(const FilePath& path, std::string* host, bool* existing,
                  struct stat* st = nullptr, LastLink lastLink = LastLink::kFollow,
                  Expect expect = Expect::kAny, int* folderFd = nullptr);
// The same for a path in the machine's code page (for the control and tools).
DWORD ResolveHostPath(const char* windowsPath, std::string* host, bool* existing,
                      struct stat* st = nullptr, LastLink lastLink = LastLink::kFollow,
                      Expect expect = Expect::kAny, int* folderFd = nullptr);

// The entry a Windows path names, opened with `flags` in one host call when
// every component of the path is there with its exact name and none is a link
// (the last one included): then the same entry ResolveHostPath finds, and
// *host its host path. -1 otherwise, whatever the reason, with nothing set:
// the caller then takes ResolveHostPath, which tells what stands in the way.
int OpenExact(const std::string& windowsPath, int flags, std::string* host);

// The full form of a Windows path as GetFullPathNameA gives it (in the code
// page), or the error it sets; *device when the last component named a device.
DWORD FullPathOf(const char* name, std::string* full, bool* device = nullptr);

// Whether a path component names a device (CON, NUL, COM1, LPT1.txt, ...).
bool IsReservedDevice(const std::string& comp);

// Code points of a name in the core's form, case-folded as name lookups
// compare them (upcase.h; a stray byte is U+DC00 + the byte).
std::u32string FoldName(const std::string& utf8);
// Whether a host name folds to want (a FoldName result).
bool FoldsTo(const char* name, const std::u32string& want);

// The entry of the host folder `dir` that `name` (UTF-8) names: the name
// itself when the folder has it, else the bytewise first of those that equal
// it case-insensitively. dirSt is the folder's stat; dirFd, when not -1, is
// the folder open (O_PATH will do) and is read instead of dir. 1 when found,
// 0 when there is none, -1 when the folder can't be read. Costs the same
// whatever the folder holds, once it has been asked about before (see
// nameindex.cpp).
int FindFolded(const std::string& dir, int dirFd, const struct stat& dirSt, const std::string& name,
               std::string* found);

// Calls fn(name) for each entry of the folder open for reading as fd, "." and
// ".." left out, straight from the host's directory reads (no DIR stream, no
// allocation). False, with errno set, when reading fails part way.
template <class Fn>
bool ForEachName(int fd, Fn fn) {
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    const ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      fn(name);
    }
  }
}

// A host time as the platform's: 100-ns intervals since 1601-01-01.
inline FILETIME FileTimeOf(const struct timespec& ts) {
  const uint64_t t = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Platform error value for an errno.
DWORD ErrorFromErrno(int err);

// Attributes of a host entry (lstat'ed into st) as the platform reports them.
DWORD AttributesOf(const std::string& host, const struct stat& st);
// The same for an entry whose folder is open as folderFd (as ResolveHostPath
// gives it), asked relative to that folder; folderFd -1 asks by host path.
DWORD AttributesIn(int folderFd, const std::string& host, const struct stat& st);
// The same for an entry open as fd (not a link), whose fstat is st.
DWORD AttributesOfFd(int fd, const struct stat& st);
// Keeps hidden, system and archive (bits) with an open file; false when the
// host can't.
bool StoreFd(int fd, DWORD bits);

// Files, folders and links held open by _fsopen streams and CreateFileA
// handles: one registry, so that every opener, deleter, renamer and copier
// sees every other. As on the platform, an opener that asks for none of
// reading, writing and deleting takes no part in sharing: it neither refuses
// anyone nor is refused.
struct OpenFile {
  dev_t dev;
  ino_t ino;
  bool read, write, del;                 // access of the opener
  bool denyRead, denyWrite, denyDelete;  // what it refuses to share
};
void HoldOpen(const OpenFile* file);
// Takes a holder out of the registry; when it was the last one of an entry
// marked for deletion, the entry goes now.
void ReleaseOpen(const OpenFile* file);
// Whether a new opener with this access and sharing (FILE_SHARE_* bits)
// clashes with one already open.
bool Clashes(const struct stat& st, bool read, bool write, bool del, DWORD share);
// Room on the drive of the host path `host` for `growth` more bytes of file
// data: ERROR_DISK_FULL when a limit set with SetFreeSpace would be passed,
// else 0. Costs nothing while no drive has a limit.
DWORD RoomFor(const std::string& host, long long growth);
// The same for writing `bytes` at the position of fd (at its end when append).
DWORD RoomForWrite(int fd, const std::string& host, size_t bytes, bool append);

// Whether anything holds the entry open at all.
bool HeldOpen(const struct stat& st);

// Entries marked for deletion when their last holder closes (a handle's
// FileDispositionInfo). Until then the entry stays listed, and opening,
// asking about, removing or renaming it is refused (ERROR_ACCESS_DENIED).
// `host` is where the entry is (a link's own path for a link); `folder`
// whether it goes as a folder.
void MarkForDeletion(const struct stat& st, const std::string& host, bool folder, bool mark);
bool DeletePending(const struct stat& st);
// A rename of the host entry `from` to `to` (a folder's rename moves what is
// below it): the registries' paths follow.
void MovedOnHost(const std::string& from, const std::string& to);
// Makes *path, when it is `from` or lies below it, the same below `to`.
bool Rebase(std::string* path, const std::string& from, const std::string& to);
// The same for the paths kept by handles (handles.cpp).
void MoveHandlePaths(const std::string& from, const std::string& to);

// The drive letter of a host path inside the machine's drives.
inline char DriveOf(const std::string& host, const std::string& root) {
  return host[root.size() + 1];
}

}  // namespace standin
