// The component runtime and the shell-link object (work in progress: the
// object itself follows; creating one fails for now).
#include <cstring>

#include "platform/standin/internal.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {
thread_local int t_inits = 0;
}

HRESULT CoInitialize(LPVOID) {
  long long r;
  if (standin::Faulted(standin::Svc::CoInitialize, &r)) return static_cast<HRESULT>(r);
  standin::CountRuntimeInit(+1);
  return t_inits++ > 0 ? S_FALSE : S_OK;
}

void CoUninitialize() {
  if (t_inits == 0) return;
  --t_inits;
  standin::CountRuntimeInit(-1);
}

HRESULT CoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
  if (out) *out = nullptr;
  return REGDB_E_CLASSNOTREG;
}
