// CopyFilesTo: copies listed files, wildcard matches, every plain file of a
// folder, or a whole folder tree into a destination folder that it creates.
//
// Every target lies inside the destination: names from the caller's list may
// not climb out of it or name another drive, a folder tree is never copied
// into itself, and folder links in the source are never walked.
#include <cstdint>
#include <cstring>

#include "setuplib/internal.h"

namespace {

using setuplib::Caller;
using setuplib::Entry;
using setuplib::FileId;
using setuplib::Full;
using setuplib::Held;
using setuplib::IsFolder;
using setuplib::IsLink;
using setuplib::Path;

// Whether a listing stopped because it had nothing more to give, rather than
// because listing failed part way.
bool ListedToTheEnd() { return OS(GetLastError)() == ERROR_NO_MORE_FILES; }

// Attributes a copy carries over.
constexpr DWORD kCarried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// One copy's state: where it reads and where it writes, each one path that
// goes down and up the folders as the copy does; the path of the temporary
// file beside each target; the buffer data moves through; the identity of the
// destination (a tree copy never enters it from the source side); and
// whether targets in use may be replaced at the next restart.
struct Copy {
  Caller caller;
  Path src;
  Path dest;
  Path temp;
  char* buffer = nullptr;
  FileId root;
  bool atRestart = false;
  bool scheduled = false;  // something waits for the restart
};

// Bytes moved by each read and write, through one buffer for the whole
// operation. Measured against 256 KiB, 1 MiB and 4 MiB (bench/copy_variants):
// 64 KiB copied big files fastest on both platforms, likely because the data
// is still in the processor's cache when it is written out again, and 16
// calls a MiB cost little beside that.
constexpr DWORD kBufferBytes = 64 * 1024;

// The temporary file a copy writes beside its target, named after the
// target: "~setuplib-XXXXXXXX.tmp", the hash of the target's name. Its name
// says what it is, so that one a killed copy left behind is cleared by the
// next copy of that target and never taken for a file to copy.
const char kTempStart[] = "~setuplib-";
const char kTempEnd[] = ".tmp";
constexpr size_t kTempUnits = 23;  // with the terminator

void TempName(const WCHAR* name, WCHAR* out) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; name[i]; ++i) {
    WCHAR c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<WCHAR>(c - 32);
    hash = (hash ^ c) * 16777619u;
  }
  size_t at = 0;
  for (const char* p = kTempStart; *p; ++p) out[at++] = static_cast<unsigned char>(*p);
  for (int shift = 28; shift >= 0; shift -= 4) {
    out[at++] = static_cast<unsigned char>("0123456789abcdef"[(hash >> shift) & 0xF]);
  }
  for (const char* p = kTempEnd; *p; ++p) out[at++] = static_cast<unsigned char>(*p);
  out[at] = 0;
}

// Whether a listed name is a temporary of the copy's own.
bool IsTemporary(const WCHAR* name) {
  size_t at = 0;
  for (const char* p = kTempStart; *p; ++p, ++at) {
    if (name[at] != static_cast<unsigned char>(*p)) return false;
  }
  for (int i = 0; i < 8; ++i, ++at) {
    const WCHAR c = name[at];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (const char* p = kTempEnd; *p; ++p, ++at) {
    if (name[at] != static_cast<unsigned char>(*p)) return false;
  }
  return name[at] == 0;
}

// Deletes the temporary at path, which may carry read-only, keeping the last
// error.
void DropTemporary(const WCHAR* path) {
  const DWORD error = OS(GetLastError)();
  OS(SetFileAttributesW)(path, FILE_ATTRIBUTE_NORMAL);
  OS(DeleteFileW)(path);
  OS(SetLastError)(error);
}

// Writes the contents of the open file `in` to a new file at temp: contents,
// attributes and last write time. False, with the platform's error, when it
// failed; nothing is then left at temp.
bool WriteTemporary(Copy* c, HANDLE in, const WIN32_FIND_DATAW& info, const WCHAR* temp) {
  const DWORD attrs = (info.dwFileAttributes & kCarried) | FILE_ATTRIBUTE_ARCHIVE;
  HANDLE out = OS(CreateFileW)(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               attrs | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (out == INVALID_HANDLE_VALUE && OS(GetLastError)() == ERROR_FILE_EXISTS) {
    // One left by a copy that was stopped: ours by its name, and in the way.
    DropTemporary(temp);
    out = OS(CreateFileW)(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          attrs | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  if (out == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  // Until the platform says the file has ended: a short read alone does not
  // prove it (a network volume may return less than it has).
  for (;;) {
    DWORD got = 0;
    DWORD put = 0;
    if (!OS(ReadFile)(in, c->buffer, kBufferBytes, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!OS(WriteFile)(out, c->buffer, got, &put, nullptr) || put != got) {
      // A write that came up short without a reason: the volume is full.
      if (put != got && OS(GetLastError)() == ERROR_SUCCESS) OS(SetLastError)(ERROR_DISK_FULL);
      ok = false;
      break;
    }
  }
  ok = ok && OS(SetFileTime)(out, nullptr, nullptr, &info.ftLastWriteTime);
  const DWORD error = OS(GetLastError)();
  if (!OS(CloseHandle)(out)) ok = false;
  if (ok) return true;
  OS(SetLastError)(error);
  DropTemporary(temp);
  return false;
}

// Whether a failure to replace a file means it is in use.
bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Puts the temporary in the target's place in one step: the target's name
// then holds the new file (a link or a second name of another file is
// replaced as a name; what it led to keeps its bytes). Read-only, hidden and
// system are cleared from the target only to replace it, and put back when
// that still fails. A target in use is replaced at the next restart when the
// caller opted in. False, with the platform's error, when the target stayed
// as it was.
bool PutInPlace(Copy* c, const WCHAR* temp, const WCHAR* target) {
  if (OS(MoveFileExW)(temp, target, MOVEFILE_REPLACE_EXISTING)) return true;
  DWORD error = OS(GetLastError)();
  const DWORD attrs = OS(GetFileAttributesW)(target);
  const bool file = attrs != INVALID_FILE_ATTRIBUTES && !IsFolder(attrs);
  if (error == ERROR_ACCESS_DENIED && file && !IsLink(attrs) && (attrs & kCarried) &&
      OS(SetFileAttributesW)(target, FILE_ATTRIBUTE_NORMAL)) {
    if (OS(MoveFileExW)(temp, target, MOVEFILE_REPLACE_EXISTING)) return true;
    error = OS(GetLastError)();
    OS(SetFileAttributesW)(target, attrs & setuplib::kSettableAttributes);
  }
  if (c->atRestart && file && InUse(error)) {
    if (OS(MoveFileExW)(temp, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
      c->scheduled = true;
      return true;
    }
    error = OS(GetLastError)();
  }
  OS(SetLastError)(error);
  return false;
}

// Copies the file source, as its listing entry describes it, over target:
// the new contents go to a temporary beside the target, which then takes the
// target's place in one step. Until then the target is as it was, byte for
// byte; on any failure it stays so and no temporary is left. False, with the
// platform's error, when the copy failed.
bool CopyOver(Copy* c, const WCHAR* source, const WIN32_FIND_DATAW& info, const WCHAR* target) {
  // The temporary's path: the target's folder and the temporary's name.
  size_t name = 0;
  for (size_t i = 0; target[i]; ++i) {
    if (setuplib::IsSeparator(target[i])) name = i + 1;
  }
  WCHAR tempName[kTempUnits];
  TempName(target + name, tempName);
  setuplib::CutTo(&c->temp, 0);
  if (!setuplib::Append(&c->temp, target, name) || !setuplib::Append(&c->temp, tempName)) {
    OS(SetLastError)(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // The source is read as the platform's own copy reads it, whoever else is
  // reading or writing it: the target is never opened, so a target that is
  // the source under another name keeps its bytes.
  HANDLE in =
      OS(CreateFileW)(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteTemporary(c, in, info, c->temp.text);
  const DWORD error = OS(GetLastError)();
  OS(CloseHandle)(in);
  if (!written) {
    OS(SetLastError)(error);
    return false;
  }
  if (PutInPlace(c, c->temp.text, target)) return true;
  DropTemporary(c->temp.text);
  return false;
}

// Appends a name to a folder path; false when it does not fit the caller's
// limit or no memory is left. The caller cuts the path back.
bool Down(const Caller& caller, Path* path, const WCHAR* name) {
  return setuplib::AppendSeparator(path) && setuplib::Append(path, name) &&
         setuplib::Fits(caller, *path);
}

// Copies the entry `name` of the source folder to the destination folder.
bool CopyOne(Copy* c, const WIN32_FIND_DATAW& entry, const WCHAR* name) {
  const size_t src = c->src.length;
  const size_t dest = c->dest.length;
  const bool ok = Down(c->caller, &c->src, name) && Down(c->caller, &c->dest, name) &&
                  CopyOver(c, c->src.text, entry, c->dest.text);
  setuplib::CutTo(&c->src, src);
  setuplib::CutTo(&c->dest, dest);
  return ok;
}

// Opens a listing of `pattern` in the source folder; the source path is as
// it was afterwards.
HANDLE List(Copy* c, const WCHAR* pattern, WIN32_FIND_DATAW* entry) {
  const size_t src = c->src.length;
  HANDLE find = INVALID_HANDLE_VALUE;
  if (setuplib::AppendSeparator(&c->src) && setuplib::Append(&c->src, pattern)) {
    find = OS(FindFirstFileW)(c->src.text, entry);
  }
  setuplib::CutTo(&c->src, src);
  return find;
}

const WCHAR kAll[] = {'*', 0};

// Copies every plain file that the listing of `pattern` in the source folder
// returns; folders, "." and ".." among them, are passed over. A failed copy,
// or a listing that fails part way, sets *result to ERR_COPY_FAILED and
// copying goes on. Returns false when the listing can't be opened.
bool CopyMatches(Copy* c, const WCHAR* pattern, unsigned* result) {
  WIN32_FIND_DATAW entry;
  HANDLE find = List(c, pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (IsFolder(entry.dwFileAttributes) || IsTemporary(entry.cFileName)) continue;
    if (!setuplib::IsOneName(entry.cFileName) || !CopyOne(c, entry, entry.cFileName)) {
      *result = ERR_COPY_FAILED;
    }
  } while (OS(FindNextFileW)(find, &entry));
  if (!ListedToTheEnd()) *result = ERR_COPY_FAILED;
  OS(FindClose)(find);
  return true;
}

// The plain spelling of a full path, followed by a separator and rel, as new
// text on the local heap: the platform settles it as it settles any path
// (separators, a name's trailing dots and spaces).
WCHAR* PlainBelow(const Path& folder, const WCHAR* rel) {
  const bool unc = folder.prefix == 6;
  const size_t from = unc ? 8 : folder.prefix;
  const size_t head = unc ? 2 : 0;
  const size_t f = folder.length - from;
  const size_t r = setuplib::Length(rel);
  WCHAR* out = static_cast<WCHAR*>(OS(LocalAlloc)(LMEM_FIXED, (head + f + r + 2) * sizeof(WCHAR)));
  if (!out) return nullptr;
  out[0] = out[1] = setuplib::kBackslash;
  memcpy(out + head, folder.text + from, f * sizeof(WCHAR));
  size_t at = head + f;
  if (!setuplib::EndsInSeparator(folder)) out[at++] = setuplib::kBackslash;
  memcpy(out + at, rel, (r + 1) * sizeof(WCHAR));
  return out;
}

// The full path of rel (a caller's name) below folder, into out. False when
// it does not fit, is not below folder, or no memory is left.
bool Below(const Caller& caller, const Path& folder, const WCHAR* rel, Path* out) {
  WCHAR* joined = PlainBelow(folder, rel);
  const bool ok = joined && setuplib::MakeFull(caller, joined, out) == Full::kOk &&
                  setuplib::IsSameOrBelow(*out, folder) && out->length > folder.length;
  setuplib::FreeWide(joined);
  if (!ok) setuplib::Free(out);
  return ok;
}

// The listing entry of what is at path. False when nothing is, or when the
// path holds a wildcard (which names no file, however many it matches).
bool LookUp(const Path& path, WIN32_FIND_DATAW* entry) {
  for (size_t i = path.root; i < path.length; ++i) {
    if (path.text[i] == '*' || path.text[i] == '?') return false;
  }
  HANDLE find = OS(FindFirstFileW)(path.text, entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  OS(FindClose)(find);
  return true;
}

// At most this many folders are held on the way to a listed name's target.
constexpr size_t kMaxHeld = 128;

// Holds every folder that exists between the destination and target, in
// order, into held (kMaxHeld of them). False when one of them is a link (what
// it points at lies outside), can't be held, or there are more of them;
// *count tells how many are held either way, for the caller to let go.
bool HoldFoldersOnTheWay(const Path& dest, Path* target, Held* held, size_t* count) {
  *count = 0;
  for (size_t i = dest.length + 1; i < target->length; ++i) {
    if (!setuplib::IsSeparator(target->text[i])) continue;
    if (*count == kMaxHeld) return false;
    target->text[i] = 0;
    const Entry what = setuplib::HoldFolder(target->text, false, &held[*count]);
    target->text[i] = setuplib::kBackslash;
    if (what == Entry::kMissing) return true;  // nothing below it to go through
    if (what != Entry::kFolder) return false;
    ++*count;
  }
  return true;
}

unsigned CopyListed(Copy* c, const WCHAR* const* list) {
  unsigned result = 0;
  for (; *list; ++list) {
    const WCHAR* name = *list;
    Path source;
    Path target;
    WIN32_FIND_DATAW entry;
    if (setuplib::HasLoneSurrogate(name)) {
      result = ERR_COPY_SOURCE_MISSING;  // half a character names no file
    } else if (!setuplib::StaysInside(name) || setuplib::NamesDevice(name) ||
               !Below(c->caller, c->src, name, &source) ||
               !Below(c->caller, c->dest, name, &target)) {
      result = ERR_COPY_FAILED;
    } else if (!LookUp(source, &entry)) {
      result = ERR_COPY_SOURCE_MISSING;
    } else if (IsFolder(entry.dwFileAttributes)) {
      result = ERR_COPY_FAILED;
    } else {
      // The folders on the way stay held while the target is written.
      Held held[kMaxHeld];
      size_t count = 0;
      if (!HoldFoldersOnTheWay(c->dest, &target, held, &count)) {
        result = ERR_COPY_DEST_FAILED;
      } else if (!CopyOver(c, source.text, entry, target.text)) {
        result = ERR_COPY_FAILED;
      }
      for (size_t i = 0; i < count; ++i) setuplib::LetGo(&held[i]);
    }
    setuplib::Free(&source);
    setuplib::Free(&target);
  }
  return result;
}

unsigned CopyPatterns(Copy* c, const WCHAR* const* list) {
  unsigned result = 0;
  for (; *list; ++list) {
    const WCHAR* pattern = *list;
    if (setuplib::HasLoneSurrogate(pattern)) {
      result = ERR_COPY_SOURCE_MISSING;  // matches nothing
      continue;
    }
    if (!setuplib::StaysInside(pattern) || setuplib::NamesDevice(pattern)) {
      result = ERR_COPY_FAILED;
      continue;
    }
    // Matches are copied from the folder the pattern names, below the source.
    size_t last = 0;
    for (size_t i = 0; pattern[i]; ++i) {
      if (setuplib::IsSeparator(pattern[i])) last = i + 1;
    }
    Path folder;
    if (last > 0) {
      WCHAR* part = static_cast<WCHAR*>(OS(LocalAlloc)(LMEM_FIXED, last * sizeof(WCHAR)));
      bool below = false;
      if (part) {
        memcpy(part, pattern, (last - 1) * sizeof(WCHAR));
        part[last - 1] = 0;
        below = Below(c->caller, c->src, part, &folder);
      }
      setuplib::FreeWide(part);
      if (!below) {
        result = ERR_COPY_FAILED;
        continue;
      }
    }
    // The copy reads from that folder meanwhile (its path may grow there).
    const Path saved = c->src;
    if (last > 0) c->src = folder;
    // A pattern whose search does not fit names nothing that could be copied.
    const size_t searchUnits = setuplib::Length(pattern + last) + 1;
    const bool fits = setuplib::Fits(c->caller, c->src, searchUnits);
    // A pattern that lists only directories still counts as matched.
    const bool listed = fits && CopyMatches(c, pattern + last, &result);
    if (last > 0) {
      folder = c->src;
      c->src = saved;
    }
    setuplib::Free(&folder);
    if (!fits) {
      result = ERR_COPY_FAILED;
    } else if (!listed) {
      result = ERR_COPY_SOURCE_MISSING;
    }
  }
  return result;
}

// Holds the folder at path, following a link at its end only for a folder
// the caller named.
Entry Hold(const Path& path, bool follow, Held* held) {
  return setuplib::HoldFolder(path.text, follow, held);
}

// Makes the folder that a tree copy goes on in, and holds it. One that exists
// already will do, unless it is a link: what that points at lies outside the
// destination.
bool MakeTreeFolder(const Path& path, Held* held) {
  const bool made = OS(CreateDirectoryW)(path.text, nullptr) != 0;
  const bool there = made || OS(GetLastError)() == ERROR_ALREADY_EXISTS;
  return there && Hold(path, false, held) == Entry::kFolder;
}

// Copies the source folder into the destination folder, both held: its plain
// files, and each sub-folder into a sub-folder of the same name, in one
// listing. Each sub-folder is held on both sides while it is copied; folder
// links are passed over, and a source folder that is the destination is never
// entered. 0 when everything was copied; otherwise the last failure seen.
unsigned CopyTree(Copy* c) {
  WIN32_FIND_DATAW entry;
  HANDLE find = List(c, kAll, &entry);
  if (find == INVALID_HANDLE_VALUE) return ERR_COPY_NOTHING;
  unsigned result = 0;
  const size_t src = c->src.length;
  const size_t dest = c->dest.length;
  do {
    const WCHAR* name = entry.cFileName;
    if (!IsFolder(entry.dwFileAttributes)) {
      if (IsTemporary(name)) continue;  // a copy's own, left by one that was stopped
      if (!setuplib::IsOneName(name) || !CopyOne(c, entry, name)) result = ERR_COPY_FAILED;
      continue;
    }
    if (setuplib::IsSelfOrParent(name) || IsLink(entry.dwFileAttributes)) continue;
    if (!setuplib::IsOneName(name) || !Down(c->caller, &c->src, name) ||
        !Down(c->caller, &c->dest, name)) {
      result = ERR_COPY_FAILED;
    } else {
      Held from;
      const Entry what = Hold(c->src, false, &from);
      if (what == Entry::kLink || what == Entry::kMissing) {
        // a link by now, or gone: passed over
      } else if (what != Entry::kFolder) {
        result = ERR_COPY_FAILED;
      } else if (setuplib::SameFile(from.id, c->root)) {
        result = ERR_COPY_INTO_SOURCE;
      } else {
        Held to;
        if (!MakeTreeFolder(c->dest, &to)) {
          result = ERR_COPY_DEST_FAILED;
        } else {
          const unsigned sub = CopyTree(c);
          if (sub != 0) result = sub;
        }
        setuplib::LetGo(&to);
      }
      setuplib::LetGo(&from);
    }
    setuplib::CutTo(&c->src, src);
    setuplib::CutTo(&c->dest, dest);
  } while (OS(FindNextFileW)(find, &entry));
  if (!ListedToTheEnd()) result = ERR_COPY_FAILED;
  OS(FindClose)(find);
  return result;
}

// Whether the destination is the folder `from` (tree: or lies below it), by
// identity: each folder of it that exists is compared, through links, short
// names and any other spelling.
bool IntoSource(const Path& dest, const FileId& from, bool tree) {
  Path up;
  if (!setuplib::Append(&up, dest.text, dest.length)) return false;
  up.root = dest.root;
  bool into = false;
  for (;;) {
    FileId id;
    if (setuplib::IdentityOf(up.text, &id) && setuplib::SameFile(id, from)) {
      into = true;
      break;
    }
    if (!tree || up.length <= up.root) break;
    // Up one folder, to the root at the most.
    size_t cut = up.root;
    for (size_t i = up.root; i < up.length; ++i) {
      if (setuplib::IsSeparator(up.text[i])) cut = i;
    }
    setuplib::CutTo(&up, cut);
  }
  setuplib::Free(&up);
  return into;
}

// The destination folder as a full path.
unsigned DestinationFolder(const Caller& caller, int csidl, const WCHAR* rel, Path* dest) {
  Full made;
  if (csidl == 0) {
    // Without a folder the copies would land wherever the current directory is.
    if (!rel || !rel[0]) return ERR_FOLDER_UNRESOLVED;
    made = setuplib::MakeFull(caller, rel, dest);
  } else {
    WCHAR folder[MAX_PATH];
    if (!setuplib::ResolveFolder(csidl, folder)) return ERR_COPY_DEST_FAILED;
    WCHAR* joined = setuplib::JoinBelow(folder, rel);
    if (!joined) return ERR_COPY_NO_MEMORY;
    made = setuplib::MakeFull(caller, joined, dest);
    setuplib::FreeWide(joined);
  }
  if (made == Full::kNoMemory) return ERR_COPY_NO_MEMORY;
  return made == Full::kOk ? 0 : ERR_COPY_DEST_FAILED;
}

unsigned Run(Copy* c, int csidl, const WCHAR* dest, const WCHAR* srcDir, const WCHAR* const* list,
             unsigned mode) {
  // Modes with bit 1 clear work from the list.
  if ((mode & 2u) == 0 && (list == nullptr || list[0] == nullptr)) return ERR_COPY_NOTHING;
  c->atRestart = (mode & COPY_AT_RESTART) != 0;
  mode &= ~COPY_AT_RESTART;
  const Full source = setuplib::MakeFull(c->caller, srcDir, &c->src);
  if (source == Full::kNoMemory) return ERR_COPY_NO_MEMORY;
  // Folders whose paths leave no room for a separator and a name hold
  // nothing to copy, and take nothing.
  const size_t room = setuplib::EndsInSeparator(c->src) ? 0 : 1;
  if (source != Full::kOk || !setuplib::Fits(c->caller, c->src, room)) return ERR_COPY_NOTHING;
  const unsigned resolved = DestinationFolder(c->caller, csidl, dest, &c->dest);
  if (resolved != 0) return resolved;
  if (!setuplib::Fits(c->caller, c->dest, setuplib::EndsInSeparator(c->dest) ? 0 : 1)) {
    return ERR_COPY_DEST_FAILED;
  }

  // A folder copied onto itself, or a tree into itself, would copy its own
  // copies: told by file identity, whatever the spelling.
  FileId from;
  if (setuplib::IdentityOf(c->src.text, &from) && IntoSource(c->dest, from, mode == COPY_TREE)) {
    return ERR_COPY_INTO_SOURCE;
  }
  if (setuplib::MakeDirectoryPathCore(setuplib::WideCaller(), 0, c->dest.text) != 0) {
    return ERR_COPY_DEST_FAILED;
  }
  if (mode != COPY_LISTED && mode != COPY_PATTERNS && mode != COPY_ALL_FILES && mode != COPY_TREE) {
    return ERR_COPY_BAD_MODE;
  }

  c->buffer = static_cast<char*>(OS(LocalAlloc)(LMEM_FIXED, kBufferBytes));
  if (!c->buffer) return ERR_COPY_NO_MEMORY;

  // Both folders stay held while the copy works in them; links at their ends
  // are followed, since the caller named them. A source that is not there
  // holds nothing, and the copy finds nothing in it.
  Held to;
  Held src;
  unsigned result = ERR_COPY_DEST_FAILED;
  if (Hold(c->dest, true, &to) == Entry::kFolder) {
    c->root = to.id;
    const Entry held = Hold(c->src, true, &src);
    if (held == Entry::kFolder && setuplib::SameFile(src.id, to.id)) {
      result = ERR_COPY_INTO_SOURCE;  // it became the source since it was asked
    } else if (mode == COPY_LISTED) {
      result = CopyListed(c, list);
    } else if (mode == COPY_PATTERNS) {
      result = CopyPatterns(c, list);
    } else if (mode == COPY_ALL_FILES) {
      result = 0;
      if (!CopyMatches(c, kAll, &result)) result = ERR_COPY_NOTHING;
    } else {
      result = CopyTree(c);
    }
    setuplib::LetGo(&src);
  }
  setuplib::LetGo(&to);
  return result;
}

}  // namespace

namespace setuplib {

unsigned CopyCore(const Caller& caller, int csidl, const WCHAR* dest, const WCHAR* srcDir,
                  const WCHAR* const* list, unsigned mode) {
  Copy c;
  c.caller = caller;
  unsigned result = Run(&c, csidl, dest, srcDir, list, mode);
  if (result == 0 && c.scheduled) result = RESTART_REQUIRED;
  if (c.buffer) OS(LocalFree)(c.buffer);
  Free(&c.src);
  Free(&c.dest);
  Free(&c.temp);
  return result;
}

}  // namespace setuplib

// ---- The ANSI and wide functions ----------------------------------------------------

namespace {

const WCHAR kLoneHalf[] = {0xD800, 0};

// The caller's list in UTF-16, in one block of the local heap: the pointers
// with their closing null, then the texts. A name ending in half a character
// becomes a text ending in half a character (a lone surrogate), which the core
// takes as the name of nothing. Null when no memory is left.
const WCHAR** WidenList(const Caller& caller, const char** list) {
  size_t count = 0;
  size_t units = 0;
  for (const char** p = list; *p; ++p, ++count) {
    const int n = OS(MultiByteToWideChar)(caller.codePage, 0, *p, -1, nullptr, 0);
    units += (n > 0 ? static_cast<size_t>(n) : 1) + 1;
  }
  const size_t table = (count + 1) * sizeof(const WCHAR*);
  void* block = OS(LocalAlloc)(LMEM_FIXED, table + units * sizeof(WCHAR));
  if (!block) return nullptr;
  const WCHAR** out = static_cast<const WCHAR**>(block);
  WCHAR* text = reinterpret_cast<WCHAR*>(static_cast<char*>(block) + table);
  for (size_t i = 0; i < count; ++i) {
    out[i] = text;
    const int n =
        OS(MultiByteToWideChar)(caller.codePage, 0, list[i], -1, text, static_cast<int>(units));
    size_t used = n > 0 ? static_cast<size_t>(n) : (text[0] = 0, 1);
    if (setuplib::EndsInLoneLead(list[i])) {
      text[used - 1] = kLoneHalf[0];
      text[used++] = 0;
    }
    text += used;
    units -= used;
  }
  out[count] = nullptr;
  return out;
}

}  // namespace

unsigned CopyFilesTo(int csidl, const char* dest, const char* srcDir, const char** list,
                     unsigned mode) {
  if ((mode & 2u) == 0 && (list == nullptr || list[0] == nullptr)) return ERR_COPY_NOTHING;
  // Half a character at the end of a folder names some other folder.
  if (!srcDir || setuplib::EndsInLoneLead(srcDir)) return ERR_COPY_NOTHING;
  if (setuplib::EndsInLoneLead(dest)) return ERR_COPY_DEST_FAILED;
  const Caller caller = setuplib::AnsiCaller();
  WCHAR* wideDest = nullptr;
  WCHAR* wideSrc = nullptr;
  const WCHAR** wideList = nullptr;
  unsigned result = ERR_COPY_NO_MEMORY;
  if (setuplib::Widen(caller, dest, &wideDest) && setuplib::Widen(caller, srcDir, &wideSrc) &&
      ((mode & 2u) != 0 || (wideList = WidenList(caller, list)) != nullptr)) {
    result = setuplib::CopyCore(caller, csidl, wideDest, wideSrc, wideList, mode);
  }
  if (wideList) OS(LocalFree)(wideList);
  setuplib::FreeWide(wideSrc);
  setuplib::FreeWide(wideDest);
  return result;
}

unsigned CopyFilesToW(int csidl, const WCHAR* dest, const WCHAR* srcDir, const WCHAR** list,
                      unsigned mode) {
  return setuplib::CopyCore(setuplib::WideCaller(), csidl, dest, srcDir, list, mode);
}

// ---- CopyFilesToList ------------------------------------------------------------
// Splits the list itself instead of using MbTokenize: the tokeniser keeps one
// position for the whole process, and the caller may be in the middle of its
// own tokenisation.

namespace {

constexpr char kListSeparator = '|';

// Bytes of the list character at p: a lead byte takes the next byte with it,
// whatever it is (in code page 932 a trail byte may be 0x7C), unless that is
// the terminator.
size_t ListCharLength(const bool* leads, const char* p) {
  return (setuplib::IsLead(leads, *p) && p[1] != '\0') ? 2 : 1;
}

// Number of non-empty entries of list.
size_t CountListEntries(const bool* leads, const char* list) {
  size_t count = 0;
  bool inEntry = false;
  for (const char* p = list; *p; p += ListCharLength(leads, p)) {
    if (*p == kListSeparator) {
      inEntry = false;
    } else if (!inEntry) {
      inEntry = true;
      ++count;
    }
  }
  return count;
}

}  // namespace

unsigned CopyFilesToList(int csidl, const char* dest, const char* srcDir, const char* list,
                         unsigned mode) {
  // Modes with bit 1 set never read the list: it is not looked at either.
  if ((mode & 2u) != 0 || list == nullptr) {
    return CopyFilesTo(csidl, dest, srcDir, nullptr, mode);
  }
  const bool* leads = setuplib::LeadBytes();
  const size_t count = CountListEntries(leads, list);
  if (count == 0) {
    const char* none[] = {nullptr};
    return CopyFilesTo(csidl, dest, srcDir, none, mode);
  }

  // One block: the entry pointers with their closing null, then a copy of the
  // list that is cut into entries in place.
  const size_t length = strlen(list);
  const size_t table = (count + 1) * sizeof(const char*);
  void* block = OS(LocalAlloc)(LMEM_FIXED, table + length + 1);
  if (!block) return ERR_COPY_NO_MEMORY;
  const char** entries = static_cast<const char**>(block);
  char* text = static_cast<char*>(block) + table;
  memcpy(text, list, length + 1);

  // Entries are taken byte for byte, spaces included; empty ones are skipped.
  // An entry too long for a path is handed on all the same: the copy reports
  // it like any name whose path does not fit, and goes on with the others.
  size_t n = 0;
  char* start = nullptr;
  for (char* p = text;; p += ListCharLength(leads, p)) {
    const bool end = *p == '\0';
    if (end || *p == kListSeparator) {
      if (start) entries[n++] = start;
      start = nullptr;
      if (end) break;
      *p = '\0';
    } else if (!start) {
      start = p;
    }
  }
  entries[n] = nullptr;

  const unsigned result = CopyFilesTo(csidl, dest, srcDir, entries, mode);
  OS(LocalFree)(block);
  return result;
}

unsigned CopyFilesToListW(int csidl, const WCHAR* dest, const WCHAR* srcDir, const WCHAR* list,
                          unsigned mode) {
  // Modes with bit 1 set never read the list: it is not looked at either.
  if ((mode & 2u) != 0 || list == nullptr) return CopyFilesToW(csidl, dest, srcDir, nullptr, mode);
  const WCHAR bar = '|';
  size_t count = 0;
  bool inEntry = false;
  const size_t length = setuplib::Length(list);
  for (size_t i = 0; i < length; ++i) {
    if (list[i] == bar) {
      inEntry = false;
    } else if (!inEntry) {
      inEntry = true;
      ++count;
    }
  }
  // One block: the entry pointers with their closing null, then a copy of the
  // list cut into entries in place.
  const size_t table = (count + 1) * sizeof(const WCHAR*);
  void* block = OS(LocalAlloc)(LMEM_FIXED, table + (length + 1) * sizeof(WCHAR));
  if (!block) return ERR_COPY_NO_MEMORY;
  const WCHAR** entries = static_cast<const WCHAR**>(block);
  WCHAR* text = reinterpret_cast<WCHAR*>(static_cast<char*>(block) + table);
  memcpy(text, list, (length + 1) * sizeof(WCHAR));
  size_t n = 0;
  WCHAR* start = nullptr;
  for (size_t i = 0;; ++i) {
    const bool end = text[i] == 0;
    if (end || text[i] == bar) {
      if (start) entries[n++] = start;
      start = nullptr;
      if (end) break;
      text[i] = 0;
    } else if (!start) {
      start = text + i;
    }
  }
  entries[n] = nullptr;
  const unsigned result = CopyFilesToW(csidl, dest, srcDir, entries, mode);
  OS(LocalFree)(block);
  return result;
}
