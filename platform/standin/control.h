// Test-only control of the stand-in machine: which machine is in use and how it
// is set up. (Failures and counts of platform calls come from the call table,
// tests/calls.h, the same on both builds.)
//
// Not for the program or the setup library; tests, tools and benchmarks only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace standin {

// One Windows release as GetVersionExA reports it.
struct Release {
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 2600;
  std::string csd = "Service Pack 3";  // the service-pack text
  WORD spMajor = 3;
  WORD spMinor = 0;
  bool extended = true;  // false: refuses the 156-byte record
};

// Named releases: "95", "98", "98se", "me", "nt4", "nt4sp6", "2000", "xp",
// "2003", "vista", "7", "10". Returns false for an unknown name.
bool ReleaseByName(const std::string& name, Release* out);

// Settings of a new machine. Windows paths are in the machine's code page.
struct MachineConfig {
  std::string windowsDir = "C:\\WINDOWS";
  UINT codePage = 1252;
  Release release;
  std::string currentDir = "C:\\";
  std::string program;  // empty: C:\Setup\ and the host program's file name
};

// Makes a fresh machine in hostRoot (created if missing; must be empty) with
// drive C: laid out as a typical installation of the release (Windows and system
// directories, Program Files, the all-users Programs menu where the release has
// one), writes its settings file and makes it the machine in use.
bool CreateMachine(const std::string& hostRoot, const MachineConfig& config);
// The same with the default settings.
bool CreateMachine(const std::string& hostRoot);

// Makes an existing machine (one made by CreateMachine) the machine in use.
// Without a call to either, the first platform call uses $STANDIN_ROOT.
bool UseMachine(const std::string& hostRoot);

// The host directory of the machine in use.
std::string HostRoot();

// Settings, persisted in the machine's settings file and applied at once:
//   windows        Windows directory, e.g. C:\WINDOWS
//   codepage       1252, 932, 936, 949 or 950
//   cwd            current directory, a full Windows path
//   program        full Windows path of the running program
//   release        a name as for ReleaseByName
//   release.platform, release.major, release.minor, release.build,
//   release.csd, release.spmajor, release.spminor, release.extended (0 or 1)
//   folder.XX      path of special folder XX (hex CSIDL, e.g. folder.17);
//                  an empty value: the machine has no such folder
//   renames.writable  0: renames for the restart can't be recorded (see below)
//   capacity.X     the most bytes the files of drive X may take (see
//                  SetFreeSpace); an empty value: as much as the host has
// Windows paths are given in the machine's code page. False for an unknown key
// or a value that does not parse.
bool SetSetting(const std::string& key, const std::string& value);
std::string GetSetting(const std::string& key);

// Adds to every tick count GetTickCount reports (wrapping), to test the wrap.
void SetTickOffset(DWORD offset);

// Host path that a Windows path names on the machine in use, or "" when it
// would not resolve (for tests that look at the host side). A link as the last
// component names the link itself.
std::string HostPathFor(const std::string& windowsPath);

// Links: a host symbolic link in the machine is a Windows link (a reparse
// point). Both make one at `link`, a Windows path whose folder exists and that
// names nothing yet, and return false (making nothing) otherwise.
// MakeLink: to `target`, a Windows path of the same machine that need not exist
// yet; the link text is relative to the link's folder.
bool MakeLink(const std::string& link, const std::string& target);
// MakeHostLink: to `hostTarget`, a host path taken as given (e.g. one outside
// the root, or a relative text such as "../x").
bool MakeHostLink(const std::string& link, const std::string& hostTarget);

// Renames and deletions that MoveFileExA recorded for the next restart
// (MOVEFILE_DELAY_UNTIL_REBOOT), in order, as the platform records them in the
// registry value PendingFileRenameOperations: the source as `\??\C:\...`, the
// target the same way, with `!` before it when it may replace an existing
// entry, or "" for a deletion. Paths in the machine's code page.
std::vector<std::pair<std::string, std::string>> PendingRenames();
// Carries the recorded renames out in order as the platform does at boot (a
// deletion, a rename that leaves an existing target alone, a replacing one),
// with nothing held open, and clears the list. False when any of them could
// not be carried out (the platform skips those too).
bool Restart();
// Whether MoveFileExA may record renames for the restart: a user without
// rights to the machine's registry gets ERROR_ACCESS_DENIED. Persisted as the
// setting renames.writable.
void SetPendingRenamesWritable(bool writable);

// Gives drive X of the machine `bytes` of free space from now on (-1: as much
// as the host has): writes that would go beyond it fail with ERROR_DISK_FULL,
// and GetDiskFreeSpaceExA reports it. Counted in bytes of file data. Persisted
// as the setting capacity.X (the drive's bytes now plus `bytes`).
void SetFreeSpace(char drive, long long bytes);

// Folders whose names the stand-in keeps indexed right now, so that a test can
// tell that its lookups go through an index and not a scan. A folder gets one
// when a name is looked up in it case-insensitively (one that is missing, or
// a copy's target or a folder to make) after an earlier such lookup found it
// holding 16 names or more.
int IndexedFolders();

}  // namespace standin
