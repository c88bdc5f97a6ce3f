#include "tests/calls.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace calls {
namespace {

using platform::kPlatformCalls;

constexpr int kCount = static_cast<int>(Call::Count);

struct State {
  unsigned long long calls = 0;
  bool failing = false;
  bool onward = false;
  unsigned failIn = 0;  // calls left until the failure, counting this one
  long long result = 0;
  DWORD error = 0;
  unsigned shortenIn = 0;
  DWORD shortenTo = 0;
  unsigned stepIn = 0;
  std::function<void()> step;
};

State g_state[kCount];
int g_listings = 0, g_handles = 0, g_allocations = 0, g_interfaces = 0, g_inits = 0;

State& Of(Call call) { return g_state[static_cast<int>(call)]; }

// Counts the call and runs a step due before it; true when it is to fail.
bool Enter(Call call) {
  State& s = Of(call);
  ++s.calls;
  if (s.step && --s.stepIn == 0) {
    std::function<void()> step = std::move(s.step);
    s.step = nullptr;
    step();
  }
  if (!s.failing) return false;
  if (s.failIn > 1) {
    --s.failIn;
    return false;
  }
  if (!s.onward) s.failing = false;
  kPlatformCalls.SetLastError(s.error);
  return true;
}

template <class R>
R Failed(Call call) {
  const long long v = Of(call).result;
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<intptr_t>(v));
  } else {
    return static_cast<R>(v);
  }
}

template <class R>
long long AsNumber(R r) {
  if constexpr (std::is_pointer_v<R>) {
    return static_cast<long long>(reinterpret_cast<intptr_t>(r));
  } else {
    return static_cast<long long>(r);
  }
}

// Keeps count of what is held, from what an open or close call answered.
void Held(Call call, long long r) {
  const long long invalid =
      static_cast<long long>(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));
  switch (call) {
    case Call::FindFirstFileW:
      if (r != invalid) ++g_listings;
      break;
    case Call::FindClose:
      if (r) --g_listings;
      break;
    case Call::CreateFileW:
      if (r != invalid) ++g_handles;
      break;
    case Call::CloseHandle:
      if (r) --g_handles;
      break;
    case Call::LocalAlloc:
      if (r) ++g_allocations;
      break;
    case Call::LocalFree:
      if (!r) --g_allocations;
      break;
    case Call::CoCreateInstance:
    case Call::IShellLinkW_QueryInterface:
      if (static_cast<HRESULT>(r) >= 0) ++g_interfaces;
      break;
    case Call::IShellLinkW_Release:
    case Call::IPersistFile_Release:
      --g_interfaces;
      break;
    case Call::CoInitialize:
      if (static_cast<HRESULT>(r) >= 0) ++g_inits;
      break;
    case Call::CoUninitialize:
      --g_inits;
      break;
    default:
      break;
  }
}

template <class F>
auto Pass(Call call, F f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    f();
    Held(call, 0);
  } else {
    R r = f();
    Held(call, AsNumber(r));
    return r;
  }
}

#define CALLS_WRAPPER(ret, cc, name, params, args)                              \
  ret cc Wrapped_##name params {                                                \
    if (Enter(Call::name)) return Failed<ret>(Call::name);                      \
    return Pass(Call::name, [&]() -> ret { return kPlatformCalls.name args; }); \
  }
PLATFORM_CALLS(CALLS_WRAPPER)
#undef CALLS_WRAPPER

// A shortened read or write moves fewer bytes and says so.
DWORD Shortened(Call call, DWORD bytes) {
  State& s = Of(call);
  if (s.shortenIn == 0 || --s.shortenIn != 0) return bytes;
  return bytes < s.shortenTo ? bytes : s.shortenTo;
}

BOOL WINAPI ShortReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED ov) {
  return Wrapped_ReadFile(file, buffer, Shortened(Call::ReadFile, bytes), read, ov);
}

BOOL WINAPI ShortWriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written,
                           LPOVERLAPPED ov) {
  return Wrapped_WriteFile(file, buffer, Shortened(Call::WriteFile, bytes), written, ov);
}

}  // namespace

void InstallWrappers() {
#define CALLS_INSTALL(ret, cc, name, params, args) platform::g_calls.name = &Wrapped_##name;
  PLATFORM_CALLS(CALLS_INSTALL)
#undef CALLS_INSTALL
  platform::g_calls.ReadFile = &ShortReadFile;
  platform::g_calls.WriteFile = &ShortWriteFile;
}

void Fail(Call call, unsigned nth, long long result, DWORD error, bool onward) {
  State& s = Of(call);
  s.failing = true;
  s.onward = onward;
  s.failIn = nth == 0 ? 1 : nth;
  s.result = result;
  s.error = error;
}

void Shorten(Call call, unsigned nth, DWORD bytes) {
  State& s = Of(call);
  s.shortenIn = nth == 0 ? 1 : nth;
  s.shortenTo = bytes;
}

void Before(Call call, unsigned nth, std::function<void()> step) {
  State& s = Of(call);
  s.stepIn = nth == 0 ? 1 : nth;
  s.step = std::move(step);
}

void ClearFaults() {
  for (State& s : g_state) {
    const unsigned long long calls = s.calls;
    s = State{};
    s.calls = calls;
  }
}

unsigned long long Count(Call call) { return Of(call).calls; }

void ResetCounts() {
  for (State& s : g_state) s.calls = 0;
}

int OpenListings() { return g_listings; }
int OpenHandles() { return g_handles; }
int LiveAllocations() { return g_allocations; }
int LiveInterfaces() { return g_interfaces; }
int RuntimeInits() { return g_inits; }

const char* Name(Call call) { return platform::kCallNames[static_cast<int>(call)]; }

Call ByName(const char* name) {
  for (int i = 0; i < kCount; ++i) {
    if (strcmp(platform::kCallNames[i], name) == 0) return static_cast<Call>(i);
  }
  return Call::Count;
}

}  // namespace calls
