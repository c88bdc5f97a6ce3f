// Path splitting: the directory part of a path and of the running program.
#include <cstring>

#include "setuplib/internal.h"

namespace {

// No buffer can hold the answer (no separator, or input beyond the limits).
constexpr unsigned kNoDirectory = 0xFFFFFFFFu;

// Longest path component of a module's file name.
constexpr size_t kMaxModuleComponent = 63;

// Length of the directory part of path (length len): the length before its
// last component and the separator in front of it, as an unsigned value, so a
// path with no separator at all gives kNoDirectory. A single trailing separator
// stays ("C:\Dir\" gives "C:\"); more of them never cut into the component.
// With maxComponent set, false when a component is longer than that.
bool DirectoryLength(const char* path, size_t len, size_t maxComponent, unsigned* dirLen) {
  char work[MAX_PATH];
  memcpy(work, path, len + 1);
  const char* last = nullptr;
  size_t lastLen = len;  // no component at all: the whole path counts
  bool fits = true;
  // Runs to the end, so the tokeniser keeps no position inside work.
  for (char* token = MbTokenize(work, "\\"); token; token = MbTokenize(nullptr, "\\")) {
    last = token;
    lastLen = strlen(token);
    if (maxComponent && lastLen > maxComponent) fits = false;
  }
  if (!fits) return false;
  *dirLen = static_cast<unsigned>(len) - static_cast<unsigned>(lastLen) - 1u;
  if (last) {
    const size_t start = static_cast<size_t>(last - work);
    if (len - start - lastLen > 1) *dirLen = static_cast<unsigned>(start);
  }
  return true;
}

// Writes the first dirLen bytes of path to out (capacity bytes, more than
// dirLen), zero-filled behind.
void WriteDirectory(char* out, unsigned capacity, const char* path, unsigned dirLen) {
  memset(out, 0, capacity);
  MbCopyN(out, path, dirLen);
}

}  // namespace

unsigned GetParentPath(char* path, unsigned* capacity) {
  if (!path || !capacity) return ERR_BUFFER_TOO_SMALL;
  const size_t len = strnlen(path, MAX_PATH);
  if (len >= MAX_PATH) {
    *capacity = kNoDirectory;
    return ERR_BUFFER_TOO_SMALL;
  }
  char intact[MAX_PATH];
  memcpy(intact, path, len + 1);
  unsigned dirLen = 0;
  DirectoryLength(intact, len, 0, &dirLen);
  // The directory and its terminator must both fit.
  if (*capacity <= dirLen) {
    *capacity = dirLen;
    return ERR_BUFFER_TOO_SMALL;
  }
  WriteDirectory(path, *capacity, intact, dirLen);
  *capacity = dirLen;
  return 0;
}

unsigned GetModuleDirectory(char* out, const void* ignored, unsigned* capacity) {
  (void)ignored;
  if (!capacity) return ERR_BUFFER_TOO_SMALL;
  HMODULE self = OS(GetModuleHandleA)(nullptr);
  if (!self) return ERR_MODULE_NOT_FOUND;
  char name[MAX_PATH];
  const DWORD len = OS(GetModuleFileNameA)(self, name, MAX_PATH);
  if (len == 0) return ERR_MODULE_NOT_FOUND;
  unsigned dirLen = 0;
  if (len >= MAX_PATH || !DirectoryLength(name, len, kMaxModuleComponent, &dirLen)) {
    *capacity = kNoDirectory;  // a cut name, or a component beyond the limit
    return ERR_BUFFER_TOO_SMALL;
  }
  if (!out || *capacity <= dirLen) {
    *capacity = dirLen;
    return ERR_BUFFER_TOO_SMALL;
  }
  WriteDirectory(out, *capacity, name, dirLen);
  *capacity = dirLen;
  return 0;
}

// ---- Wide variants ----------------------------------------------------------------

namespace {

// DirectoryLength for UTF-16 text of any length: components are split at
// backslashes alone, as the ANSI routine splits them.
unsigned WideDirectoryLength(const WCHAR* path, size_t len) {
  size_t last = len;  // start of the last component; len when there is none
  size_t lastLen = len;
  for (size_t i = 0; i < len;) {
    if (path[i] == setuplib::kBackslash) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < len && path[i] != setuplib::kBackslash) ++i;
    last = start;
    lastLen = i - start;
  }
  unsigned dirLen = static_cast<unsigned>(len) - static_cast<unsigned>(lastLen) - 1u;
  if (last < len && len - last - lastLen > 1) dirLen = static_cast<unsigned>(last);
  return dirLen;
}

void WriteWideDirectory(WCHAR* out, unsigned capacity, const WCHAR* path, unsigned dirLen) {
  memset(out, 0, static_cast<size_t>(capacity) * sizeof(WCHAR));
  memcpy(out, path, static_cast<size_t>(dirLen) * sizeof(WCHAR));
}

}  // namespace

unsigned GetParentPathW(WCHAR* path, unsigned* capacity) {
  if (!path || !capacity) return ERR_BUFFER_TOO_SMALL;
  const size_t len = setuplib::Length(path);
  const unsigned dirLen = WideDirectoryLength(path, len);
  // The directory and its terminator must both fit.
  if (*capacity <= dirLen) {
    *capacity = dirLen;
    return ERR_BUFFER_TOO_SMALL;
  }
  memset(path + dirLen, 0, static_cast<size_t>(*capacity - dirLen) * sizeof(WCHAR));
  *capacity = dirLen;
  return 0;
}

unsigned GetModuleDirectoryW(WCHAR* out, const void* ignored, unsigned* capacity) {
  (void)ignored;
  if (!capacity) return ERR_BUFFER_TOO_SMALL;
  HMODULE self = OS(GetModuleHandleW)(nullptr);
  if (!self) return ERR_MODULE_NOT_FOUND;
  // The name may be longer than MAX_PATH: asked again with more room until it
  // fits.
  WCHAR* name = nullptr;
  DWORD len = 0;
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    name = static_cast<WCHAR*>(OS(LocalAlloc)(LMEM_FIXED, size * sizeof(WCHAR)));
    if (!name) return ERR_MODULE_NOT_FOUND;
    len = OS(GetModuleFileNameW)(self, name, size);
    if (len > 0 && len < size) break;
    OS(LocalFree)(name);
    name = nullptr;
    if (len == 0) break;
  }
  if (!name) return ERR_MODULE_NOT_FOUND;
  const unsigned dirLen = WideDirectoryLength(name, len);
  unsigned result = 0;
  if (!out || *capacity <= dirLen) {
    result = ERR_BUFFER_TOO_SMALL;
  } else {
    WriteWideDirectory(out, *capacity, name, dirLen);
  }
  *capacity = dirLen;
  OS(LocalFree)(name);
  return result;
}
