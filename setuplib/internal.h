// Shared inside the setup library only: the UTF-16 core that every operation is
// written once on, and the ANSI edge that converts a caller's code-page text
// for it.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "setuplib/setuplib.h"

namespace setuplib {

// ---- The ANSI edge -----------------------------------------------------------------

// Lead bytes of the process's ANSI code page: 256 flags, true for a byte that
// starts a double-byte character. Rebuilt when the code page changes.
const bool* LeadBytes();

inline bool IsLead(const bool* leads, char c) { return leads[static_cast<unsigned char>(c)]; }

// Whether text ends in a lead byte with no trail byte. Such a path names no
// file, but the platform may drop the byte and act on the shorter name.
bool EndsInLoneLead(const char* text);

// Bytes of the character at p: 2 for a double-byte character, 1 for any other,
// 0 at the terminator or at a lead byte with no trail byte.
inline size_t CharBytes(const bool* leads, const char* p) {
  if (*p == 0) return 0;
  if (IsLead(leads, *p)) return p[1] ? 2 : 0;
  return 1;
}

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Writes the parts one after another into out (cap bytes with the terminator).
// False, leaving out empty, when the whole does not fit: a shortened path names
// another file. The first part may be out itself (appending).
bool JoinPath(char* out, size_t cap, std::initializer_list<const char*> parts);

// How a caller names files: the ANSI functions in their code page, with
// today's limit (every path they name or build, MAX_PATH bytes of it with the
// terminator); the wide ones in UTF-16 as long as the platform takes.
struct Caller {
  bool ansi = false;
  UINT codePage = 0;  // the ANSI file calls' code page
};

inline Caller WideCaller() { return Caller{}; }
// The ANSI file calls' own code page: the OEM one when the process asked for it.
Caller AnsiCaller();

// A caller's text in UTF-16, converted as the platform's ANSI calls convert
// it, into a block of the local heap (null for a null text). False when the
// text can't be converted or (with ERROR_NOT_ENOUGH_MEMORY) no memory is left.
bool Widen(const Caller& caller, const char* text, WCHAR** out);
void FreeWide(WCHAR* text);

// ---- Attributes and names -------------------------------------------------------------

// Attributes SetFileAttributes takes; the others (directory, link, ...) are
// the file system's to say.
constexpr DWORD kSettableAttributes = 0x3127u;

// A directory symbolic link, junction, mount point or file link: removed as
// itself, never entered or written through.
inline bool IsLink(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

inline bool IsFolder(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0; }

constexpr WCHAR kBackslash = 0x5C;
constexpr WCHAR kSlash = 0x2F;
constexpr WCHAR kColon = 0x3A;
constexpr WCHAR kDot = 0x2E;

inline bool IsSeparator(WCHAR c) { return c == kBackslash || c == kSlash; }

// Units of a text before its terminator.
size_t Length(const WCHAR* text);

// Whether text holds a lone surrogate: half a character, which names no file.
bool HasLoneSurrogate(const WCHAR* text);

// The listing's entries for a folder itself and its parent.
inline bool IsSelfOrParent(const WCHAR* name) {
  return name[0] == kDot && (name[1] == 0 || (name[1] == kDot && name[2] == 0));
}

// Whether a component (bytes units) names a device rather than a file: CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$ and CONOUT$, in any case, with any
// extension and trailing spaces or dots ("nul.txt", "aux .c"). A plain path
// with such a name opens the device.
bool IsDeviceName(const WCHAR* name, size_t units);

// Whether a component of a relative path (a name from a caller's list) names
// a device.
bool NamesDevice(const WCHAR* path);

// Whether a name from a listing is one name that can be joined below its
// folder: no separator, ':' or wildcard, not dots alone.
bool IsOneName(const WCHAR* name);

// Whether a name from a caller's list, joined below a folder, stays inside it:
// not absolute (C:\x, \x, \\server\x), not drive-relative (D:x), no ':' (a
// stream), and no component of dots alone ("..", "..."), which climbs or names
// nothing.
bool StaysInside(const WCHAR* name);

// ---- Paths of any length ----------------------------------------------------------------

// A full path in its long form (\\?\C:\..., \\?\UNC\server\share\...), on the
// local heap: one for each place an operation works in, appended and cut in
// place as it goes down and up.
struct Path {
  WCHAR* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  size_t root = 0;    // units of the root, its separator included
  size_t prefix = 0;  // units the long form adds to the plain one
};

bool Append(Path* path, const WCHAR* text, size_t units);
bool Append(Path* path, const WCHAR* text);
bool AppendAscii(Path* path, const char* text);
void CutTo(Path* path, size_t length);
void Free(Path* path);

// Whether the path ends in a separator (a root does).
inline bool EndsInSeparator(const Path& path) {
  return path.length > 0 && IsSeparator(path.text[path.length - 1]);
}
// Appends a separator unless the path ends in one.
bool AppendSeparator(Path* path);

// Why a caller's path gives no full path.
enum class Full { kOk, kEmpty, kNoRoot, kInvalid, kNoMemory };

// The platform's full path for a caller's path (drive-relative forms, "." and
// ".." settled), without trailing separators except the root's own, in its
// long form. kEmpty for a null or empty path; kNoRoot for separators with no
// complete share root after them (\\server alone); kInvalid for half a
// character, a device path (\\.\), or a path beyond the caller's limit.
Full MakeFull(const Caller& caller, const WCHAR* path, Path* out);

// Whether path, as the caller would spell it in its plain form, is within the
// caller's limit, with room for `more` units after it.
bool Fits(const Caller& caller, const Path& path, size_t more = 0);

// Whether the path names a root (a drive's or a share's) and nothing below.
inline bool IsRoot(const Path& path) { return path.length <= path.root; }

// Whether path is folder or lies below it, compared without case as file
// names are.
bool IsSameOrBelow(const Path& path, const Path& folder);

// The folder csidl names: the shell's answer, else the library's fallback,
// into out (MAX_PATH units).
bool ResolveFolder(int csidl, WCHAR* out);

// folder joined with rel: folder followed by rel when rel begins with a
// backslash or is empty, else folder, a backslash and rel. New text on the
// local heap (FreeWide), null when there is no memory.
WCHAR* JoinBelow(const WCHAR* folder, const WCHAR* rel);

// ---- Folders held while an operation works below them --------------------------

// Which file an entry is, whatever its path is spelled: the volume's serial
// number and the file's index on it.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
};

inline bool SameFile(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

// What an opened entry turned out to be.
enum class Entry { kMissing, kFile, kFolder, kLink, kUnopened };

// An entry opened by handle, never through a link at its end, with what the
// handle says of it. A folder is held without delete sharing, so nobody can
// rename, remove or replace it while the handle is open.
struct Held {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Entry what = Entry::kUnopened;
  DWORD attrs = 0;
  FileId id;
};

// Opens the file at path itself, which the caller's listing described with
// `attrs`, to delete it. kFile, or kMissing when nothing is there, or
// kUnopened with the platform's error.
Entry OpenFileToRemove(const WCHAR* path, DWORD attrs, Held* out);

// Opens and holds the folder at path, following a link at its end when
// `follow` (a folder the caller named) and never otherwise. Its kind tells
// whether it is a folder now held; anything else holds nothing.
Entry HoldFolder(const WCHAR* path, bool follow, Held* out);

// Closes what was opened, keeping the last error.
void LetGo(Held* held);

// The identity of what path names, through links: false when path names
// nothing or can't be opened.
bool IdentityOf(const WCHAR* path, FileId* id);

// Deletes the entry opened to remove it (a file, a link or an empty folder)
// through its handle, and closes it. Read-only is cleared first where it
// stands in the way and put back when the deletion still fails. Where the
// platform has no deletion by handle, the entry is deleted by path (which
// acts on a link itself). False, with the platform's error, when it stays.
bool DeleteHeld(const WCHAR* path, Held* held);

// ---- The operations, once, on UTF-16 ------------------------------------------------

unsigned MakeDirectoryPathCore(const Caller& caller, int csidl, const WCHAR* path);
unsigned PathExistsInCore(const Caller& caller, int csidl, const WCHAR* rel);
unsigned ShortcutCore(const Caller& caller, int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                      const WCHAR* exeName, const WCHAR* linkName, const WCHAR* args);
unsigned CopyCore(const Caller& caller, int csidl, const WCHAR* dest, const WCHAR* srcDir,
                  const WCHAR* const* list, unsigned mode);
unsigned DeleteOneFileCore(const Caller& caller, const WCHAR* path, bool atRestart);
unsigned RemoveEmptyDirectoryCore(const Caller& caller, const WCHAR* path);
unsigned RemoveTreeCore(const Caller& caller, const WCHAR* path, unsigned* remaining,
                        unsigned* scheduled, bool atRestart);

}  // namespace setuplib
