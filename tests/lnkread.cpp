// Reads a shortcut through the platform's own shell-link object and prints its
// four fields, one per line, in the ANSI code page:
//   lnkread PATH
//     path=...  workdir=...  description=...  arguments=...
// With --utf8 it reads them through the wide interface and prints them in
// UTF-8, names outside the code page included:
//   lnkread --utf8 PATH
// With --write it makes one instead, so that the native tests can load a file
// written by the platform itself:
//   lnkread --write PATH TARGET WORKDIR DESCRIPTION ARGUMENTS
// Exit status 0 on success; on failure a message on stderr and status 1.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

namespace {

int Fail(const char* what, HRESULT hr) {
  fprintf(stderr, "lnkread: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

int Run(int argc, char** argv, IShellLinkA* link, IPersistFile* file) {
  const bool write = argc == 7 && strcmp(argv[1], "--write") == 0;
  const char* path = write ? argv[2] : argv[1];
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) {
    fprintf(stderr, "lnkread: path does not convert: %s\n", path);
    return 1;
  }
  HRESULT hr;
  if (write) {
    if (FAILED(hr = link->SetPath(argv[3]))) return Fail("SetPath", hr);
    if (FAILED(hr = link->SetWorkingDirectory(argv[4]))) return Fail("SetWorkingDirectory", hr);
    if (FAILED(hr = link->SetDescription(argv[5]))) return Fail("SetDescription", hr);
    if (FAILED(hr = link->SetArguments(argv[6]))) return Fail("SetArguments", hr);
    if (FAILED(hr = file->Save(wide, TRUE))) return Fail("Save", hr);
    return 0;
  }
  if (FAILED(hr = file->Load(wide, STGM_READ))) return Fail("Load", hr);
  // The raw path is the target exactly as stored, without resolving it.
  // One spare byte stays zero even if a getter fills the whole buffer.
  char text[INFOTIPSIZE + 1] = {};
  if (FAILED(hr = link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) {
    return Fail("GetPath", hr);
  }
  printf("path=%s\n", text);
  if (FAILED(hr = link->GetWorkingDirectory(text, MAX_PATH))) {
    return Fail("GetWorkingDirectory", hr);
  }
  printf("workdir=%s\n", text);
  if (FAILED(hr = link->GetDescription(text, INFOTIPSIZE))) return Fail("GetDescription", hr);
  printf("description=%s\n", text);
  if (FAILED(hr = link->GetArguments(text, INFOTIPSIZE))) return Fail("GetArguments", hr);
  printf("arguments=%s\n", text);
  return 0;
}

// The wide interface's fields, in UTF-8.
int RunWide(const char* path, IShellLinkW* link, IPersistFile* file) {
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) {
    fprintf(stderr, "lnkread: path does not convert: %s\n", path);
    return 1;
  }
  HRESULT hr;
  if (FAILED(hr = file->Load(wide, STGM_READ))) return Fail("Load", hr);
  WCHAR text[INFOTIPSIZE + 1] = {};
  char utf8[4 * INFOTIPSIZE + 1];
  auto print = [&](const char* key) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    printf("%s=%s\n", key, n > 0 ? utf8 : "<no conversion>");
  };
  if (FAILED(hr = link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) return Fail("GetPath", hr);
  print("path");
  if (FAILED(hr = link->GetWorkingDirectory(text, MAX_PATH))) {
    return Fail("GetWorkingDirectory", hr);
  }
  print("workdir");
  if (FAILED(hr = link->GetDescription(text, INFOTIPSIZE))) return Fail("GetDescription", hr);
  print("description");
  if (FAILED(hr = link->GetArguments(text, INFOTIPSIZE))) return Fail("GetArguments", hr);
  print("arguments");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool utf8 = argc == 3 && strcmp(argv[1], "--utf8") == 0;
  if (argc != 2 && !utf8 && !(argc == 7 && strcmp(argv[1], "--write") == 0)) {
    fprintf(stderr,
            "usage: lnkread PATH\n"
            "       lnkread --utf8 PATH\n"
            "       lnkread --write PATH TARGET WORKDIR DESCRIPTION ARGUMENTS\n");
    return 1;
  }
  // Plain "\n" line ends, whatever reads the output.
  _setmode(_fileno(stdout), _O_BINARY);
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return Fail("CoInitialize", hr);
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  int status = 1;
  hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                        reinterpret_cast<void**>(&link));
  if (FAILED(hr)) {
    status = Fail("CoCreateInstance", hr);
  } else if (FAILED(hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    status = Fail("QueryInterface(IPersistFile)", hr);
  } else if (utf8) {
    IShellLinkW* wide = nullptr;
    hr = link->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&wide));
    status = FAILED(hr) ? Fail("QueryInterface(IShellLinkW)", hr) : RunWide(argv[2], wide, file);
    if (wide) wide->Release();
  } else {
    status = Run(argc, argv, link, file);
  }
  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  fflush(stdout);
  return status;
}
