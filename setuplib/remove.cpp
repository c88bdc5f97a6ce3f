// Removal: one file, an empty directory, a whole directory tree.
//
// A link (a directory symbolic link, a junction, a mount point, a file link) is
// removed as the link itself and never entered: what it points at, wherever
// that is, is not the caller's to remove.
#include <cstring>

#include "setuplib/internal.h"

namespace {

using setuplib::EndsInLoneLead;
using setuplib::IsLink;
using setuplib::JoinPath;

// Working buffers come from the local heap: a path of MAX_PATH bytes plus the
// terminator.
constexpr SIZE_T kWorkSize = MAX_PATH + 1;

char* AllocWork() { return static_cast<char*>(OS(LocalAlloc)(LMEM_ZEROINIT, kWorkSize)); }

void FreeWork(char* buf) {
  if (buf) OS(LocalFree)(buf);
}

// "." and ".." are matched by name: a drive's root lists neither, and its
// first entry is a real one.
using setuplib::IsFolder;
using setuplib::IsSelfOrParent;

// Clears the read-only bit and keeps every other attribute. True when it was
// set and is now clear, so that a failure after it can put it back.
bool ClearReadOnly(const char* path, DWORD attrs) {
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return false;
  const DWORD keep = attrs & setuplib::kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
  return OS(SetFileAttributesA)(path, keep ? keep : FILE_ATTRIBUTE_NORMAL) != 0;
}

// Puts attributes back after a removal that failed, leaving the last error as
// the removal set it.
void PutBack(const char* path, DWORD attrs) {
  const DWORD error = OS(GetLastError)();
  OS(SetFileAttributesA)(path, attrs & setuplib::kSettableAttributes);
  OS(SetLastError)(error);
}

// Deletes a file, read-only or not; on failure its attributes are as before.
bool DeleteEntry(const char* path, DWORD attrs) {
  const bool cleared = ClearReadOnly(path, attrs);
  if (OS(DeleteFileA)(path)) return true;
  if (cleared) PutBack(path, attrs);
  return false;
}

// Removes an empty directory, read-only or not; on failure its attributes are
// as before.
bool RemoveFolder(const char* path, DWORD attrs) {
  const bool cleared = IsFolder(attrs) && ClearReadOnly(path, attrs);
  if (OS(RemoveDirectoryA)(path)) return true;
  if (cleared) PutBack(path, attrs);
  return false;
}

// Removes a link itself, never what it points at.
bool RemoveLink(const char* path, DWORD attrs) {
  return IsFolder(attrs) ? RemoveFolder(path, attrs) : DeleteEntry(path, attrs);
}

using setuplib::Entry;
using setuplib::Held;

// Removes what lies below the folder held as dir and then dir itself, best
// effort, with two working buffers for dir's level. The folder stays held
// while its entries go, so nobody can swap it for a link meanwhile; it is let
// go to be removed. Returns how many entries stayed, dir included when it
// stays.
unsigned RemoveTree(const char* dir, Held* held, char* pattern, char* entry);

// Removes the folder at path with everything below it, as it is when it is
// opened: a link in its place is removed as itself. Returns how many entries
// stayed.
unsigned RemoveFolderTree(const char* path) {
  Held held;
  switch (setuplib::HoldFolder(path, false, &held)) {
    case Entry::kMissing:
      return 0;
    case Entry::kFolder:
      break;
    case Entry::kLink:
      return RemoveLink(path, held.attrs) ? 0 : 1;
    case Entry::kFile:
      return DeleteEntry(path, held.attrs) ? 0 : 1;
    default:
      return 1;
  }
  char* pattern = AllocWork();
  char* entry = AllocWork();
  // Without them nothing below can be named, so the folder stays.
  const unsigned remaining = pattern && entry ? RemoveTree(path, &held, pattern, entry) : 1;
  setuplib::LetGo(&held);
  FreeWork(pattern);
  FreeWork(entry);
  return remaining;
}

// Removes the entry at path that a listing described with attrs. Returns
// how many entries stayed.
unsigned RemoveEntry(const char* path, DWORD attrs) {
  if (IsLink(attrs)) return RemoveLink(path, attrs) ? 0 : 1;
  if (IsFolder(attrs)) return RemoveFolderTree(path);
  Held held;
  switch (setuplib::OpenFileToRemove(path, attrs, &held)) {
    case Entry::kMissing:
      return 0;
    case Entry::kUnopened:
      return 1;
    default:
      return setuplib::DeleteHeld(path, &held) ? 0 : 1;
  }
}

unsigned RemoveTree(const char* dir, Held* held, char* pattern, char* entry) {
  unsigned remaining = 0;
  if (JoinPath(pattern, kWorkSize, {dir, "\\*.*"})) {
    WIN32_FIND_DATAA found;
    HANDLE list = OS(FindFirstFileA)(pattern, &found);
    if (list != INVALID_HANDLE_VALUE) {
      do {
        if (IsSelfOrParent(found.cFileName)) continue;
        // A name that is not one name (listed best-fit, or a device) and a
        // path that does not fit would both name another file.
        if (!setuplib::IsOneName(found.cFileName) ||
            !JoinPath(entry, kWorkSize, {dir, "\\", found.cFileName})) {
          ++remaining;
        } else {
          remaining += RemoveEntry(entry, found.dwFileAttributes);
        }
      } while (OS(FindNextFileA)(list, &found));
      // A listing that ends early leaves entries behind; dir then stays too
      // and is counted below.
      OS(FindClose)(list);
    }
  }
  // Let go to remove it: a folder is held without delete sharing, which
  // keeps its own holder out too.
  setuplib::LetGo(held);
  if (!RemoveFolder(dir, held->attrs)) ++remaining;
  return remaining;
}

}  // namespace

unsigned DeleteOneFile(const char* path) {
  if (!path || EndsInLoneLead(path)) return ERR_DELETE_NOT_FOUND;
  const DWORD attrs = OS(GetFileAttributesA)(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return ERR_DELETE_NOT_FOUND;
  if (DeleteEntry(path, attrs)) return 0;
  return ERR_DELETE_FAILED | (OS(GetLastError)() & 0xFFFFu);
}

unsigned RemoveEmptyDirectory(const char* path) {
  if (!path || EndsInLoneLead(path)) return ERR_RMDIR_NOT_FOUND;
  const DWORD attrs = OS(GetFileAttributesA)(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return ERR_RMDIR_NOT_FOUND;
  if (IsLink(attrs)) {
    RemoveLink(path, attrs);
    return 0;
  }
  char* pattern = AllocWork();
  if (!pattern) return ERR_RMDIR_NO_MEMORY;

  // A directory that can't be listed counts as empty; removing it then fails
  // unless it really is.
  unsigned entries = 0;
  if (JoinPath(pattern, kWorkSize, {path, "\\*.*"})) {
    WIN32_FIND_DATAA found;
    HANDLE list = OS(FindFirstFileA)(pattern, &found);
    if (list != INVALID_HANDLE_VALUE) {
      do {
        if (!IsSelfOrParent(found.cFileName)) ++entries;
      } while (entries == 0 && OS(FindNextFileA)(list, &found));
      OS(FindClose)(list);
    }
  }
  FreeWork(pattern);

  if (entries != 0) return ERR_RMDIR_NOT_EMPTY;
  RemoveFolder(path, attrs);
  return 0;
}

unsigned RemoveDirectoryTreeEx(const char* path, unsigned* remaining) {
  if (!path || EndsInLoneLead(path)) return ERR_TREE_NOT_FOUND;
  // Names are joined onto the full path: "D:" alone means D:'s current
  // directory, and must never become "D:\\". A drive or share root is refused
  // before anything is asked of it.
  char full[MAX_PATH];
  const bool named = setuplib::FullPath(path, full);
  if (named) {
    const size_t root = setuplib::RootLength(full);
    if (root == 0 || full[root] == 0) return ERR_TREE_REFUSED;
  }
  const DWORD attrs = OS(GetFileAttributesA)(named ? full : path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return ERR_TREE_NOT_FOUND;

  unsigned left = 1;  // a path too long to name anything below it stays
  if (named) {
    // Working memory for the top level is asked for before anything goes.
    char* pattern = AllocWork();
    char* entry = AllocWork();
    FreeWork(pattern);
    FreeWork(entry);
    if (!pattern || !entry) return ERR_TREE_NO_MEMORY;
    if (IsLink(attrs)) {
      left = RemoveLink(full, attrs) ? 0 : 1;
    } else if (IsFolder(attrs)) {
      left = RemoveFolderTree(full);
    }  // a file is no tree: it stays
  }
  if (remaining) *remaining = left;
  return 0;
}

unsigned RemoveDirectoryTree(const char* path) { return RemoveDirectoryTreeEx(path, nullptr); }
