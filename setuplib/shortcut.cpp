// Shortcut creation through the platform's shell-link object.
#include <cstring>

#include "setuplib/internal.h"

namespace {

using setuplib::Caller;

// Whether text, as the caller spells it, fits a MAX_PATH buffer with its
// terminator.
bool FitsBuffer(const Caller& caller, const WCHAR* text, size_t units) {
  if (units >= MAX_PATH) return false;
  if (!caller.ansi || units * 3 < MAX_PATH) return true;
  const int bytes = OS(WideCharToMultiByte)(caller.codePage, 0, text, static_cast<int>(units),
                                            nullptr, 0, nullptr, nullptr);
  return bytes > 0 && bytes < MAX_PATH;
}

// Writes the parts one after another into out (MAX_PATH units). False when
// the whole does not fit as the caller spells it: a shortened path names
// another file.
bool Join(const Caller& caller, WCHAR* out, std::initializer_list<const WCHAR*> parts) {
  size_t total = 0;
  for (const WCHAR* part : parts) total += setuplib::Length(part);
  if (total >= MAX_PATH) return false;
  size_t at = 0;
  for (const WCHAR* part : parts) {
    const size_t n = setuplib::Length(part);
    if (part != out + at) memmove(out + at, part, n * sizeof(WCHAR));
    at += n;
  }
  out[at] = 0;
  return FitsBuffer(caller, out, at);
}

const WCHAR kSeparator[] = {'\\', 0};
const WCHAR kLinkExtension[] = {'.', 'l', 'n', 'k', 0};

// Builds the link folder from csidl and subFolder into folder (MAX_PATH units).
// Returns 0, ERR_FOLDER_UNRESOLVED when there is no folder to work in, or
// ERR_LINK_SAVE when the folder's path does not fit (nothing can be saved).
unsigned LinkFolder(const Caller& caller, int csidl, const WCHAR* subFolder, WCHAR* folder) {
  folder[0] = 0;
  // Half a character names some other folder.
  if (setuplib::HasLoneSurrogate(subFolder)) return ERR_FOLDER_UNRESOLVED;
  if (csidl == 0) {
    // Without a folder the link would land in the current drive's root.
    if (!subFolder || !subFolder[0]) return ERR_FOLDER_UNRESOLVED;
    return Join(caller, folder, {subFolder}) ? 0 : ERR_LINK_SAVE;
  }
  if (!OS(SHGetSpecialFolderPathW)(nullptr, folder, csidl, FALSE)) return ERR_FOLDER_UNRESOLVED;
  if (!subFolder || !subFolder[0]) return 0;
  const WCHAR* sep =
      subFolder[0] == setuplib::kBackslash ? folder + setuplib::Length(folder) : kSeparator;
  return Join(caller, folder, {folder, sep, subFolder}) ? 0 : ERR_LINK_SAVE;
}

// A field the link can't do without: present, and whole characters.
bool Usable(const WCHAR* text) { return text && text[0] && !setuplib::HasLoneSurrogate(text); }

}  // namespace

namespace setuplib {

unsigned ShortcutCore(const Caller& caller, int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                      const WCHAR* exeName, const WCHAR* linkName, const WCHAR* args) {
  WCHAR folder[MAX_PATH];
  const unsigned early = LinkFolder(caller, csidl, subFolder, folder);
  if (early != 0) return early;
  // Without a target, a working directory and a name there is no link to save.
  if (!Usable(workDir) || !Usable(exeName) || !Usable(linkName) || HasLoneSurrogate(args)) {
    return ERR_LINK_SET;
  }

  unsigned result = MakeDirectoryPathCore(caller, 0, folder);

  // A thread the caller initialised in another mode keeps its runtime: the link
  // object works there too, and only an initialisation of ours is ended.
  const bool ours = SUCCEEDED(OS(CoInitialize)(nullptr));
  IShellLinkW* link = nullptr;
  if (FAILED(OS(CoCreateInstance)(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
    if (ours) OS(CoUninitialize)();
    return ERR_LINK_CREATE;
  }

  IPersistFile* file = nullptr;
  if (FAILED(OS(IShellLinkW_QueryInterface)(link, IID_IPersistFile,
                                            reinterpret_cast<void**>(&file)))) {
    result = ERR_LINK_NO_PERSIST;
  } else {
    // The platform's link keeps a target and a working folder shorter than
    // MAX_PATH; a longer one would be lost.
    WCHAR target[MAX_PATH];
    if (!Join(caller, target, {workDir, kSeparator, exeName}) ||
        FAILED(OS(IShellLinkW_SetPath)(link, target))) {
      result = ERR_LINK_SET;
    }
    if (Length(workDir) >= MAX_PATH || FAILED(OS(IShellLinkW_SetWorkingDirectory)(link, workDir))) {
      result = ERR_LINK_SET;
    }
    if (FAILED(OS(IShellLinkW_SetDescription)(link, linkName))) result = ERR_LINK_SET;
    if (args && FAILED(OS(IShellLinkW_SetArguments)(link, args))) {
      // The platform's own error, but never one that reads as success.
      const DWORD error = OS(GetLastError)();
      result = error != 0 ? error : ERR_LINK_SET;
    }

    WCHAR path[MAX_PATH];
    if (!Join(caller, path, {folder, kSeparator, linkName, kLinkExtension}) ||
        FAILED(OS(IPersistFile_Save)(file, path, TRUE))) {
      result = ERR_LINK_SAVE;
    }
    OS(IPersistFile_Release)(file);
  }

  OS(IShellLinkW_Release)(link);
  if (ours) OS(CoUninitialize)();
  return result;
}

}  // namespace setuplib

namespace {

const WCHAR kHalf[] = {0xD800, 0};

// The arguments converted at the ANSI edge. Half a character at the end of
// one of them names nothing: it reaches the core as half a character of
// UTF-16 (a lone surrogate), which the core refuses as it refused the byte.
unsigned ShortcutAnsi(int csidl, const char* subFolder, const char* workDir, const char* exeName,
                      const char* linkName, const char* args) {
  const Caller caller = setuplib::AnsiCaller();
  const char* const texts[] = {subFolder, workDir, exeName, linkName, args};
  WCHAR* wide[5] = {};
  const WCHAR* given[5] = {};
  bool ok = true;
  for (int i = 0; i < 5 && ok; ++i) {
    if (setuplib::EndsInLoneLead(texts[i])) {
      given[i] = kHalf;
    } else {
      ok = setuplib::Widen(caller, texts[i], &wide[i]);
      given[i] = wide[i];
    }
  }
  const unsigned result =
      ok ? setuplib::ShortcutCore(caller, csidl, given[0], given[1], given[2], given[3], given[4])
         : ERR_LINK_SAVE;
  for (WCHAR* w : wide) setuplib::FreeWide(w);
  return result;
}

}  // namespace

unsigned CreateShortcut(int csidl, const char* subFolder, const char* workDir, const char* exeName,
                        const char* linkName) {
  return ShortcutAnsi(csidl, subFolder, workDir, exeName, linkName, nullptr);
}

unsigned CreateShortcutWithArgs(int csidl, const char* subFolder, const char* workDir,
                                const char* exeName, const char* linkName, const char* args) {
  return ShortcutAnsi(csidl, subFolder, workDir, exeName, linkName, args);
}

unsigned CreateShortcutW(int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                         const WCHAR* exeName, const WCHAR* linkName) {
  return setuplib::ShortcutCore(setuplib::WideCaller(), csidl, subFolder, workDir, exeName,
                                linkName, nullptr);
}

unsigned CreateShortcutWithArgsW(int csidl, const WCHAR* subFolder, const WCHAR* workDir,
                                 const WCHAR* exeName, const WCHAR* linkName, const WCHAR* args) {
  return setuplib::ShortcutCore(setuplib::WideCaller(), csidl, subFolder, workDir, exeName,
                                linkName, args);
}
