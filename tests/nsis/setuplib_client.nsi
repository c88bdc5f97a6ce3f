; An installer that uses setuplib.dll as installer authors do: it carries the
; DLL, loads it from its plug-in folder and calls every export with
; System::Call on the scratch tree in $INSTDIR (made by run-nsis-client). Each
; result goes to $INSTDIR\results.txt as "label value": codes as eight hex
; digits (System::Call returns them signed), strings and numbers as they came.
;   makensis -DOUTFILE=client.exe -DSETUPLIB_DLL=setuplib.dll setuplib_client.nsi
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

; $R9: the results file.
!macro Record LABEL VALUE
  FileWrite $R9 "${LABEL} ${VALUE}$\r$\n"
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
  ; Loaded once by its full path; "setuplib::" then finds it by name.
  System::Call 'kernel32::LoadLibraryA(m "$PLUGINSDIR\setuplib.dll") p .r0'
  StrCmp $0 0 0 +3
    !insertmacro Record "load" "failed"
    Goto done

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

  !insertmacro Record "end" "reached"
done:
  FileClose $R9
SectionEnd
