// Process and system services as any Windows machine shows them: the stand-in
// and the real platform answer the same assertions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

// True only for an ASCII letter, a colon and a backslash at the start: "C:\x" passes, while "C:x",
// "C:" and "\\server\share" fail.
bool StartsWithDrive(const std::string& path) {
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

// INVALID_FILE_ATTRIBUTES has every bit set, so the directory-bit test alone would call a missing
// path a folder; the first check rules that out.
bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Only ASCII letters are folded, so paths with other letters still compare with case.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Gives an empty string on failure and when the call reports the room it needs (n >= MAX_PATH), so
// callers see no cut-off path. The tests then fail at StartsWithDrive.
std::string WindowsDirectory() {
  char buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

// GetModuleFileNameA returns the buffer size when it has to cut the name, so n < MAX_PATH turns
// away cut-off paths.
std::string ProgramPath() {
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

TEST(PlatformSystem, WindowsDirectoryIsAFolderAndATooSmallBufferGetsTheSizeNeeded) {
  const std::string dir = WindowsDirectory();
  ASSERT_TRUE(StartsWithDrive(dir)) << dir;
  EXPECT_TRUE(IsFolder(dir)) << dir;

  // The needed size counts the terminator. For "C:\Windows" (10 chars), needed is 11, and sizes 0,
  // 1 and 10 each get 11 back. The exact size of 11 below gets the length, 10.
  const UINT needed = static_cast<UINT>(dir.size()) + 1;
  for (UINT size : {0u, 1u, needed - 1}) {
    char buffer[MAX_PATH];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, size), needed) << "size " << size;
    EXPECT_EQ(buffer[0], '#') << "size " << size << ": nothing may be written";
  }
  char exact[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(exact, needed), needed - 1);
  EXPECT_EQ(std::string(exact), dir);
}

TEST(PlatformSystem, SpecialFoldersAreFullPathsOfExistingFolders) {
  const int folders[] = {CSIDL_WINDOWS,         CSIDL_SYSTEM,   CSIDL_PROGRAM_FILES,
                         CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_APPDATA};
  for (int csidl : folders) {
    char path[MAX_PATH];
    // A zeroed buffer means a failed call leaves an empty string in the messages rather than stray
    // bytes.
    std::memset(path, 0, sizeof path);
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) << std::hex << csidl;
    EXPECT_TRUE(StartsWithDrive(path)) << std::hex << csidl << ": " << path;
    EXPECT_TRUE(IsFolder(path)) << std::hex << csidl << ": " << path;
  }
  char windows[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, windows, CSIDL_WINDOWS, FALSE));
  EXPECT_EQ(Lower(windows), Lower(WindowsDirectory()));
  char system[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, system, CSIDL_SYSTEM, FALSE));
  // rfind(x, 0) == 0 is a starts-with test. The appended backslash keeps a sibling such as
  // "C:\Windows2" from matching.
  EXPECT_EQ(Lower(system).rfind(Lower(WindowsDirectory()) + "\\", 0), 0u)
      << "the system directory lies in the Windows directory: " << system;
}

TEST(PlatformSystem, ModuleFileNameIsAFullPathWhoseHandleLookupsAgree) {
  const std::string program = ProgramPath();
  ASSERT_TRUE(StartsWithDrive(program)) << program;

  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  char viaHandle[MAX_PATH];
  // The count excludes the terminator, so it must equal the string's length.
  ASSERT_EQ(GetModuleFileNameA(self, viaHandle, MAX_PATH), program.size());
  EXPECT_EQ(std::string(viaHandle), program);

  // The file part is looked up as stored, upper-cased and as the full path, and each must give the
  // same handle: module names match without regard to case.
  const std::string file = program.substr(program.rfind('\\') + 1);
  std::string upper = file;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const std::string& name : {file, upper, program}) {
    EXPECT_EQ(GetModuleHandleA(name.c_str()), self) << name;
  }

  // Without an extension a name means a ".dll"; a trailing dot means none.
  const std::string stem = file.substr(0, file.rfind('.'));
  for (const std::string& name : {std::string("no-such-module-here.dll"), stem, stem + "."}) {
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
  }
}

TEST(PlatformSystem, ModuleFileNameCutToATooSmallBufferIsTerminatedAndReported) {
  const std::string program = ProgramPath();
  // The path must be longer than the 5-byte buffer, or nothing would be cut.
  ASSERT_GT(program.size(), 5u);
  char buffer[MAX_PATH];
  std::memset(buffer, '#', sizeof buffer);
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Older releases leave the last byte unterminated, newer ones put a terminator
  // there: only the first size-1 bytes are common ground.
  EXPECT_EQ(std::string(buffer, 4), program.substr(0, 4));
  // The '#' fill shows any write past the 5 bytes the call was given.
  EXPECT_EQ(buffer[5], '#') << "nothing past the buffer's size";
}

TEST(PlatformSystem, LocalAllocZeroFillsWhenAskedAndLocalFreeReturnsNull) {
  const SIZE_T sizes[] = {1, 261, 4096};
  for (SIZE_T size : sizes) {
    // LPTR asks for a zero-filled block, which the loop below checks byte by byte.
    unsigned char* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
    ASSERT_NE(block, nullptr) << size;
    for (SIZE_T i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
    std::memset(block, 0x5A, size);  // all of it is ours to write
    EXPECT_EQ(LocalFree(block), nullptr);
  }
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(PlatformSystem, VersionRecordOfAnUnknownSizeIsRefused) {
  // None of these sizes equals sizeof(OSVERSIONINFOA) or sizeof(OSVERSIONINFOEXA). A
  // dwMajorVersion still 0 after the call shows that nothing was filled in.
  for (DWORD size : {0u, 100u, 147u, 149u, 155u, 157u, 300u}) {
    OSVERSIONINFOEXA record;
    std::memset(&record, 0, sizeof record);
    record.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record))) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
    EXPECT_EQ(record.dwMajorVersion, 0u) << size;
  }
  OSVERSIONINFOA plain;
  std::memset(&plain, 0, sizeof plain);
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_TRUE(GetVersionExA(&plain));
  EXPECT_GE(plain.dwMajorVersion, 4u);
  EXPECT_TRUE(plain.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ||
              plain.dwPlatformId == VER_PLATFORM_WIN32_NT)
      << plain.dwPlatformId;
}

TEST(PlatformSystem, TicksAdvance) {
  const DWORD start = GetTickCount();
  DWORD now = start;
  // This waits up to 5000 sleeps of at least 1 ms for the count to change, since the tick count
  // may not change from one call to the next.
  for (int i = 0; i < 5000 && now == start; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = GetTickCount();
  }
  EXPECT_NE(now, start);
  // The unsigned subtraction survives the 32-bit wrap. Start 0xFFFFFFF0 and now 0x10 give 0x20,
  // which is 32 ms.
  EXPECT_LT(static_cast<DWORD>(now - start), 60000u) << "ticks move forward, in milliseconds";
}

TEST(PlatformSystem, LstrcmpOrdersIgnoringCaseFirstThenLowerCaseFirst) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Letters compare without case first ("a" < "B"), and only an exact tie puts lower case first
  // ("abc" < "ABC"). A hyphen weighs less than a letter: "co-op" sorts after "coop" but before
  // "cop".
  const Case cases[] = {
      {"", "", 0},          {"Setup.exe", "Setup.exe", 0},
      {"..", "..", 0},      {"abc", "abd", -1},
      {"abd", "abc", 1},    {"a", "B", -1},
      {"B", "a", 1},        {"abc", "ABC", -1},
      {"ABC", "abc", 1},    {"", "a", -1},
      {"ab", "a", 1},       {"file1", "file2", -1},
      {"aBc", "abD", -1},   {"_a", "a", -1},
      {"1", "a", -1},       {"a-b", "ab", 1},
      {"co-op", "coop", 1}, {"co-op", "cop", -1},
  };
  for (const Case& c : cases) {
    const int result = lstrcmpA(c.a, c.b);
    // lstrcmpA may return any negative or positive value, so only the sign is compared.
    const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
