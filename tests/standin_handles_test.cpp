// Files through handles on the stand-in: what it refuses rather than half does.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/standin/control.h"
#include "tests/calls.h"
#include "tests/support.h"

namespace {

using support::Exists;
using support::Scratch;
using support::WriteFile;

HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0,
            DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The stand-in offers the synchronous, plain part of these services; asked for
// more, it fails rather than doing part of it. A read or write without a count
// and without an overlapped record would write through a null pointer on the
// platform: refused here.
TEST(StandinHandles, WhatTheStandinDoesNotOfferIsRefused) {
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\a.txt", "abc"));
  HANDLE h = Open(s + "\\a.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[4];
  DWORD n = 0;
  uint64_t overlapped[4] = {};
  const FILETIME beyond = {0, 0x80000000u};
  auto opens = [&](DWORD access, DWORD share, DWORD flags, HANDLE templateFile) {
    HANDLE made = OS(CreateFileW)(support::W(s + "\\new.txt").c_str(), access, share, nullptr,
                                  CREATE_NEW, flags, templateFile);
    if (made != INVALID_HANDLE_VALUE) OS(CloseHandle)(made);
    return made != INVALID_HANDLE_VALUE;
  };
  const struct {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"all access", [&] { return opens(0x10000000u, 0, 0, nullptr); }},
      {"an unknown share flag", [&] { return opens(GENERIC_WRITE, 8, 0, nullptr); }},
      {"delete on close", [&] { return opens(GENERIC_WRITE, 0, 0x04000000u, nullptr); }},
      {"overlapped handle", [&] { return opens(GENERIC_WRITE, 0, 0x40000000u, nullptr); }},
      {"a template file", [&] { return opens(GENERIC_WRITE, 0, 0, h); }},
      {"read without a count", [&] { return ::ReadFile(h, buf, 1, nullptr, nullptr) != 0; }},
      {"read at an offset", [&] { return ::ReadFile(h, buf, 1, &n, overlapped) != 0; }},
      {"write without a count", [&] { return ::WriteFile(h, "x", 1, nullptr, nullptr) != 0; }},
      {"write at an offset", [&] { return ::WriteFile(h, "x", 1, &n, overlapped) != 0; }},
      {"a time beyond the platform's", [&] { return SetFileTime(h, nullptr, nullptr, &beyond); }},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
  }
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(calls::Holding(), "");
  EXPECT_FALSE(Exists(s + "\\new.txt"));
  std::string bytes;
  ASSERT_TRUE(support::ReadFile(s + "\\a.txt", &bytes));
  EXPECT_EQ(bytes, "abc");
}

// Each drive of the machine has a serial number of its own, and a holder that
// may delete keeps the runtime (which never shares deleting) out.
TEST(StandinHandles, DrivesFolderHandlesAndDeletingHolders) {
  ASSERT_TRUE(std::filesystem::create_directory(standin::HostRoot() + "/D"));
  ASSERT_TRUE(WriteFile("D:\\d.txt", "d"));
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\c.txt", "c"));
  ASSERT_TRUE(standin::MakeLink(s + "\\link", "D:\\d.txt"));
  const HANDLE handles[] = {
      Open(s + "\\c.txt", DELETE, OPEN_EXISTING, 0, FILE_SHARE_READ),
      Open("D:\\d.txt", 0, OPEN_EXISTING),
      Open("D:\\", 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
      Open(s + "\\link", 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT),
  };
  // A link is on the drive where it is, not where it leads.
  const DWORD serials[] = {0x43000000u, 0x44000000u, 0x44000000u, 0x43000000u};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(handles[i], INVALID_HANDLE_VALUE) << i;
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(handles[i], &info));
    EXPECT_EQ(info.dwVolumeSerialNumber, serials[i]) << i;
  }
  SetLastError(0);
  EXPECT_EQ(_fsopen((s + "\\c.txt").c_str(), "r", _SH_DENYNO), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
  FILE* f = _fsopen((s + "\\c.txt").c_str(), "r", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  fclose(f);
}

}  // namespace
