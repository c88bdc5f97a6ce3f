// Injected faults and the counters of what is held open.
#include <set>

#include "platform/standin/internal.h"

namespace standin {
namespace {

struct Fault {
  bool armed = false;
  unsigned nth = 0;  // 0: every call; otherwise calls left until it fires
  long long result = 0;
  DWORD lastError = 0;
};

Fault g_faults[static_cast<int>(Svc::Count)];
unsigned long long g_calls[static_cast<int>(Svc::Count)];
std::set<int> g_hidden;
int g_listings = 0;
int g_allocations = 0;
int g_interfaces = 0;
int g_runtimeInits = 0;

}  // namespace

void InjectFault(Svc svc, unsigned nth, long long result, DWORD lastError) {
  Fault& f = g_faults[static_cast<int>(svc)];
  f.armed = true;
  f.nth = nth;
  f.result = result;
  f.lastError = lastError;
}

void HideFolder(int csidl) { g_hidden.insert(csidl); }

// Leaves the call counts alone; ResetCalls clears those.
void ClearFaults() {
  for (Fault& f : g_faults) f = Fault{};
  g_hidden.clear();
}

// Counts every call, armed or not, and fills *result and the last error only when the fault fires.
// With nth 3, the first two calls only lower nth to 2 and then 1, and the third fires and disarms;
// with nth 0 it fires on every call until ClearFaults.
bool Faulted(Svc svc, long long* result) {
  ++g_calls[static_cast<int>(svc)];
  Fault& f = g_faults[static_cast<int>(svc)];
  if (!f.armed) return false;
  if (f.nth > 1) {
    --f.nth;
    return false;
  }
  if (f.nth == 1) f.armed = false;  // a one-off fault fires once
  *result = f.result;
  SetError(f.lastError);
  return true;
}

unsigned long long Calls(Svc svc) { return g_calls[static_cast<int>(svc)]; }

void ResetCalls() {
  for (unsigned long long& n : g_calls) n = 0;
}

bool FolderHidden(int csidl) { return g_hidden.count(csidl) != 0; }

// Each counter holds a running balance of the deltas passed in, so zero means every open was
// matched by a close.
void CountListing(int delta) { g_listings += delta; }
void CountAllocation(int delta) { g_allocations += delta; }
void CountInterface(int delta) { g_interfaces += delta; }
void CountRuntimeInit(int delta) { g_runtimeInits += delta; }

int OpenListings() { return g_listings; }
int LiveAllocations() { return g_allocations; }
int LiveInterfaces() { return g_interfaces; }
int RuntimeInits() { return g_runtimeInits; }

}  // namespace standin
