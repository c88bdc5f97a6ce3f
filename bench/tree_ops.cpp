// One setup-library operation on a folder tree, in a process of its own, for
// scripts/bench to time against the host's own tool on an identical tree:
//
//   bench_tree_ops copy SRC DEST     CopyFilesTo(0, DEST, SRC, COPY_TREE)
//   bench_tree_ops remove PATH       RemoveDirectoryTree(PATH)
//   bench_tree_ops mkdir PATH...     MakeDirectoryPath(0, PATH) for each PATH
//
// Paths are the platform's paths (on the stand-in: of the machine in
// $STANDIN_ROOT). The exit status is 0 only when the library reports success.
// The stand-in build also takes `--calls FILE` before the operation: it then
// writes the platform calls the operation made, one "service count" line each.
//
// Times nothing itself: the script times the whole process and takes off the
// same operation on an empty folder, which is the start-up.
#include <cstdio>
#include <cstring>
#include <string>

#include "setuplib/setuplib.h"

#ifndef _WIN32
#include "platform/standin/control.h"
#endif

namespace {

int Usage() {
  std::fprintf(
      stderr, "usage: bench_tree_ops [--calls FILE] copy SRC DEST | remove PATH | mkdir PATH...\n");
  return 2;
}

#ifndef _WIN32
// The services the library uses; any other that counts a call shows by number.
const char* ServiceName(standin::Svc svc) {
  switch (svc) {
    case standin::Svc::GetFileAttributesA:
      return "GetFileAttributesA";
    case standin::Svc::SetFileAttributesA:
      return "SetFileAttributesA";
    case standin::Svc::DeleteFileA:
      return "DeleteFileA";
    case standin::Svc::CopyFileA:
      return "CopyFileA";
    case standin::Svc::CreateDirectoryA:
      return "CreateDirectoryA";
    case standin::Svc::RemoveDirectoryA:
      return "RemoveDirectoryA";
    case standin::Svc::FindFirstFileA:
      return "FindFirstFileA";
    case standin::Svc::FindNextFileA:
      return "FindNextFileA";
    case standin::Svc::GetFullPathNameA:
      return "GetFullPathNameA";
    case standin::Svc::GetWindowsDirectoryA:
      return "GetWindowsDirectoryA";
    case standin::Svc::SHGetSpecialFolderPathA:
      return "SHGetSpecialFolderPathA";
    case standin::Svc::LocalAlloc:
      return "LocalAlloc";
    case standin::Svc::CreateFileA:
      return "CreateFileA";
    case standin::Svc::ReadFile:
      return "ReadFile";
    case standin::Svc::WriteFile:
      return "WriteFile";
    case standin::Svc::SetFileTime:
      return "SetFileTime";
    default:
      return nullptr;
  }
}

bool WriteCalls(const char* file) {
  FILE* out = std::fopen(file, "w");
  if (!out) return false;
  for (int i = 0; i < static_cast<int>(standin::Svc::Count); ++i) {
    const unsigned long long n = standin::Calls(static_cast<standin::Svc>(i));
    if (n == 0) continue;
    if (const char* name = ServiceName(static_cast<standin::Svc>(i))) {
      std::fprintf(out, "%s %llu\n", name, n);
    } else {
      std::fprintf(out, "service%d %llu\n", i, n);
    }
  }
  return std::fclose(out) == 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
#ifndef _WIN32
  const char* callsFile = nullptr;
  if (argc > arg + 1 && std::strcmp(argv[arg], "--calls") == 0) {
    callsFile = argv[arg + 1];
    arg += 2;
  }
#endif
  if (argc <= arg) return Usage();
  const std::string op = argv[arg];
  const int operands = argc - arg - 1;

#ifndef _WIN32
  standin::ResetCalls();
#endif
  unsigned result;
  if (op == "copy" && operands == 2) {
    result = CopyFilesTo(0, argv[arg + 2], argv[arg + 1], nullptr, COPY_TREE);
  } else if (op == "remove" && operands == 1) {
    unsigned remaining = 0;
    result = RemoveDirectoryTreeEx(argv[arg + 1], &remaining);
    // Best effort reports success with entries left over: that is a failed run here.
    if (result == 0 && remaining != 0) {
      std::fprintf(stderr, "bench_tree_ops: %u entries stayed\n", remaining);
      return 1;
    }
  } else if (op == "mkdir" && operands >= 1) {
    // Several paths in one process: one path alone takes less than the start-up.
    result = 0;
    for (int i = arg + 1; i < argc && result == 0; ++i) result = MakeDirectoryPath(0, argv[i]);
  } else {
    return Usage();
  }

#ifndef _WIN32
  if (callsFile && !WriteCalls(callsFile)) {
    std::fprintf(stderr, "bench_tree_ops: cannot write %s\n", callsFile);
    return 1;
  }
#endif
  if (result != 0) {
    std::fprintf(stderr, "bench_tree_ops: %s failed: 0x%08X\n", op.c_str(), result);
    return 1;
  }
  return 0;
}
