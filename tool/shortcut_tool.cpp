#include "tool/tool.h"
unsigned CreateToolShortcut() { return 0; }
int AppendLogLine(const char*) { return -1; }
