/* The setup library's result codes, copy modes and release codes: one list,
 * in C, for the C++ header (setuplib/setuplib.h) and the DLL's C header
 * (setuplib/dll/setuplib_dll.h).
 *
 * A result is 0 for success, or a code with 0xE6 in its top byte, the
 * operation group in the next byte and the condition in the low 16 bits. */
#ifndef NORVEK_SETUPLIB_CODES_H
#define NORVEK_SETUPLIB_CODES_H

/* ---- Result codes ---- */

/* DeleteOneFile (group 0x01) */
#define ERR_DELETE_NOT_FOUND 0xE601F000u /* nothing exists at the path */
#define ERR_DELETE_FAILED 0xE6010000u    /* refused; low 16 bits: the platform's error */
/* RemoveDirectoryTree (group 0x02) */
#define ERR_TREE_NOT_FOUND 0xE602F000u /* nothing exists at the path */
#define ERR_TREE_REFUSED 0xE602F001u   /* a drive or share root; nothing was removed */
#define ERR_TREE_NO_MEMORY 0xE602F008u /* no working buffer; nothing was removed */
/* RemoveEmptyDirectory (group 0x03) */
#define ERR_RMDIR_NOT_FOUND 0xE603F000u /* nothing exists at the path */
#define ERR_RMDIR_NOT_EMPTY 0xE603F004u /* it holds entries; left in place */
#define ERR_RMDIR_NO_MEMORY 0xE603F008u /* no working buffer; nothing was removed */
/* GetParentPath, GetModuleDirectory (group 0x04) */
#define ERR_MODULE_NOT_FOUND 0xE604F000u /* the module is not loaded */
/* The buffer is too small or absent, or the input too long; *capacity holds
 * the length needed. */
#define ERR_BUFFER_TOO_SMALL 0xE604FF01u
/* Folder resolution and directory creation (group 0x05) */
#define ERR_FOLDER_UNRESOLVED 0xE605F005u /* the folder identifier can't be resolved */
#define ERR_MKDIR_FAILED 0xE605F010u      /* a folder could not be made, or the path does not fit */
#define ERR_MKDIR_NO_MEMORY 0xE605F008u   /* no working memory; nothing was made */
/* CopyFilesTo (group 0x06) */
#define ERR_COPY_NOTHING 0xE606F000u        /* no list where one is needed, or no source listing */
#define ERR_COPY_DEST_FAILED 0xE606F010u    /* the destination folder could not be made */
#define ERR_COPY_SOURCE_MISSING 0xE6060002u /* a listed file is missing, or no pattern match */
#define ERR_COPY_FAILED 0xE606F001u   /* a file could not be copied (or its path does not fit) */
#define ERR_COPY_BAD_MODE 0xE606F002u /* the copy mode is not recognised */
/* dest is the source folder (COPY_TREE: or below it); nothing was copied */
#define ERR_COPY_INTO_SOURCE 0xE606F003u
/* no working memory (for CopyFilesToList's list, or a copy's paths); nothing was copied */
#define ERR_COPY_NO_MEMORY 0xE606F008u
/* CreateShortcut, CreateShortcutWithArgs (group 0x07) */
#define ERR_LINK_CREATE 0xE607F020u     /* the shell-link object could not be created */
#define ERR_LINK_NO_PERSIST 0xE607F021u /* the object has no file interface */
#define ERR_LINK_SET 0xE607F022u        /* setting a field failed, or the target does not fit */
#define ERR_LINK_SAVE 0xE607F023u       /* saving failed, or the link path does not fit */

/* ---- Copy modes (CopyFilesTo) ---- */

#define COPY_LISTED 0u    /* each file named in the list */
#define COPY_PATTERNS 1u  /* every match of each wildcard pattern in the list */
#define COPY_ALL_FILES 2u /* every plain file of the source folder */
#define COPY_TREE 6u      /* all plain files, then every sub-folder, recursively */
/* Combined with a mode: a target that can't be replaced because it is in use (a
 * running program, a loaded library, a file held without sharing) is replaced
 * at the next restart instead; the call then returns RESTART_REQUIRED. */
#define COPY_AT_RESTART 0x100u

/* ---- Results that are no failures ---- */

/* Everything else succeeded, and something waits for the next restart (the
 * platform's own value for this, ERROR_SUCCESS_REBOOT_REQUIRED). */
#define RESTART_REQUIRED 3010u

/* ---- Release codes (GetOsKind) ----
 * Bits 8-15: family (0x01 Windows 95 family, 0x02 NT family); bits 0-7: release. */

#define OSKIND_OTHER 0x000u /* unrecognised, or the version can't be read */
#define OSKIND_95 0x108u    /* Windows 95 (4.0) */
#define OSKIND_98SE 0x102u  /* Windows 98 with the "A" mark (4.10) */
#define OSKIND_ME 0x104u    /* Windows Me (4.90) */
#define OSKIND_NT4 0x201u   /* NT 4.0 or earlier */
#define OSKIND_2000 0x202u  /* Windows 2000 (5.0) */
#define OSKIND_XP 0x204u    /* Windows XP (5.1) */
#define OSKIND_2003 0x208u  /* Windows Server 2003 (5.2) */

#endif /* NORVEK_SETUPLIB_CODES_H */
