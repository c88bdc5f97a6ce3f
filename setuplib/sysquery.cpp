// System queries: which Windows release is running, and a busy wait on the tick
// counter.
#include <cstring>

#include "setuplib/setuplib.h"

namespace {

// Fills rec from the platform: the extended record first, the plain one on the
// same (zeroed) record when the platform does not know the extended one; the
// extended fields then stay 0. False when neither is accepted.
bool ReadVersion(OSVERSIONINFOEXA* rec) {
  std::memset(rec, 0, sizeof(*rec));
  rec->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  if (OS(GetVersionExA)(reinterpret_cast<OSVERSIONINFOA*>(rec))) return true;
  rec->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  return OS(GetVersionExA)(reinterpret_cast<OSVERSIONINFOA*>(rec)) != FALSE;
}

unsigned Classify(const OSVERSIONINFOEXA& rec) {
  if (rec.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (rec.dwMajorVersion != 4) return OSKIND_OTHER;
    switch (rec.dwMinorVersion) {
      case 0:
        return OSKIND_95;
      case 10:
        // Second edition carries " A " as its service-pack text; the record is
        // zeroed, so index 1 is always defined.
        return rec.szCSDVersion[1] == 'A' ? OSKIND_98SE : OSKIND_OTHER;
      case 90:
        return OSKIND_ME;
      default:
        return OSKIND_OTHER;
    }
  }
  if (rec.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (rec.dwMajorVersion <= 4) return OSKIND_NT4;
    if (rec.dwMajorVersion != 5) return OSKIND_OTHER;
    switch (rec.dwMinorVersion) {
      case 0:
        return OSKIND_2000;
      case 1:
        return OSKIND_XP;
      case 2:
        return OSKIND_2003;
      default:
        return OSKIND_OTHER;
    }
  }
  return OSKIND_OTHER;
}

}  // namespace

unsigned GetOsKind() { return GetOsKindEx(nullptr, nullptr, nullptr); }

unsigned GetOsKindEx(unsigned* build, unsigned* spMajor, unsigned* spMinor) {
  OSVERSIONINFOEXA rec;
  if (!ReadVersion(&rec)) return OSKIND_OTHER;
  if (build) *build = rec.dwBuildNumber;
  if (spMajor) *spMajor = rec.wServicePackMajor;
  if (spMinor) *spMinor = rec.wServicePackMinor;
  return Classify(rec);
}

unsigned WaitMilliseconds(unsigned ms) {
  // Elapsed ticks in unsigned arithmetic stay right across the counter's wrap.
  // Should the elapsed count itself pass 2^32 between two readings (only for a
  // wait within one tick step of 2^32 ms), it drops: the full time has passed.
  const DWORD start = OS(GetTickCount)();
  DWORD now = start;
  DWORD elapsed = 0;
  while (elapsed < ms) {
    now = OS(GetTickCount)();
    const DWORD next = now - start;
    if (next < elapsed) break;
    elapsed = next;
  }
  return now;
}
