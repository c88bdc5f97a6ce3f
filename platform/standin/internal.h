// Shared inside the stand-in only.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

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
  std::string currentDir;  // full Windows path, e.g. C:\ or C:\Work
  std::string program;     // full Windows path of the running program
};

// The machine in use; on first use without CreateMachine/UseMachine it is loaded
// from $STANDIN_ROOT, and a process with neither stops with a message.
Machine& Current();

// Sets the thread's last-error value.
void SetError(DWORD error);

// True when a fault is injected for this call of svc: *result gets the chosen
// result and the last-error value is set. Every call counts, towards `nth` and
// in Calls(svc).
bool Faulted(Svc svc, long long* result);
bool FolderHidden(int csidl);

// Counters behind OpenListings() and friends.
void CountListing(int delta);
void CountAllocation(int delta);
void CountInterface(int delta);
void CountRuntimeInit(int delta);

// Code page of the machine in use.
bool IsLeadByte(unsigned char byte);
// Conversions between the machine's code page and UTF-8 / UTF-16. False when the
// text holds bytes or characters that the other side can't represent.
bool AnsiToUtf8(const std::string& ansi, std::string* utf8);
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi);
bool AnsiToUtf16(const std::string& ansi, std::u16string* wide);
bool Utf16ToAnsi(const std::u16string& wide, std::string* ansi);

// What a host link as the last component of a path stands for: the entry it
// leads to (for calls that open or fill it), or the link itself (for calls that
// read its attributes, remove it or ask whether the name is taken).
enum class LastLink { kFollow, kKeep };

// Host path that a Windows path names on the machine in use. Existing components
// are matched case-insensitively (an exact match first); the rest are given their
// UTF-8 names. Links before the last component are always followed, the last
// one as lastLink says; a link is followed only to a target inside the machine's
// drives (else 5, or 1921 for a cycle). Returns 0, or the platform's error for
// the path (2, 3, 5, 123, 206, ...) when it is malformed, would leave its drive
// or can't be converted. *existing tells whether the whole path names something
// on the host; then *st, when given, gets its lstat (a link's own when kept), so
// callers need not look it up again.
DWORD ResolveHostPath(const char* windowsPath, std::string* host, bool* existing,
                      struct stat* st = nullptr, LastLink lastLink = LastLink::kFollow);

// UTF-16 units of a UTF-8 text.
size_t Utf16Length(const std::string& utf8);

// Whether a path component names a device (CON, NUL, COM1, LPT1.txt, ...).
bool IsReservedDevice(const std::string& comp);

// Code points of a UTF-8 name, case-folded as name lookups compare them.
std::u32string FoldName(const std::string& utf8);

// Platform error value for an errno.
DWORD ErrorFromErrno(int err);

// Attributes of a host entry (lstat'ed into st) as the platform reports them.
DWORD AttributesOf(const std::string& host, const struct stat& st);
// Keeps hidden, system and archive (bits) with an open file; false when the
// host can't.
bool StoreFd(int fd, DWORD bits);

// Files held open by _fsopen streams and CreateFileA handles: one registry, so
// that every opener, deleter and copier sees every other.
struct OpenFile {
  dev_t dev;
  ino_t ino;
  bool read, write;                      // access of the opener
  bool denyRead, denyWrite, denyDelete;  // what it refuses to share
};
void HoldOpen(const OpenFile* file);
void ReleaseOpen(const OpenFile* file);
// Whether a new opener with this access and sharing clashes with one already open.
bool Clashes(const struct stat& st, bool read, bool write, bool shareRead, bool shareWrite);

}  // namespace standin
