// Release classification and the timed wait, against whatever platform runs the
// suite (the stand-in machine, or Wine reporting the release it is set to).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "setuplib/setuplib.h"
#include "tests/calls.h"

namespace {

// The version record as the platform hands it to any caller: extended record
// first, the plain one when that is refused. False when neither is accepted.
bool PlatformVersion(OSVERSIONINFOEXA* rec, bool* extended) {
  std::memset(rec, 0, sizeof(*rec));
  rec->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  *extended = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(rec)) != FALSE;
  if (*extended) return true;
  std::memset(rec, 0, sizeof(*rec));
  rec->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(rec)) != FALSE;
}

std::string Describe(const OSVERSIONINFOEXA& rec, bool extended) {
  return "platform " + std::to_string(rec.dwPlatformId) + ", version " +
         std::to_string(rec.dwMajorVersion) + "." + std::to_string(rec.dwMinorVersion) +
         ", build " + std::to_string(rec.dwBuildNumber) + ", service pack \"" + rec.szCSDVersion +
         "\" " + std::to_string(rec.wServicePackMajor) + "." +
         std::to_string(rec.wServicePackMinor) + (extended ? "" : ", extended record refused");
}

// The numbers themselves are checked against releases the tests know: the
// stand-in's configured ones, and under Wine each release it is set to report.
TEST(SysQuery, EachPointerMayBeLeftOut) {
  unsigned build = 0xDEADBEEF, spMajor = 0xDEADBEEF, spMinor = 0xDEADBEEF;
  const unsigned kind = GetOsKindEx(&build, &spMajor, &spMinor);
  EXPECT_NE(build, 0xDEADBEEFu);
  EXPECT_EQ(GetOsKind(), kind);
  EXPECT_EQ(GetOsKindEx(nullptr, nullptr, nullptr), kind);
  unsigned only = 0xDEADBEEF;
  EXPECT_EQ(GetOsKindEx(nullptr, &only, nullptr), kind);
  EXPECT_EQ(only, spMajor);
  only = 0xDEADBEEF;
  EXPECT_EQ(GetOsKindEx(nullptr, nullptr, &only), kind);
  EXPECT_EQ(only, spMinor);
  only = 0xDEADBEEF;
  EXPECT_EQ(GetOsKindEx(&only, nullptr, nullptr), kind);
  EXPECT_EQ(only, build);
}

// Run once per Windows release that Wine can report, with the release's name in
// NORVEK_EXPECT_RELEASE (see the Windows build's release tests). The platform
// must really report that release, and the code must be the release's.
TEST(SysQuery, ClassifiesTheReportedRelease) {
  const char* name = std::getenv("NORVEK_EXPECT_RELEASE");
  if (!name || !*name) GTEST_SKIP() << "NORVEK_EXPECT_RELEASE is not set";

  // Each release's own numbers; the Windows 95 family keeps the version in
  // the build number's high word.
  struct Row {
    const char* name;
    DWORD platformId, major, minor;
    unsigned kind;
    unsigned build, spMajor, spMinor;
  };
  const Row rows[] = {
      {"win95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, OSKIND_95, 0x040003B6, 0, 0},
      {"win98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, OSKIND_98SE, 0x040A08AE, 0, 0},
      {"winme", VER_PLATFORM_WIN32_WINDOWS, 4, 90, OSKIND_ME, 0x045A0BB8, 0, 0},
      {"nt351", VER_PLATFORM_WIN32_NT, 3, 51, OSKIND_NT4, 1057, 5, 0},
      {"nt40", VER_PLATFORM_WIN32_NT, 4, 0, OSKIND_NT4, 1381, 6, 0},
      {"win2k", VER_PLATFORM_WIN32_NT, 5, 0, OSKIND_2000, 2195, 4, 0},
      {"winxp", VER_PLATFORM_WIN32_NT, 5, 1, OSKIND_XP, 2600, 3, 0},
      {"win2003", VER_PLATFORM_WIN32_NT, 5, 2, OSKIND_2003, 3790, 2, 0},
      {"vista", VER_PLATFORM_WIN32_NT, 6, 0, OSKIND_OTHER, 6002, 2, 0},
      {"win7", VER_PLATFORM_WIN32_NT, 6, 1, OSKIND_OTHER, 7601, 1, 0},
  };
  const Row* row = nullptr;
  for (const Row& r : rows) {
    if (std::strcmp(r.name, name) == 0) row = &r;
  }
  ASSERT_NE(row, nullptr) << "no expectations for release " << name;

  OSVERSIONINFOEXA rec;
  bool extended = false;
  ASSERT_TRUE(PlatformVersion(&rec, &extended));
  const std::string reported = Describe(rec, extended);
  std::printf("%s reports %s\n", name, reported.c_str());
  SCOPED_TRACE(reported);
  ASSERT_EQ(rec.dwPlatformId, row->platformId) << "the platform does not report " << name;
  ASSERT_EQ(rec.dwMajorVersion, row->major) << "the platform does not report " << name;
  ASSERT_EQ(rec.dwMinorVersion, row->minor) << "the platform does not report " << name;
  if (row->kind == OSKIND_98SE) {
    ASSERT_EQ(rec.szCSDVersion[1], 'A') << "the platform reports 98 without the A mark";
  }

  unsigned build = 0xDEADBEEF, spMajor = 0xDEADBEEF, spMinor = 0xDEADBEEF;
  EXPECT_EQ(GetOsKindEx(&build, &spMajor, &spMinor), row->kind);
  EXPECT_EQ(build, row->build);
  EXPECT_EQ(spMajor, row->spMajor);
  EXPECT_EQ(spMinor, row->spMinor);
  EXPECT_EQ(GetOsKind(), row->kind);
}

TEST(SysQuery, ZeroWaitReturnsTheCurrentTick) {
  const DWORD before = GetTickCount();
  const DWORD got = WaitMilliseconds(0);
  const DWORD after = GetTickCount();
  // Wrap-safe "before <= got <= after".
  EXPECT_LE(got - before, after - before) << "before " << before << ", got " << got;
}

TEST(SysQuery, WaitLastsAtLeastWhatWasAsked) {
  for (unsigned ms : {1u, 20u, 150u}) {
    SCOPED_TRACE("wait of " + std::to_string(ms) + " ms");
    const DWORD before = GetTickCount();
    const DWORD got = WaitMilliseconds(ms);
    const DWORD after = GetTickCount();
    EXPECT_GE(after - before, ms);
    // The result is a reading taken at the end of the wait.
    EXPECT_GE(got - before, ms);
    EXPECT_LE(got - before, after - before);
  }
}

// The extended record refused once: the plain record that follows must not
// bring service-pack numbers, whatever the release's service pack.
TEST(SysQuery, PlainRecordGivesNoServicePackNumbers) {
  const unsigned kind = GetOsKind();
  OSVERSIONINFOA plain;
  std::memset(&plain, 0, sizeof plain);
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_TRUE(GetVersionExA(&plain));
  calls::Fail(calls::Call::GetVersionExA, 1, FALSE, ERROR_INSUFFICIENT_BUFFER);
  unsigned build = 0xDEADBEEF, spMajor = 0xDEADBEEF, spMinor = 0xDEADBEEF;
  EXPECT_EQ(GetOsKindEx(&build, &spMajor, &spMinor), kind);
  EXPECT_EQ(build, plain.dwBuildNumber);
  EXPECT_EQ(spMajor, 0u);
  EXPECT_EQ(spMinor, 0u);
}

TEST(SysQuery, UnreadableVersionIsOtherAndStoresNothing) {
  calls::Fail(calls::Call::GetVersionExA, 1, FALSE, ERROR_INVALID_PARAMETER, true);
  unsigned build = 0xDEADBEEF, spMajor = 0xDEADBEEF, spMinor = 0xDEADBEEF;
  EXPECT_EQ(GetOsKindEx(&build, &spMajor, &spMinor), OSKIND_OTHER);
  EXPECT_EQ(build, 0xDEADBEEFu);
  EXPECT_EQ(spMajor, 0xDEADBEEFu);
  EXPECT_EQ(spMinor, 0xDEADBEEFu);
  EXPECT_EQ(GetOsKind(), OSKIND_OTHER);
}

}  // namespace
