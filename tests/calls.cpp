/*
 * Puts a counting, fault-injecting wrapper in front of every platform call the library makes
 * through its table. Each wrapper calls Enter, which counts the call, runs any step that is due
 * and reads a verdict from that call's State. For a plain failure, Failed returns the armed value
 * without touching the platform. Otherwise Pass makes the real call and hands its answer and first
 * argument to Held, which tracks the listings, handles, allocations, interfaces and runtime
 * initialisations still held. ReadFile, WriteFile and both shell-folder entries get one more layer
 * in front of these same wrappers. All state is global and outlives ClearFaults, which keeps the
 * counts.
 */
#include "tests/calls.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

namespace calls {
namespace {

using platform::kPlatformCalls;

constexpr int kCount = static_cast<int>(Call::Count);

// kFail answers without reaching the platform; kFailAfter lets the platform act and then reports
// the armed failure anyway.
enum class Verdict { kPass, kFail, kFailAfter };

// Per-call state. The fault, shortening and step countdowns are separate, so one call can have all
// three armed at once.
struct State {
  unsigned long long calls = 0;
  bool failing = false;
  // With onward set, failing stays true after the nth call, so every later call fails until
  // ClearFaults.
  bool onward = false;
  bool after = false;   // the failing call reaches the platform first
  unsigned failIn = 0;  // calls left until the failure, counting this one
  long long result = 0;
  DWORD error = 0;
  // Zero means no shortening is armed; otherwise it counts down like failIn.
  unsigned shortenIn = 0;
  DWORD shortenTo = 0;
  unsigned stepIn = 0;
  std::function<void()> step;
};

// Indexed by the numeric value of Call.
State g_state[kCount];
// Keyed by handle value, so closing a handle that was never recorded, or was already closed,
// erases nothing.
std::set<intptr_t> g_listings, g_handles, g_allocations;
// The interface count has no identities: every Release lowers it, whatever it releases.
int g_interfaces = 0, g_inits = 0;
// Holds csidl & 0xFF, so a folder id with flag bits ORed in still matches its hidden entry.
std::set<int> g_hidden;

State& Of(Call call) { return g_state[static_cast<int>(call)]; }

// Counts the call and runs a step due before it; tells whether it fails.
Verdict Enter(Call call) {
  State& s = Of(call);
  ++s.calls;
  // stepIn is decremented only while a step is armed; Before(call, 2, ...) runs the step on the
  // second call. The step is moved out and cleared before it runs, so it fires once even if it
  // re-enters this call.
  if (s.step && --s.stepIn == 0) {
    std::function<void()> step = std::move(s.step);
    s.step = nullptr;
    step();
  }
  if (!s.failing) return Verdict::kPass;
  // Fail(call, 2, ...) sets failIn to 2: the first call lowers it to 1 and passes, and the second
  // fails. With onward, failIn stays at 1, so each later call fails too.
  if (s.failIn > 1) {
    --s.failIn;
    return Verdict::kPass;
  }
  if (!s.onward) s.failing = false;
  return s.after ? Verdict::kFailAfter : Verdict::kFail;
}

// Sets the armed last error, then converts the armed number to the call's return type. Pointers go
// through intptr_t, so the number that kInvalid carries becomes INVALID_HANDLE_VALUE again.
template <class R>
R Failed(Call call) {
  const State& s = Of(call);
  kPlatformCalls.SetLastError(s.error);
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<intptr_t>(s.result));
  } else {
    return static_cast<R>(s.result);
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

// The first argument of a call as a number when it is a pointer or handle:
// what a closing call closes.
intptr_t FirstOf() { return 0; }
template <class A, class... Rest>
intptr_t FirstOf(A a, Rest...) {
  // HANDLE, HLOCAL and FILE* are all pointer types, so this branch gives the handle a closing call
  // closes.
  if constexpr (std::is_pointer_v<A>) {
    return reinterpret_cast<intptr_t>(a);
  } else {
    return 0;
  }
}

// Keeps count of what is held, from a call that reached the platform: what it
// answered (r) and what it was given (first).
void Held(Call call, long long r, intptr_t first) {
  const long long invalid =
      static_cast<long long>(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));
  switch (call) {
    case Call::FindFirstFileW:
      if (r != invalid) g_listings.insert(static_cast<intptr_t>(r));
      break;
    case Call::FindClose:
      g_listings.erase(first);
      break;
    case Call::CreateFileW:
      if (r != invalid) g_handles.insert(static_cast<intptr_t>(r));
      break;
    case Call::CloseHandle:
      g_handles.erase(first);
      break;
    case Call::LocalAlloc:
      if (r) g_allocations.insert(static_cast<intptr_t>(r));
      break;
    case Call::LocalFree:
      // LocalFree returns null on success, so a block leaves the set only when it was really
      // freed.
      if (!r) g_allocations.erase(first);
      break;
    case Call::CoCreateInstance:
    case Call::IShellLinkW_QueryInterface:
      // A non-negative HRESULT means success, so S_FALSE counts as well.
      if (static_cast<HRESULT>(r) >= 0) ++g_interfaces;
      break;
    case Call::IShellLinkW_Release:
    case Call::IPersistFile_Release:
      // Decremented with no check of what the call returned.
      --g_interfaces;
      break;
    case Call::CoInitialize:
      // A repeated CoInitialize answers S_FALSE and still needs its own CoUninitialize, so it
      // counts as one more initialisation.
      if (static_cast<HRESULT>(r) >= 0) ++g_inits;
      break;
    case Call::CoUninitialize:
      --g_inits;
      break;
    default:
      break;
  }
}

// Makes the real call and records it in Held; a void call is recorded with an answer of 0.
template <class F>
auto Pass(Call call, intptr_t first, F f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    f();
    Held(call, 0, first);
  } else {
    R r = f();
    Held(call, AsNumber(r), first);
    return r;
  }
}

// Defines Wrapped_<name> for each table entry. kFailAfter still goes through Pass, so Held sees
// the close release its handle before the armed failure replaces the answer. "FirstOf args" turns
// the parenthesised argument list into a call.
#define CALLS_WRAPPER(ret, cc, name, params, args)                        \
  ret cc Wrapped_##name params {                                          \
    const Verdict v = Enter(Call::name);                                  \
    if (v == Verdict::kFail) return Failed<ret>(Call::name);              \
    auto call = [&]() -> ret { return kPlatformCalls.name args; };        \
    if (v == Verdict::kPass) return Pass(Call::name, FirstOf args, call); \
    Pass(Call::name, FirstOf args, call);                                 \
    return Failed<ret>(Call::name);                                       \
  }
PLATFORM_CALLS(CALLS_WRAPPER)
#undef CALLS_WRAPPER

// A shortened read or write moves fewer bytes and says so.
DWORD Shortened(Call call, DWORD bytes) {
  State& s = Of(call);
  // Only the nth call is capped. After that shortenIn stays 0, so later calls pass unchanged.
  // Example: Shorten(ReadFile, 1, 1000) turns a 4096-byte request into 1000, and a 500-byte
  // request stays 500.
  if (s.shortenIn == 0 || --s.shortenIn != 0) return bytes;
  return bytes < s.shortenTo ? bytes : s.shortenTo;
}

BOOL WINAPI ShortReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED ov) {
  // The capped count goes through the ordinary wrapper, so the call is still counted and can still
  // be failed.
  return Wrapped_ReadFile(file, buffer, Shortened(Call::ReadFile, bytes), read, ov);
}

BOOL WINAPI ShortWriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written,
                           LPOVERLAPPED ov) {
  return Wrapped_WriteFile(file, buffer, Shortened(Call::WriteFile, bytes), written, ov);
}

// A hidden folder is a call the shell answers without a path.
BOOL WINAPI HidingShellFolder(HWND owner, LPSTR path, int csidl, BOOL create) {
  if (g_hidden.count(csidl & 0xFF) == 0) {
    return Wrapped_SHGetSpecialFolderPathA(owner, path, csidl, create);
  }
  // A hidden folder's call still counts and can be armed. A kFailAfter verdict also returns the
  // armed value here without reaching the shell.
  if (Enter(Call::SHGetSpecialFolderPathA) != Verdict::kPass) {
    return Failed<BOOL>(Call::SHGetSpecialFolderPathA);
  }
  kPlatformCalls.SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

BOOL WINAPI HidingShellFolderW(HWND owner, LPWSTR path, int csidl, BOOL create) {
  if (g_hidden.count(csidl & 0xFF) == 0) {
    return Wrapped_SHGetSpecialFolderPathW(owner, path, csidl, create);
  }
  if (Enter(Call::SHGetSpecialFolderPathW) != Verdict::kPass) {
    return Failed<BOOL>(Call::SHGetSpecialFolderPathW);
  }
  kPlatformCalls.SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

// nth 0 is taken as 1, the next call.
void Arm(Call call, unsigned nth, long long result, DWORD error, bool onward, bool after) {
  State& s = Of(call);
  s.failing = true;
  s.onward = onward;
  s.after = after;
  s.failIn = nth == 0 ? 1 : nth;
  s.result = result;
  s.error = error;
}

void Describe(std::string* out, int n, const char* one, const char* many) {
  if (n == 0) return;
  // A negative count, from more releases than acquisitions, is printed too, and -1 takes the
  // singular.
  if (!out->empty()) *out += ", ";
  *out += std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

}  // namespace

// The four special entries are set after the loop because their functions call the plain wrappers
// that the loop installs.
void InstallWrappers() {
#define CALLS_INSTALL(ret, cc, name, params, args) platform::g_calls.name = &Wrapped_##name;
  PLATFORM_CALLS(CALLS_INSTALL)
#undef CALLS_INSTALL
  platform::g_calls.ReadFile = &ShortReadFile;
  platform::g_calls.WriteFile = &ShortWriteFile;
  platform::g_calls.SHGetSpecialFolderPathA = &HidingShellFolder;
  platform::g_calls.SHGetSpecialFolderPathW = &HidingShellFolderW;
}

void Fail(Call call, unsigned nth, long long result, DWORD error, bool onward) {
  Arm(call, nth, result, error, onward, false);
}

void FailAfter(Call call, unsigned nth, long long result, DWORD error) {
  Arm(call, nth, result, error, false, true);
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

void HideFolder(int csidl) { g_hidden.insert(csidl & 0xFF); }

// Only the call counts survive; the held sets and counters are left untouched.
void ClearFaults() {
  for (State& s : g_state) {
    const unsigned long long calls = s.calls;
    s = State{};
    s.calls = calls;
  }
  g_hidden.clear();
}

unsigned long long Count(Call call) { return Of(call).calls; }

void ResetCounts() {
  for (State& s : g_state) s.calls = 0;
}

int OpenListings() { return static_cast<int>(g_listings.size()); }
int OpenHandles() { return static_cast<int>(g_handles.size()); }
int LiveAllocations() { return static_cast<int>(g_allocations.size()); }
int LiveInterfaces() { return g_interfaces; }
int RuntimeInits() { return g_inits; }

std::string Holding() {
  std::string out;
  Describe(&out, OpenListings(), "listing", "listings");
  Describe(&out, OpenHandles(), "file handle", "file handles");
  Describe(&out, LiveAllocations(), "allocation", "allocations");
  Describe(&out, LiveInterfaces(), "interface", "interfaces");
  Describe(&out, RuntimeInits(), "runtime initialisation", "runtime initialisations");
  return out;
}

const char* Name(Call call) { return platform::kCallNames[static_cast<int>(call)]; }

// Exact, case-sensitive match; Call::Count means no such name.
Call ByName(const char* name) {
  for (int i = 0; i < kCount; ++i) {
    if (strcmp(platform::kCallNames[i], name) == 0) return static_cast<Call>(i);
  }
  return Call::Count;
}

}  // namespace calls
