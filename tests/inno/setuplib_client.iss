; An Inno Setup installer that uses setuplib.dll as installer authors do: the
; DLL in [Files] (dontcopy, for files: declarations; and into {app}, for the
; uninstaller), the [Code] declarations of docs/api.md (extracted by
; run-inno-client into DECLARATIONS), and a call of every export on the scratch
; tree in {app} (made by run-inno-client): the ANSI exports with AnsiString,
; the wide ones (names ending in W) with String on names from several scripts
; and paths beyond MAX_PATH. Each result goes to {app}\results.txt (UTF-8) as
; "label value": codes as eight hex digits, strings and numbers as they came. The uninstaller calls the DLL from {app} and records
; to {app}\uninstall.txt. An export added to the DLL gets its declaration in
; docs/api.md and its calls in CallEveryExport; the runner fails until both are.
; The restart opt-in is called on files Setup and the uninstaller hold open
; without sharing; NeedRestart and UninstallNeedRestart then answer True, and
; run-inno-client restarts the prefix afterwards.
;   ISCC /DSETUPLIB_DLL=... /DDECLARATIONS=... /DOUTDIR=... setuplib_client.iss
;   setuplib_client.exe /VERYSILENT /SUPPRESSMSGBOXES /DIR=C:\scratch
[Setup]
AppId=norvek-setuplib-inno-client
AppName=setuplib client
AppVersion=1
DefaultDirName=C:\norvek-inno
OutputDir={#OUTDIR}
OutputBaseFilename=setuplib_client
PrivilegesRequired=lowest
DirExistsWarning=no
DisableProgramGroupPage=yes
Compression=none

[Files]
Source: "{#SETUPLIB_DLL}"; Flags: dontcopy
Source: "{#SETUPLIB_DLL}"; DestDir: "{app}"

[Code]
#include DECLARATIONS

function GetTickCount(): Cardinal;
  external 'GetTickCount@kernel32.dll stdcall';
function CreateFileW(Name: String; Access, Share, Security, Disposition, Flags, Template: Cardinal): Cardinal;
  external 'CreateFileW@kernel32.dll stdcall';
function CloseHandle(Handle: Cardinal): Boolean;
  external 'CloseHandle@kernel32.dll stdcall';

const
  CSIDL_COMMON_PROGRAMS = $17;
  CSIDL_WINDOWS = $24;
  CSIDL_PROGRAM_FILES = $26;

var
  ResultsFile: String;
  ExtractedAtStart: Boolean;
  RestartNeeded: Boolean;
  UninstallRestart: Boolean;

{ In UTF-8, so that names outside the code page come through. }
procedure Rec(Name, Value: String);
var
  Line: TArrayOfString;
begin
  SetArrayLength(Line, 1);
  Line[0] := Name + ' ' + Value;
  SaveStringsToUTF8FileWithoutBOM(ResultsFile, Line, True);
end;

procedure Code(Name: String; Value: Cardinal);
begin
  Rec(Name, Format('%.8x', [Value]));
end;

{ A string the DLL wrote: up to its terminator. }
function Cut(S: AnsiString): String;
begin
  Result := Copy(S, 1, Pos(#0, S) - 1);
end;

{ A string a wide export wrote: up to its terminator. }
function CutW(S: String): String;
begin
  Result := Copy(S, 1, Pos(#0, S) - 1);
end;

function InitializeSetup(): Boolean;
begin
  { Before any call: files: DLLs are extracted when Setup starts. }
  ExtractedAtStart := FileExists(ExpandConstant('{tmp}\setuplib.dll'));
  Result := True;
end;

{ Names outside the code page: Romanian, Greek, Korean, Chinese, and a
  character beyond the Basic Multilingual Plane (two UTF-16 units). }
function Ro(): String; begin Result := #$021B; end;
function Gr(): String; begin Result := #$03A3#$03AF#$03C3#$03C5#$03C6#$03BF#$03C2; end;
function Ko(): String; begin Result := #$D55C#$AD6D#$C5B4; end;
function Zh(): String; begin Result := #$7B80#$4F53; end;
function Emoji(): String; begin Result := #$D83D#$DE00; end;

{ Twelve levels of 25 units: paths below the app folder with them pass MAX_PATH. }
function Levels(): String;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to 12 do
  begin
    if I > 1 then Result := Result + '\';
    Result := Result + 'level-' + Ro() + '-0123456789abcdef';
  end;
end;

{ Every wide export with String arguments, on wsrc and wrm in the app folder. }
procedure CallWideExports();
var
  App, Long, W, Shared, P: String;
  Capacity, Remaining: Cardinal;
begin
  App := ExpandConstant('{app}');
  Long := App + '\wlong\' + Levels();

  { ---- Folders }
  Code('MakeDirectoryPathW', MakeDirectoryPathW(0, App + '\wmade\' + Ko() + '\' + Zh()));
  Code('MakeDirectoryPathW.long', MakeDirectoryPathW(0, Long));
  Code('MakeDirectoryPathW.csidl', MakeDirectoryPathW(CSIDL_PROGRAM_FILES, 'norvek-inno-made\' + Zh()));
  Code('PathExistsInW.csidl', PathExistsInW(CSIDL_PROGRAM_FILES, 'norvek-inno-made\' + Zh()));
  Code('PathExistsInW.file', PathExistsInW(0, App + '\wsrc\' + Emoji() + '.bin'));
  Code('PathExistsInW.long', PathExistsInW(0, Long));
  Code('PathExistsInW.missing', PathExistsInW(0, App + '\wsrc\' + Ko() + '.dll'));

  { ---- Output buffers: a String variable given its length by SetLength }
  SetLength(W, 260);
  Code('GetFallbackFolderW', GetFallbackFolderW(CSIDL_PROGRAM_FILES, W));
  Rec('GetFallbackFolderW.out', CutW(W));
  W := StringOfChar('x', 260);
  Code('GetFallbackFolderW.none', GetFallbackFolderW(CSIDL_COMMON_PROGRAMS, W));
  if W = StringOfChar('x', 260) then Rec('GetFallbackFolderW.none.out', 'unchanged')
  else Rec('GetFallbackFolderW.none.out', W);
  { docs/api.md's own example, as written there. }
  SetLength(W, 260);
  if GetSpecialFolderW($24, W) = 1 then W := Copy(W, 1, Pos(#0, W) - 1);
  Rec('GetSpecialFolderW.out', W);
  { A string assigned from another shares its characters: without SetLength
    the DLL writes into both; with it, into the variable passed alone. }
  W := StringOfChar('x', 260);
  Shared := W;
  Code('GetSpecialFolderW.shared', GetSpecialFolderW(CSIDL_WINDOWS, W));
  Rec('GetSpecialFolderW.shared.out', CutW(W));
  if Shared = StringOfChar('x', 260) then Rec('GetSpecialFolderW.shared.other', 'unchanged')
  else Rec('GetSpecialFolderW.shared.other', CutW(Shared));
  W := StringOfChar('x', 260);
  Shared := W;
  SetLength(W, 260);
  Code('GetSpecialFolderW.own', GetSpecialFolderW(CSIDL_WINDOWS, W));
  Rec('GetSpecialFolderW.own.out', CutW(W));
  if Shared = StringOfChar('x', 260) then Rec('GetSpecialFolderW.own.other', 'unchanged')
  else Rec('GetSpecialFolderW.own.other', CutW(Shared));

  { ---- Copying; CopyFilesToW's list is a pointer, so 0 in the modes without one }
  Code('CopyFilesToW.all', CopyFilesToW(0, App + '\wout\all-' + Ko(), App + '\wsrc', 0, 2));
  Code('CopyFilesToW.nolist', CopyFilesToW(0, App + '\wout\nolist', App + '\wsrc', 0, 0));
  Code('CopyFilesToListW.listed', CopyFilesToListW(0, App + '\wout\listed-' + Gr(), App + '\wsrc', Zh() + '.dll||' + Emoji() + '.bin', 0));
  Code('CopyFilesToListW.patterns', CopyFilesToListW(0, App + '\wout\patterns', App + '\wsrc', '*.dll|' + Gr() + '\*.txt', 1));
  Code('CopyFilesToListW.tree', CopyFilesToListW(0, Long + '\tree', App + '\wsrc', '', 6));
  Code('CopyFilesToListW.missing', CopyFilesToListW(0, App + '\wout\missing', App + '\wsrc', Ko() + '.txt|' + Zh() + '.txt', 0));
  Code('CopyFilesToListW.csidl', CopyFilesToListW(CSIDL_PROGRAM_FILES, 'norvek-inno-made\' + Zh() + '\copied', App + '\wsrc', Emoji() + '.bin', 0));

  { ---- Shortcuts }
  Code('CreateShortcutWithArgsW', CreateShortcutWithArgsW(0, App + '\wlinks-' + Ko(), 'C:\Tools-' + Zh(), 'tool-' + Ro() + '.exe', Gr() + ' ' + Emoji(), '--name ' + Ko()));
  Code('CreateShortcutW', CreateShortcutW(0, App + '\wlinks-' + Ko(), 'C:\Tools', 'plain.exe', 'Plain-' + Zh()));

  { ---- Path splitting, in UTF-16 units; the path's own length is room enough }
  P := Long + '\' + Emoji() + '.bin';
  Capacity := Length(P);
  Code('GetParentPathW', GetParentPathW(P, Capacity));
  Rec('GetParentPathW.same', IntToStr(Ord(CutW(P) = Long)));
  Rec('GetParentPathW.length', IntToStr(Capacity));
  Rec('GetParentPathW.expected', IntToStr(Length(Long)));
  P := 'C:\' + Zh() + '\' + Emoji() + '.bin';
  Capacity := 2;
  Code('GetParentPathW.small', GetParentPathW(P, Capacity));
  Rec('GetParentPathW.small.out', P);
  Rec('GetParentPathW.small.length', IntToStr(Capacity));
  SetLength(W, 260);
  Capacity := 260;
  Code('GetModuleDirectoryW', GetModuleDirectoryW(W, 0, Capacity));
  Rec('GetModuleDirectoryW.out', Copy(W, 1, Capacity));

  { ---- Removal, names of every script and a path beyond MAX_PATH }
  Code('DeleteOneFileW', DeleteOneFileW(App + '\wrm\' + Ro() + '-file.txt'));
  Code('DeleteOneFileW.again', DeleteOneFileW(App + '\wrm\' + Ro() + '-file.txt'));
  Code('DeleteOneFileW.long', DeleteOneFileW(App + '\wrm\long\' + Levels() + '\' + Ko() + '.txt'));
  Code('RemoveEmptyDirectoryW.full', RemoveEmptyDirectoryW(App + '\wrm\' + Gr() + '-full'));
  Code('RemoveEmptyDirectoryW', RemoveEmptyDirectoryW(App + '\wrm\' + Zh() + '-empty'));
  Code('RemoveDirectoryTreeW', RemoveDirectoryTreeW(App + '\wrm\' + Ko() + '-tree'));
  Code('RemoveDirectoryTreeW.again', RemoveDirectoryTreeW(App + '\wrm\' + Ko() + '-tree'));
  Remaining := 99;
  Code('RemoveDirectoryTreeExW', RemoveDirectoryTreeExW(App + '\wrm\' + Emoji() + '-tree2', Remaining));
  Rec('RemoveDirectoryTreeExW.remaining', IntToStr(Remaining));
  Remaining := 99;
  Code('RemoveDirectoryTreeExW.long', RemoveDirectoryTreeExW(App + '\wrm\long\level-' + Ro() + '-0123456789abcdef', Remaining));
  Rec('RemoveDirectoryTreeExW.long.remaining', IntToStr(Remaining));

  { ---- '' reaches the DLL as a null pointer: the null answers }
  Code('null.MakeDirectoryPathW', MakeDirectoryPathW(0, ''));
  Code('null.PathExistsInW', PathExistsInW(0, ''));
  Code('null.CreateShortcutW', CreateShortcutW(0, '', '', '', ''));
  Code('null.CreateShortcutWithArgsW', CreateShortcutWithArgsW(0, App + '\wlinks-' + Ko(), 'C:\Tools', 't.exe', '', ''));
  Code('null.CopyFilesToW', CopyFilesToW(0, '', '', 0, 2));
  Code('null.CopyFilesToListW.dest', CopyFilesToListW(0, '', App + '\wsrc', Ko() + '.txt', 0));
  Code('null.CopyFilesToListW.list', CopyFilesToListW(0, App + '\wout\empty', App + '\wsrc', '', 0));
  Code('null.DeleteOneFileW', DeleteOneFileW(''));
  Code('null.RemoveEmptyDirectoryW', RemoveEmptyDirectoryW(''));
  Code('null.RemoveDirectoryTreeW', RemoveDirectoryTreeW(''));
  Remaining := 99;
  Code('null.RemoveDirectoryTreeExW', RemoveDirectoryTreeExW('', Remaining));
  Rec('null.RemoveDirectoryTreeExW.remaining', IntToStr(Remaining));
  Capacity := 260;
  Code('null.GetParentPathW', GetParentPathW('', Capacity));
  Rec('null.GetParentPathW.length', Format('%u', [Capacity]));
  Capacity := 260;
  Code('null.GetModuleDirectoryW', GetModuleDirectoryW('', 0, Capacity));
  Rec('null.GetModuleDirectoryW.length', IntToStr(Capacity));
  Code('null.GetFallbackFolderW', GetFallbackFolderW(CSIDL_PROGRAM_FILES, ''));
  Code('null.GetSpecialFolderW', GetSpecialFolderW(CSIDL_WINDOWS, ''));
end;

{ Opens Path as a running program holds its file: no sharing, so that nobody
  replaces or deletes it until the handle is closed. }
function HoldWithoutSharing(Name, Path: String): Cardinal;
begin
  { GENERIC_READ, share 0, OPEN_EXISTING }
  Result := CreateFileW(Path, $80000000, 0, 0, 3, 0, 0);
  if Result = $FFFFFFFF then Rec(Name, 'failed') else Rec(Name, 'held');
end;

{ The restart opt-in on restart in the app folder, with three files held open meanwhile:
  app\tool.exe (copied onto), rm\held-<Korean>.dll (deleted) and
  tree\sub\held.txt (in a tree removed). }
procedure CallRestartExports();
var
  R: String;
  Tool, Dll, Txt, Remaining, Scheduled, Copied: Cardinal;
begin
  R := ExpandConstant('{app}\restart');
  Tool := HoldWithoutSharing('hold.tool', R + '\app\tool.exe');
  Dll := HoldWithoutSharing('hold.dll', R + '\rm\held-' + Ko() + '.dll');
  Txt := HoldWithoutSharing('hold.txt', R + '\tree\sub\held.txt');

  { ---- Copying onto the program in use: refused without the opt-in, left to
    the restart with it (3010); with nothing in use the opt-in changes nothing. }
  Code('CopyFilesToListW.inUse', CopyFilesToListW(0, R + '\app', R + '\src', 'tool.exe|readme.txt', 0));
  Code('CopyFilesToList.atRestart.free', CopyFilesToList(0, R + '\app', R + '\src', 'readme.txt', $100));
  Copied := CopyFilesToListW(0, R + '\app', R + '\src', 'tool.exe|readme.txt', $100);
  Code('CopyFilesToListW.atRestart', Copied);
  if Copied = 3010 then RestartNeeded := True;

  { ---- Deleting: the file in use waits for the restart, the free one goes now }
  Code('DeleteOneFileW.inUse', DeleteOneFileW(R + '\rm\held-' + Ko() + '.dll'));
  Code('DeleteOneFileAtRestartW', DeleteOneFileAtRestartW(R + '\rm\held-' + Ko() + '.dll'));
  Code('DeleteOneFileAtRestart', DeleteOneFileAtRestart(R + '\rm\free.dll'));
  Code('DeleteOneFileAtRestart.again', DeleteOneFileAtRestart(R + '\rm\free.dll'));

  { ---- A tree with a file in use, and one without }
  Remaining := 99; Scheduled := 99;
  Code('RemoveDirectoryTreeAtRestartW', RemoveDirectoryTreeAtRestartW(R + '\tree', Remaining, Scheduled));
  Rec('RemoveDirectoryTreeAtRestartW.counts', Format('%d %d', [Remaining, Scheduled]));
  Remaining := 99; Scheduled := 99;
  Code('RemoveDirectoryTreeAtRestart', RemoveDirectoryTreeAtRestart(R + '\tree2', Remaining, Scheduled));
  Rec('RemoveDirectoryTreeAtRestart.counts', Format('%d %d', [Remaining, Scheduled]));

  { ---- '' reaches the DLL as a null pointer }
  Code('null.DeleteOneFileAtRestart', DeleteOneFileAtRestart(''));
  Code('null.DeleteOneFileAtRestartW', DeleteOneFileAtRestartW(''));
  Remaining := 99; Scheduled := 99;
  Code('null.RemoveDirectoryTreeAtRestart', RemoveDirectoryTreeAtRestart('', Remaining, Scheduled));
  Rec('null.RemoveDirectoryTreeAtRestart.counts', Format('%d %d', [Remaining, Scheduled]));
  Code('null.RemoveDirectoryTreeAtRestartW', RemoveDirectoryTreeAtRestartW('', Remaining, Scheduled));

  CloseHandle(Tool);
  CloseHandle(Dll);
  CloseHandle(Txt);
end;

procedure CallEveryExport();
var
  App: String;
  Buf, Token, P: AnsiString;
  S: String;
  Capacity, Remaining, Build, SpMajor, SpMinor, Before: Cardinal;
  Version: TWindowsVersion;
begin
  App := ExpandConstant('{app}');
  Rec('files.extractedAtStart', IntToStr(Ord(ExtractedAtStart)));

  { ---- Folders }
  Code('MakeDirectoryPath', MakeDirectoryPath(0, App + '\made\one\two'));
  Code('MakeDirectoryPath.csidl', MakeDirectoryPath(CSIDL_PROGRAM_FILES, 'norvek-inno-made\inner'));
  Code('PathExistsIn.csidl', PathExistsIn(CSIDL_PROGRAM_FILES, 'norvek-inno-made\inner'));
  Code('PathExistsIn.file', PathExistsIn(0, App + '\src\a.dll'));
  Code('PathExistsIn.missing', PathExistsIn(0, App + '\src\none.txt'));
  Buf := StringOfChar(' ', 260);
  Code('GetFallbackFolder', GetFallbackFolder(CSIDL_PROGRAM_FILES, Buf));
  Rec('GetFallbackFolder.out', Cut(Buf));
  Buf := StringOfChar(' ', 260);
  Code('GetFallbackFolder.none', GetFallbackFolder(CSIDL_COMMON_PROGRAMS, Buf));
  if Buf = StringOfChar(' ', 260) then Rec('GetFallbackFolder.none.out', 'unchanged')
  else Rec('GetFallbackFolder.none.out', Cut(Buf));
  { docs/api.md's own example, as written there. }
  Buf := StringOfChar(' ', 260);
  if GetSpecialFolder(CSIDL_WINDOWS, Buf) = 1 then Buf := Copy(Buf, 1, Pos(#0, Buf) - 1);
  Rec('GetSpecialFolder.out', Buf);
  Rec('WINDIR', ExpandConstant('{win}'));

  { ---- Copying; CopyFilesTo's list is a pointer, so 0 in the modes without one }
  Code('CopyFilesTo.all', CopyFilesTo(0, App + '\out\all', App + '\src', 0, 2));
  Code('CopyFilesTo.tree', CopyFilesTo(0, App + '\out\tree', App + '\src', 0, 6));
  Code('CopyFilesTo.nolist', CopyFilesTo(0, App + '\out\nolist', App + '\src', 0, 0));
  Code('CopyFilesToList.listed', CopyFilesToList(0, App + '\out\listed', App + '\src', 'a.dll||b.txt', 0));
  Code('CopyFilesToList.patterns', CopyFilesToList(0, App + '\out\patterns', App + '\src', '*.dll|READ*|sub\*.dll', 1));
  Code('CopyFilesToList.missing', CopyFilesToList(0, App + '\out\missing', App + '\src', 'a.dll|missing.txt', 0));
  Code('CopyFilesToList.csidl', CopyFilesToList(CSIDL_PROGRAM_FILES, 'norvek-inno-made\copied', App + '\src', 'b.txt', 0));

  { ---- Shortcuts }
  Code('CreateShortcutWithArgs', CreateShortcutWithArgs(0, App + '\links', 'C:\Tools', 'tool.exe', 'My Tool', '--flag value'));
  Code('CreateShortcut', CreateShortcut(0, App + '\links', 'C:\Tools', 'plain.exe', 'Plain'));

  { ---- Path splitting; the parent is shorter than the path, so the path's
    own length is room enough. }
  P := App + '\src\a.dll';
  Capacity := Length(P);
  Code('GetParentPath', GetParentPath(P, Capacity));
  Rec('GetParentPath.out', Cut(P));
  Rec('GetParentPath.length', IntToStr(Capacity));
  P := 'C:\Dir\File.exe';
  Capacity := 3;
  Code('GetParentPath.small', GetParentPath(P, Capacity));
  Rec('GetParentPath.small.out', P);
  Rec('GetParentPath.small.length', IntToStr(Capacity));
  Buf := StringOfChar(' ', 260);
  Capacity := 260;
  Code('GetModuleDirectory', GetModuleDirectory(Buf, 0, Capacity));
  Rec('GetModuleDirectory.out', Copy(Buf, 1, Capacity));
  Rec('SETUPDIR', ExtractFileDir(ParamStr(0)));
  Rec('SRCDIR', ExtractFileDir(ExpandConstant('{srcexe}')));
  Rec('TEMP', RemoveBackslash(GetTempDir()));

  { ---- The release and the wait }
  Code('GetOsKind', GetOsKind());
  Build := 99; SpMajor := 99; SpMinor := 99;
  Code('GetOsKindEx', GetOsKindEx(Build, SpMajor, SpMinor));
  Rec('GetOsKindEx.numbers', Format('%d %d %d', [Build, SpMajor, SpMinor]));
  GetWindowsVersionEx(Version);
  Rec('WINVER', Format('%d.%d', [Version.Major, Version.Minor]));
  Rec('WINVER.numbers', Format('%d %d %d', [Version.Build, Version.ServicePackMajor, Version.ServicePackMinor]));
  Before := GetTickCount();
  Rec('WaitMilliseconds', Format('%.8x %.8x', [Before, WaitMilliseconds(20)]));

  { ---- Multi-byte path routines }
  Code('MbCompare.less', MbCompare('abc', 'abd'));
  Code('MbCompare.greater', MbCompare('abd', 'abc'));
  Code('MbCompare.equal', MbCompare('same', 'same'));
  Buf := StringOfChar(' ', 16);
  Code('MbCopyN', MbCopyN(Buf, 'setup', 15));
  Rec('MbCopyN.out', Cut(Buf));
  Token := StringOfChar(' ', 260);
  Code('MbTokenize.1', MbTokenize('C:\one\\two', '\', Token, 260));
  Rec('MbTokenize.1.out', Cut(Token));
  Code('MbTokenize.2', MbTokenize('', '\', Token, 260));
  Rec('MbTokenize.2.out', Cut(Token));
  Code('MbTokenize.3', MbTokenize('', '\', Token, 260));
  Rec('MbTokenize.3.out', Cut(Token));
  Code('MbTokenize.4', MbTokenize('', '\', Token, 260));

  { ---- Removal }
  Code('DeleteOneFile', DeleteOneFile(App + '\rm\file.txt'));
  Code('DeleteOneFile.again', DeleteOneFile(App + '\rm\file.txt'));
  Code('RemoveEmptyDirectory.full', RemoveEmptyDirectory(App + '\rm\full'));
  Code('RemoveEmptyDirectory', RemoveEmptyDirectory(App + '\rm\empty'));
  Code('RemoveDirectoryTree', RemoveDirectoryTree(App + '\rm\tree'));
  Code('RemoveDirectoryTree.again', RemoveDirectoryTree(App + '\rm\tree'));
  Remaining := 99;
  Code('RemoveDirectoryTreeEx', RemoveDirectoryTreeEx(App + '\rm\tree2', Remaining));
  Rec('RemoveDirectoryTreeEx.remaining', IntToStr(Remaining));

  { ---- '' reaches the DLL as a null pointer: the null answers }
  Code('null.MakeDirectoryPath', MakeDirectoryPath(0, ''));
  Code('null.PathExistsIn', PathExistsIn(0, ''));
  Code('null.CreateShortcut', CreateShortcut(0, '', '', '', ''));
  Code('null.CreateShortcutWithArgs', CreateShortcutWithArgs(0, App + '\links', 'C:\Tools', 't.exe', '', ''));
  Code('null.CopyFilesTo', CopyFilesTo(0, '', '', 0, 2));
  Code('null.CopyFilesToList.dest', CopyFilesToList(0, '', App + '\src', 'a.dll', 0));
  Code('null.CopyFilesToList.list', CopyFilesToList(0, App + '\out\empty', App + '\src', '', 0));
  Code('null.DeleteOneFile', DeleteOneFile(''));
  Code('null.RemoveEmptyDirectory', RemoveEmptyDirectory(''));
  Code('null.RemoveDirectoryTree', RemoveDirectoryTree(''));
  Remaining := 99;
  Code('null.RemoveDirectoryTreeEx', RemoveDirectoryTreeEx('', Remaining));
  Rec('null.RemoveDirectoryTreeEx.remaining', IntToStr(Remaining));
  Capacity := 260;
  Code('null.GetParentPath', GetParentPath('', Capacity));
  Rec('null.GetParentPath.length', Format('%u', [Capacity]));
  Capacity := 260;
  Code('null.GetModuleDirectory', GetModuleDirectory('', 0, Capacity));
  Rec('null.GetModuleDirectory.length', IntToStr(Capacity));
  Code('null.GetFallbackFolder', GetFallbackFolder(CSIDL_PROGRAM_FILES, ''));
  Code('null.GetSpecialFolder', GetSpecialFolder(CSIDL_WINDOWS, ''));
  Code('null.MbTokenize', MbTokenize('', '', Token, 260));
  Code('null.MbCompare', MbCompare('', ''));
  Code('null.MbCopyN.src', MbCopyN(Buf, '', 8));
  Code('null.MbCopyN.dest', MbCopyN('', 'setup', 8));

  { ---- A String variable as output buffer: converted to a temporary, so
    what the DLL wrote is lost. }
  S := StringOfChar(' ', 16);
  Code('String.MbCopyN', MbCopyN(S, 'lost', 15));
  if S = StringOfChar(' ', 16) then Rec('String.MbCopyN.out', 'unchanged')
  else Rec('String.MbCopyN.out', S);

  CallWideExports();
  Rec('end', 'reached');
end;

procedure CurStepChanged(CurStep: TSetupStep);
begin
  { Setup asks NeedRestart when the files are in, before ssPostInstall: what
    may need the restart is done before then. }
  if CurStep = ssInstall then
  begin
    ResultsFile := ExpandConstant('{app}\results.txt');
    CallRestartExports();
  end;
  if CurStep = ssPostInstall then CallEveryExport();
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
var
  Busy, Got: Cardinal;
begin
  if CurUninstallStep = usUninstall then
  begin
    ResultsFile := ExpandConstant('{app}\uninstall.txt');
    Code('RemoveDirectoryTree.uninstall', RemoveDirectoryTreeAtUninstall(ExpandConstant('{app}\uninst')));
    { A file in use: the reference's own uninstall example. }
    Busy := HoldWithoutSharing('hold.busy', ExpandConstant('{app}\busy.dll'));
    Got := DeleteOneFileAtUninstall(ExpandConstant('{app}\busy.dll'));
    Code('DeleteOneFileAtRestartW.uninstall', Got);
    if Got = 3010 then UninstallRestart := True;
    CloseHandle(Busy);
    // Before the files go, or the loaded DLL stays in the app folder.
    UnloadDLL(ExpandConstant('{app}\setuplib.dll'));
    Rec('end', 'reached');
  end;
end;

function NeedRestart(): Boolean;
begin
  Result := RestartNeeded;
end;

function UninstallNeedRestart(): Boolean;
begin
  Result := UninstallRestart;
end;
