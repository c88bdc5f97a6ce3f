// Uses the setup library from its installed package: makes a folder below the
// folder given, copies a file into it, splits a path and removes the folder
// again. Prints each result; exit status 0 when all are as expected.
#include <cstdio>
#include <cstring>
#include <string>

#include "setuplib/setuplib.h"

namespace {

int failures = 0;

void Check(const char* what, unsigned got, unsigned want) {
  std::printf("%-24s %08X\n", what, got);
  if (got != want) {
    std::printf("  expected %08X\n", want);
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer WINDOWS-FOLDER\n");
    return 2;
  }
  const std::string base = std::string(argv[1]) + "\\pkg";
  const std::string made = base + "\\made\\deeper";
  Check("MakeDirectoryPath", MakeDirectoryPath(0, made.c_str()), 0);
  Check("PathExistsIn", PathExistsIn(0, made.c_str()), 1);
  Check("CopyFilesToList", CopyFilesToList(0, (base + "\\copy").c_str(), made.c_str(), "x|y", 0),
        ERR_COPY_SOURCE_MISSING);

  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s", made.c_str());
  unsigned capacity = sizeof path;
  Check("GetParentPath", GetParentPath(path, &capacity), 0);
  Check("GetParentPath length", capacity, static_cast<unsigned>(base.size() + 5));
  Check("GetParentPath text", std::strcmp(path, (base + "\\made").c_str()) == 0, 1);

  unsigned remaining = 99;
  Check("RemoveDirectoryTreeEx", RemoveDirectoryTreeEx(base.c_str(), &remaining), 0);
  Check("remaining", remaining, 0);
  Check("PathExistsIn after", PathExistsIn(0, base.c_str()), 0);
  std::printf("%s\n", failures == 0 ? "consumer: all as expected" : "consumer: FAILED");
  return failures == 0 ? 0 : 1;
}
