// A drive given little free space: writes of every kind stop at the limit with
// ERROR_DISK_FULL, whole, and the free space reported follows what the drive's
// files take.
#include <filesystem>
#include <string>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

using support::Exists;
using support::ReadFile;
using support::Scratch;
using support::WriteFile;

unsigned long long FreeOn(const char* folder) {
  ULARGE_INTEGER caller = {}, total = {}, free = {};
  EXPECT_TRUE(GetDiskFreeSpaceExA(folder, &caller, &total, &free)) << folder;
  EXPECT_EQ(caller.QuadPart, free.QuadPart);
  return free.QuadPart;
}

TEST(StandinVolumes, WritesStopWholeAtTheDrivesFreeSpace) {
  ASSERT_TRUE(std::filesystem::create_directory(standin::HostRoot() + "/D"));
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\thirty", std::string(30, 't')));
  standin::SetFreeSpace('c', 100);
  EXPECT_NE(standin::GetSetting("capacity.C"), "");
  EXPECT_EQ(FreeOn("C:\\"), 100u);
  EXPECT_EQ(FreeOn(s.c_str()), 100u);
  ULARGE_INTEGER total = {};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, &total, nullptr));
  EXPECT_EQ(total.QuadPart, 130u) << "what the drive held, and the free space";

  HANDLE h = CreateFileA((s + "\\f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string data(80, 'd');
  DWORD n = 99;
  EXPECT_TRUE(::WriteFile(h, data.data(), 60, &n, nullptr));
  EXPECT_EQ(n, 60u);
  SetLastError(0);
  EXPECT_FALSE(::WriteFile(h, data.data(), 41, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(::WriteFile(h, data.data(), 40, &n, nullptr)) << "exactly what is left";
  EXPECT_EQ(FreeOn("C:\\"), 0u);
  EXPECT_TRUE(CloseHandle(h));

  // Writing over what a file holds takes no room; a copy or a stream that
  // would grow the drive fails and leaves nothing of its own.
  FILE* f = _fsopen((s + "\\f").c_str(), "r+b", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fwrite("over", 1, 4, f), 4u);
  EXPECT_EQ(fclose(f), 0);
  SetLastError(0);
  EXPECT_FALSE(CopyFileA((s + "\\thirty").c_str(), (s + "\\copy").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(Exists(s + "\\copy"));
  f = _fsopen((s + "\\log").c_str(), "a", _SH_DENYNO);
  ASSERT_NE(f, nullptr);
  fputs("a line\n", f);
  SetLastError(0);
  EXPECT_NE(fclose(f), 0);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  std::string bytes;
  ASSERT_TRUE(ReadFile(s + "\\log", &bytes));
  EXPECT_EQ(bytes, "");
  ASSERT_TRUE(ReadFile(s + "\\f", &bytes));
  EXPECT_EQ(bytes, "over" + std::string(96, 'd'));

  // Other drives are as the host has them; deleting makes room.
  EXPECT_TRUE(CopyFileA((s + "\\thirty").c_str(), "D:\\thirty", FALSE));
  EXPECT_GT(FreeOn("D:\\"), 100u);
  EXPECT_TRUE(DeleteFileA((s + "\\thirty").c_str()));
  EXPECT_EQ(FreeOn("C:\\"), 30u);
  EXPECT_TRUE(MoveFileA("D:\\thirty", (s + "\\thirty").c_str())) << GetLastError();
  EXPECT_EQ(FreeOn("C:\\"), 0u);

  standin::SetFreeSpace('C', -1);
  EXPECT_EQ(standin::GetSetting("capacity.C"), "");
  EXPECT_GT(FreeOn("C:\\"), 100u);
  EXPECT_TRUE(CopyFileA((s + "\\thirty").c_str(), (s + "\\copy").c_str(), FALSE));
}

}  // namespace
