// One setup-library operation on a folder tree, in a process of its own, for
// scripts/bench to time against the host's own tool on an identical tree:
//
//   bench_tree_ops copy SRC DEST     CopyFilesTo(0, DEST, SRC, COPY_TREE)
//   bench_tree_ops copy-all SRC DEST CopyFilesTo(0, DEST, SRC, COPY_ALL_FILES)
//   bench_tree_ops copy-listed SRC DEST NAME...
//                                    CopyFilesTo(0, DEST, SRC, {NAME...}, COPY_LISTED)
//   bench_tree_ops remove PATH       RemoveDirectoryTree(PATH)
//   bench_tree_ops mkdir PATH...     MakeDirectoryPath(0, PATH) for each PATH
//   bench_tree_ops wcopy SRC DEST    CopyFilesToW, the paths converted first
//   bench_tree_ops wremove PATH      RemoveDirectoryTreeW, the path converted first
//
// Paths are the platform's paths (on the stand-in: of the machine in
// $STANDIN_ROOT). The exit status is 0 only when the library reports success.
// With `--calls FILE` before the operation, the platform calls go through the
// tests' counting wrappers and the operation's calls are written to FILE, one
// "name count" line each; without it the table holds the platform's own
// functions, so timed runs pay for no counting.
//
// Times nothing itself: the script times the whole process and takes off the
// same operation on an empty folder, which is the start-up.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_tree_ops [--calls FILE] copy|copy-all SRC DEST | copy-listed SRC DEST "
               "NAME... |\n"
               "       remove PATH | mkdir PATH... | wcopy SRC DEST | wremove PATH\n");
  return 2;
}

bool WriteCalls(const char* file) {
  FILE* out = std::fopen(file, "w");
  if (!out) return false;
  for (int i = 0; i < static_cast<int>(calls::Call::Count); ++i) {
    const calls::Call call = static_cast<calls::Call>(i);
    if (const unsigned long long n = calls::Count(call)) {
      std::fprintf(out, "%s %llu\n", calls::Name(call), n);
    }
  }
  return std::fclose(out) == 0;
}

// The path in UTF-16, converted as the ANSI calls convert it; empty when it
// does not convert.
std::basic_string<WCHAR> Wide(const char* path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::basic_string<WCHAR> wide(n > 0 ? static_cast<size_t>(n) : 1, WCHAR{0});
  if (n <= 0 || MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], n) != n) return {};
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// Best effort reports success with entries left over: that is a failed run here.
bool Stayed(unsigned result, unsigned remaining) {
  if (result != 0 || remaining == 0) return false;
  std::fprintf(stderr, "bench_tree_ops: %u entries stayed\n", remaining);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const char* callsFile = nullptr;
  if (argc > arg + 1 && std::strcmp(argv[arg], "--calls") == 0) {
    callsFile = argv[arg + 1];
    arg += 2;
    calls::InstallWrappers();
  }
  if (argc <= arg) return Usage();
  const std::string op = argv[arg];
  const int operands = argc - arg - 1;

  calls::ResetCounts();
  unsigned result;
  if (op == "copy" && operands == 2) {
    result = CopyFilesTo(0, argv[arg + 2], argv[arg + 1], nullptr, COPY_TREE);
  } else if (op == "copy-all" && operands == 2) {
    result = CopyFilesTo(0, argv[arg + 2], argv[arg + 1], nullptr, COPY_ALL_FILES);
  } else if (op == "copy-listed" && operands >= 3) {
    std::vector<const char*> names(argv + arg + 3, argv + argc);
    names.push_back(nullptr);
    result = CopyFilesTo(0, argv[arg + 2], argv[arg + 1], names.data(), COPY_LISTED);
  } else if (op == "remove" && operands == 1) {
    unsigned remaining = 0;
    result = RemoveDirectoryTreeEx(argv[arg + 1], &remaining);
    if (Stayed(result, remaining)) return 1;
  } else if (op == "wcopy" && operands == 2) {
    const std::basic_string<WCHAR> src = Wide(argv[arg + 1]), dest = Wide(argv[arg + 2]);
    if (src.empty() || dest.empty()) return Usage();
    result = CopyFilesToW(0, dest.c_str(), src.c_str(), nullptr, COPY_TREE);
  } else if (op == "wremove" && operands == 1) {
    const std::basic_string<WCHAR> path = Wide(argv[arg + 1]);
    if (path.empty()) return Usage();
    unsigned remaining = 0;
    result = RemoveDirectoryTreeExW(path.c_str(), &remaining);
    if (Stayed(result, remaining)) return 1;
  } else if (op == "mkdir" && operands >= 1) {
    // Several paths in one process: one path alone takes less than the start-up.
    result = 0;
    for (int i = arg + 1; i < argc && result == 0; ++i) result = MakeDirectoryPath(0, argv[i]);
  } else {
    return Usage();
  }

  if (callsFile && !WriteCalls(callsFile)) {
    std::fprintf(stderr, "bench_tree_ops: cannot write %s\n", callsFile);
    return 1;
  }
  if (result != 0) {
    std::fprintf(stderr, "bench_tree_ops: %s failed: 0x%08X\n", op.c_str(), result);
    return 1;
  }
  return 0;
}
