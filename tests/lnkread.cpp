// Reads a shortcut through the platform's own shell-link object and prints its
// four fields, one per line, in the ANSI code page:
//   lnkread PATH
//     path=...  workdir=...  description=...  arguments=...
// With --write it makes one instead, so that the native tests can load a file
// written by the platform itself:
//   lnkread --write PATH TARGET WORKDIR DESCRIPTION ARGUMENTS
// With --utf8 first, both through the wide interface: the paths and fields
// are read from the UTF-16 command line and the fields printed in UTF-8, so
// text outside the code page goes through whole:
//   lnkread --utf8 PATH
//   lnkread --utf8 --write PATH TARGET WORKDIR DESCRIPTION ARGUMENTS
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

void PrintUtf8(const char* key, const WCHAR* text) {
  char utf8[4 * INFOTIPSIZE + 1] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
  printf("%s=%s\n", key, utf8);
}

int ReadWide(IShellLinkW* link, IPersistFile* file, const WCHAR* path) {
  HRESULT hr;
  if (FAILED(hr = file->Load(path, STGM_READ))) return Fail("Load", hr);
  WCHAR text[INFOTIPSIZE + 1] = {};
  if (FAILED(hr = link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) {
    return Fail("GetPath", hr);
  }
  PrintUtf8("path", text);
  if (FAILED(hr = link->GetWorkingDirectory(text, MAX_PATH))) {
    return Fail("GetWorkingDirectory", hr);
  }
  PrintUtf8("workdir", text);
  if (FAILED(hr = link->GetDescription(text, INFOTIPSIZE))) return Fail("GetDescription", hr);
  PrintUtf8("description", text);
  if (FAILED(hr = link->GetArguments(text, INFOTIPSIZE))) return Fail("GetArguments", hr);
  PrintUtf8("arguments", text);
  return 0;
}

// The --utf8 forms; args are the UTF-16 arguments after "--utf8".
int RunWide(int argc, WCHAR** args) {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  int status = 1;
  if (FAILED(hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    status = Fail("QueryInterface(IPersistFile)", hr);
  } else if (argc == 6 && lstrcmpW(args[0], L"--write") == 0) {
    if (FAILED(hr = link->SetPath(args[2]))) {
      status = Fail("SetPath", hr);
    } else if (FAILED(hr = link->SetWorkingDirectory(args[3]))) {
      status = Fail("SetWorkingDirectory", hr);
    } else if (FAILED(hr = link->SetDescription(args[4]))) {
      status = Fail("SetDescription", hr);
    } else if (FAILED(hr = link->SetArguments(args[5]))) {
      status = Fail("SetArguments", hr);
    } else if (FAILED(hr = file->Save(args[1], TRUE))) {
      status = Fail("Save", hr);
    } else {
      status = 0;
    }
  } else if (argc == 1) {
    status = ReadWide(link, file, args[0]);
  }
  if (file) file->Release();
  link->Release();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--utf8") == 0) {
    int wargc = 0;
    WCHAR** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (!wargv || !(wargc == 3 || (wargc == 8 && lstrcmpW(wargv[2], L"--write") == 0))) {
      fprintf(stderr,
              "usage: lnkread --utf8 PATH | --utf8 --write PATH TARGET WORKDIR DESC ARGS\n");
      return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) return Fail("CoInitialize", hr);
    const int status = RunWide(wargc - 2, wargv + 2);
    CoUninitialize();
    LocalFree(wargv);
    fflush(stdout);
    return status;
  }
  if (argc != 2 && !(argc == 7 && strcmp(argv[1], "--write") == 0)) {
    fprintf(stderr,
            "usage: lnkread PATH\n"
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
  } else {
    status = Run(argc, argv, link, file);
  }
  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  fflush(stdout);
  return status;
}
