// CopyFilesTo: copies listed files, wildcard matches, every plain file of a
// folder, or a whole folder tree into a destination folder that it creates.
//
// Every target lies inside the destination: names from the caller's list may
// not climb out of it or name another drive, a folder tree is never copied
// into itself, and folder links in the source are never walked.
#include <cstring>

#include "setuplib/internal.h"

namespace {

using setuplib::CharBytes;
using setuplib::EndsInLoneLead;
using setuplib::FullPath;
using setuplib::IsLink;
using setuplib::IsSameOrBelow;
using setuplib::IsSeparator;
using setuplib::JoinPath;
using setuplib::LeadBytes;

using setuplib::Entry;
using setuplib::FileId;
using setuplib::Held;
using setuplib::IsOneName;
using setuplib::IsSelfOrParent;

bool IsFolder(const WIN32_FIND_DATAA& entry) { return setuplib::IsFolder(entry.dwFileAttributes); }

// Whether a listing stopped because it had nothing more to give, rather than
// because listing failed part way.
bool ListedToTheEnd() { return OS(GetLastError)() == ERROR_NO_MORE_FILES; }

// Attributes a copy carries over.
constexpr DWORD kCarried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Removes what a failed copy left at target: a partial file is no copy.
void RemovePartial(const char* target, DWORD attrs) {
  const DWORD error = OS(GetLastError)();
  if (attrs & FILE_ATTRIBUTE_READONLY) OS(SetFileAttributesA)(target, FILE_ATTRIBUTE_NORMAL);
  OS(DeleteFileA)(target);
  OS(SetLastError)(error);
}

// Copies the file source, as its listing entry describes it, to target:
// contents, attributes and last write time. Through handles rather than
// CopyFileA, which looks a new target up twice (a scan of its folder each
// time on some platforms). False, with the platform's error, when it failed.
bool CopyContents(const char* source, const WIN32_FIND_DATAA& info, const char* target) {
  // No writer may share the source: a target that is the source itself under
  // another name (a link) then can't be emptied before it is read.
  HANDLE in = OS(CreateFileA)(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const DWORD attrs = (info.dwFileAttributes & kCarried) | FILE_ATTRIBUTE_ARCHIVE;
  HANDLE out = OS(CreateFileA)(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, attrs | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    const DWORD error = OS(GetLastError)();
    OS(CloseHandle)(in);
    OS(SetLastError)(error);
    return false;
  }
  bool ok = true;
  char buffer[32768];
  for (;;) {
    DWORD got = 0;
    DWORD put = 0;
    if (!OS(ReadFile)(in, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!OS(WriteFile)(out, buffer, got, &put, nullptr) || put != got) {
      ok = false;
      break;
    }
  }
  ok = ok && OS(SetFileTime)(out, nullptr, nullptr, &info.ftLastWriteTime);
  const DWORD error = OS(GetLastError)();
  OS(CloseHandle)(in);
  if (!OS(CloseHandle)(out)) ok = false;
  if (ok) return true;
  OS(SetLastError)(error);
  RemovePartial(target, attrs);
  return false;
}

// Copies source over target. The target's attributes are touched only when
// they stand in the way (read-only, hidden or system) and are put back when
// the copy still fails.
bool CopyOver(const char* source, const WIN32_FIND_DATAA& info, const char* target) {
  if (CopyContents(source, info, target)) return true;
  if (OS(GetLastError)() != ERROR_ACCESS_DENIED) return false;
  const DWORD attrs = OS(GetFileAttributesA)(target);
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) || IsLink(attrs) ||
      !(attrs & kCarried)) {
    return false;
  }
  if (!OS(SetFileAttributesA)(target, FILE_ATTRIBUTE_NORMAL)) return false;
  if (CopyContents(source, info, target)) return true;
  OS(SetFileAttributesA)(target, attrs & setuplib::kSettableAttributes);
  return false;
}

// Folders below are passed with a backslash at their end, so that names join
// onto them as they are (a drive's root has one of its own).

// Copies srcDir + the entry's name to destDir + name (the caller's spelling of
// it). False when the copy failed or either path does not fit.
bool CopyOne(const char* destDir, const char* srcDir, const WIN32_FIND_DATAA& entry,
             const char* name) {
  char source[MAX_PATH];
  char target[MAX_PATH];
  return JoinPath(source, MAX_PATH, {srcDir, name}) &&
         JoinPath(target, MAX_PATH, {destDir, name}) && CopyOver(source, entry, target);
}

// Copies every plain file that the listing of `pattern` (a path in srcDir)
// returns; folders, "." and ".." among them, are passed over. A failed copy,
// or a listing that fails part way, sets *result to ERR_COPY_FAILED and copying
// goes on. Returns false when the listing can't be opened.
bool CopyMatches(const char* pattern, const char* destDir, const char* srcDir, unsigned* result) {
  WIN32_FIND_DATAA entry;
  HANDLE find = OS(FindFirstFileA)(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (IsFolder(entry)) continue;
    // A name that is not one name (a look-alike of a separator, listed
    // best-fit) would be read and written somewhere else.
    if (!IsOneName(entry.cFileName) || !CopyOne(destDir, srcDir, entry, entry.cFileName)) {
      *result = ERR_COPY_FAILED;
    }
  } while (OS(FindNextFileA)(find, &entry));
  if (!ListedToTheEnd()) *result = ERR_COPY_FAILED;
  OS(FindClose)(find);
  return true;
}

// A name from the caller's list that may be used below srcDir and destDir:
// one that stays inside both, and whose target, as the platform reads it,
// does too.
bool NameStaysInside(const char* destDir, const char* name) {
  if (!setuplib::StaysInside(name)) return false;
  char target[MAX_PATH];
  char full[MAX_PATH];
  return JoinPath(target, MAX_PATH, {destDir, name}) && FullPath(target, full) &&
         IsSameOrBelow(full, destDir);
}

// The listing entry of what is at path. False when nothing is, or when the
// path holds a wildcard (which names no file, however many it matches).
bool LookUp(const char* path, WIN32_FIND_DATAA* entry) {
  if (strpbrk(path, "*?")) return false;  // below any trail byte's range
  HANDLE find = OS(FindFirstFileA)(path, entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  OS(FindClose)(find);
  return true;
}

// Holds every folder that exists between destDir and the target of name,
// in order, into held (room for MAX_PATH of them). False when one of them is
// a link (what it points at lies outside) or can't be held; *count tells how
// many are held either way, for the caller to let go.
bool HoldFoldersOnTheWay(const char* destDir, const char* name, Held* held, size_t* count) {
  const bool* leads = LeadBytes();
  char folder[MAX_PATH];
  const size_t base = strlen(destDir);
  *count = 0;
  for (size_t i = 0; size_t c = CharBytes(leads, name + i); i += c) {
    if (c != 1 || !IsSeparator(name[i]) || i == 0) continue;
    if (!JoinPath(folder, MAX_PATH, {destDir, name})) return false;
    folder[base + i] = 0;
    const Entry what = setuplib::HoldFolder(folder, false, &held[*count]);
    if (what == Entry::kMissing) return true;  // nothing below it to go through
    if (what != Entry::kFolder) return false;
    ++*count;
  }
  return true;
}

void LetGoAll(Held* held, size_t count) {
  for (size_t i = 0; i < count; ++i) setuplib::LetGo(&held[i]);
}

unsigned CopyListed(const char* destDir, const char* srcDir, const char** list) {
  unsigned result = 0;
  for (; *list; ++list) {
    const char* name = *list;
    char source[MAX_PATH];
    WIN32_FIND_DATAA entry;
    if (EndsInLoneLead(name)) {
      result = ERR_COPY_SOURCE_MISSING;  // half a character names no file
    } else if (!NameStaysInside(destDir, name) || setuplib::NamesDevice(name) ||
               !JoinPath(source, MAX_PATH, {srcDir, name})) {
      result = ERR_COPY_FAILED;
    } else if (!LookUp(source, &entry)) {
      result = ERR_COPY_SOURCE_MISSING;
    } else if (IsFolder(entry)) {
      result = ERR_COPY_FAILED;
    } else {
      // The folders on the way stay held while the target is written.
      Held held[MAX_PATH / 2];
      size_t count = 0;
      if (!HoldFoldersOnTheWay(destDir, name, held, &count)) {
        result = ERR_COPY_DEST_FAILED;
      } else if (!CopyOne(destDir, srcDir, entry, name)) {
        result = ERR_COPY_FAILED;
      }
      LetGoAll(held, count);
    }
  }
  return result;
}

// Length of the folder part of a pattern with its backslash ("sub\*.dll" gives
// 4), 0 when it has none.
size_t FolderPartBytes(const char* pattern) {
  const bool* leads = LeadBytes();
  size_t folder = 0;
  for (size_t i = 0; size_t c = CharBytes(leads, pattern + i); i += c) {
    if (c == 1 && IsSeparator(pattern[i])) folder = i + 1;
  }
  return folder;
}

unsigned CopyPatterns(const char* destDir, const char* srcDir, const char** list) {
  unsigned result = 0;
  for (; *list; ++list) {
    const char* pattern = *list;
    if (EndsInLoneLead(pattern)) {
      result = ERR_COPY_SOURCE_MISSING;  // matches nothing
      continue;
    }
    // Matches are copied from the folder the pattern names, below srcDir.
    char search[MAX_PATH];
    char folder[MAX_PATH];
    if (!setuplib::StaysInside(pattern) || setuplib::NamesDevice(pattern) ||
        !JoinPath(search, MAX_PATH, {srcDir, pattern})) {
      result = ERR_COPY_FAILED;
      continue;
    }
    memcpy(folder, search, MAX_PATH);
    folder[strlen(srcDir) + FolderPartBytes(pattern)] = 0;
    // A pattern that lists only directories still counts as matched.
    if (!CopyMatches(search, destDir, folder, &result)) result = ERR_COPY_SOURCE_MISSING;
  }
  return result;
}

unsigned CopyAllFiles(const char* destDir, const char* srcDir) {
  char pattern[MAX_PATH];
  unsigned result = 0;
  if (!JoinPath(pattern, MAX_PATH, {srcDir, "*.*"})) return ERR_COPY_NOTHING;
  if (!CopyMatches(pattern, destDir, srcDir, &result)) return ERR_COPY_NOTHING;
  return result;
}

// Holds the folder path (which ends in a backslash) as HoldFolder does. A
// root keeps its backslash: without it, it names the drive's current folder.
Entry HoldTreeFolder(char* path, Held* held, bool follow = false) {
  const size_t len = strlen(path);
  if (len == setuplib::RootLength(path)) return setuplib::HoldFolder(path, follow, held);
  path[len - 1] = 0;
  const Entry what = setuplib::HoldFolder(path, follow, held);
  path[len - 1] = '\\';
  return what;
}

// Makes the folder (with a backslash at its end) that a tree copy goes on in,
// and holds it. One that exists already will do, unless it is a link: what
// that points at lies outside the destination.
bool MakeTreeFolder(char* path, Held* held) {
  const size_t len = strlen(path);
  path[len - 1] = 0;
  const bool made = OS(CreateDirectoryA)(path, nullptr) != 0;
  const bool there = made || OS(GetLastError)() == ERROR_ALREADY_EXISTS;
  path[len - 1] = '\\';
  return there && HoldTreeFolder(path, held) == Entry::kFolder;
}

// Copies the folder srcDir into destDir, both held: its plain files, and each
// sub-folder into a sub-folder of the same name, in one listing. Each
// sub-folder is held on both sides while it is copied; folder links are
// passed over, and a source folder that is the destination (root) is never
// entered. 0 when everything was copied; otherwise the last failure seen.
unsigned CopyTree(const char* destDir, const char* srcDir, const FileId& root) {
  char pattern[MAX_PATH];
  if (!JoinPath(pattern, MAX_PATH, {srcDir, "*.*"})) return ERR_COPY_NOTHING;
  WIN32_FIND_DATAA entry;
  HANDLE find = OS(FindFirstFileA)(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return ERR_COPY_NOTHING;
  unsigned result = 0;
  do {
    if (!IsFolder(entry)) {
      if (!IsOneName(entry.cFileName) || !CopyOne(destDir, srcDir, entry, entry.cFileName)) {
        result = ERR_COPY_FAILED;
      }
      continue;
    }
    if (IsSelfOrParent(entry.cFileName) || IsLink(entry.dwFileAttributes)) continue;
    char subDest[MAX_PATH];
    char subSrc[MAX_PATH];
    if (!IsOneName(entry.cFileName) ||
        !JoinPath(subSrc, MAX_PATH, {srcDir, entry.cFileName, "\\"}) ||
        !JoinPath(subDest, MAX_PATH, {destDir, entry.cFileName, "\\"})) {
      result = ERR_COPY_FAILED;
      continue;
    }
    Held from;
    const Entry what = HoldTreeFolder(subSrc, &from);
    if (what == Entry::kLink || what == Entry::kMissing) continue;  // a link by now, or gone
    if (what != Entry::kFolder) {
      result = ERR_COPY_FAILED;
      continue;
    }
    if (setuplib::SameFile(from.id, root)) {
      result = ERR_COPY_INTO_SOURCE;
    } else {
      Held to;
      if (!MakeTreeFolder(subDest, &to)) {
        result = ERR_COPY_DEST_FAILED;
      } else {
        const unsigned sub = CopyTree(subDest, subSrc, root);
        if (sub != 0) result = sub;
      }
      setuplib::LetGo(&to);
    }
    setuplib::LetGo(&from);
  } while (OS(FindNextFileA)(find, &entry));
  if (!ListedToTheEnd()) result = ERR_COPY_FAILED;
  OS(FindClose)(find);
  return result;
}

// Puts a backslash at the end of a full folder path, unless it is a root that
// has one. False when it does not fit.
bool EndWithSeparator(char* folder) {
  const size_t len = strlen(folder);
  if (len > 0 && len == setuplib::RootLength(folder) && IsSeparator(folder[len - 1])) return true;
  return JoinPath(folder, MAX_PATH, {folder, "\\"});
}

// Whether the full folder path dest is the folder `from` (tree: or lies
// below it), by identity: each folder of dest that exists is compared, through
// links, short names and any other spelling.
bool IntoSource(const char* dest, const FileId& from, bool tree) {
  char folder[MAX_PATH];
  if (!JoinPath(folder, MAX_PATH, {dest})) return false;
  const size_t root = setuplib::RootLength(folder);
  const bool* leads = LeadBytes();
  for (;;) {
    FileId id;
    if (setuplib::IdentityOf(folder, &id) && setuplib::SameFile(id, from)) return true;
    if (!tree || strlen(folder) <= root) return false;
    // Up one folder, to the root at the most.
    size_t cut = root;
    for (size_t i = root; size_t c = CharBytes(leads, folder + i); i += c) {
      if (c == 1 && IsSeparator(folder[i])) cut = i;
    }
    folder[cut] = 0;
  }
}

// The destination folder as a full path, into dest (MAX_PATH bytes).
unsigned DestinationFolder(int csidl, const char* rel, char* dest) {
  if (csidl == 0) {
    // Without a folder the copies would land wherever the current directory is.
    if (!rel || !rel[0]) return ERR_FOLDER_UNRESOLVED;
    return FullPath(rel, dest) ? 0 : ERR_COPY_DEST_FAILED;
  }
  char folder[MAX_PATH];
  char joined[MAX_PATH];
  memset(folder, 0, sizeof folder);
  if (!setuplib::ResolveFolder(csidl, folder) || !setuplib::JoinBelow(joined, folder, rel) ||
      !FullPath(joined, dest)) {
    return ERR_COPY_DEST_FAILED;
  }
  return 0;
}

}  // namespace

unsigned CopyFilesTo(int csidl, const char* dest, const char* srcDir, const char** list,
                     unsigned mode) {
  // Modes with bit 1 clear work from the list.
  if ((mode & 2u) == 0 && (list == nullptr || list[0] == nullptr)) return ERR_COPY_NOTHING;
  char source[MAX_PATH];
  if (!FullPath(srcDir, source)) return ERR_COPY_NOTHING;
  char destDir[MAX_PATH];
  const unsigned resolved = DestinationFolder(csidl, dest, destDir);
  if (resolved != 0) return resolved;

  // A folder copied onto itself, or a tree into itself, would copy its own
  // copies: told by file identity, whatever the spelling.
  FileId from;
  const bool sourceThere = setuplib::IdentityOf(source, &from);
  if (sourceThere && IntoSource(destDir, from, mode == COPY_TREE)) return ERR_COPY_INTO_SOURCE;
  if (!EndWithSeparator(source)) return ERR_COPY_NOTHING;
  if (!EndWithSeparator(destDir) || MakeDirectoryPath(0, destDir) != 0) {
    return ERR_COPY_DEST_FAILED;
  }
  if (mode != COPY_LISTED && mode != COPY_PATTERNS && mode != COPY_ALL_FILES && mode != COPY_TREE) {
    return ERR_COPY_BAD_MODE;
  }

  // Both folders stay held while the copy works in them. A source that is
  // not there holds nothing, and the copy finds nothing in it.
  Held to;
  Held src;
  unsigned result = ERR_COPY_DEST_FAILED;
  // Links at their ends are followed: the caller named them.
  if (HoldTreeFolder(destDir, &to, true) == Entry::kFolder) {
    const Entry held = HoldTreeFolder(source, &src, true);
    if (held == Entry::kFolder && setuplib::SameFile(src.id, to.id)) {
      result = ERR_COPY_INTO_SOURCE;  // it became the source since it was asked
    } else if (mode == COPY_LISTED) {
      result = CopyListed(destDir, source, list);
    } else if (mode == COPY_PATTERNS) {
      result = CopyPatterns(destDir, source, list);
    } else if (mode == COPY_ALL_FILES) {
      result = CopyAllFiles(destDir, source);
    } else {
      result = CopyTree(destDir, source, to.id);
    }
    setuplib::LetGo(&src);
  }
  setuplib::LetGo(&to);
  return result;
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
