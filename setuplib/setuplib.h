// The setup library: file, shortcut and system operations for installation
// programs. Every operation returns an unsigned 32-bit result: 0 for success, or a
// code with 0xE6 in its top byte, the operation group in the next byte and the
// condition in the low 16 bits.
//
// Paths are zero-terminated byte strings in the process's ANSI code page (the
// OEM one when the process set its file calls to it), at most MAX_PATH (260)
// bytes with the terminator. Double-byte characters of that code page are kept
// whole wherever the library cuts or compares paths. Every operation that takes
// a path has a wide variant (name ending in W, at the end of this header) with
// the same parameters in UTF-16, the same results and the same rules, and no
// length limit but the platform's.
//
// A path that ends in a lead byte with no trail byte names no file (the
// platform would act on the name without it): every operation that takes a
// path refuses one with its "not found" or "nothing" code and touches nothing.
// A null pointer where a path or name is expected counts as an empty one,
// unless a function says otherwise.
//
// Removal and copying never follow a link (a directory symbolic link, a
// junction, a mount point) into what it points at, and never write outside the
// destination they were given.
//
// Not thread-safe: the path tokeniser keeps one process-wide position, so call
// the library from one thread only.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "setuplib/codes.h"

// Folder identifiers the library names (the platform's CSIDL values). 0 means
// "no special folder": the path given is then a full path.
//   CSIDL_COMMON_PROGRAMS (0x17)  the Programs menu that all users share
//   CSIDL_WINDOWS         (0x24)  the Windows directory
//   CSIDL_SYSTEM          (0x25)  the system directory
//   CSIDL_PROGRAM_FILES   (0x26)  the Program Files folder
static_assert(CSIDL_COMMON_PROGRAMS == 0x17 && CSIDL_WINDOWS == 0x24 && CSIDL_SYSTEM == 0x25 &&
                  CSIDL_PROGRAM_FILES == 0x26,
              "folder identifiers");

// Result codes (ERR_...), copy modes (COPY_...) and release codes (OSKIND_...):
// setuplib/codes.h, shared with the DLL's C header.

// ---- Multi-byte path routines ---------------------------------------------------
// A lead byte of the ANSI code page and the byte after it are one character.

// Splits text into tokens at any of `separators` (single-byte characters).
// Pass the text to start, null to go on from the kept (process-wide) position.
// Returns the next token, terminated in place, or null when there is none (or
// separators is null).
char* MbTokenize(char* text, const char* separators);
// Compares character by character (double-byte characters as 16-bit values,
// lead byte high); <0, 0 or >0. Case matters. Null compares as "".
int MbCompare(const char* a, const char* b);
// Copies at most n bytes, never splitting a double-byte character, and fills
// the rest of the n bytes with zeros. Adds no terminator when n bytes of text fit.
// A null dest does nothing; a null src copies as "".
void MbCopyN(char* dest, const char* src, size_t n);

// ---- Folder resolution and directory creation ------------------------------------

// Writes the fallback path of CSIDL_WINDOWS, CSIDL_SYSTEM or CSIDL_PROGRAM_FILES
// (built from the Windows directory) to out (MAX_PATH bytes). Returns 1, or 0
// for any other identifier (or a null out), leaving out alone.
int GetFallbackFolder(int csidl, char* out);
// Writes the shell's path for csidl to out (MAX_PATH bytes), or the Windows
// directory when the shell can't report it. Returns 1 (0 for a null out).
int GetSpecialFolder(int csidl, char* out);
// Creates every missing directory of path, below the folder csidl (0: path is a
// full, relative or drive-relative path, read as the platform reads it).
// The folder csidl names, and a drive or share root, are never made. Returns
// 0, ERR_FOLDER_UNRESOLVED or ERR_MKDIR_FAILED (also for a path that does not
// fit, before anything is made).
unsigned MakeDirectoryPath(int csidl, const char* path);
// 1 when rel, below the folder csidl (0: rel is a full path), names a file or
// directory; 0 when it doesn't; ERR_FOLDER_UNRESOLVED.
unsigned PathExistsIn(int csidl, const char* rel);

// ---- Shortcuts ------------------------------------------------------------------

// Saves "<linkName>.lnk" in the folder csidl + subFolder (created if missing;
// csidl 0: subFolder is a full path; subFolder may be null), pointing at
// workDir\exeName, with workDir as working directory and linkName as
// description. Returns 0, ERR_MKDIR_FAILED (saved all the same),
// ERR_FOLDER_UNRESOLVED (no folder: nothing made), ERR_LINK_SET (also for a
// null or empty workDir, exeName or linkName: nothing made or saved),
// ERR_LINK_SAVE (also for a folder or file path that does not fit: nothing
// saved) or another ERR_LINK_* code. The component runtime is initialised for
// the call and ended again; a thread the caller initialised in the other mode
// is used as it is and keeps its runtime.
unsigned CreateShortcut(int csidl, const char* subFolder, const char* workDir, const char* exeName,
                        const char* linkName);
// CreateShortcut that also sets the command-line arguments (args may be null).
// A failed SetArguments returns the platform's last-error value (ERR_LINK_SET
// when that is 0).
unsigned CreateShortcutWithArgs(int csidl, const char* subFolder, const char* workDir,
                                const char* exeName, const char* linkName, const char* args);

// ---- File copying ---------------------------------------------------------------

// Copies from srcDir into dest below the folder csidl (created first),
// overwriting. list: null-terminated names (COPY_LISTED) or patterns
// (COPY_PATTERNS); unused by COPY_ALL_FILES and COPY_TREE. A pattern with a
// folder part ("sub\*.dll") copies the matches from that folder of srcDir; a
// listed name holding a wildcard names no file (ERR_COPY_SOURCE_MISSING).
//   - Both folders are read as the platform reads them ("D:" is D:'s current
//     directory) before names are joined onto them.
//   - Every target lies in the destination: a name or pattern that is absolute
//     (C:\x, \x, \\server\x), drive-relative (D:x), holds a ':' or a component
//     of dots alone (..) writes nothing and counts as ERR_COPY_FAILED.
//   - COPY_TREE passes over folder links in the source: neither the link nor
//     what it points at is copied. A sub-folder of the destination that is a
//     link is not written through (ERR_COPY_DEST_FAILED for that sub-folder).
//   - A destination that is the source folder (or, with COPY_TREE, lies below
//     it) copies nothing: ERR_COPY_INTO_SOURCE.
//   - A target is replaced in one step: the new contents go to a temporary
//     beside it ("~setuplib-XXXXXXXX.tmp"), which then takes its name. Until
//     then the old file is intact, and after any failure it stays so, with no
//     temporary left. A target that is a link, or a second name of a file, is
//     replaced as a name. Temporaries of a copy that was stopped are cleared
//     and never copied.
//   - A target's attributes are touched only when they refuse the
//     replacement, and are put back when it still fails.
//   - With COPY_AT_RESTART in the mode, a target in use is replaced at the next
//     restart, and the call returns RESTART_REQUIRED when nothing else failed.
// Returns 0 when everything was copied; ERR_COPY_NOTHING (no list where one is
// needed, a null or empty srcDir, or a source folder that can't be listed);
// ERR_FOLDER_UNRESOLVED (csidl 0 with a null or empty dest); ERR_COPY_DEST_FAILED;
// ERR_COPY_SOURCE_MISSING; ERR_COPY_FAILED (a file not copied, or a listing
// that failed part way); ERR_COPY_BAD_MODE; ERR_COPY_INTO_SOURCE. Failures in
// the middle are recorded and copying goes on; the last one is returned.
unsigned CopyFilesTo(int csidl, const char* dest, const char* srcDir, const char** list,
                     unsigned mode);
// CopyFilesTo with the names or patterns in one string, separated by '|'
// (which no file name holds), for callers that can't build an array. The list
// is split into whole characters of the code page; empty entries are skipped,
// so a null, empty or all-'|' list is an empty list. Entries are taken byte
// for byte (spaces are part of a name). Modes that need no list don't read it.
// Returns what CopyFilesTo returns, or ERR_COPY_NO_MEMORY.
unsigned CopyFilesToList(int csidl, const char* dest, const char* srcDir, const char* list,
                         unsigned mode);

// ---- Removal --------------------------------------------------------------------

// Deletes a file (or a file link, not what it points at), read-only or not.
// Returns 0, ERR_DELETE_NOT_FOUND, or ERR_DELETE_FAILED with the platform's
// error in the low 16 bits; the file's attributes are then as they were.
unsigned DeleteOneFile(const char* path);
// Removes a directory only if it is empty (read-only or not); a link is removed
// as the link itself. Returns 0 (also when the removal itself fails),
// ERR_RMDIR_NOT_FOUND, ERR_RMDIR_NOT_EMPTY or ERR_RMDIR_NO_MEMORY.
unsigned RemoveEmptyDirectory(const char* path);
// Removes a directory and everything below it, best effort: read-only files
// and folders too; links at any level (the path itself included) are removed
// as links and never entered. A path that is a drive or share root, however
// it is written, is refused before anything is touched. Returns 0 (also when
// something could not be removed), ERR_TREE_NOT_FOUND, ERR_TREE_REFUSED or
// ERR_TREE_NO_MEMORY.
unsigned RemoveDirectoryTree(const char* path);
// RemoveDirectoryTree that also stores in *remaining (when not null, and only
// when it returns 0) how many entries could not be removed, the directory
// itself included: 0 when the directory is gone.
unsigned RemoveDirectoryTreeEx(const char* path, unsigned* remaining);

// For an uninstaller, whose files may be in use: what can't be deleted now
// because it is in use (a running program, a loaded library, a file held
// without sharing) is deleted at the next restart instead, a folder after
// everything in it. Needs rights to the machine's registry, where the
// platform keeps that list; without them such entries stay (and count).
//
// DeleteOneFile that deletes a file in use at the next restart: returns 0,
// RESTART_REQUIRED when it waits for the restart, or DeleteOneFile's codes
// (ERR_DELETE_FAILED with the platform's error also when recording it for the
// restart was refused).
unsigned DeleteOneFileAtRestart(const char* path);
// RemoveDirectoryTreeEx that deletes entries in use at the next restart:
// *remaining counts what stays for good, *scheduled what waits for the
// restart (each stored when not null and the call returns 0 or
// RESTART_REQUIRED). Returns RESTART_REQUIRED when nothing stays for good and
// something waits, else what RemoveDirectoryTreeEx returns.
unsigned RemoveDirectoryTreeAtRestart(const char* path, unsigned* remaining, unsigned* scheduled);

// ---- Path splitting -------------------------------------------------------------

// Cuts path (at most 259 bytes) to its directory part. *capacity: the buffer's
// size in, the directory's length out; the buffer must hold that length plus
// the terminator. Returns 0 or ERR_BUFFER_TOO_SMALL, leaving path as it was.
// *capacity 4294967295 then means no buffer will do: the path has no directory
// part or is too long.
unsigned GetParentPath(char* path, unsigned* capacity);
// Writes the running program's directory to out; `ignored` is not read.
// *capacity as for GetParentPath (4294967295 also for a path component longer
// than 63 bytes). Returns 0, ERR_MODULE_NOT_FOUND or ERR_BUFFER_TOO_SMALL (also
// for a null out).
unsigned GetModuleDirectory(char* out, const void* ignored, unsigned* capacity);

// ---- System queries -------------------------------------------------------------

// The running Windows release as an OSKIND_* code.
unsigned GetOsKind();
// GetOsKind, also storing the build and service-pack numbers through the
// non-null pointers (nothing is stored when the version can't be read).
unsigned GetOsKindEx(unsigned* build, unsigned* spMajor, unsigned* spMinor);
// Busy-waits at least ms milliseconds; returns the last tick count read.
unsigned WaitMilliseconds(unsigned ms);

// ---- Wide variants ----------------------------------------------------------------
// The operations above for UTF-16 text (WCHAR), with the same parameters,
// results and rules; capacities count UTF-16 units. Names outside the ANSI code
// page work, and paths may be as long as the platform allows (they are made
// full and used in their long form, \\?\C:\... or \\?\UNC\server\share\...).
// Half a character (a lone surrogate) names nothing, as a lone lead byte does.
// A shortcut's target and working folder must still be shorter than MAX_PATH.

int GetFallbackFolderW(int csidl, WCHAR* out);
int GetSpecialFolderW(int csidl, WCHAR* out);
unsigned MakeDirectoryPathW(int csidl, const WCHAR* path);
unsigned PathExistsInW(int csidl, const WCHAR* rel);
unsigned CreateShortcutW(int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                         const WCHAR* exeName, const WCHAR* linkName);
unsigned CreateShortcutWithArgsW(int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                                 const WCHAR* exeName, const WCHAR* linkName, const WCHAR* args);
unsigned CopyFilesToW(int csidl, const WCHAR* dest, const WCHAR* srcDir, const WCHAR** list,
                      unsigned mode);
unsigned CopyFilesToListW(int csidl, const WCHAR* dest, const WCHAR* srcDir, const WCHAR* list,
                          unsigned mode);
unsigned DeleteOneFileW(const WCHAR* path);
unsigned RemoveEmptyDirectoryW(const WCHAR* path);
unsigned RemoveDirectoryTreeW(const WCHAR* path);
unsigned RemoveDirectoryTreeExW(const WCHAR* path, unsigned* remaining);
unsigned DeleteOneFileAtRestartW(const WCHAR* path);
unsigned RemoveDirectoryTreeAtRestartW(const WCHAR* path, unsigned* remaining, unsigned* scheduled);
unsigned GetParentPathW(WCHAR* path, unsigned* capacity);
unsigned GetModuleDirectoryW(WCHAR* out, const void* ignored, unsigned* capacity);
