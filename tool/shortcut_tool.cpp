// The tool's one job: the control tool's shortcut in the all-users Programs menu.
#include <cstdio>
#include <cstring>

#include "setuplib/setuplib.h"
#include "tool/tool.h"

namespace {

const char kToolFolderName[] = "Norvek_XHCI";
const char kMenuFolder[] = "Norvek XHCI UASP Utility";
const char kToolExe[] = "TeskarUASPCtrl.exe";
const char kLinkName[] = "Norvek UASP Control Tool";

char g_toolFolder[MAX_PATH];
char g_logLine[MAX_PATH];

// Formats one value into the log line buffer; false when it would not fit.
template <typename T>
bool Format(char (&line)[MAX_PATH], const char* format, T value) {
  const int n = snprintf(line, sizeof line, format, value);
  return n >= 0 && n < static_cast<int>(sizeof line);
}

}  // namespace

unsigned CreateToolShortcut() {
  memset(g_toolFolder, 0, sizeof g_toolFolder);
  if (!OS(SHGetSpecialFolderPathA)(nullptr, g_toolFolder, CSIDL_WINDOWS, FALSE)) {
    OS(GetWindowsDirectoryA)(g_toolFolder, MAX_PATH);
  }
  // Keep the drive ("C:\") and put the tool folder's name right after it.
  memcpy(g_toolFolder + 3, kToolFolderName, sizeof kToolFolderName);

  if (Format(g_logLine, "Create ShortCut Source = %s", g_toolFolder)) AppendLogLine(g_logLine);

  const unsigned result =
      CreateShortcut(CSIDL_COMMON_PROGRAMS, kMenuFolder, g_toolFolder, kToolExe, kLinkName);

  if (Format(g_logLine, "Create ShortCUt ERR = %X", result)) AppendLogLine(g_logLine);
  return result;
}
