// Removal: one file, an empty directory, a whole directory tree.
//
// A link (a directory symbolic link, a junction, a mount point, a file link) is
// removed as the link itself and never entered: what it points at, wherever
// that is, is not the caller's to remove.
#include "setuplib/internal.h"

namespace {

using setuplib::AnsiCaller;
using setuplib::Caller;
using setuplib::Entry;
using setuplib::Full;
using setuplib::Held;
using setuplib::IsFolder;
using setuplib::IsLink;
using setuplib::Path;

// Clears the read-only bit and keeps every other attribute. True when it was
// set and is now clear, so that a failure after it can put it back.
bool ClearReadOnly(const WCHAR* path, DWORD attrs) {
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return false;
  const DWORD keep = attrs & setuplib::kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
  return OS(SetFileAttributesW)(path, keep ? keep : FILE_ATTRIBUTE_NORMAL) != 0;
}

// Puts attributes back after a removal that failed, leaving the last error as
// the removal set it.
void PutBack(const WCHAR* path, DWORD attrs) {
  const DWORD error = OS(GetLastError)();
  OS(SetFileAttributesW)(path, attrs & setuplib::kSettableAttributes);
  OS(SetLastError)(error);
}

// Deletes a file, read-only or not; on failure its attributes are as before.
bool DeleteEntry(const WCHAR* path, DWORD attrs) {
  const bool cleared = ClearReadOnly(path, attrs);
  if (OS(DeleteFileW)(path)) return true;
  if (cleared) PutBack(path, attrs);
  return false;
}

// Removes an empty directory, read-only or not; on failure its attributes are
// as before.
bool RemoveFolder(const WCHAR* path, DWORD attrs) {
  const bool cleared = IsFolder(attrs) && ClearReadOnly(path, attrs);
  if (OS(RemoveDirectoryW)(path)) return true;
  if (cleared) PutBack(path, attrs);
  return false;
}

// Removes a link itself, never what it points at.
bool RemoveLink(const WCHAR* path, DWORD attrs) {
  return IsFolder(attrs) ? RemoveFolder(path, attrs) : DeleteEntry(path, attrs);
}

// One removal's state: how the caller names files, and whether what is in
// use may be deleted at the next restart instead (and how much was).
struct Removal {
  Caller caller;
  bool atRestart = false;
  unsigned scheduled = 0;
};

// Whether a failure to delete means the entry is in use.
bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// After a deletion failed with the platform's error: where the caller opted
// in and the entry is in use, its deletion is recorded for the next restart.
// Returns how many entries stay (0 when it was scheduled, 1 otherwise).
unsigned StaysOrScheduled(Removal* r, const WCHAR* path) {
  if (!r->atRestart || !InUse(OS(GetLastError)())) return 1;
  if (!OS(MoveFileExW)(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return 1;
  ++r->scheduled;
  return 0;
}

unsigned RemoveFolderTree(Removal* r, Path* path);

// Removes the entry at path that a listing described with attrs. Returns how
// many entries stayed.
unsigned RemoveEntry(Removal* r, Path* path, DWORD attrs) {
  if (IsLink(attrs)) return RemoveLink(path->text, attrs) ? 0 : StaysOrScheduled(r, path->text);
  if (IsFolder(attrs)) return RemoveFolderTree(r, path);
  Held held;
  switch (setuplib::OpenFileToRemove(path->text, attrs, &held)) {
    case Entry::kMissing:
      return 0;
    case Entry::kUnopened:
      return StaysOrScheduled(r, path->text);
    default:
      return setuplib::DeleteHeld(path->text, &held) ? 0 : StaysOrScheduled(r, path->text);
  }
}

// Removes what lies below the folder held as dir and then dir itself, best
// effort. The folder stays held while its entries go, so nobody can swap it
// for a link meanwhile; it is let go to be removed (a folder held without
// delete sharing keeps its own holder out too). Each entry's path is dir's,
// appended and cut again. Returns how many entries stayed, dir included when
// it stays.
unsigned RemoveTree(Removal* r, Path* dir, Held* held) {
  const size_t base = dir->length;
  const unsigned scheduledBefore = r->scheduled;
  unsigned remaining = 0;
  WIN32_FIND_DATAW found;
  HANDLE list = INVALID_HANDLE_VALUE;
  if (setuplib::AppendAscii(dir, "\\*")) list = OS(FindFirstFileW)(dir->text, &found);
  setuplib::CutTo(dir, base);
  if (list != INVALID_HANDLE_VALUE) {
    do {
      if (setuplib::IsSelfOrParent(found.cFileName)) continue;
      // A name that is not one name, and a path that does not fit (or finds
      // no memory), would name another file or none: such entries stay.
      if (!setuplib::IsOneName(found.cFileName) || !setuplib::AppendSeparator(dir) ||
          !setuplib::Append(dir, found.cFileName) || !setuplib::Fits(r->caller, *dir)) {
        ++remaining;
      } else {
        remaining += RemoveEntry(r, dir, found.dwFileAttributes);
      }
      setuplib::CutTo(dir, base);
    } while (OS(FindNextFileW)(list, &found));
    // A listing that ends early leaves entries behind; dir then stays too and
    // is counted below.
    OS(FindClose)(list);
  }
  setuplib::LetGo(held);
  if (!RemoveFolder(dir->text, held->attrs)) {
    // A folder that holds only what waits for the restart goes after it, at
    // the restart too.
    const bool onlyScheduled = remaining == 0 && r->scheduled > scheduledBefore;
    if (onlyScheduled && r->atRestart &&
        OS(MoveFileExW)(dir->text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      ++r->scheduled;
    } else {
      ++remaining;
    }
  }
  return remaining;
}

// Removes the folder at path with everything below it, as it is when it is
// opened: a link in its place is removed as itself. Returns how many entries
// stayed.
unsigned RemoveFolderTree(Removal* r, Path* path) {
  Held held;
  switch (setuplib::HoldFolder(path->text, false, &held)) {
    case Entry::kMissing:
      return 0;
    case Entry::kFolder:
      return RemoveTree(r, path, &held);
    case Entry::kLink:
      return RemoveLink(path->text, held.attrs) ? 0 : StaysOrScheduled(r, path->text);
    case Entry::kFile:
      return DeleteEntry(path->text, held.attrs) ? 0 : StaysOrScheduled(r, path->text);
    default:
      return 1;
  }
}

}  // namespace

namespace setuplib {

unsigned DeleteOneFileCore(const Caller& caller, const WCHAR* path, bool atRestart) {
  Path full;
  const Full made = MakeFull(caller, path, &full);
  if (made == Full::kNoMemory) return ERR_DELETE_FAILED | ERROR_NOT_ENOUGH_MEMORY;
  const DWORD attrs =
      made == Full::kOk ? OS(GetFileAttributesW)(full.text) : INVALID_FILE_ATTRIBUTES;
  unsigned result = ERR_DELETE_NOT_FOUND;
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    result = 0;
    if (!DeleteEntry(full.text, attrs)) {
      // In use, with the caller's leave: deleted at the next restart. A refusal
      // to record that (no rights to the machine's registry) is the failure;
      // a refusal that gives no reason leaves the deletion's own.
      const DWORD deletion = OS(GetLastError)();
      if (atRestart && !IsFolder(attrs) && InUse(deletion) &&
          OS(MoveFileExW)(full.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        result = RESTART_REQUIRED;
      } else {
        const DWORD error = OS(GetLastError)();
        result = ERR_DELETE_FAILED | ((error != ERROR_SUCCESS ? error : deletion) & 0xFFFFu);
      }
    }
  }
  Free(&full);
  return result;
}

unsigned RemoveEmptyDirectoryCore(const Caller& caller, const WCHAR* path) {
  Path full;
  const Full made = MakeFull(caller, path, &full);
  if (made == Full::kNoMemory) return ERR_RMDIR_NO_MEMORY;
  const DWORD attrs =
      made == Full::kOk ? OS(GetFileAttributesW)(full.text) : INVALID_FILE_ATTRIBUTES;
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    Free(&full);
    return ERR_RMDIR_NOT_FOUND;
  }
  if (IsLink(attrs)) {
    RemoveLink(full.text, attrs);
    Free(&full);
    return 0;
  }
  // A directory that can't be listed counts as empty; removing it then fails
  // unless it really is.
  const size_t base = full.length;
  unsigned entries = 0;
  if (!AppendAscii(&full, EndsInSeparator(full) ? "*" : "\\*")) {
    Free(&full);
    return ERR_RMDIR_NO_MEMORY;
  }
  WIN32_FIND_DATAW found;
  HANDLE list = OS(FindFirstFileW)(full.text, &found);
  CutTo(&full, base);
  if (list != INVALID_HANDLE_VALUE) {
    do {
      if (!IsSelfOrParent(found.cFileName)) ++entries;
    } while (entries == 0 && OS(FindNextFileW)(list, &found));
    OS(FindClose)(list);
  }
  if (entries == 0) RemoveFolder(full.text, attrs);
  Free(&full);
  return entries != 0 ? ERR_RMDIR_NOT_EMPTY : 0;
}

unsigned RemoveTreeCore(const Caller& caller, const WCHAR* path, unsigned* remaining,
                        unsigned* scheduled, bool atRestart) {
  // Names are joined onto the full path: "D:" alone means D:'s current
  // directory, and must never become "D:\". A drive or share root is refused
  // before anything is asked of it.
  Path full;
  const Full made = MakeFull(caller, path, &full);
  switch (made) {
    case Full::kEmpty:
      return ERR_TREE_NOT_FOUND;
    case Full::kNoRoot:
      return ERR_TREE_REFUSED;
    case Full::kNoMemory:
      return ERR_TREE_NO_MEMORY;
    case Full::kInvalid: {
      // Named beyond the caller's limit, or in a form refused: nothing below
      // it can be named, so it stays if it is there.
      if (HasLoneSurrogate(path) || OS(GetFileAttributesW)(path) == INVALID_FILE_ATTRIBUTES) {
        return ERR_TREE_NOT_FOUND;
      }
      if (remaining) *remaining = 1;
      if (scheduled) *scheduled = 0;
      return 0;
    }
    case Full::kOk:
      break;
  }
  if (IsRoot(full)) {
    Free(&full);
    return ERR_TREE_REFUSED;
  }
  const DWORD attrs = OS(GetFileAttributesW)(full.text);
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    Free(&full);
    return ERR_TREE_NOT_FOUND;
  }
  Removal r;
  r.caller = caller;
  r.atRestart = atRestart;
  unsigned left = 1;  // a file is no tree: it stays
  if (IsLink(attrs)) {
    left = RemoveLink(full.text, attrs) ? 0 : StaysOrScheduled(&r, full.text);
  } else if (IsFolder(attrs)) {
    left = RemoveFolderTree(&r, &full);
  }
  Free(&full);
  if (remaining) *remaining = left;
  if (scheduled) *scheduled = r.scheduled;
  return left == 0 && r.scheduled > 0 ? RESTART_REQUIRED : 0;
}

}  // namespace setuplib

// ---- The ANSI and wide functions ----------------------------------------------------

namespace {

// Runs op on path converted at the ANSI edge; `missing` is the answer for a
// path that names nothing (half a character, or text that does not convert),
// `noMemory` for one that could not be converted for want of memory.
template <class Op>
unsigned OnAnsiPath(const char* path, unsigned missing, unsigned noMemory, Op op) {
  if (!path || setuplib::EndsInLoneLead(path)) return missing;
  const Caller caller = AnsiCaller();
  WCHAR* wide = nullptr;
  if (!setuplib::Widen(caller, path, &wide)) {
    return OS(GetLastError)() == ERROR_NOT_ENOUGH_MEMORY ? noMemory : missing;
  }
  const unsigned result = op(caller, wide);
  setuplib::FreeWide(wide);
  return result;
}

}  // namespace

unsigned DeleteOneFile(const char* path) {
  return OnAnsiPath(path, ERR_DELETE_NOT_FOUND, ERR_DELETE_FAILED | ERROR_NOT_ENOUGH_MEMORY,
                    [](const Caller& caller, const WCHAR* wide) {
                      return setuplib::DeleteOneFileCore(caller, wide, false);
                    });
}

unsigned DeleteOneFileAtRestart(const char* path) {
  return OnAnsiPath(path, ERR_DELETE_NOT_FOUND, ERR_DELETE_FAILED | ERROR_NOT_ENOUGH_MEMORY,
                    [](const Caller& caller, const WCHAR* wide) {
                      return setuplib::DeleteOneFileCore(caller, wide, true);
                    });
}

unsigned DeleteOneFileAtRestartW(const WCHAR* path) {
  return setuplib::DeleteOneFileCore(setuplib::WideCaller(), path, true);
}

unsigned DeleteOneFileW(const WCHAR* path) {
  return setuplib::DeleteOneFileCore(setuplib::WideCaller(), path, false);
}

unsigned RemoveEmptyDirectory(const char* path) {
  return OnAnsiPath(path, ERR_RMDIR_NOT_FOUND, ERR_RMDIR_NO_MEMORY,
                    [](const Caller& caller, const WCHAR* wide) {
                      return setuplib::RemoveEmptyDirectoryCore(caller, wide);
                    });
}

unsigned RemoveEmptyDirectoryW(const WCHAR* path) {
  return setuplib::RemoveEmptyDirectoryCore(setuplib::WideCaller(), path);
}

unsigned RemoveDirectoryTreeEx(const char* path, unsigned* remaining) {
  return OnAnsiPath(path, ERR_TREE_NOT_FOUND, ERR_TREE_NO_MEMORY,
                    [&](const Caller& caller, const WCHAR* wide) {
                      return setuplib::RemoveTreeCore(caller, wide, remaining, nullptr, false);
                    });
}

unsigned RemoveDirectoryTreeAtRestart(const char* path, unsigned* remaining, unsigned* scheduled) {
  return OnAnsiPath(path, ERR_TREE_NOT_FOUND, ERR_TREE_NO_MEMORY,
                    [&](const Caller& caller, const WCHAR* wide) {
                      return setuplib::RemoveTreeCore(caller, wide, remaining, scheduled, true);
                    });
}

unsigned RemoveDirectoryTreeAtRestartW(const WCHAR* path, unsigned* remaining,
                                       unsigned* scheduled) {
  return setuplib::RemoveTreeCore(setuplib::WideCaller(), path, remaining, scheduled, true);
}

unsigned RemoveDirectoryTreeExW(const WCHAR* path, unsigned* remaining) {
  return setuplib::RemoveTreeCore(setuplib::WideCaller(), path, remaining, nullptr, false);
}

unsigned RemoveDirectoryTree(const char* path) { return RemoveDirectoryTreeEx(path, nullptr); }

unsigned RemoveDirectoryTreeW(const WCHAR* path) { return RemoveDirectoryTreeExW(path, nullptr); }
