// CopyFilesTo: copies listed files, wildcard matches, every plain file of a
// folder, or a whole folder tree into a destination folder that it creates.
#include <cstring>
#include <initializer_list>

#include "setuplib/setuplib.h"

namespace {

// Writes the parts one after another into out (MAX_PATH bytes). Returns false,
// leaving out empty, when they don't fit with the terminator: a shortened path
// would name some other file.
bool Concat(char* out, std::initializer_list<const char*> parts) {
  size_t len = 0;
  for (const char* part : parts) {
    const size_t n = strlen(part);
    if (n >= MAX_PATH - len) {
      out[0] = '\0';
      return false;
    }
    memcpy(out + len, part, n);
    len += n;
  }
  out[len] = '\0';
  return true;
}

// The folder csidl names: the shell's answer, else the library's fallback.
bool ResolveFolder(int csidl, char* out) {
  if (SHGetSpecialFolderPathA(nullptr, out, csidl, FALSE)) return true;
  return GetFallbackFolder(csidl, out) != 0;
}

bool IsDirectory(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Copies srcDir\name to destDir + name (destDir ends with a backslash). The
// target's attributes are cleared first so that a read-only file is overwritten.
// False when the copy failed or either path does not fit.
bool CopyOne(const char* destDir, const char* srcDir, const char* name) {
  char source[MAX_PATH];
  char target[MAX_PATH];
  if (!Concat(source, {srcDir, "\\", name}) || !Concat(target, {destDir, name})) return false;
  SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
  return CopyFileA(source, target, FALSE) != 0;
}

// Copies every plain file that the listing of `pattern` (a path below srcDir)
// returns; directory entries, "." and ".." among them, are passed over. A failed
// copy sets *result to ERR_COPY_FAILED and copying goes on. Returns false when
// the listing can't be opened.
bool CopyMatches(const char* pattern, const char* destDir, const char* srcDir, unsigned* result) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (IsDirectory(entry)) continue;
    if (!CopyOne(destDir, srcDir, entry.cFileName)) *result = ERR_COPY_FAILED;
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return true;
}

unsigned CopyListed(const char* destDir, const char* srcDir, const char** list) {
  unsigned result = 0;
  for (; *list; ++list) {
    char source[MAX_PATH];
    if (!Concat(source, {srcDir, "\\", *list})) {
      result = ERR_COPY_FAILED;
      continue;
    }
    if (GetFileAttributesA(source) == INVALID_FILE_ATTRIBUTES) {
      result = ERR_COPY_SOURCE_MISSING;
      continue;
    }
    if (!CopyOne(destDir, srcDir, *list)) result = ERR_COPY_FAILED;
  }
  return result;
}

unsigned CopyPatterns(const char* destDir, const char* srcDir, const char** list) {
  unsigned result = 0;
  for (; *list; ++list) {
    char pattern[MAX_PATH];
    if (!Concat(pattern, {srcDir, "\\", *list})) {
      result = ERR_COPY_FAILED;
      continue;
    }
    // A pattern that lists only directories still counts as matched.
    if (!CopyMatches(pattern, destDir, srcDir, &result)) result = ERR_COPY_SOURCE_MISSING;
  }
  return result;
}

unsigned CopyAllFiles(const char* destDir, const char* srcDir) {
  char pattern[MAX_PATH];
  unsigned result = 0;
  if (!Concat(pattern, {srcDir, "\\*.*"})) return ERR_COPY_NOTHING;
  if (!CopyMatches(pattern, destDir, srcDir, &result)) return ERR_COPY_NOTHING;
  return result;
}

// Plain files first, then each sub-folder into a sub-folder of the same name.
// 0 only when everything succeeded; otherwise the last failure seen.
unsigned CopyTree(const char* destDir, const char* srcDir) {
  unsigned result = CopyAllFiles(destDir, srcDir);
  char pattern[MAX_PATH];
  if (!Concat(pattern, {srcDir, "\\*.*"})) return ERR_COPY_NOTHING;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return ERR_COPY_NOTHING;
  do {
    if (!IsDirectory(entry) || lstrcmpA(entry.cFileName, ".") == 0 ||
        lstrcmpA(entry.cFileName, "..") == 0) {
      continue;
    }
    char subDest[MAX_PATH];
    char subSrc[MAX_PATH];
    unsigned sub = ERR_COPY_FAILED;
    if (Concat(subDest, {destDir, entry.cFileName}) &&
        Concat(subSrc, {srcDir, "\\", entry.cFileName})) {
      sub = CopyFilesTo(0, subDest, subSrc, nullptr, COPY_TREE);
    }
    if (sub != 0) result = sub;
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return result;
}

}  // namespace

unsigned CopyFilesTo(int csidl, const char* dest, const char* srcDir, const char** list,
                     unsigned mode) {
  // Modes with bit 1 clear work from the list.
  if ((mode & 2u) == 0 && (list == nullptr || list[0] == nullptr)) return ERR_COPY_NOTHING;
  if (MakeDirectoryPath(csidl, dest) != 0) return ERR_COPY_DEST_FAILED;

  // The destination folder, with a trailing backslash.
  char destDir[MAX_PATH];
  bool fits;
  if (csidl == 0) {
    fits = Concat(destDir, {dest, "\\"});
  } else {
    char folder[MAX_PATH] = {};
    if (!ResolveFolder(csidl, folder)) return ERR_FOLDER_UNRESOLVED;
    // An empty dest names the folder itself.
    const char* sep = (dest[0] == '\\' || dest[0] == '\0') ? "" : "\\";
    fits = Concat(destDir, {folder, sep, dest, "\\"});
  }
  if (!fits) return ERR_COPY_DEST_FAILED;

  switch (mode) {
    case COPY_LISTED:
      return CopyListed(destDir, srcDir, list);
    case COPY_PATTERNS:
      return CopyPatterns(destDir, srcDir, list);
    case COPY_ALL_FILES:
      return CopyAllFiles(destDir, srcDir);
    case COPY_TREE:
      return CopyTree(destDir, srcDir);
    default:
      return ERR_COPY_BAD_MODE;
  }
}

// ---- CopyFilesToList ------------------------------------------------------------
// Splits the list itself instead of using MbTokenize: CopyFilesTo tokenises too,
// and the tokeniser keeps one position for the whole process.

#include "setuplib/internal.h"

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
  void* block = LocalAlloc(LMEM_FIXED, table + length + 1);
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
  LocalFree(block);
  return result;
}
