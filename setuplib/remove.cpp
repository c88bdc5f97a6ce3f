// Removal: one file, an empty directory, a whole directory tree.
#include <cstring>

#include "setuplib/setuplib.h"

namespace {

// Working buffers come from the local heap: a path of MAX_PATH bytes plus the
// terminator.
constexpr SIZE_T kWorkSize = MAX_PATH + 1;

char* AllocWork() { return static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, kWorkSize)); }

void FreeWork(char* buf) {
  if (buf) LocalFree(buf);
}

// Writes a followed by b (and c) into out (kWorkSize bytes). False, with out
// left empty, when the whole would not fit: a cut path names another file.
bool JoinPath(char* out, const char* a, const char* b, const char* c = "") {
  const size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
  if (la + lb + lc >= kWorkSize) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, a, la);
  memcpy(out + la, b, lb);
  memcpy(out + la + lb, c, lc + 1);
  return true;
}

// The listing's entries for the directory itself and its parent. Matched by
// name: a drive's root lists neither, and its first entry is a real one.
bool IsSelfOrParent(const char* name) {
  return MbCompare(name, ".") == 0 || MbCompare(name, "..") == 0;
}

// Clears the read-only bit and keeps every other attribute.
void ClearReadOnly(const char* path, DWORD attrs) {
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return;
  // The directory bit is not settable; nothing left means "normal".
  DWORD keep = attrs & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  SetFileAttributesA(path, keep ? keep : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

unsigned DeleteOneFile(const char* path) {
  const DWORD attrs = GetFileAttributesA(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return ERR_DELETE_NOT_FOUND;
  ClearReadOnly(path, attrs);
  if (DeleteFileA(path)) return 0;
  return ERR_DELETE_FAILED | (GetLastError() & 0xFFFFu);
}

unsigned RemoveEmptyDirectory(const char* path) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return ERR_RMDIR_NOT_FOUND;
  char* pattern = AllocWork();
  if (!pattern) return ERR_RMDIR_NO_MEMORY;

  // A directory that can't be listed counts as empty; removing it then fails
  // unless it really is.
  unsigned entries = 0;
  if (JoinPath(pattern, path, "\\*.*")) {
    WIN32_FIND_DATAA found;
    HANDLE list = FindFirstFileA(pattern, &found);
    if (list != INVALID_HANDLE_VALUE) {
      do {
        if (!IsSelfOrParent(found.cFileName)) ++entries;
      } while (FindNextFileA(list, &found));
      FindClose(list);
    }
  }
  FreeWork(pattern);

  if (entries != 0) return ERR_RMDIR_NOT_EMPTY;
  RemoveDirectoryA(path);
  return 0;
}

namespace {

// Removes what lies below path and then path itself, best effort. Returns how
// many entries stayed (path itself counts as one when it stays).
unsigned RemoveTree(const char* path, char* entry, char* pattern) {
  unsigned remaining = 0;
  if (JoinPath(pattern, path, "\\*.*")) {
    WIN32_FIND_DATAA found;
    HANDLE list = FindFirstFileA(pattern, &found);
    if (list != INVALID_HANDLE_VALUE) {
      do {
        if (IsSelfOrParent(found.cFileName)) continue;
        // An entry whose path does not fit is left alone.
        if (!JoinPath(entry, path, "\\", found.cFileName)) {
          ++remaining;
          continue;
        }
        const DWORD attrs = GetFileAttributesA(entry);
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
          char* subEntry = AllocWork();
          char* subPattern = AllocWork();
          if (subEntry && subPattern) {
            remaining += RemoveTree(entry, subEntry, subPattern);
          } else {
            ++remaining;
          }
          FreeWork(subEntry);
          FreeWork(subPattern);
        } else {
          ClearReadOnly(entry, attrs);
          if (!DeleteFileA(entry)) ++remaining;
        }
      } while (FindNextFileA(list, &found));
      FindClose(list);
    }
  }
  if (!RemoveDirectoryA(path)) ++remaining;
  return remaining;
}

}  // namespace

unsigned RemoveDirectoryTreeEx(const char* path, unsigned* remaining) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return ERR_TREE_NOT_FOUND;
  char* entry = AllocWork();
  char* pattern = AllocWork();
  if (!entry || !pattern) {
    FreeWork(entry);
    FreeWork(pattern);
    return ERR_TREE_NO_MEMORY;
  }
  const unsigned left = RemoveTree(path, entry, pattern);
  FreeWork(entry);
  FreeWork(pattern);
  if (remaining) *remaining = left;
  return 0;
}

unsigned RemoveDirectoryTree(const char* path) { return RemoveDirectoryTreeEx(path, nullptr); }
