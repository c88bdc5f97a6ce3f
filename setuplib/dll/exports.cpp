// setuplib.dll: the library's operations as __stdcall functions with C
// linkage for installer scripts and C programs. Each export is a wrapper here
// under an Export_ name; setuplib.def gives it the operation's plain name, the
// one the C++ function (mangled) never takes.
//
// Script callers pass "" where C callers pass null; both get the same answer.
// The wide exports (names ending in W) take UTF-16 strings under the same
// rules.
#include <cstring>

#include "setuplib/setuplib.h"

namespace {

// Maps a null string to "", so the library sees one form whether a C caller passed null or a
// script passed "".
const char* Text(const char* s) { return s ? s : ""; }

// Null and "" count alike here. MbTokenize uses this to tell a call that starts a tokenisation
// from one that goes on.
bool Empty(const char* s) { return !s || !*s; }

// A static one-unit terminator, so the pointer the wide Text returns for null stays valid after
// the call.
const WCHAR kNoText[1] = {0};

const WCHAR* Text(const WCHAR* s) { return s ? s : kNoText; }

// MbTokenize's text lives here, so that the kept position never points into a
// caller's buffer that is gone by the next call (a script's strings live for
// one call only). Any other export ends a tokenisation: the library's own
// operations tokenise too.
char g_tokenText[MAX_PATH];
// True only while a tokenisation begun by a successful copy into g_tokenText has not ended. It
// goes false on a too-long text, when no token remains, and on any other export. A call that goes
// on after that gets 0 instead of resuming a kept position that other operations may have moved.
bool g_tokenising = false;

// Every export except MbTokenize calls this first. The two CreateShortcut wrappers reach it
// through their WithArgs forms.
void EndTokenising() { g_tokenising = false; }

// Writes "" to a caller's buffer of size bytes, where there is room.
void ClearOut(char* out, unsigned size) {
  // Null or zero-size buffers are left alone, since not even the terminator has room.
  if (out && size > 0) out[0] = '\0';
}

}  // namespace

extern "C" {

// ---- Multi-byte path routines ----------------------------------------------------

unsigned __stdcall Export_MbTokenize(const char* text, const char* separators, char* token,
                                     unsigned size) {
  // Null separators reach MbTokenize as "".
  const char* seps = Text(separators);
  char* start = nullptr;
  // An empty text goes on: start stays null, so MbTokenize resumes from its own kept position.
  if (!Empty(text)) {
    // Reading stops at MAX_PATH bytes even without a terminator. A 259-byte text gives len 259 and
    // fills all 260 bytes with its terminator. A len of 260 means text and terminator cannot fit,
    // so tokenising ends with ERR_BUFFER_TOO_SMALL.
    const size_t len = strnlen(text, MAX_PATH);
    g_tokenising = len < MAX_PATH;
    if (!g_tokenising) {
      ClearOut(token, size);
      return ERR_BUFFER_TOO_SMALL;
    }
    // len + 1 copies the terminator too.
    memcpy(g_tokenText, text, len + 1);
    start = g_tokenText;
  }
  // Without an active tokenisation there is no token, and MbTokenize is not called with a null
  // start.
  char* found = g_tokenising ? MbTokenize(start, seps) : nullptr;
  if (!found) {
    // Ending here makes later continuing calls return 0 without calling MbTokenize again.
    g_tokenising = false;
    ClearOut(token, size);
    return 0;
  }
  const size_t len = strlen(found);
  // The token needs room for its terminator: a 5-byte token needs size 6. On failure g_tokenising
  // stays true, so the next continuing call returns the token after it.
  if (!token || len >= size) {
    ClearOut(token, size);
    return ERR_BUFFER_TOO_SMALL;
  }
  memcpy(token, found, len + 1);
  // The length excludes the terminator.
  return static_cast<unsigned>(len);
}

unsigned __stdcall Export_MbCompare(const char* a, const char* b) {
  EndTokenising();
  const int order = MbCompare(Text(a), Text(b));
  // Only the sign survives as an unsigned value: a negative order gives 0xFFFFFFFF, a positive one
  // 1, equality 0.
  return order < 0 ? 0xFFFFFFFFu : order > 0 ? 1u : 0u;
}

unsigned __stdcall Export_MbCopyN(char* dest, const char* src, unsigned n) {
  EndTokenising();
  // A zero n returns 0 before dest is checked, so a null dest with n 0 is not an error.
  if (n == 0) return 0;
  if (!dest) return ERR_BUFFER_TOO_SMALL;
  MbCopyN(dest, Text(src), n);
  // The count is bounded by n: when the first n bytes of dest hold no terminator, the result is n.
  return static_cast<unsigned>(strnlen(dest, n));
}

// ---- Folder resolution and directory creation --------------------------------------

unsigned __stdcall Export_GetFallbackFolder(int csidl, char* out) {
  EndTokenising();
  // A null out returns 0 without calling the library.
  return out ? static_cast<unsigned>(GetFallbackFolder(csidl, out)) : 0u;
}

unsigned __stdcall Export_GetSpecialFolder(int csidl, char* out) {
  EndTokenising();
  return out ? static_cast<unsigned>(GetSpecialFolder(csidl, out)) : 0u;
}

unsigned __stdcall Export_MakeDirectoryPath(int csidl, const char* path) {
  EndTokenising();
  // Null path reaches the library as "".
  return MakeDirectoryPath(csidl, Text(path));
}

unsigned __stdcall Export_PathExistsIn(int csidl, const char* rel) {
  EndTokenising();
  return PathExistsIn(csidl, Text(rel));
}

// ---- Shortcuts ----------------------------------------------------------------------

unsigned __stdcall Export_CreateShortcutWithArgs(int csidl, const char* subFolder,
                                                 const char* workDir, const char* exeName,
                                                 const char* linkName, const char* args) {
  EndTokenising();
  // All string arguments go through unchanged, nulls included. Text is not applied, so the library
  // receives null subFolder or args as given.
  return CreateShortcutWithArgs(csidl, subFolder, workDir, exeName, linkName, args);
}

unsigned __stdcall Export_CreateShortcut(int csidl, const char* subFolder, const char* workDir,
                                         const char* exeName, const char* linkName) {
  // Args is null here. Tokenising ends inside the WithArgs call.
  return Export_CreateShortcutWithArgs(csidl, subFolder, workDir, exeName, linkName, nullptr);
}

// ---- File copying -------------------------------------------------------------------

unsigned __stdcall Export_CopyFilesTo(int csidl, const char* dest, const char* srcDir,
                                      const char** list, unsigned mode) {
  EndTokenising();
  // dest and srcDir are passed unchanged, nulls included. A null list keeps its own meaning in the
  // library.
  return CopyFilesTo(csidl, dest, srcDir, list, mode);
}

unsigned __stdcall Export_CopyFilesToList(int csidl, const char* dest, const char* srcDir,
                                          const char* list, unsigned mode) {
  EndTokenising();
  return CopyFilesToList(csidl, dest, srcDir, list, mode);
}

// ---- Removal ------------------------------------------------------------------------

unsigned __stdcall Export_DeleteOneFile(const char* path) {
  EndTokenising();
  return DeleteOneFile(Text(path));
}

unsigned __stdcall Export_RemoveEmptyDirectory(const char* path) {
  EndTokenising();
  return RemoveEmptyDirectory(Text(path));
}

unsigned __stdcall Export_RemoveDirectoryTree(const char* path) {
  EndTokenising();
  return RemoveDirectoryTree(Text(path));
}

unsigned __stdcall Export_RemoveDirectoryTreeEx(const char* path, unsigned* remaining) {
  EndTokenising();
  // remaining goes through as given; whether it may be null is the library's rule.
  return RemoveDirectoryTreeEx(Text(path), remaining);
}

unsigned __stdcall Export_DeleteOneFileAtRestart(const char* path) {
  EndTokenising();
  return DeleteOneFileAtRestart(Text(path));
}

unsigned __stdcall Export_RemoveDirectoryTreeAtRestart(const char* path, unsigned* remaining,
                                                       unsigned* scheduled) {
  EndTokenising();
  return RemoveDirectoryTreeAtRestart(Text(path), remaining, scheduled);
}

// ---- Path splitting -----------------------------------------------------------------

unsigned __stdcall Export_GetParentPath(char* path, unsigned* capacity) {
  EndTokenising();
  // path and capacity go to the library unchanged, so how they are read and written is decided
  // there.
  return GetParentPath(path, capacity);
}

unsigned __stdcall Export_GetModuleDirectory(char* out, const void* ignored, unsigned* capacity) {
  EndTokenising();
  // The ignored pointer is passed through as given.
  return GetModuleDirectory(out, ignored, capacity);
}

// ---- System queries -----------------------------------------------------------------

unsigned __stdcall Export_GetOsKind() {
  // Even calls that touch no path end a tokenisation, so no continuing MbTokenize call can follow
  // any other export.
  EndTokenising();
  return GetOsKind();
}

unsigned __stdcall Export_GetOsKindEx(unsigned* build, unsigned* spMajor, unsigned* spMinor) {
  EndTokenising();
  return GetOsKindEx(build, spMajor, spMinor);
}

unsigned __stdcall Export_WaitMilliseconds(unsigned ms) {
  EndTokenising();
  return WaitMilliseconds(ms);
}

// ---- Wide variants ------------------------------------------------------------------

unsigned __stdcall Export_GetFallbackFolderW(int csidl, WCHAR* out) {
  EndTokenising();
  // As the narrow form: a null out gives 0 without a call.
  return out ? static_cast<unsigned>(GetFallbackFolderW(csidl, out)) : 0u;
}

unsigned __stdcall Export_GetSpecialFolderW(int csidl, WCHAR* out) {
  EndTokenising();
  return out ? static_cast<unsigned>(GetSpecialFolderW(csidl, out)) : 0u;
}

unsigned __stdcall Export_MakeDirectoryPathW(int csidl, const WCHAR* path) {
  EndTokenising();
  // This Text is the WCHAR overload, so null becomes kNoText.
  return MakeDirectoryPathW(csidl, Text(path));
}

unsigned __stdcall Export_PathExistsInW(int csidl, const WCHAR* rel) {
  EndTokenising();
  return PathExistsInW(csidl, Text(rel));
}

unsigned __stdcall Export_CreateShortcutWithArgsW(int csidl, const WCHAR* subFolder,
                                                  const WCHAR* workDir, const WCHAR* exeName,
                                                  const WCHAR* linkName, const WCHAR* args) {
  EndTokenising();
  // As the narrow form, every wide string goes through unchanged, nulls included.
  return CreateShortcutWithArgsW(csidl, subFolder, workDir, exeName, linkName, args);
}

unsigned __stdcall Export_CreateShortcutW(int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                                          const WCHAR* exeName, const WCHAR* linkName) {
  return Export_CreateShortcutWithArgsW(csidl, subFolder, workDir, exeName, linkName, nullptr);
}

unsigned __stdcall Export_CopyFilesToW(int csidl, const WCHAR* dest, const WCHAR* srcDir,
                                       const WCHAR** list, unsigned mode) {
  EndTokenising();
  // dest and srcDir pass through the wide Text, so nulls arrive as empty. list is passed
  // unchanged.
  return CopyFilesToW(csidl, Text(dest), Text(srcDir), list, mode);
}

unsigned __stdcall Export_CopyFilesToListW(int csidl, const WCHAR* dest, const WCHAR* srcDir,
                                           const WCHAR* list, unsigned mode) {
  EndTokenising();
  return CopyFilesToListW(csidl, Text(dest), Text(srcDir), list, mode);
}

unsigned __stdcall Export_DeleteOneFileW(const WCHAR* path) {
  EndTokenising();
  return DeleteOneFileW(Text(path));
}

unsigned __stdcall Export_RemoveEmptyDirectoryW(const WCHAR* path) {
  EndTokenising();
  return RemoveEmptyDirectoryW(Text(path));
}

unsigned __stdcall Export_RemoveDirectoryTreeW(const WCHAR* path) {
  EndTokenising();
  return RemoveDirectoryTreeW(Text(path));
}

unsigned __stdcall Export_RemoveDirectoryTreeExW(const WCHAR* path, unsigned* remaining) {
  EndTokenising();
  return RemoveDirectoryTreeExW(Text(path), remaining);
}

unsigned __stdcall Export_DeleteOneFileAtRestartW(const WCHAR* path) {
  EndTokenising();
  return DeleteOneFileAtRestartW(Text(path));
}

unsigned __stdcall Export_RemoveDirectoryTreeAtRestartW(const WCHAR* path, unsigned* remaining,
                                                        unsigned* scheduled) {
  EndTokenising();
  // remaining and scheduled go through as given.
  return RemoveDirectoryTreeAtRestartW(Text(path), remaining, scheduled);
}

unsigned __stdcall Export_GetParentPathW(WCHAR* path, unsigned* capacity) {
  EndTokenising();
  return GetParentPathW(path, capacity);
}

unsigned __stdcall Export_GetModuleDirectoryW(WCHAR* out, const void* ignored, unsigned* capacity) {
  EndTokenising();
  // out, ignored and capacity reach the library unchanged, as in the narrow form.
  return GetModuleDirectoryW(out, ignored, capacity);
}

}  // extern "C"
