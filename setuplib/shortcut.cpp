// Shortcut creation through the platform's shell-link object.
#include <cstring>

#include "setuplib/internal.h"

namespace {

using setuplib::EndsInLoneLead;

// Builds the link folder from csidl and subFolder into folder (MAX_PATH bytes).
// Returns 0, ERR_FOLDER_UNRESOLVED when there is no folder to work in, or
// ERR_LINK_SAVE when the folder's path does not fit (nothing can be saved).
unsigned LinkFolder(int csidl, const char* subFolder, char* folder) {
  memset(folder, 0, MAX_PATH);
  // Half a character at the end names some other folder.
  if (EndsInLoneLead(subFolder)) return ERR_FOLDER_UNRESOLVED;
  if (csidl == 0) {
    // Without a folder the link would land in the current drive's root.
    if (!subFolder || !subFolder[0]) return ERR_FOLDER_UNRESOLVED;
    return setuplib::JoinPath(folder, MAX_PATH, {subFolder}) ? 0 : ERR_LINK_SAVE;
  }
  if (!OS(SHGetSpecialFolderPathA)(nullptr, folder, csidl, FALSE)) return ERR_FOLDER_UNRESOLVED;
  if (!subFolder) return 0;
  return setuplib::JoinBelow(folder, folder, subFolder) ? 0 : ERR_LINK_SAVE;
}

// A field the link can't do without: present, and whole characters.
bool Usable(const char* text) { return text && text[0] && !EndsInLoneLead(text); }

unsigned MakeShortcut(int csidl, const char* subFolder, const char* workDir, const char* exeName,
                      const char* linkName, const char* args) {
  char folder[MAX_PATH];
  const unsigned early = LinkFolder(csidl, subFolder, folder);
  if (early != 0) return early;
  // Without a target, a working directory and a name there is no link to save.
  if (!Usable(workDir) || !Usable(exeName) || !Usable(linkName) || EndsInLoneLead(args)) {
    return ERR_LINK_SET;
  }

  unsigned result = MakeDirectoryPath(0, folder);

  // A thread the caller initialised in another mode keeps its runtime: the link
  // object works there too, and only an initialisation of ours is ended.
  const bool ours = SUCCEEDED(OS(CoInitialize)(nullptr));
  IShellLinkA* link = nullptr;
  if (FAILED(OS(CoCreateInstance)(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link)))) {
    if (ours) OS(CoUninitialize)();
    return ERR_LINK_CREATE;
  }

  IPersistFile* file = nullptr;
  if (FAILED(OS(IShellLinkA_QueryInterface)(link, IID_IPersistFile,
                                            reinterpret_cast<void**>(&file)))) {
    result = ERR_LINK_NO_PERSIST;
  } else {
    char target[MAX_PATH];
    if (!setuplib::JoinPath(target, MAX_PATH, {workDir, "\\", exeName}) ||
        FAILED(OS(IShellLinkA_SetPath)(link, target))) {
      result = ERR_LINK_SET;
    }
    if (FAILED(OS(IShellLinkA_SetWorkingDirectory)(link, workDir))) result = ERR_LINK_SET;
    if (FAILED(OS(IShellLinkA_SetDescription)(link, linkName))) result = ERR_LINK_SET;
    if (args && FAILED(OS(IShellLinkA_SetArguments)(link, args))) {
      // The platform's own error, but never one that reads as success.
      const DWORD error = OS(GetLastError)();
      result = error != 0 ? error : ERR_LINK_SET;
    }

    char path[MAX_PATH];
    WCHAR wide[MAX_PATH];
    if (!setuplib::JoinPath(path, MAX_PATH, {folder, "\\", linkName, ".lnk"}) ||
        OS(MultiByteToWideChar)(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0 ||
        FAILED(OS(IPersistFile_Save)(file, wide, TRUE))) {
      result = ERR_LINK_SAVE;
    }
    OS(IPersistFile_Release)(file);
  }

  OS(IShellLinkA_Release)(link);
  if (ours) OS(CoUninitialize)();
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
