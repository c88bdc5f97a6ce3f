// The table of platform calls, and the shell-link methods as free functions.
#include "platform/platform.h"

HRESULT WINAPI IShellLinkA_QueryInterface(IShellLinkA* link, REFIID iid, void** out) {
  return link->QueryInterface(iid, out);
}
ULONG WINAPI IShellLinkA_Release(IShellLinkA* link) { return link->Release(); }
HRESULT WINAPI IShellLinkA_SetPath(IShellLinkA* link, LPCSTR file) { return link->SetPath(file); }
HRESULT WINAPI IShellLinkA_SetWorkingDirectory(IShellLinkA* link, LPCSTR dir) {
  return link->SetWorkingDirectory(dir);
}
HRESULT WINAPI IShellLinkA_SetDescription(IShellLinkA* link, LPCSTR name) {
  return link->SetDescription(name);
}
HRESULT WINAPI IShellLinkA_SetArguments(IShellLinkA* link, LPCSTR args) {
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

}  // namespace
#define SetFileInformationByHandle SetFileInformationByHandleWhereOffered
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
