; Norvek XHCI UASP Utility: installs the control tool's files into C:\Norvek_XHCI
; (on the drive of the Windows folder, where the Programs-menu shortcut points),
; runs the setup step that makes the shortcut and writes the install log, and
; registers an uninstaller that takes away what it installed and nothing else.
;
;   makensis -DPAYLOAD=<folder> -DSETUPLIB=<setuplib.dll> -DSTEP=<NorvekShortcut.exe>
;            -DOUTFILE=<setup.exe> [-DVERSION=1.0.0] installer/norvek-uasp.nsi
;   setup.exe [/S]
;
; Files go in through setuplib.dll (its wide exports), so that replacing an older file
; is the library's job: each in one step, and a file in use (the control tool
; running) at the next restart. The uninstaller deletes what is in use at the next
; restart too. Either then sets the reboot flag, asks for the restart when run
; interactively, and exits with 3010 (ERROR_SUCCESS_REBOOT_REQUIRED); under /S NSIS
; itself would exit with 0 and say nothing. The uninstaller and the list of what was
; installed live under Program Files (writable by administrators only), not in
; C:\Norvek_XHCI.
Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef PAYLOAD | SETUPLIB | STEP | OUTFILE
  !error "define PAYLOAD, SETUPLIB, STEP and OUTFILE (makensis -DPAYLOAD=... ...)"
!endif
!ifndef VERSION
  !define VERSION 1.0.0
!endif
!if ! /FileExists "${PAYLOAD}\TeskarUASPCtrl.exe"
  !error "${PAYLOAD} holds no TeskarUASPCtrl.exe, which the shortcut opens"
!endif

!include LogicLib.nsh

!define PRODUCT "Norvek XHCI UASP Utility"
!define PUBLISHER "Norvek"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NorvekXHCIUASPUtility"
; The step's own names: the folder on the Windows drive, the Programs-menu entry.
!define TOOL_FOLDER "Norvek_XHCI"
!define MENU_FOLDER "Norvek XHCI UASP Utility"
!define LINK_NAME "Norvek UASP Control Tool"
; Below Program Files: the install log (the machine's history, never removed) and
; the uninstaller with the manifest.
!define LOG_FOLDER "Norvek\Setup"
!define LOG_FILE "norveksetup.log"
!define UNINST_FOLDER "Norvek\XHCI UASP Utility"
!define UNINSTALLER "uninstall.exe"
!define MANIFEST "installed.lst"

!define CSIDL_COMMON_PROGRAMS 0x17
!define CSIDL_WINDOWS 0x24
!define CSIDL_PROGRAM_FILES 0x26
!define ERROR_SUCCESS_REBOOT_REQUIRED 3010

; ---- setuplib.dll: the wide exports (type w), whatever the folders' names ----------
; A target in use is replaced at the next restart: a per-call opt-in, after which the
; copy returns 3010 for it.
!define COPY_AT_RESTART 0x100
!define COPY_TREE 6
!define /math COPY_MODE ${COPY_TREE} | ${COPY_AT_RESTART}
!define MOVEFILE_DELAY_UNTIL_REBOOT 4

Name "${PRODUCT}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var SetupLib      ; the loaded DLL's handle
Var ProductDir    ; C:\Norvek_XHCI
Var ProgFiles     ; Program Files as the step sees it
Var UninstDir     ; the uninstaller's folder (installer only; the uninstaller's $INSTDIR)
Var EstimatedKB
Var Failures
Var Result        ; the last result, as ResultHex writes it
Var MenuDir       ; the shortcut's folder (uninstaller)
Var Target        ; the path a removal works on (uninstaller)

; The DLL is carried by the installer and the uninstaller alike and loaded from
; the plug-in folder; "setuplib::" then finds it by name.
!macro LoadSetupLib
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setuplib.dll" "${SETUPLIB}"
  System::Call 'kernel32::LoadLibraryW(w "$PLUGINSDIR\setuplib.dll") p .s'
  Pop $SetupLib
!macroend
; Before the installer ends: NSIS then removes the plug-in folder, and would leave it
; to the next restart were the DLL still loaded or the folder still the current one.
!macro FreeSetupLib
  ${If} $SetupLib != ""
  ${AndIf} $SetupLib != 0
    System::Call 'kernel32::FreeLibrary(p $SetupLib)'
    StrCpy $SetupLib ""
  ${EndIf}
  SetOutPath $TEMP
!macroend

; The folders the step uses, asked the way the step asks: the shell's folder, or
; the Windows folder where the shell has none. $ProductDir is the Windows drive's
; Norvek_XHCI.
!macro FindFolders
  System::Call 'setuplib::GetSpecialFolderW(i ${CSIDL_WINDOWS}, w .r1) i .r0'
  StrCpy $ProductDir $1 2
  StrCpy $ProductDir "$ProductDir\${TOOL_FOLDER}"
  System::Call 'setuplib::GetSpecialFolderW(i ${CSIDL_PROGRAM_FILES}, w .r1) i .r0'
  StrCpy $ProgFiles $1
!macroend

; $0: the library's result; $Result gets it as eight hex digits (System::Call
; hands it back signed).
!macro ResultHex
  IntFmt $Result "%08X" $0
!macroend

; Copies the tree SRC into DEST. $0: 0, 3010 (a file in use takes its place at the
; next restart) or a failure code.
!macro SetupLibCopyTree DEST SRC
  System::Call 'setuplib::CopyFilesToListW(i 0, w "${DEST}", w "${SRC}", w "", i ${COPY_MODE}) i .r0'
!macroend

; The removals (uninstaller). Each leaves $Failures one higher when what it removes
; stays; what was already gone is no failure. A file in use is deleted at the next
; restart (3010: the reboot flag is set), and so is a folder that then holds only
; what waits for it: $PLUGINSDIR\${SCHEDULED} lists what waits, one path a line.
!define SCHEDULED "scheduled.lst"
!macro RemoveFile PATH
  StrCpy $Target "${PATH}"
  Call un.RemoveFile
!macroend
; A folder goes only when it is empty, or holds only what waits for the restart: a
; folder that holds a user's file stays.
!macro RemoveFolder PATH
  StrCpy $Target "${PATH}"
  Call un.RemoveFolder
!macroend

; Records $Target among what waits for the restart.
Function un.Scheduled
  SetRebootFlag true
  DetailPrint "Removed at the next restart: $Target"
  Push $R7
  FileOpen $R7 "$PLUGINSDIR\${SCHEDULED}" a
  FileSeek $R7 0 END
  FileWriteUTF16LE $R7 "$Target$\n"
  FileClose $R7
  Pop $R7
FunctionEnd

Function un.RemoveFile
  System::Call 'setuplib::DeleteOneFileAtRestartW(w "$Target") i .r0'
  !insertmacro ResultHex
  ${If} $0 = ${ERROR_SUCCESS_REBOOT_REQUIRED}
    Call un.Scheduled
  ${ElseIf} $Result == "00000000"
    DetailPrint "Removed: $Target"
  ${ElseIf} $Result != "E601F000"
    DetailPrint "Could not remove $Target (ERR = $Result)"
    IntOp $Failures $Failures + 1
  ${EndIf}
FunctionEnd

; $R0: 1 when the folder $Target holds something and all of it waits for the
; restart, else 0.
Function un.HoldsOnlyScheduled
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R0 0
  FindFirst $R3 $R4 "$Target\*"
  ${DoWhile} $R4 != ""
    ${If} $R4 != "."
    ${AndIf} $R4 != ".."
      StrCpy $R0 0
      ClearErrors
      FileOpen $R5 "$PLUGINSDIR\${SCHEDULED}" r
      ${IfNot} ${Errors}
        ${Do}
          ClearErrors
          FileReadUTF16LE $R5 $R6
          ${If} ${Errors}
            ${Break}
          ${ElseIf} $R6 == "$Target\$R4$\n"
            StrCpy $R0 1
            ${Break}
          ${EndIf}
        ${Loop}
        FileClose $R5
      ${EndIf}
      ${If} $R0 = 0
        ${Break}
      ${EndIf}
    ${EndIf}
    FindNext $R3 $R4
  ${Loop}
  FindClose $R3
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd

Function un.RemoveFolder
  System::Call 'setuplib::RemoveEmptyDirectoryW(w "$Target") i .r0'
  !insertmacro ResultHex
  ${If} $Result == "00000000"
    DetailPrint "Removed: $Target"
  ${ElseIf} $Result == "E603F004"
    Push $R0
    Call un.HoldsOnlyScheduled
    ${If} $R0 = 1
      ; At the restart, after what it holds (the platform keeps the order).
      System::Call 'kernel32::MoveFileExW(w "$Target", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i .r0'
      ${If} $0 <> 0
        Call un.Scheduled
      ${Else}
        DetailPrint "Kept until removed by hand: $Target"
      ${EndIf}
    ${Else}
      DetailPrint "Kept, it holds other files: $Target"
    ${EndIf}
    Pop $R0
  ${ElseIf} $Result != "E603F000"
    DetailPrint "Could not remove $Target (ERR = $Result)"
    IntOp $Failures $Failures + 1
  ${EndIf}
FunctionEnd

; ---- The manifest: what was installed, one path below C:\Norvek_XHCI a line (UTF-16),
; a folder as "name\" and before anything it holds.
!macro ManifestFunctions UN
; $R1: a line as read; out: the line without its line end.
Function ${UN}TrimLine
  ${Do}
    StrCpy $R0 $R1 1 -1
    ${If} $R0 == "$\r"
    ${OrIf} $R0 == "$\n"
      StrCpy $R1 $R1 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
FunctionEnd

; $R1: an entry. $R0: 1 when it is a relative path below the product folder (no
; drive, root, dots-only component, empty component or wildcard), else 0. A
; changed manifest must not make the uninstaller remove anything outside.
Function ${UN}ValidEntry
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  StrCpy $R0 0
  ${If} $R1 == ""
    Goto done
  ${EndIf}
  ; Every component, the last one too, then ends in a backslash.
  StrCpy $R2 $R1 "" -1
  ${If} $R2 == "\"
    StrCpy $R2 $R1
  ${Else}
    StrCpy $R2 "$R1\"
  ${EndIf}
  StrCpy $R3 0   ; position
  StrCpy $R4 0   ; characters of the component so far
  StrCpy $R5 0   ; of them not a dot
  ${Do}
    StrCpy $R0 $R2 1 $R3
    ${If} $R0 == ""
      StrCpy $R0 1
      ${Break}
    ${ElseIf} $R0 == "\"
      ${If} $R5 = 0
        StrCpy $R0 0  ; empty, "." or ".."
        ${Break}
      ${EndIf}
      StrCpy $R4 0
      StrCpy $R5 0
    ${ElseIf} $R0 == ":"
    ${OrIf} $R0 == "/"
    ${OrIf} $R0 == "*"
    ${OrIf} $R0 == "?"
    ${OrIf} $R0 == '"'
    ${OrIf} $R0 == "<"
    ${OrIf} $R0 == ">"
    ${OrIf} $R0 == "|"
      StrCpy $R0 0
      ${Break}
    ${Else}
      IntOp $R4 $R4 + 1
      ${If} $R0 != "."
        IntOp $R5 $R5 + 1
      ${EndIf}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
done:
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
FunctionEnd
!macroend
!insertmacro ManifestFunctions ""
!insertmacro ManifestFunctions "un."

; Lists the payload extracted to $PLUGINSDIR\payload into $PLUGINSDIR\${MANIFEST},
; then the entries of the installed release's manifest that this one no longer
; ships (they stay on disk, and the uninstaller still takes them). $EstimatedKB:
; the payload's size, each file rounded up to a KiB.
Function WriteManifest
  FileOpen $R9 "$PLUGINSDIR\${MANIFEST}" w
  FileWriteUTF16LE /BOM $R9 ""
  StrCpy $EstimatedKB 0
  ; Folders still to list, on the stack above a mark no name can be.
  Push "|"
  Push ""
  ${Do}
    Pop $R1
    ${If} $R1 == "|"
      ${Break}
    ${EndIf}
    FindFirst $R2 $R3 "$PLUGINSDIR\payload\$R1*"
    ${DoWhile} $R3 != ""
      ${If} $R3 != "."
      ${AndIf} $R3 != ".."
        ${If} ${FileExists} "$PLUGINSDIR\payload\$R1$R3\*"
          FileWriteUTF16LE $R9 "$R1$R3\$\r$\n"
          Push "$R1$R3\"
        ${Else}
          FileWriteUTF16LE $R9 "$R1$R3$\r$\n"
          FileOpen $R4 "$PLUGINSDIR\payload\$R1$R3" r
          FileSeek $R4 0 END $R5
          FileClose $R4
          IntOp $R5 $R5 + 1023
          IntOp $R5 $R5 / 1024
          IntOp $EstimatedKB $EstimatedKB + $R5
        ${EndIf}
      ${EndIf}
      FindNext $R2 $R3
    ${Loop}
    FindClose $R2
  ${Loop}

  ClearErrors
  FileOpen $R4 "$UninstDir\${MANIFEST}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $R4 $R1
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      Call TrimLine
      Call ValidEntry
      ${If} $R0 = 1
        StrCpy $R2 $R1 "" -1
        StrCpy $R3 $R1
        ${If} $R2 == "\"
          StrCpy $R3 $R1 -1
        ${EndIf}
        ${IfNot} ${FileExists} "$PLUGINSDIR\payload\$R3"
          FileWriteUTF16LE $R9 "$R1$\r$\n"
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $R4
  ${EndIf}
  FileClose $R9
FunctionEnd

; Appends "<product> <version>: $R0" to the install log, where there is one.
Function LogLine
  ${If} $ProgFiles != ""
    ClearErrors
    FileOpen $R1 "$ProgFiles\${LOG_FOLDER}\${LOG_FILE}" a
    ${IfNot} ${Errors}
      FileSeek $R1 0 END
      FileWrite $R1 "${PRODUCT} ${VERSION}: $R0$\r$\n"
      FileClose $R1
    ${EndIf}
  ${EndIf}
FunctionEnd

; Ends a failed installation: the reason ($R0) in the details, the install log and
; a message (none when silent); exit code 2.
Function Fail
  DetailPrint $R0
  Call LogLine
  MessageBox MB_ICONSTOP "${PRODUCT} could not be installed:$\n$R0" /SD IDOK
  Abort "$R0"
FunctionEnd
!macro Fail TEXT
  StrCpy $R0 "${TEXT}"
  Call Fail
!macroend

Section "Install"
  SetOutPath $PLUGINSDIR
  !insertmacro LoadSetupLib
  ${If} $SetupLib = 0
    !insertmacro Fail "setuplib.dll could not be loaded"
  ${EndIf}
  !insertmacro FindFolders
  StrCpy $INSTDIR $ProductDir
  StrCpy $UninstDir "$ProgFiles\${UNINST_FOLDER}"

  ; The step appends to the install log but does not make its folder.
  System::Call 'setuplib::MakeDirectoryPathW(i 0, w "$ProgFiles\${LOG_FOLDER}") i .r0'
  ${If} $0 <> 0
    !insertmacro ResultHex
    !insertmacro Fail "Making $ProgFiles\${LOG_FOLDER} ERR = $Result"
  ${EndIf}

  SetOutPath "$PLUGINSDIR\payload"
  File /r "${PAYLOAD}\*"
  SetOutPath $PLUGINSDIR
  Call WriteManifest

  ; Registered before anything goes into the product folder, so that what a failed
  ; installation leaves can be removed from Add/Remove Programs.
  System::Call 'setuplib::MakeDirectoryPathW(i 0, w "$UninstDir") i .r0'
  System::Call 'setuplib::CopyFilesToListW(i 0, w "$UninstDir", w "$PLUGINSDIR", w "${MANIFEST}", i 0) i .r0'
  ${If} $0 <> 0
    !insertmacro ResultHex
    !insertmacro Fail "Writing $UninstDir\${MANIFEST} ERR = $Result"
  ${EndIf}
  ClearErrors
  WriteUninstaller "$UninstDir\${UNINSTALLER}"
  ${If} ${Errors}
    !insertmacro Fail "Writing $UninstDir\${UNINSTALLER} failed"
  ${EndIf}
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$UninstDir\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$UninstDir\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$ProductDir"
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $EstimatedKB
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1

  DetailPrint "Copying the files into $ProductDir"
  !insertmacro SetupLibCopyTree "$ProductDir" "$PLUGINSDIR\payload"
  ${If} $0 = ${ERROR_SUCCESS_REBOOT_REQUIRED}
    SetRebootFlag true
    StrCpy $R0 "files in use in $ProductDir are replaced at the next restart"
    DetailPrint $R0
    Call LogLine
  ${ElseIf} $0 <> 0
    !insertmacro ResultHex
    !insertmacro Fail "Copy to $ProductDir ERR = $Result"
  ${EndIf}

  ; The setup step: the Programs-menu shortcut and the install log's lines.
  File "/oname=$PLUGINSDIR\NorvekShortcut.exe" "${STEP}"
  DetailPrint "Running the setup step"
  ClearErrors
  StrCpy $2 ""
  ExecWait '"$PLUGINSDIR\NorvekShortcut.exe"' $2
  ${If} ${Errors}
    !insertmacro Fail "Setup step could not be started"
  ${ElseIf} $2 <> 0
    !insertmacro Fail "Setup step exit code = $2"
  ${EndIf}
  DetailPrint "Setup step exit code = 0"
SectionEnd

; With the reboot flag set, NSIS itself exits with 0 under /S, and shows nothing:
; 3010 tells whoever ran the installer that the restart is still to come.
Function .onInstSuccess
  !insertmacro FreeSetupLib
  ${If} ${RebootFlag}
    SetErrorLevel ${ERROR_SUCCESS_REBOOT_REQUIRED}
    MessageBox MB_YESNO|MB_ICONQUESTION "${PRODUCT} is installed; a file that was in use is replaced when Windows restarts. Restart now?" /SD IDNO IDNO +2
      Reboot
  ${EndIf}
FunctionEnd

Function .onInstFailed
  !insertmacro FreeSetupLib
FunctionEnd

; ---- Uninstaller ($INSTDIR: its own folder under Program Files)
Section "Uninstall"
  StrCpy $Failures 0
  ; Without the record of what was installed nothing is touched, and the entry in
  ; Add/Remove Programs stays.
  ClearErrors
  FileOpen $R9 "$INSTDIR\${MANIFEST}" r
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "$INSTDIR\${MANIFEST} is missing: nothing was removed." /SD IDOK
    Abort "$INSTDIR\${MANIFEST} is missing"
  ${EndIf}
  !insertmacro LoadSetupLib
  ${If} $SetupLib = 0
    FileClose $R9
    MessageBox MB_ICONSTOP "setuplib.dll could not be loaded: nothing was removed." /SD IDOK
    Abort "setuplib.dll could not be loaded"
  ${EndIf}
  !insertmacro FindFolders

  ; The step's shortcut, in the all-users Programs menu only.
  System::Call 'shell32::SHGetSpecialFolderPathW(p 0, w .r1, i ${CSIDL_COMMON_PROGRAMS}, i 0) i .r0'
  ${If} $0 <> 0
    StrCpy $MenuDir "$1\${MENU_FOLDER}"
    !insertmacro RemoveFile "$MenuDir\${LINK_NAME}.lnk"
    !insertmacro RemoveFolder "$MenuDir"
  ${EndIf}

  ; Files first, then the folders, the deepest first (a folder is listed before
  ; what it holds: read back in reverse from the stack).
  StrCpy $R8 0
  ${Do}
    ClearErrors
    FileReadUTF16LE $R9 $R1
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    Call un.TrimLine
    Call un.ValidEntry
    ${If} $R0 = 0
      ${If} $R1 != ""
        DetailPrint "Skipped, not a path in $ProductDir: $R1"
      ${EndIf}
      ${Continue}
    ${EndIf}
    StrCpy $R2 $R1 "" -1
    ${If} $R2 == "\"
      StrCpy $R2 $R1 -1
      Push $R2
      IntOp $R8 $R8 + 1
    ${Else}
      !insertmacro RemoveFile "$ProductDir\$R1"
    ${EndIf}
  ${Loop}
  FileClose $R9
  ${DoWhile} $R8 > 0
    Pop $R2
    !insertmacro RemoveFolder "$ProductDir\$R2"
    IntOp $R8 $R8 - 1
  ${Loop}
  !insertmacro RemoveFolder "$ProductDir"

  ${If} $Failures > 0
    MessageBox MB_ICONSTOP "Some of ${PRODUCT} could not be removed (see the details); run the uninstaller again later." /SD IDOK
    Abort "$Failures items could not be removed"
  ${EndIf}
  ; Everything is gone: the record of it goes too. (This copy runs from the
  ; temporary folder, unless started with _?=.)
  !insertmacro RemoveFile "$INSTDIR\${MANIFEST}"
  !insertmacro RemoveFile "$INSTDIR\${UNINSTALLER}"
  !insertmacro RemoveFolder "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

Function un.onUninstSuccess
  !insertmacro FreeSetupLib
  ${If} ${RebootFlag}
    SetErrorLevel ${ERROR_SUCCESS_REBOOT_REQUIRED}
    MessageBox MB_YESNO|MB_ICONQUESTION "${PRODUCT} is removed; some files go when Windows restarts. Restart now?" /SD IDNO IDNO +2
      Reboot
  ${EndIf}
FunctionEnd

Function un.onUninstFailed
  !insertmacro FreeSetupLib
FunctionEnd
