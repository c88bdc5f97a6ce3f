/* Every export of setuplib.dll called from C, through the DLL's header and
 * import library, with null pointers where it takes them. Compiled as C: it
 * checks that the header is C and that each declaration links with the export
 * it names. */
#include "null_calls.h"

#include <string.h>

#include "setuplib/dll/setuplib_dll.h"

/* Each call runs and is stored only while a slot is free, but n counts every one; with max 96 and
   100 calls, the last 4 never run and 100 comes back, which the caller's n <= 96 check catches. */
#define RECORD(call, expected)  \
  do {                          \
    if (n < max) {              \
      out[n].what = #call;      \
      out[n].got = (call);      \
      out[n].want = (expected); \
    }                           \
    ++n;                        \
  } while (0)

/* RECORD uses the local names out, max and n, so they keep these names. */
int NullCallsFromC(struct NullCall* out, int max) {
  int n = 0;
  char buf[8];
  /* Starts at 260 so a later check can tell whether a call shortened it to the length it needs. */
  unsigned capacity = 260;
  memset(buf, 'x', sizeof buf);

  /* The three calls share the tokeniser's state: the second starts on "a;b" and fails for want of
     a buffer, and the third continues from there. */
  RECORD(MbTokenize(NULL, NULL, NULL, 0), 0u);
  RECORD(MbTokenize("a;b", ";", NULL, 0), ERR_BUFFER_TOO_SMALL);
  RECORD(MbTokenize(NULL, NULL, buf, sizeof buf), 1u); /* "b" */
  /* Two nulls are equal and a null ranks before any string; the -1 arrives as the unsigned
     0xFFFFFFFF. */
  RECORD(MbCompare(NULL, NULL), 0u);
  RECORD(MbCompare(NULL, "a"), 0xFFFFFFFFu);
  RECORD(MbCompare("a", NULL), 1u);
  RECORD(MbCopyN(NULL, "abc", 4), ERR_BUFFER_TOO_SMALL);
  RECORD(MbCopyN(buf, NULL, sizeof buf), 0u);
  /* Folder lookups with no output buffer answer 0. */
  RECORD(GetFallbackFolder(0x24, NULL), 0u);
  RECORD(GetSpecialFolder(0x24, NULL), 0u);
  RECORD(MakeDirectoryPath(0, NULL), 0u);
  RECORD(PathExistsIn(0, NULL), 0u);
  /* With folder 0 and no path, the folder is what fails; with 0x17 it resolves, so the failure
     moves on to the link's missing program or name. */
  RECORD(CreateShortcut(0, NULL, NULL, NULL, NULL), ERR_FOLDER_UNRESOLVED);
  RECORD(CreateShortcut(0x17, NULL, "C:\\Tools", NULL, "Null"), ERR_LINK_SET);
  RECORD(CreateShortcutWithArgs(0x17, NULL, "C:\\Tools", "t.exe", NULL, NULL), ERR_LINK_SET);
  /* The source is checked before the destination: both null gives ERR_COPY_NOTHING, and only a
     source with no destination reaches ERR_FOLDER_UNRESOLVED. */
  RECORD(CopyFilesTo(0, NULL, NULL, NULL, COPY_LISTED), ERR_COPY_NOTHING);
  RECORD(CopyFilesTo(0, NULL, "C:\\norvek-null-src", NULL, COPY_ALL_FILES), ERR_FOLDER_UNRESOLVED);
  RECORD(CopyFilesTo(0, "C:\\norvek-null-dest", NULL, NULL, COPY_TREE), ERR_COPY_NOTHING);
  RECORD(CopyFilesToList(0, "C:\\norvek-null-dest", "C:\\norvek-null-src", NULL, COPY_LISTED),
         ERR_COPY_NOTHING);
  RECORD(CopyFilesToList(0, NULL, NULL, NULL, COPY_TREE), ERR_COPY_NOTHING);
  /* Deletions and removals of a null path answer with their not-found codes. */
  RECORD(DeleteOneFile(NULL), ERR_DELETE_NOT_FOUND);
  RECORD(RemoveEmptyDirectory(NULL), ERR_RMDIR_NOT_FOUND);
  RECORD(RemoveDirectoryTree(NULL), ERR_TREE_NOT_FOUND);
  RECORD(RemoveDirectoryTreeEx(NULL, NULL), ERR_TREE_NOT_FOUND);
  RECORD(DeleteOneFileAtRestart(NULL), ERR_DELETE_NOT_FOUND);
  RECORD(RemoveDirectoryTreeAtRestart(NULL, NULL, NULL), ERR_TREE_NOT_FOUND);
  /* Null counters on a tree that is there: removed, nothing stored. */
  RECORD(MakeDirectoryPath(0, "C:\\norvek-null-tree\\sub"), 0u);
  /* The tree made just above is removed here, so a null counter is never written through. */
  RECORD(RemoveDirectoryTreeAtRestart("C:\\norvek-null-tree", NULL, NULL), 0u);
  RECORD(GetParentPath(NULL, NULL), ERR_BUFFER_TOO_SMALL);
  RECORD(GetParentPath(NULL, &capacity), ERR_BUFFER_TOO_SMALL);
  RECORD(GetModuleDirectory(NULL, NULL, NULL), ERR_BUFFER_TOO_SMALL);
  /* Set back to a known 260 so the check after GetModuleDirectory compares against that value. */
  capacity = 260;
  RECORD(GetModuleDirectory(NULL, NULL, &capacity), ERR_BUFFER_TOO_SMALL);
  RECORD(capacity < 260, 1u); /* the length the directory needs */
  /* With every output null, the call answers as the plain GetOsKind does. */
  RECORD(GetOsKindEx(NULL, NULL, NULL), GetOsKind());

  /* The wide exports, under the same rules. */
  RECORD(GetFallbackFolderW(0x24, NULL), 0u);
  RECORD(GetSpecialFolderW(0x24, NULL), 0u);
  RECORD(MakeDirectoryPathW(0, NULL), 0u);
  RECORD(PathExistsInW(0, NULL), 0u);
  RECORD(CreateShortcutW(0, NULL, NULL, NULL, NULL), ERR_FOLDER_UNRESOLVED);
  RECORD(CreateShortcutW(0x17, NULL, L"C:\\Tools", NULL, L"Null"), ERR_LINK_SET);
  RECORD(CreateShortcutWithArgsW(0x17, NULL, L"C:\\Tools", L"t.exe", NULL, NULL), ERR_LINK_SET);
  RECORD(CopyFilesToW(0, NULL, NULL, NULL, COPY_LISTED), ERR_COPY_NOTHING);
  RECORD(CopyFilesToW(0, NULL, L"C:\\norvek-null-src", NULL, COPY_ALL_FILES),
         ERR_FOLDER_UNRESOLVED);
  RECORD(CopyFilesToW(0, L"C:\\norvek-null-dest", NULL, NULL, COPY_TREE), ERR_COPY_NOTHING);
  RECORD(CopyFilesToListW(0, L"C:\\norvek-null-dest", L"C:\\norvek-null-src", NULL, COPY_LISTED),
         ERR_COPY_NOTHING);
  RECORD(CopyFilesToListW(0, NULL, NULL, NULL, COPY_TREE), ERR_COPY_NOTHING);
  RECORD(DeleteOneFileW(NULL), ERR_DELETE_NOT_FOUND);
  RECORD(RemoveEmptyDirectoryW(NULL), ERR_RMDIR_NOT_FOUND);
  RECORD(RemoveDirectoryTreeW(NULL), ERR_TREE_NOT_FOUND);
  RECORD(RemoveDirectoryTreeExW(NULL, NULL), ERR_TREE_NOT_FOUND);
  RECORD(DeleteOneFileAtRestartW(NULL), ERR_DELETE_NOT_FOUND);
  RECORD(RemoveDirectoryTreeAtRestartW(NULL, NULL, NULL), ERR_TREE_NOT_FOUND);
  RECORD(MakeDirectoryPathW(0, L"C:\\norvek-null-tree\\sub"), 0u);
  RECORD(RemoveDirectoryTreeAtRestartW(L"C:\\norvek-null-tree", NULL, NULL), 0u);
  RECORD(GetParentPathW(NULL, NULL), ERR_BUFFER_TOO_SMALL);
  capacity = 260;
  RECORD(GetParentPathW(NULL, &capacity), ERR_BUFFER_TOO_SMALL);
  RECORD(capacity, 260u); /* left as it was */
  RECORD(GetModuleDirectoryW(NULL, NULL, NULL), ERR_BUFFER_TOO_SMALL);
  /* capacity still holds 260 from the check above, so a smaller value here comes from this call. */
  RECORD(GetModuleDirectoryW(NULL, NULL, &capacity), ERR_BUFFER_TOO_SMALL);
  RECORD(capacity < 260, 1u); /* the length the directory needs */
  /* No pointer to pass; called so that its declaration is linked too. */
  (void)WaitMilliseconds(0);
  /* May be larger than max; entries from max on were neither made nor stored. */
  return n;
}
