/* Uses setuplib.dll from the installed package, through its C header and
 * import library: makes a folder below the folder given, tokenises a path and
 * removes the folder again. Exit status 0 when all results are as expected. */
#include <stdio.h>
#include <string.h>

#include "setuplib/dll/setuplib_dll.h"

static int failures = 0;

static void Check(const char* what, unsigned got, unsigned want) {
  printf("%-24s %08X\n", what, got);
  if (got != want) {
    printf("  expected %08X\n", want);
    ++failures;
  }
}

int main(int argc, char** argv) {
  char base[200];
  char made[260];
  char token[16];
  if (argc != 2 || strlen(argv[1]) > 150) {
    fprintf(stderr, "usage: consumer_dll WINDOWS-FOLDER\n");
    return 2;
  }
  sprintf(base, "%s\\pkg-dll", argv[1]);
  sprintf(made, "%s\\made", base);
  Check("MakeDirectoryPath", MakeDirectoryPath(0, made), 0);
  Check("PathExistsIn", PathExistsIn(0, made), 1);
  Check("MbTokenize", MbTokenize("a\\bc", "\\", token, sizeof token), 1);
  Check("MbTokenize next", MbTokenize(NULL, "\\", token, sizeof token), 2);
  Check("MbTokenize text", strcmp(token, "bc") == 0, 1);
  Check("RemoveDirectoryTree", RemoveDirectoryTree(base), 0);
  Check("PathExistsIn after", PathExistsIn(0, base), 0);
  printf("%s\n", failures == 0 ? "consumer_dll: all as expected" : "consumer_dll: FAILED");
  return failures == 0 ? 0 : 1;
}
