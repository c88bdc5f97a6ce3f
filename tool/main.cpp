// Run once by the installer; takes no arguments, prints nothing, always exits 0.
#include "tool/tool.h"

int main(int, char**, char**) {
  CreateToolShortcut();
  return 0;
}
