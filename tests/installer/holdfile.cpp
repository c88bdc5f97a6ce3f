// Holds files open as a program that is using them would, without sharing, so that
// nobody can replace or delete them meanwhile, until told to let go:
//   holdfile MARKER FILE...
// Once every file is held it creates MARKER.held (the caller waits for that); it
// lets go when MARKER appears, or after two minutes. Exit status 0 when it held
// every file until told, 1 otherwise.
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

namespace {

const int kMaxFiles = 16;

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || argc - 2 > kMaxFiles) {
    fprintf(stderr, "usage: holdfile MARKER FILE... (at most %d files)\n", kMaxFiles);
    return 1;
  }
  const wchar_t* marker = argv[1];
  HANDLE held[kMaxFiles] = {};
  const int count = argc - 2;
  for (int i = 0; i < count; ++i) {
    held[i] = CreateFileW(argv[i + 2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held[i] == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "holdfile: %ls could not be opened (%lu)\n", argv[i + 2], GetLastError());
      return 1;
    }
  }
  wchar_t ready[MAX_PATH];
  if (swprintf(ready, MAX_PATH, L"%ls.held", marker) < 0) return 1;
  HANDLE made = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "holdfile: %ls could not be made (%lu)\n", ready, GetLastError());
    return 1;
  }
  CloseHandle(made);

  const ULONGLONG deadline = GetTickCount64() + 120000;
  bool told = false;
  while (!(told = Exists(marker)) && GetTickCount64() < deadline) Sleep(50);
  for (int i = 0; i < count; ++i) CloseHandle(held[i]);
  if (!told) fprintf(stderr, "holdfile: not told to let go within two minutes\n");
  return told ? 0 : 1;
}
