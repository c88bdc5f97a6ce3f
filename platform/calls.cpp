// The table of platform calls, and the shell-link methods as free functions.
#include <cstdint>

#include "platform/platform.h"

HRESULT WINAPI IShellLinkW_QueryInterface(IShellLinkW* link, REFIID iid, void** out) {
  return link->QueryInterface(iid, out);
}
ULONG WINAPI IShellLinkW_Release(IShellLinkW* link) { return link->Release(); }
HRESULT WINAPI IShellLinkW_SetPath(IShellLinkW* link, LPCWSTR file) { return link->SetPath(file); }
HRESULT WINAPI IShellLinkW_SetWorkingDirectory(IShellLinkW* link, LPCWSTR dir) {
  return link->SetWorkingDirectory(dir);
}
HRESULT WINAPI IShellLinkW_SetDescription(IShellLinkW* link, LPCWSTR name) {
  return link->SetDescription(name);
}
HRESULT WINAPI IShellLinkW_SetArguments(IShellLinkW* link, LPCWSTR args) {
  return link->SetArguments(args);
}
HRESULT WINAPI IPersistFile_Save(IPersistFile* file, LPCOLESTR name, BOOL remember) {
  return file->Save(name, remember);
}
ULONG WINAPI IPersistFile_Release(IPersistFile* file) { return file->Release(); }

#ifdef _WIN32
namespace {

// Releases before Vista lack it: looked up when first called, so that the
// library still loads there, and answered as a call the platform does not
// have.
BOOL WINAPI SetFileInformationByHandleWhereOffered(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass,
                                                   LPVOID info, DWORD bytes) {
  using Fn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
  if (!fn) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return fn(file, infoClass, info, bytes);
}

// Releases before Vista lack it too: there, letters are compared by the
// system's upper-case mapping of each unit, as file names are.
int WINAPI CompareStringOrdinalWhereOffered(LPCWCH a, int aUnits, LPCWCH b, int bUnits,
                                            BOOL ignoreCase) {
  using Fn = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);
  static const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "CompareStringOrdinal")));
  if (fn) return fn(a, aUnits, b, bUnits, ignoreCase);
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (aUnits < 0) aUnits = lstrlenW(a);
  if (bUnits < 0) bUnits = lstrlenW(b);
  for (int i = 0;; ++i) {
    if (i == aUnits || i == bUnits) {
      return aUnits == bUnits ? CSTR_EQUAL : (aUnits < bUnits ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
    }
    WCHAR x = a[i];
    WCHAR y = b[i];
    if (ignoreCase) {
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &a[i], 1, &x, 1);
      LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &b[i], 1, &y, 1);
    }
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
}

}  // namespace
#define SetFileInformationByHandle SetFileInformationByHandleWhereOffered
#define CompareStringOrdinal CompareStringOrdinalWhereOffered
#endif

namespace platform {

const Calls kPlatformCalls = {
#define PLATFORM_CALL_DEFAULT(ret, cc, name, params, args) &::name,
    PLATFORM_CALLS(PLATFORM_CALL_DEFAULT)
#undef PLATFORM_CALL_DEFAULT
};

Calls g_calls = kPlatformCalls;

const char* const kCallNames[] = {
#define PLATFORM_CALL_NAME(ret, cc, name, params, args) #name,
    PLATFORM_CALLS(PLATFORM_CALL_NAME)
#undef PLATFORM_CALL_NAME
};

void RestoreCalls() { g_calls = kPlatformCalls; }

}  // namespace platform
