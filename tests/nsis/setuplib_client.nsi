; An installer that uses setuplib.dll as installer authors do: it carries the
; DLL, loads it from its plug-in folder and calls every export with
; System::Call on the scratch tree in $INSTDIR (made by run-nsis-client): the
; ANSI ones with type m, the wide ones (names ending in W) with type w on names
; from several scripts and paths beyond MAX_PATH. Each result goes to
; $INSTDIR\results.txt (UTF-16) as "label value": codes as eight hex digits
; (System::Call returns them signed), strings and numbers as they came. The
; restart opt-in is called on files the installer itself holds open without
; sharing, in $INSTDIR\restart; run-nsis-client restarts the prefix afterwards.
;   makensis -INPUTCHARSET UTF8 -DOUTFILE=client.exe -DSETUPLIB_DLL=setuplib.dll setuplib_client.nsi
;   client.exe /S /D=C:\scratch
Unicode true
Name "setuplib client"
OutFile "${OUTFILE}"
InstallDir "C:\norvek-nsis"
RequestExecutionLevel user
SilentInstall silent
SetCompress off

!define CSIDL_COMMON_PROGRAMS 0x17
!define CSIDL_WINDOWS 0x24
!define CSIDL_PROGRAM_FILES 0x26

; Names outside the ANSI code page: Romanian, Greek, Korean, Chinese, and a
; character beyond the Basic Multilingual Plane (two UTF-16 units).
!define RO "ț"
!define GR "Σίσυφος"
!define KO "한국어"
!define ZH "简体"
!define EMOJI "😀"
; Twelve levels of 25 units: paths below $INSTDIR with them pass MAX_PATH.
!define LEVEL "level-${RO}-0123456789abcdef"
!define LEVELS "${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}\${LEVEL}"

; $R9: the results file, in UTF-16 so that every name comes through.
!macro Record LABEL VALUE
  FileWriteUTF16LE $R9 "${LABEL} ${VALUE}$\r$\n"
!macroend
; $0 as an unsigned code.
!macro Code LABEL
  IntFmt $R8 "%08X" $0
  !insertmacro Record "${LABEL}" $R8
!macroend

Section
  FileOpen $R9 "$INSTDIR\results.txt" w
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setuplib.dll" "${SETUPLIB_DLL}"
  ; Loaded once by its full path; "setuplib::" then finds it by name. The
  ; wide call: the user's temporary folder may lie outside the code page.
  System::Call 'kernel32::LoadLibraryW(w "$PLUGINSDIR\setuplib.dll") p .r0'
  StrCpy $R1 $0
  StrCmp $0 0 0 +3
    !insertmacro Record "load" "failed"
    Goto done
  System::Call 'kernel32::LoadLibraryA(m "$PLUGINSDIR\setuplib.dll") p .r0'
  IntCmp $0 0 0 +3 +3
    !insertmacro Record "LoadLibraryA" "failed"
    Goto +2
    !insertmacro Record "LoadLibraryA" "loaded"
  !insertmacro Record "PLUGINSDIR" $PLUGINSDIR

  ; ---- Folders
  System::Call 'setuplib::MakeDirectoryPath(i 0, m "$INSTDIR\made\one\two") i .r0'
  !insertmacro Code "MakeDirectoryPath"
  System::Call 'setuplib::MakeDirectoryPath(i ${CSIDL_PROGRAM_FILES}, m "norvek-nsis-made\inner") i .r0'
  !insertmacro Code "MakeDirectoryPath.csidl"
  System::Call 'setuplib::PathExistsIn(i ${CSIDL_PROGRAM_FILES}, m "norvek-nsis-made\inner") i .r0'
  !insertmacro Code "PathExistsIn.csidl"
  System::Call 'setuplib::PathExistsIn(i 0, m "$INSTDIR\src\a.dll") i .r0'
  !insertmacro Code "PathExistsIn.file"
  System::Call 'setuplib::PathExistsIn(i 0, m "$INSTDIR\src\none.txt") i .r0'
  !insertmacro Code "PathExistsIn.missing"
  System::Call 'setuplib::GetFallbackFolder(i ${CSIDL_PROGRAM_FILES}, m .r1) i .r0'
  !insertmacro Code "GetFallbackFolder"
  !insertmacro Record "GetFallbackFolder.out" $1
  System::Call 'setuplib::GetFallbackFolder(i ${CSIDL_COMMON_PROGRAMS}, m .r1) i .r0'
  !insertmacro Code "GetFallbackFolder.none"
  System::Call 'setuplib::GetSpecialFolder(i ${CSIDL_WINDOWS}, m .r1) i .r0'
  !insertmacro Code "GetSpecialFolder"
  !insertmacro Record "GetSpecialFolder.out" $1
  !insertmacro Record "WINDIR" $WINDIR

  ; ---- Copying, in every mode
  ; CopyFilesTo takes an array: two names and a null pointer.
  System::Call '*(&m16 "a.dll") p .r5'
  System::Call '*(&m16 "README") p .r6'
  System::Call '*(p r5, p r6, p 0) p .r7'
  System::Call 'setuplib::CopyFilesTo(i 0, m "$INSTDIR\out\array", m "$INSTDIR\src", p r7, i 0) i .r0'
  !insertmacro Code "CopyFilesTo.listed"
  System::Free $7
  System::Free $6
  System::Free $5
  System::Call 'setuplib::CopyFilesTo(i 0, m "$INSTDIR\out\all", m "$INSTDIR\src", p 0, i 2) i .r0'
  !insertmacro Code "CopyFilesTo.all"
  System::Call 'setuplib::CopyFilesToList(i 0, m "$INSTDIR\out\listed", m "$INSTDIR\src", m "a.dll||b.txt", i 0) i .r0'
  !insertmacro Code "CopyFilesToList.listed"
  System::Call 'setuplib::CopyFilesToList(i 0, m "$INSTDIR\out\patterns", m "$INSTDIR\src", m "*.dll|READ*", i 1) i .r0'
  !insertmacro Code "CopyFilesToList.patterns"
  System::Call 'setuplib::CopyFilesToList(i 0, m "$INSTDIR\out\tree", m "$INSTDIR\src", m "", i 6) i .r0'
  !insertmacro Code "CopyFilesToList.tree"
  System::Call 'setuplib::CopyFilesToList(i 0, m "$INSTDIR\out\missing", m "$INSTDIR\src", m "a.dll|missing.txt", i 0) i .r0'
  !insertmacro Code "CopyFilesToList.missing"
  System::Call 'setuplib::CopyFilesToList(i ${CSIDL_PROGRAM_FILES}, m "norvek-nsis-made\copied", m "$INSTDIR\src", m "b.txt", i 0) i .r0'
  !insertmacro Code "CopyFilesToList.csidl"

  ; ---- Shortcuts
  System::Call 'setuplib::CreateShortcutWithArgs(i 0, m "$INSTDIR\links", m "C:\Tools", m "tool.exe", m "My Tool", m "--flag value") i .r0'
  !insertmacro Code "CreateShortcutWithArgs"
  System::Call 'setuplib::CreateShortcut(i 0, m "$INSTDIR\links", m "C:\Tools", m "plain.exe", m "Plain") i .r0'
  !insertmacro Code "CreateShortcut"

  ; ---- Path splitting
  StrCpy $1 "$INSTDIR\src\a.dll"
  System::Call 'setuplib::GetParentPath(m r1 r1, *i 260 r2) i .r0'
  !insertmacro Code "GetParentPath"
  !insertmacro Record "GetParentPath.out" $1
  !insertmacro Record "GetParentPath.length" $2
  StrCpy $1 "C:\Dir\File.exe"
  System::Call 'setuplib::GetParentPath(m r1 r1, *i 3 r2) i .r0'
  !insertmacro Code "GetParentPath.small"
  !insertmacro Record "GetParentPath.small.out" $1
  !insertmacro Record "GetParentPath.small.length" $2
  System::Call 'setuplib::GetModuleDirectory(m .r1, p 0, *i 260 r2) i .r0'
  !insertmacro Code "GetModuleDirectory"
  !insertmacro Record "GetModuleDirectory.out" $1
  !insertmacro Record "EXEDIR" $EXEDIR

  ; ---- The release and the wait
  System::Call 'setuplib::GetOsKind() i .r0'
  !insertmacro Code "GetOsKind"
  System::Call 'setuplib::GetOsKindEx(*i .r1, *i .r2, *i .r3) i .r0'
  !insertmacro Code "GetOsKindEx"
  !insertmacro Record "GetOsKindEx.numbers" "$1 $2 $3"
  System::Call 'kernel32::GetTickCount() i .r1'
  System::Call 'setuplib::WaitMilliseconds(i 20) i .r0'
  IntFmt $1 "%08X" $1
  IntFmt $0 "%08X" $0
  !insertmacro Record "WaitMilliseconds" "$1 $0"

  ; ---- Multi-byte path routines
  System::Call 'setuplib::MbCompare(m "abc", m "abd") i .r0'
  !insertmacro Code "MbCompare.less"
  System::Call 'setuplib::MbCompare(m "abd", m "abc") i .r0'
  !insertmacro Code "MbCompare.greater"
  System::Call 'setuplib::MbCompare(m "same", m "same") i .r0'
  !insertmacro Code "MbCompare.equal"
  System::Call 'setuplib::MbCopyN(m .r1, m "setup", i 16) i .r0'
  !insertmacro Code "MbCopyN"
  !insertmacro Record "MbCopyN.out" $1
  System::Call 'setuplib::MbTokenize(m "C:\one\\two", m "\", m .r1, i 260) i .r0'
  !insertmacro Code "MbTokenize.1"
  !insertmacro Record "MbTokenize.1.out" $1
  System::Call 'setuplib::MbTokenize(m "", m "\", m .r1, i 260) i .r0'
  !insertmacro Code "MbTokenize.2"
  !insertmacro Record "MbTokenize.2.out" $1
  System::Call 'setuplib::MbTokenize(m "", m "\", m .r1, i 260) i .r0'
  !insertmacro Code "MbTokenize.3"
  !insertmacro Record "MbTokenize.3.out" $1
  System::Call 'setuplib::MbTokenize(m "", m "\", m .r1, i 260) i .r0'
  !insertmacro Code "MbTokenize.4"

  ; ---- Removal
  System::Call 'setuplib::DeleteOneFile(m "$INSTDIR\rm\file.txt") i .r0'
  !insertmacro Code "DeleteOneFile"
  System::Call 'setuplib::DeleteOneFile(m "$INSTDIR\rm\file.txt") i .r0'
  !insertmacro Code "DeleteOneFile.again"
  System::Call 'setuplib::RemoveEmptyDirectory(m "$INSTDIR\rm\full") i .r0'
  !insertmacro Code "RemoveEmptyDirectory.full"
  System::Call 'setuplib::RemoveEmptyDirectory(m "$INSTDIR\rm\empty") i .r0'
  !insertmacro Code "RemoveEmptyDirectory"
  System::Call 'setuplib::RemoveDirectoryTree(m "$INSTDIR\rm\tree") i .r0'
  !insertmacro Code "RemoveDirectoryTree"
  System::Call 'setuplib::RemoveDirectoryTree(m "$INSTDIR\rm\tree") i .r0'
  !insertmacro Code "RemoveDirectoryTree.again"
  System::Call 'setuplib::RemoveDirectoryTreeEx(m "$INSTDIR\rm\tree2", *i 99 r1) i .r0'
  !insertmacro Code "RemoveDirectoryTreeEx"
  !insertmacro Record "RemoveDirectoryTreeEx.remaining" $1

  ; ---- Empty strings, and null pointers ("n"), get codes
  System::Call 'setuplib::MakeDirectoryPath(i 0, m "") i .r0'
  !insertmacro Code "empty.MakeDirectoryPath"
  System::Call 'setuplib::PathExistsIn(i 0, m "") i .r0'
  !insertmacro Code "empty.PathExistsIn"
  System::Call 'setuplib::CreateShortcut(i 0, m "", m "", m "", m "") i .r0'
  !insertmacro Code "empty.CreateShortcut"
  System::Call 'setuplib::CreateShortcutWithArgs(i 0, m "$INSTDIR\links", m "C:\Tools", m "t.exe", m "", m "") i .r0'
  !insertmacro Code "empty.CreateShortcutWithArgs"
  System::Call 'setuplib::CopyFilesTo(i 0, m "", m "", p 0, i 2) i .r0'
  !insertmacro Code "empty.CopyFilesTo"
  System::Call 'setuplib::CopyFilesToList(i 0, m "", m "$INSTDIR\src", m "a.dll", i 0) i .r0'
  !insertmacro Code "empty.CopyFilesToList.dest"
  System::Call 'setuplib::CopyFilesToList(i 0, m "$INSTDIR\out\empty", m "$INSTDIR\src", m "", i 0) i .r0'
  !insertmacro Code "empty.CopyFilesToList.list"
  System::Call 'setuplib::CopyFilesToList(i 0, m n, m n, m n, i 0) i .r0'
  !insertmacro Code "null.CopyFilesToList"
  System::Call 'setuplib::DeleteOneFile(m "") i .r0'
  !insertmacro Code "empty.DeleteOneFile"
  System::Call 'setuplib::DeleteOneFile(m n) i .r0'
  !insertmacro Code "null.DeleteOneFile"
  System::Call 'setuplib::RemoveEmptyDirectory(m "") i .r0'
  !insertmacro Code "empty.RemoveEmptyDirectory"
  System::Call 'setuplib::RemoveDirectoryTree(m "") i .r0'
  !insertmacro Code "empty.RemoveDirectoryTree"
  System::Call 'setuplib::RemoveDirectoryTreeEx(m "", *i 99 r1) i .r0'
  !insertmacro Code "empty.RemoveDirectoryTreeEx"
  System::Call 'setuplib::GetParentPath(m "" .r1, *i 260 r2) i .r0'
  !insertmacro Code "empty.GetParentPath"
  System::Call 'setuplib::MbTokenize(m "", m "", m .r1, i 260) i .r0'
  !insertmacro Code "empty.MbTokenize"
  System::Call 'setuplib::MbCompare(m "", m "") i .r0'
  !insertmacro Code "empty.MbCompare"
  System::Call 'setuplib::MbCopyN(m .r1, m "", i 8) i .r0'
  !insertmacro Code "empty.MbCopyN"

  ; ---- ANSI calls on names their code page lacks: a tree copied and a tree
  ; removed by their listings, every name as it is
  System::Call 'setuplib::CopyFilesToList(i 0, m "$INSTDIR\out\unicode", m "$INSTDIR\usrc", m "", i 6) i .r0'
  !insertmacro Code "CopyFilesToList.unicode"
  System::Call 'setuplib::RemoveDirectoryTreeEx(m "$INSTDIR\rm\utree", *i 99 r1) i .r0'
  !insertmacro Code "RemoveDirectoryTreeEx.unicode"
  !insertmacro Record "RemoveDirectoryTreeEx.unicode.remaining" $1

  Call WideExports
  Call RestartExports

  !insertmacro Record "end" "reached"
  ; Unloaded, so that the plug-in folder can go when the installer ends: a
  ; file of it still loaded would be left to the next restart.
  System::Call 'kernel32::FreeLibrary(p R1)'
done:
  FileClose $R9
SectionEnd

; Every wide export with type w, on $INSTDIR\wsrc and $INSTDIR\wrm.
Function WideExports
  ; ---- Folders
  System::Call 'setuplib::MakeDirectoryPathW(i 0, w "$INSTDIR\wmade\${KO}\${ZH}") i .r0'
  !insertmacro Code "MakeDirectoryPathW"
  System::Call 'setuplib::MakeDirectoryPathW(i 0, w "$INSTDIR\wlong\${LEVELS}") i .r0'
  !insertmacro Code "MakeDirectoryPathW.long"
  System::Call 'setuplib::MakeDirectoryPathW(i ${CSIDL_PROGRAM_FILES}, w "norvek-nsis-made\${ZH}") i .r0'
  !insertmacro Code "MakeDirectoryPathW.csidl"
  System::Call 'setuplib::PathExistsInW(i ${CSIDL_PROGRAM_FILES}, w "norvek-nsis-made\${ZH}") i .r0'
  !insertmacro Code "PathExistsInW.csidl"
  System::Call 'setuplib::PathExistsInW(i 0, w "$INSTDIR\wsrc\${EMOJI}.bin") i .r0'
  !insertmacro Code "PathExistsInW.file"
  System::Call 'setuplib::PathExistsInW(i 0, w "$INSTDIR\wlong\${LEVELS}") i .r0'
  !insertmacro Code "PathExistsInW.long"
  System::Call 'setuplib::PathExistsInW(i 0, w "$INSTDIR\wsrc\${KO}.dll") i .r0'
  !insertmacro Code "PathExistsInW.missing"
  System::Call 'setuplib::GetFallbackFolderW(i ${CSIDL_PROGRAM_FILES}, w .r1) i .r0'
  !insertmacro Code "GetFallbackFolderW"
  !insertmacro Record "GetFallbackFolderW.out" $1
  System::Call 'setuplib::GetFallbackFolderW(i ${CSIDL_COMMON_PROGRAMS}, w .r1) i .r0'
  !insertmacro Code "GetFallbackFolderW.none"
  System::Call 'setuplib::GetSpecialFolderW(i ${CSIDL_WINDOWS}, w .r1) i .r0'
  !insertmacro Code "GetSpecialFolderW"
  !insertmacro Record "GetSpecialFolderW.out" $1

  ; ---- Copying, in every mode; the tree into a path beyond MAX_PATH
  System::Call '*(&w16 "${KO}.txt") p .r5'
  System::Call '*(&w16 "${EMOJI}.bin") p .r6'
  System::Call '*(p r5, p r6, p 0) p .r7'
  System::Call 'setuplib::CopyFilesToW(i 0, w "$INSTDIR\wout\array-${GR}", w "$INSTDIR\wsrc", p r7, i 0) i .r0'
  !insertmacro Code "CopyFilesToW.listed"
  System::Free $7
  System::Free $6
  System::Free $5
  System::Call 'setuplib::CopyFilesToW(i 0, w "$INSTDIR\wout\all-${KO}", w "$INSTDIR\wsrc", p 0, i 2) i .r0'
  !insertmacro Code "CopyFilesToW.all"
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$INSTDIR\wout\listed", w "$INSTDIR\wsrc", w "${ZH}.dll||${EMOJI}.bin", i 0) i .r0'
  !insertmacro Code "CopyFilesToListW.listed"
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$INSTDIR\wout\patterns", w "$INSTDIR\wsrc", w "*.dll|${GR}\*.txt", i 1) i .r0'
  !insertmacro Code "CopyFilesToListW.patterns"
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$INSTDIR\wlong\${LEVELS}\tree", w "$INSTDIR\wsrc", w "", i 6) i .r0'
  !insertmacro Code "CopyFilesToListW.tree"
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$INSTDIR\wout\missing", w "$INSTDIR\wsrc", w "${KO}.txt|${ZH}.txt", i 0) i .r0'
  !insertmacro Code "CopyFilesToListW.missing"
  System::Call 'setuplib::CopyFilesToListW(i ${CSIDL_PROGRAM_FILES}, w "norvek-nsis-made\${ZH}\copied", w "$INSTDIR\wsrc", w "${EMOJI}.bin", i 0) i .r0'
  !insertmacro Code "CopyFilesToListW.csidl"

  ; ---- Shortcuts
  System::Call 'setuplib::CreateShortcutWithArgsW(i 0, w "$INSTDIR\wlinks-${KO}", w "C:\Tools-${ZH}", w "tool-${RO}.exe", w "${GR} ${EMOJI}", w "--name ${KO}") i .r0'
  !insertmacro Code "CreateShortcutWithArgsW"
  System::Call 'setuplib::CreateShortcutW(i 0, w "$INSTDIR\wlinks-${KO}", w "C:\Tools", w "plain.exe", w "Plain-${ZH}") i .r0'
  !insertmacro Code "CreateShortcutW"

  ; ---- Path splitting: lengths in UTF-16 units
  StrCpy $1 "$INSTDIR\wlong\${LEVELS}\${EMOJI}.bin"
  System::Call 'setuplib::GetParentPathW(w r1 r1, *i ${NSIS_MAX_STRLEN} r2) i .r0'
  !insertmacro Code "GetParentPathW"
  !insertmacro Record "GetParentPathW.out" $1
  !insertmacro Record "GetParentPathW.length" $2
  StrCpy $1 "C:\${ZH}\${EMOJI}.bin"
  System::Call 'setuplib::GetParentPathW(w r1 r1, *i 2 r2) i .r0'
  !insertmacro Code "GetParentPathW.small"
  !insertmacro Record "GetParentPathW.small.out" $1
  !insertmacro Record "GetParentPathW.small.length" $2
  System::Call 'setuplib::GetModuleDirectoryW(w .r1, p 0, *i ${NSIS_MAX_STRLEN} r2) i .r0'
  !insertmacro Code "GetModuleDirectoryW"
  !insertmacro Record "GetModuleDirectoryW.out" $1
  !insertmacro Record "GetModuleDirectoryW.length" $2

  ; ---- Removal, names of every script and a path beyond MAX_PATH
  System::Call 'setuplib::DeleteOneFileW(w "$INSTDIR\wrm\${RO}-file.txt") i .r0'
  !insertmacro Code "DeleteOneFileW"
  System::Call 'setuplib::DeleteOneFileW(w "$INSTDIR\wrm\${RO}-file.txt") i .r0'
  !insertmacro Code "DeleteOneFileW.again"
  System::Call 'setuplib::DeleteOneFileW(w "$INSTDIR\wrm\long\${LEVELS}\${KO}.txt") i .r0'
  !insertmacro Code "DeleteOneFileW.long"
  System::Call 'setuplib::RemoveEmptyDirectoryW(w "$INSTDIR\wrm\${GR}-full") i .r0'
  !insertmacro Code "RemoveEmptyDirectoryW.full"
  System::Call 'setuplib::RemoveEmptyDirectoryW(w "$INSTDIR\wrm\${ZH}-empty") i .r0'
  !insertmacro Code "RemoveEmptyDirectoryW"
  System::Call 'setuplib::RemoveDirectoryTreeW(w "$INSTDIR\wrm\${KO}-tree") i .r0'
  !insertmacro Code "RemoveDirectoryTreeW"
  System::Call 'setuplib::RemoveDirectoryTreeW(w "$INSTDIR\wrm\${KO}-tree") i .r0'
  !insertmacro Code "RemoveDirectoryTreeW.again"
  System::Call 'setuplib::RemoveDirectoryTreeExW(w "$INSTDIR\wrm\${EMOJI}-tree2", *i 99 r1) i .r0'
  !insertmacro Code "RemoveDirectoryTreeExW"
  !insertmacro Record "RemoveDirectoryTreeExW.remaining" $1
  System::Call 'setuplib::RemoveDirectoryTreeExW(w "$INSTDIR\wrm\long\${LEVEL}", *i 99 r1) i .r0'
  !insertmacro Code "RemoveDirectoryTreeExW.long"
  !insertmacro Record "RemoveDirectoryTreeExW.long.remaining" $1

  ; ---- Empty strings, and null pointers ("n"), get codes
  System::Call 'setuplib::MakeDirectoryPathW(i 0, w "") i .r0'
  !insertmacro Code "empty.MakeDirectoryPathW"
  System::Call 'setuplib::PathExistsInW(i 0, w n) i .r0'
  !insertmacro Code "null.PathExistsInW"
  System::Call 'setuplib::CreateShortcutW(i 0, w "", w "", w "", w "") i .r0'
  !insertmacro Code "empty.CreateShortcutW"
  System::Call 'setuplib::CreateShortcutWithArgsW(i 0, w "$INSTDIR\wlinks-${KO}", w "C:\Tools", w "t.exe", w "", w "") i .r0'
  !insertmacro Code "empty.CreateShortcutWithArgsW"
  System::Call 'setuplib::CopyFilesToW(i 0, w "", w "", p 0, i 2) i .r0'
  !insertmacro Code "empty.CopyFilesToW"
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$INSTDIR\wout\empty", w "$INSTDIR\wsrc", w "", i 0) i .r0'
  !insertmacro Code "empty.CopyFilesToListW.list"
  System::Call 'setuplib::CopyFilesToListW(i 0, w n, w n, w n, i 0) i .r0'
  !insertmacro Code "null.CopyFilesToListW"
  System::Call 'setuplib::DeleteOneFileW(w n) i .r0'
  !insertmacro Code "null.DeleteOneFileW"
  System::Call 'setuplib::RemoveEmptyDirectoryW(w "") i .r0'
  !insertmacro Code "empty.RemoveEmptyDirectoryW"
  System::Call 'setuplib::RemoveDirectoryTreeW(w "") i .r0'
  !insertmacro Code "empty.RemoveDirectoryTreeW"
  System::Call 'setuplib::RemoveDirectoryTreeExW(w n, *i 99 r1) i .r0'
  !insertmacro Code "null.RemoveDirectoryTreeExW"
  !insertmacro Record "null.RemoveDirectoryTreeExW.remaining" $1
  System::Call 'setuplib::GetParentPathW(w "" .r1, *i 260 r2) i .r0'
  !insertmacro Code "empty.GetParentPathW"
  System::Call 'setuplib::GetModuleDirectoryW(p 0, p 0, *i 260 r2) i .r0'
  !insertmacro Code "null.GetModuleDirectoryW"
  !insertmacro Record "null.GetModuleDirectoryW.length" $2
  System::Call 'setuplib::GetSpecialFolderW(i ${CSIDL_WINDOWS}, p 0) i .r0'
  !insertmacro Code "null.GetSpecialFolderW"
FunctionEnd

; Opens PATH as a running program holds its file: no sharing, so that nobody
; replaces or deletes it while the handle ($R7) is open. Records the handle's
; validity under LABEL.
!macro HoldWithoutSharing LABEL PATH
  ; GENERIC_READ, share 0, OPEN_EXISTING
  System::Call 'kernel32::CreateFileW(w "${PATH}", i 0x80000000, i 0, p 0, i 3, i 0, p 0) p .R7'
  IntCmp $R7 -1 0 +3 +3
    !insertmacro Record "${LABEL}" "failed"
    Goto +2
    !insertmacro Record "${LABEL}" "held"
!macroend

; The restart opt-in on $INSTDIR\restart, with three files held open meanwhile:
; app\tool.exe (copied onto), rm\held-${KO}.dll (deleted) and
; tree\sub\held.txt (in a tree removed).
Function RestartExports
  StrCpy $R0 "$INSTDIR\restart"
  !insertmacro HoldWithoutSharing "hold.tool" "$R0\app\tool.exe"
  StrCpy $R4 $R7
  !insertmacro HoldWithoutSharing "hold.dll" "$R0\rm\held-${KO}.dll"
  StrCpy $R5 $R7
  !insertmacro HoldWithoutSharing "hold.txt" "$R0\tree\sub\held.txt"
  StrCpy $R6 $R7

  ; ---- Copying onto the program in use: refused without the opt-in, left to
  ; the restart with it (3010); with nothing in use the opt-in changes nothing.
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$R0\app", w "$R0\src", w "tool.exe|readme.txt", i 0) i .r0'
  !insertmacro Code "CopyFilesToListW.inUse"
  System::Call 'setuplib::CopyFilesToList(i 0, m "$R0\app", m "$R0\src", m "readme.txt", i 0x100) i .r0'
  !insertmacro Code "CopyFilesToList.atRestart.free"
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$R0\app", w "$R0\src", w "tool.exe|readme.txt", i 0x100) i .r0'
  !insertmacro Code "CopyFilesToListW.atRestart"

  ; ---- Deleting: the file in use waits for the restart, the free one goes now
  System::Call 'setuplib::DeleteOneFileW(w "$R0\rm\held-${KO}.dll") i .r0'
  !insertmacro Code "DeleteOneFileW.inUse"
  System::Call 'setuplib::DeleteOneFileAtRestartW(w "$R0\rm\held-${KO}.dll") i .r0'
  !insertmacro Code "DeleteOneFileAtRestartW"
  System::Call 'setuplib::DeleteOneFileAtRestart(m "$R0\rm\free.dll") i .r0'
  !insertmacro Code "DeleteOneFileAtRestart"
  System::Call 'setuplib::DeleteOneFileAtRestart(m "$R0\rm\free.dll") i .r0'
  !insertmacro Code "DeleteOneFileAtRestart.again"

  ; ---- A tree with a file in use, and one without
  System::Call 'setuplib::RemoveDirectoryTreeAtRestartW(w "$R0\tree", *i 99 r1, *i 99 r2) i .r0'
  !insertmacro Code "RemoveDirectoryTreeAtRestartW"
  !insertmacro Record "RemoveDirectoryTreeAtRestartW.counts" "$1 $2"
  System::Call 'setuplib::RemoveDirectoryTreeAtRestart(m "$R0\tree2", *i 99 r1, *i 99 r2) i .r0'
  !insertmacro Code "RemoveDirectoryTreeAtRestart"
  !insertmacro Record "RemoveDirectoryTreeAtRestart.counts" "$1 $2"

  ; ---- Empty strings and null pointers
  System::Call 'setuplib::DeleteOneFileAtRestart(m n) i .r0'
  !insertmacro Code "null.DeleteOneFileAtRestart"
  System::Call 'setuplib::DeleteOneFileAtRestartW(w "") i .r0'
  !insertmacro Code "empty.DeleteOneFileAtRestartW"
  System::Call 'setuplib::RemoveDirectoryTreeAtRestart(m "", *i 99 r1, *i 99 r2) i .r0'
  !insertmacro Code "empty.RemoveDirectoryTreeAtRestart"
  !insertmacro Record "empty.RemoveDirectoryTreeAtRestart.counts" "$1 $2"
  System::Call 'setuplib::RemoveDirectoryTreeAtRestartW(w n, p 0, p 0) i .r0'
  !insertmacro Code "null.RemoveDirectoryTreeAtRestartW"

  System::Call 'kernel32::CloseHandle(p R4)'
  System::Call 'kernel32::CloseHandle(p R5)'
  System::Call 'kernel32::CloseHandle(p R6)'
FunctionEnd
