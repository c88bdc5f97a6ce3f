// Test control of the platform call table, the same on both builds: every
// entry goes through a wrapper of the tests (installed by the test entry point)
// that counts its calls, keeps count of what is held open, and can fail a
// call, shorten a read or a write, or run a step of the test before a call.
//
// Only calls through the table (OS(...)) are seen: a test that calls the
// platform by its plain name reaches it directly, uncounted and never failed.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace calls {

using platform::Call;

// Puts the wrappers into every entry of the table. The test entry point does
// this once; ClearFaults() between tests keeps them.
void InstallWrappers();

// The nth call of `call` from now (1: the next) fails: it returns `result`
// (a null or invalid handle, FALSE, an HRESULT, ... converted to the call's
// type) and sets the last error to `error`, without reaching the platform.
// With `onward`, every call from the nth on fails.
void Fail(Call call, unsigned nth, long long result, DWORD error, bool onward = false);

// The nth call of `call` from now reaches the platform, then returns `result`
// and sets `error` all the same: a close that reports an error (a write the
// platform deferred) has still released its handle.
void FailAfter(Call call, unsigned nth, long long result, DWORD error);

// The nth ReadFile or WriteFile from now moves at most `bytes` and reports
// success with that count.
void Shorten(Call call, unsigned nth, DWORD bytes);

// Runs `step` just before the nth call of `call` from now reaches the
// platform. The step calls the platform directly, not through the table.
void Before(Call call, unsigned nth, std::function<void()> step);

// The shell reports no path for the folder csidl (SHGetSpecialFolderPathA and W
// fails with ERROR_FILE_NOT_FOUND, as for a folder the machine lacks) until
// ClearFaults().
void HideFolder(int csidl);

// Ends every fault, shortening, step and hidden folder.
void ClearFaults();

// Calls of `call` since the last ResetCounts(), failed ones included: the
// calls that Fail with nth = 1, 2, ... would hit.
unsigned long long Count(Call call);
void ResetCounts();

// What is held right now, counted from what the open and close calls that
// went through the table answered.
int OpenListings();     // FindFirstFile listings not yet closed
int OpenHandles();      // CreateFile handles not yet closed
int LiveAllocations();  // LocalAlloc blocks not yet freed
int LiveInterfaces();   // shell-link interfaces not yet released
int RuntimeInits();     // CoInitialize calls not yet ended by CoUninitialize
// All of it in words ("1 listing, 2 file handles"); empty when nothing is held.
std::string Holding();

// A call's name and the call of a name (Call::Count for none).
const char* Name(Call call);
Call ByName(const char* name);

}  // namespace calls
