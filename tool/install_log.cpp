// The install log under Program Files, opened for each line.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "tool/tool.h"

int AppendLogLine(const char* text) {
  char path[MAX_PATH];
  memset(path, 0, sizeof path);
  if (!OS(SHGetSpecialFolderPathA)(nullptr, path, CSIDL_PROGRAM_FILES, FALSE)) return -1;
  const size_t have = strlen(path);
  const char tail[] = "\\Norvek\\Setup\\norveksetup.log";
  if (have + sizeof tail > sizeof path) return -1;
  memcpy(path + have, tail, sizeof tail);

  // Text mode: the line feed is stored as CR LF. Missing folders stay missing.
  FILE* log = OS(_fsopen)(path, "a", _SH_DENYNO);
  if (!log) return -1;
  fprintf(log, "%s\n", text);
  fclose(log);
  return 0;
}
