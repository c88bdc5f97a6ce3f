// Shortcut creation through the platform's shell-link object.
#include <cstdio>
#include <cstring>

#include "setuplib/setuplib.h"

namespace {

// Builds the link folder from csidl and subFolder into folder (MAX_PATH bytes).
// Returns 0, ERR_FOLDER_UNRESOLVED when there is no folder to work in, or
// ERR_MKDIR_FAILED when the folder's path does not fit.
unsigned LinkFolder(int csidl, const char* subFolder, char* folder) {
  memset(folder, 0, MAX_PATH);
  if (csidl == 0) {
    // Without a folder the link would land in the current drive's root.
    if (!subFolder || !subFolder[0]) return ERR_FOLDER_UNRESOLVED;
    const int n = snprintf(folder, MAX_PATH, "%s", subFolder);
    return n >= 0 && n < MAX_PATH ? 0 : ERR_MKDIR_FAILED;
  }
  if (!SHGetSpecialFolderPathA(nullptr, folder, csidl, FALSE)) return ERR_FOLDER_UNRESOLVED;
  if (!subFolder) return 0;
  char joined[MAX_PATH];
  const char* sep = subFolder[0] == '\\' ? "" : "\\";
  const int n = snprintf(joined, sizeof joined, "%s%s%s", folder, sep, subFolder);
  if (n < 0 || n >= static_cast<int>(sizeof joined)) return ERR_MKDIR_FAILED;
  memcpy(folder, joined, n + 1);
  return 0;
}

unsigned MakeShortcut(int csidl, const char* subFolder, const char* workDir, const char* exeName,
                      const char* linkName, const char* args) {
  char folder[MAX_PATH];
  const unsigned early = LinkFolder(csidl, subFolder, folder);
  if (early != 0) return early;

  unsigned result = MakeDirectoryPath(0, folder);

  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    CoUninitialize();
    return ERR_LINK_CREATE;
  }

  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    result = ERR_LINK_NO_PERSIST;
  } else {
    char target[MAX_PATH];
    const int t = snprintf(target, sizeof target, "%s\\%s", workDir, exeName);
    if (t < 0 || t >= static_cast<int>(sizeof target) || FAILED(link->SetPath(target))) {
      result = ERR_LINK_SET;
    }
    if (FAILED(link->SetWorkingDirectory(workDir))) result = ERR_LINK_SET;
    if (FAILED(link->SetDescription(linkName))) result = ERR_LINK_SET;
    if (args && FAILED(link->SetArguments(args))) {
      // The platform's own error, but never one that reads as success.
      const DWORD error = GetLastError();
      result = error != 0 ? error : ERR_LINK_SET;
    }

    char path[MAX_PATH];
    WCHAR wide[MAX_PATH];
    const int p = snprintf(path, sizeof path, "%s\\%s.lnk", folder, linkName);
    if (p < 0 || p >= static_cast<int>(sizeof path) ||
        MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0 ||
        FAILED(file->Save(wide, TRUE))) {
      result = ERR_LINK_SAVE;
    }
    file->Release();
  }

  link->Release();
  CoUninitialize();
  return result;
}

}  // namespace

unsigned CreateShortcut(int csidl, const char* subFolder, const char* workDir, const char* exeName,
                        const char* linkName) {
  return MakeShortcut(csidl, subFolder, workDir, exeName, linkName, nullptr);
}

unsigned CreateShortcutWithArgs(int csidl, const char* subFolder, const char* workDir,
                                const char* exeName, const char* linkName, const char* args) {
  return MakeShortcut(csidl, subFolder, workDir, exeName, linkName, args);
}
