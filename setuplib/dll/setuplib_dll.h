/* setuplib.dll: the setup library for installer scripts and C programs.
 *
 * Every function is exported by its plain name with the __stdcall convention
 * and returns an unsigned 32-bit value. Strings are ANSI (the code page of the
 * platform's ANSI file calls), except in the functions whose names end in W:
 * those take UTF-16 (wchar_t, 16 bits on Windows; sizes in UTF-16 units), any
 * name the file system takes and paths longer than MAX_PATH.
 *
 * Link with the import library libsetuplib.dll.a, or load the DLL and look the
 * names up. docs/api.md describes each function; the differences from the C++
 * interface (setuplib/setuplib.h) are noted here.
 *
 * A null string argument is taken as an empty one, except where null has a
 * meaning of its own (subFolder and args of the shortcut calls, list of the
 * copy calls). A null output buffer gets the function's "no buffer" answer.
 *
 * Use this header or setuplib/setuplib.h in a source file, not both: they
 * declare the same names, here with C linkage.
 *
 * Not thread-safe: call the DLL from one thread only.
 */
#ifndef NORVEK_SETUPLIB_DLL_H
#define NORVEK_SETUPLIB_DLL_H

#include <stddef.h> /* wchar_t */

#ifdef __cplusplus
extern "C" {
#endif

/* The wide functions' text is UTF-16: a wchar_t of any other size would not
 * be the DLL's type. */
typedef char setuplib_wchar_is_16_bits[sizeof(wchar_t) == 2 ? 1 : -1];

/* 32-bit Windows only: the convention of every export. */
#define SETUPLIB_CALL __stdcall

/* Result codes (ERR_...), copy modes (COPY_...) and release codes (OSKIND_...). */
#include "../codes.h"

/* ---- Multi-byte path routines ---- */

/* Splits text into tokens at any byte of separators; text is copied into the
 * DLL (at most 259 bytes). Pass a non-empty text to start, null or "" to go on.
 * Writes the next token to token (size bytes). Returns its length (1 or more),
 * 0 when there is none (also after any other call into the DLL), or
 * ERR_BUFFER_TOO_SMALL when text is too long or the token does not fit
 * (that token is then skipped). */
unsigned SETUPLIB_CALL MbTokenize(const char* text, const char* separators, char* token,
                                  unsigned size);
/* 0 when equal, 1 when a sorts after b, 0xFFFFFFFF when before. */
unsigned SETUPLIB_CALL MbCompare(const char* a, const char* b);
/* As the C++ MbCopyN; returns the bytes of text written to dest: below n when
 * a terminator follows, n when none was added. ERR_BUFFER_TOO_SMALL: null dest. */
unsigned SETUPLIB_CALL MbCopyN(char* dest, const char* src, unsigned n);

/* ---- Folder resolution and directory creation ---- */

/* 1 with out (260 bytes) filled, or 0. */
unsigned SETUPLIB_CALL GetFallbackFolder(int csidl, char* out);
/* 1 with out (260 bytes) filled; 0 only for a null out. */
unsigned SETUPLIB_CALL GetSpecialFolder(int csidl, char* out);
unsigned SETUPLIB_CALL MakeDirectoryPath(int csidl, const char* path);
unsigned SETUPLIB_CALL PathExistsIn(int csidl, const char* rel);

/* ---- Shortcuts ---- */

/* ERR_LINK_SET, saving nothing, when workDir, exeName or linkName is empty. */
unsigned SETUPLIB_CALL CreateShortcut(int csidl, const char* subFolder, const char* workDir,
                                      const char* exeName, const char* linkName);
unsigned SETUPLIB_CALL CreateShortcutWithArgs(int csidl, const char* subFolder, const char* workDir,
                                              const char* exeName, const char* linkName,
                                              const char* args);

/* ---- File copying ---- */

/* ERR_COPY_NOTHING for an empty srcDir, ERR_FOLDER_UNRESOLVED for an empty dest
 * with csidl 0; nothing is created then. A mode with COPY_AT_RESTART replaces a
 * target in use at the next restart and then returns RESTART_REQUIRED (3010). */
unsigned SETUPLIB_CALL CopyFilesTo(int csidl, const char* dest, const char* srcDir,
                                   const char* const* list, unsigned mode);
unsigned SETUPLIB_CALL CopyFilesToList(int csidl, const char* dest, const char* srcDir,
                                       const char* list, unsigned mode);

/* ---- Removal ---- */

unsigned SETUPLIB_CALL DeleteOneFile(const char* path);
unsigned SETUPLIB_CALL RemoveEmptyDirectory(const char* path);
unsigned SETUPLIB_CALL RemoveDirectoryTree(const char* path);
unsigned SETUPLIB_CALL RemoveDirectoryTreeEx(const char* path, unsigned* remaining);
/* For uninstallers: what is in use is deleted at the next restart instead
 * (RESTART_REQUIRED, 3010, when something waits for it and nothing else
 * failed). *remaining counts what stays for good, *scheduled what waits;
 * either may be null. */
unsigned SETUPLIB_CALL DeleteOneFileAtRestart(const char* path);
unsigned SETUPLIB_CALL RemoveDirectoryTreeAtRestart(const char* path, unsigned* remaining,
                                                    unsigned* scheduled);

/* ---- Path splitting ---- */

unsigned SETUPLIB_CALL GetParentPath(char* path, unsigned* capacity);
/* The directory of the program that loaded the DLL. */
unsigned SETUPLIB_CALL GetModuleDirectory(char* out, const void* ignored, unsigned* capacity);

/* ---- System queries ---- */

unsigned SETUPLIB_CALL GetOsKind(void);
unsigned SETUPLIB_CALL GetOsKindEx(unsigned* build, unsigned* spMajor, unsigned* spMinor);
unsigned SETUPLIB_CALL WaitMilliseconds(unsigned ms);

/* ---- Wide variants: the functions above for UTF-16 text, with the same
 * parameters, results and null rules. out of GetFallbackFolderW and
 * GetSpecialFolderW holds 260 units; capacities count units. ---- */

unsigned SETUPLIB_CALL GetFallbackFolderW(int csidl, wchar_t* out);
unsigned SETUPLIB_CALL GetSpecialFolderW(int csidl, wchar_t* out);
unsigned SETUPLIB_CALL MakeDirectoryPathW(int csidl, const wchar_t* path);
unsigned SETUPLIB_CALL PathExistsInW(int csidl, const wchar_t* rel);
unsigned SETUPLIB_CALL CreateShortcutW(int csidl, const wchar_t* subFolder, const wchar_t* workDir,
                                       const wchar_t* exeName, const wchar_t* linkName);
unsigned SETUPLIB_CALL CreateShortcutWithArgsW(int csidl, const wchar_t* subFolder,
                                               const wchar_t* workDir, const wchar_t* exeName,
                                               const wchar_t* linkName, const wchar_t* args);
unsigned SETUPLIB_CALL CopyFilesToW(int csidl, const wchar_t* dest, const wchar_t* srcDir,
                                    const wchar_t* const* list, unsigned mode);
unsigned SETUPLIB_CALL CopyFilesToListW(int csidl, const wchar_t* dest, const wchar_t* srcDir,
                                        const wchar_t* list, unsigned mode);
unsigned SETUPLIB_CALL DeleteOneFileW(const wchar_t* path);
unsigned SETUPLIB_CALL RemoveEmptyDirectoryW(const wchar_t* path);
unsigned SETUPLIB_CALL RemoveDirectoryTreeW(const wchar_t* path);
unsigned SETUPLIB_CALL RemoveDirectoryTreeExW(const wchar_t* path, unsigned* remaining);
unsigned SETUPLIB_CALL DeleteOneFileAtRestartW(const wchar_t* path);
unsigned SETUPLIB_CALL RemoveDirectoryTreeAtRestartW(const wchar_t* path, unsigned* remaining,
                                                     unsigned* scheduled);
unsigned SETUPLIB_CALL GetParentPathW(wchar_t* path, unsigned* capacity);
unsigned SETUPLIB_CALL GetModuleDirectoryW(wchar_t* out, const void* ignored, unsigned* capacity);

#ifdef __cplusplus
}
#endif

#endif /* NORVEK_SETUPLIB_DLL_H */
