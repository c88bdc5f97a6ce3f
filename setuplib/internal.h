// Shared inside the setup library only: the lead-byte table and the one set of
// bounded path helpers every operation builds its paths with.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "setuplib/setuplib.h"

namespace setuplib {

// Lead bytes of the process's ANSI code page: 256 flags, true for a byte that
// starts a double-byte character. Rebuilt when the code page changes.
const bool* LeadBytes();

inline bool IsLead(const bool* leads, char c) { return leads[static_cast<unsigned char>(c)]; }

// Attributes SetFileAttributesA takes; the others (directory, link, ...) are
// the file system's to say.
constexpr DWORD kSettableAttributes = 0x3127u;

// A directory symbolic link, junction, mount point or file link: removed as
// itself, never entered or written through.
inline bool IsLink(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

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

// folder joined with rel into out (MAX_PATH bytes): folder followed by rel when
// rel begins with a backslash or is empty, else folder, a backslash and rel.
bool JoinBelow(char* out, const char* folder, const char* rel);

// The folder csidl names: the shell's answer, else the library's fallback.
bool ResolveFolder(int csidl, char* out);

// The platform's full path for path (drive-relative forms, "." and ".."
// settled) into out (MAX_PATH bytes), without trailing separators except the
// root's own. False for a null or empty path, a lone lead byte at its end, a
// device path (\\.\), or a result that does not fit.
bool FullPath(const char* path, char* out);

// Length of the root of a full path: "C:\" (3), "\\server\share\" (or without
// the backslash at the end of the path), "\\?\C:\" and "\\?\UNC\server\share\".
// 0 when the path has no complete root (as "\\server" alone).
size_t RootLength(const char* full);

// Whether the full path `path` is `folder` or lies below it. Letters compare
// without case; double-byte characters compare whole.
bool IsSameOrBelow(const char* path, const char* folder);

// Whether a name from a caller's list, joined below a folder, stays inside it:
// not absolute (C:\x, \x, \\server\x), not drive-relative (D:x), and with no
// component of dots alone ("..", "..."), which climbs or names nothing.
bool StaysInside(const char* name);

// Whether a component names a device rather than a file: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, CONIN$ and CONOUT$, in any case, with any extension and
// trailing spaces or dots ("nul.txt", "aux .c"). A plain path with such a name
// opens the device.
bool IsDeviceName(const char* name, size_t bytes);

// Whether a component of a relative path (a name from a caller's list) names a
// device.
bool NamesDevice(const char* path);

// Whether a name from a listing is one name that can be joined below its
// folder: no separator, ':' or wildcard (a name the code page lacks is listed
// best-fit, and U+FF3C comes back as '\'), not dots alone, and no device.
bool IsOneName(const char* name);

// The listing's entries for a folder itself and its parent.
inline bool IsSelfOrParent(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

inline bool IsFolder(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0; }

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
// `attrs`, to delete it. kFile, or kMissing or kUnopened as above.
Entry OpenFileToRemove(const char* path, DWORD attrs, Held* out);

// Opens and holds the folder at path, following a link at its end when
// `follow` (a folder the caller named) and never otherwise. Its kind tells
// whether it is a folder now held; anything else holds nothing.
Entry HoldFolder(const char* path, bool follow, Held* out);

// Closes what Open or HoldFolder opened, keeping the last error.
void LetGo(Held* held);

// Whether the entry is the one at path, through links: false when path names
// nothing or can't be opened.
bool IdentityOf(const char* path, FileId* id);

// Deletes the entry opened to remove it (a file, a link or an empty folder)
// through its handle, and closes it. Read-only is cleared first where
// it stands in the way and put back when the deletion still fails. Where the
// platform has no deletion by handle, the entry is deleted by path (which
// acts on a link itself). False, with the platform's error, when it stays.
bool DeleteHeld(const char* path, Held* held);

}  // namespace setuplib
