// Stands in for the control tool in the installer's test: prints its version and
// exits with PAYLOAD_EXIT (0, or non-zero to play a failing setup step).
#include <cstdio>

#ifndef PAYLOAD_EXIT
#define PAYLOAD_EXIT 0
#endif

int main() {
  printf("TeskarUASPCtrl %s\n", PAYLOAD_VERSION);
  return PAYLOAD_EXIT;
}
