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
