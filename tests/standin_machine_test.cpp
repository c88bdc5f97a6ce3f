// The stand-in machine itself: its settings, the layouts of the releases, and the
// controls tests use (tick offset, local heap).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(int csidl) {
  char path[MAX_PATH];
  std::memset(path, 0, sizeof path);
  return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? std::string(path) : "<none>";
}

// GetWindowsDirectoryA returns the length without the terminator when the path fits, or a size of
// at least MAX_PATH when it does not; only the first case takes n bytes, and a failed call (n = 0)
// also gives "".
std::string WindowsDirectory() {
  char buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
  return n < MAX_PATH ? std::string(buffer, n) : "";
}

bool HostFolder(const std::string& hostPath) { return fs::is_directory(hostPath); }

// A second machine beside the one the test runs on, removed afterwards; the test's
// own machine is put back in use.
class OtherMachine : public ::testing::Test {
 protected:
  // Remembers the machine in use and derives a sibling "<root>-other", clearing what an earlier
  // run left there; the error_code overload keeps a missing folder from throwing.
  void SetUp() override {
    home_ = standin::HostRoot();
    dir_ = home_ + "-other";
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Switches back before deleting, so the machine in use never points at a removed folder for the
  // tests that follow.
  void TearDown() override {
    EXPECT_TRUE(standin::UseMachine(home_));
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string home_;
  std::string dir_;
};

TEST_F(OtherMachine, SettingsPersistAndComeBackWithUseMachine) {
  ASSERT_TRUE(standin::CreateMachine(dir_));
  // Folder keys take the CSIDL number in hex: folder.17 is CSIDL_COMMON_PROGRAMS (0x17) and
  // folder.26 is CSIDL_PROGRAM_FILES (0x26); an empty value makes the shell call fail, as checked
  // below.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"windows", "C:\\WINNT"}, {"cwd", "C:\\Work Dir"}, {"program", "C:\\Tools\\inst.exe"},
      {"release", "98se"},      {"folder.17", ""},       {"folder.26", "C:\\Programme"},
  };
  for (const auto& s : settings) ASSERT_TRUE(standin::SetSetting(s.first, s.second)) << s.first;

  // Switching away shows the settings belong to one machine, and switching back shows they are
  // read again from its folder.
  ASSERT_TRUE(standin::UseMachine(home_));
  EXPECT_NE(standin::GetSetting("windows"), "C:\\WINNT");
  ASSERT_TRUE(standin::UseMachine(dir_));
  for (const auto& s : settings) EXPECT_EQ(standin::GetSetting(s.first), s.second) << s.first;
  // These were never set: choosing release "98se" fills them in, and 2222 is 0x08AE, the low word
  // of the build 0x040A08AE that its version record reports.
  EXPECT_EQ(standin::GetSetting("release.build"), "2222");
  EXPECT_EQ(standin::GetSetting("release.csd"), " A ");
  EXPECT_EQ(WindowsDirectory(), "C:\\WINNT");
  EXPECT_EQ(Folder(CSIDL_COMMON_PROGRAMS), "<none>");
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), "C:\\Programme");

  // Only the settings file and the drive folders live in the root.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C", "machine.ini"}));
}

// The settings file stores paths as UTF-8 while the machine hands out CP932 bytes, so a trail byte
// that equals '\\' cannot be taken for a separator in the file.
TEST_F(OtherMachine, Cp932PathsAreKeptAsUtf8InTheSettingsFile) {
  standin::MachineConfig config;
  config.codePage = 932;
  ASSERT_TRUE(standin::CreateMachine(dir_, config));
  // "表" is 0x95 0x5C: its trail byte is the backslash's code.
  const std::string table = "C:\\\x95\x5C";
  ASSERT_TRUE(standin::SetSetting("cwd", table));
  std::ifstream file(dir_ + "/machine.ini", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("cwd=C:\\\xE8\xA1\xA8\n"), std::string::npos) << text.str();

  // Leaving and coming back forces the file to be read again, so the last check covers the
  // conversion from UTF-8 back to CP932.
  ASSERT_TRUE(standin::UseMachine(home_));
  ASSERT_TRUE(standin::UseMachine(dir_));
  EXPECT_EQ(standin::GetSetting("codepage"), "932");
  EXPECT_EQ(standin::GetSetting("cwd"), table);
}

// A stray file makes the folder unusable both for creation and for use, and neither failure
// changes which machine is in use.
TEST_F(OtherMachine, ANewMachineNeedsAnEmptyOrMissingFolder) {
  fs::create_directories(dir_);
  std::ofstream(dir_ + "/stray.txt") << "x";
  EXPECT_FALSE(standin::CreateMachine(dir_));
  EXPECT_EQ(standin::HostRoot(), home_) << "the machine in use stays";
  EXPECT_FALSE(standin::UseMachine(dir_)) << "a folder without settings is no machine";
  EXPECT_EQ(standin::HostRoot(), home_);
}

// With Windows on D the profile and program folders follow it to D, while a C drive folder is
// still made.
TEST_F(OtherMachine, WindowsOnDriveD) {
  standin::MachineConfig config;
  config.windowsDir = "D:\\WINNT";
  ASSERT_TRUE(standin::ReleaseByName("2000", &config.release));
  ASSERT_TRUE(standin::CreateMachine(dir_, config));

  EXPECT_EQ(WindowsDirectory(), "D:\\WINNT");
  EXPECT_EQ(Folder(CSIDL_WINDOWS), "D:\\WINNT");
  EXPECT_EQ(Folder(CSIDL_SYSTEM), "D:\\WINNT\\System32");
  EXPECT_EQ(Folder(CSIDL_COMMON_PROGRAMS),
            "D:\\Documents and Settings\\All Users\\Start Menu\\Programs");
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), "D:\\Program Files");
  EXPECT_TRUE(HostFolder(dir_ + "/C"));
  EXPECT_TRUE(HostFolder(dir_ + "/D/WINNT/System32"));
  // The lower-case lookup maps onto the host names in their stored case.
  EXPECT_EQ(standin::HostPathFor("d:\\winnt\\system32"), dir_ + "/D/WINNT/System32");
}

TEST_F(OtherMachine, EachReleaseHasItsTypicalLayout) {
  struct Case {
    const char* release;
    const char* system;
    const char* commonPrograms;  // "<none>": the release has no all-users menu
    const char* programs;
  };
  const Case cases[] = {
      {"95", "C:\\WINDOWS\\System", "<none>", "C:\\WINDOWS\\Start Menu\\Programs"},
      {"me", "C:\\WINDOWS\\System", "<none>", "C:\\WINDOWS\\Start Menu\\Programs"},
      {"nt4", "C:\\WINDOWS\\System32", "C:\\WINDOWS\\Profiles\\All Users\\Start Menu\\Programs",
       "C:\\WINDOWS\\Profiles\\User\\Start Menu\\Programs"},
      {"xp", "C:\\WINDOWS\\System32", "C:\\Documents and Settings\\All Users\\Start Menu\\Programs",
       "C:\\Documents and Settings\\User\\Start Menu\\Programs"},
      {"7", "C:\\WINDOWS\\System32", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
       "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Cleared on each pass because creation needs an empty or missing folder.
    fs::remove_all(dir_, ec);
    standin::MachineConfig config;
    ASSERT_TRUE(standin::ReleaseByName(c.release, &config.release)) << c.release;
    ASSERT_TRUE(standin::CreateMachine(dir_, config)) << c.release;
    EXPECT_EQ(standin::GetSetting("release"), c.release);
    EXPECT_EQ(Folder(CSIDL_SYSTEM), c.system) << c.release;
    EXPECT_EQ(Folder(CSIDL_COMMON_PROGRAMS), c.commonPrograms) << c.release;
    EXPECT_EQ(Folder(CSIDL_PROGRAMS), c.programs) << c.release;
    // Every folder a release reports must already exist as a directory straight after creation.
    for (int csidl : {CSIDL_SYSTEM, CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_PROGRAM_FILES}) {
      const std::string path = Folder(csidl);
      if (path == "<none>") continue;
      const DWORD attributes = GetFileAttributesA(path.c_str());
      EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
          << c.release << ": " << path;
    }
  }
}

TEST(StandinMachine, UnknownKeysAndBadValuesAreRefusedAndChangeNothing) {
  struct Case {
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"colour", "blue"},
      {"windows", "WINDOWS"},
      {"windows", "C:"},
      {"codepage", "437"},
      {"codepage", "12a"},
      {"cwd", "\\Work"},
      {"release", "3.11"},
      {"release.major", "-1"},
      {"release.extended", "yes"},
      {"release.platform", "7"},
      {"folder.zz", "C:\\X"},
      {"folder.17", "Programs"},
      {"release.csd", std::string(128, 'x')},
  };
  // Taken before the refused calls, to show that none of them changed anything.
  const std::string windows = standin::GetSetting("windows");
  const std::string release = standin::GetSetting("release");
  for (const Case& c : cases) {
    EXPECT_FALSE(standin::SetSetting(c.key, c.value)) << c.key << "=" << c.value;
  }
  EXPECT_EQ(standin::GetSetting("windows"), windows);
  EXPECT_EQ(standin::GetSetting("release"), release);
  // 1252 is the code page the machine in use holds; the refused "437" must not have replaced it.
  EXPECT_EQ(standin::GetSetting("codepage"), "1252");
}

// An empty setting and an overlong one both make the shell call fail rather than return a path.
TEST(StandinMachine, EmptyFoldersFailInTheShell) {
  ASSERT_NE(Folder(CSIDL_PROGRAM_FILES), "<none>");
  ASSERT_TRUE(standin::SetSetting("folder.26", ""));
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), "<none>");
  // A path that leaves no room for a terminator in the caller's 260 bytes.
  ASSERT_TRUE(standin::SetSetting("folder.26", "C:\\" + std::string(MAX_PATH - 3, 'p')));
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), "<none>");
}

// With FALSE the path is only reported; with TRUE the folder is made, parents included, since
// C:\\Data did not exist before.
TEST(StandinMachine, ShellMakesAFolderOnlyWhenAsked) {
  ASSERT_TRUE(standin::SetSetting("folder.1a", "C:\\Data\\Roaming"));
  char path[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(GetFileAttributesA("C:\\Data"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, TRUE));
  EXPECT_NE(GetFileAttributesA("C:\\Data\\Roaming"), INVALID_FILE_ATTRIBUTES);
}

// Only releases marked extended accept an OSVERSIONINFOEXA size; the others refuse it and must be
// asked again with the plain size. In the 9x builds the high bytes repeat the version: 0x040A08AE
// holds 0x04 and 0x0A for 4.10.
TEST(StandinMachine, VersionRecordsOfEachRelease) {
  struct Case {
    const char* release;
    DWORD platform, major, minor, build;  // build as the record reports it
    const char* csd;
    bool extended;
    WORD spMajor;
  };
  const Case cases[] = {
      {"95", 1, 4, 0, 0x040003B6, " ", false, 0},
      {"98", 1, 4, 10, 0x040A07CE, " ", false, 0},
      {"98se", 1, 4, 10, 0x040A08AE, " A ", false, 0},
      {"nt4", 2, 4, 0, 1381, "Service Pack 5", false, 5},
      {"nt4sp6", 2, 4, 0, 1381, "Service Pack 6", true, 6},
      {"xp", 2, 5, 1, 2600, "Service Pack 3", true, 3},
      {"10", 2, 10, 0, 19045, "", true, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(standin::SetSetting("release", c.release)) << c.release;
    OSVERSIONINFOEXA ex;
    std::memset(&ex, 0, sizeof ex);
    ex.dwOSVersionInfoSize = sizeof ex;
    // Cleared so that the error checked below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)) != FALSE, c.extended)
        << c.release;
    if (c.extended) {
      EXPECT_EQ(ex.wServicePackMajor, c.spMajor) << c.release;
      EXPECT_EQ(ex.wProductType, 1) << c.release;
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.release;
      std::memset(&ex, 0, sizeof ex);
      ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
      ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) << c.release;
      // Zeroed before the plain call, so a 0 here shows the call wrote nothing past the plain
      // record.
      EXPECT_EQ(ex.wServicePackMajor, 0) << c.release << ": the plain record ends before it";
    }
    EXPECT_EQ(ex.dwPlatformId, c.platform) << c.release;
    EXPECT_EQ(ex.dwMajorVersion, c.major) << c.release;
    EXPECT_EQ(ex.dwMinorVersion, c.minor) << c.release;
    EXPECT_EQ(ex.dwBuildNumber, c.build) << c.release;
    EXPECT_STREQ(ex.szCSDVersion, c.csd) << c.release;
  }
}

// Offset 0 gives the raw count, so 0xFFFFFFF0 - base moves the reading to 16 ms before the wrap.
// The loop spins until the value drops below start, capped at 1e8 reads. Across the wrap the
// unsigned difference stays small: for example start 0xFFFFFFF2 and now 0x3 give 0x11.
TEST(StandinMachine, TickOffsetWrapsPastZero) {
  standin::SetTickOffset(0);
  const DWORD base = GetTickCount();
  standin::SetTickOffset(0xFFFFFFF0u - base);  // 16 ms before the wrap
  const DWORD start = GetTickCount();
  ASSERT_GE(start, 0xFFFFFFF0u);
  DWORD now = start;
  for (long i = 0; i < 100000000L && now >= start; ++i) now = GetTickCount();
  EXPECT_LT(now, start) << "the count wrapped to small values";
  EXPECT_LT(static_cast<DWORD>(now - start), 1000u) << "and kept counting across the wrap";
}

// The local heap: a block without LMEM_ZEROINIT is not zeroed, so code
// relying on it shows, and a block freed already is refused, not freed again.
TEST(StandinMachine, LocalHeapRefusesADoubleFree) {
  HLOCAL plain = LocalAlloc(LMEM_FIXED, 16);
  HLOCAL zeroed = LocalAlloc(LPTR, 16);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_NE(std::string(static_cast<char*>(plain), 16), std::string(16, '\0'));
  EXPECT_EQ(std::string(static_cast<char*>(zeroed), 16), std::string(16, '\0'));
  EXPECT_EQ(LocalFree(plain), nullptr);
  EXPECT_EQ(LocalFree(zeroed), nullptr);
  SetLastError(0);
  // A second free returns the handle itself instead of NULL, and sets ERROR_INVALID_HANDLE.
  EXPECT_EQ(LocalFree(plain), plain) << "a block freed already";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Names match the program setting without regard to case, either as the file name alone or as the
// full path; no ".exe" is added, and another drive or a partial path does not match.
TEST(StandinMachine, ModuleNamesFollowTheProgramSetting) {
  ASSERT_TRUE(standin::SetSetting("program", "C:\\Tools\\Inst.exe"));
  HMODULE self = GetModuleHandleA(nullptr);
  for (const char* name : {"inst.exe", "INST.EXE", "c:\\tools\\inst.exe", "Inst.exe"}) {
    EXPECT_EQ(GetModuleHandleA(name), self) << name;
  }
  for (const char* name : {"inst", "inst.", "D:\\Tools\\Inst.exe", "Tools\\Inst.exe"}) {
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
  }
  char buffer[MAX_PATH];
  // 17 is the length of "C:\\Tools\\Inst.exe" without its terminator.
  EXPECT_EQ(GetModuleFileNameA(self, buffer, MAX_PATH), 17u);
  EXPECT_STREQ(buffer, "C:\\Tools\\Inst.exe");

  // Cut short: size-1 bytes and a terminator.
  std::memset(buffer, '#', sizeof buffer);
  // With size 8 the call copies 7 characters plus a terminator and returns 8; the '#' at index 8
  // shows nothing was written past the buffer.
  EXPECT_EQ(GetModuleFileNameA(self, buffer, 8), 8u);
  EXPECT_EQ(std::string(buffer, 9), std::string("C:\\Tool\0#", 9));
  SetLastError(0);
  // A stack address is not a module handle, so the call returns 0 and sets ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(buffer), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Cp932, ModuleNameCaseFoldingSkipsTrailBytesCp932) {
  // 0x83 0x41 is one character whose trail byte is the code of 'A'; folding it
  // as a letter would make it equal to 0x83 0x61, another character.
  ASSERT_TRUE(standin::SetSetting("program", "C:\\Tools\\\x83\x41.exe"));
  HMODULE self = GetModuleHandleA(nullptr);
  // ".EXE" still folds to ".exe", but the trail byte 0x41 after lead byte 0x83 is left as it is,
  // so 0x83 0x61 names nothing.
  EXPECT_EQ(GetModuleHandleA("\x83\x41.EXE"), self);
  EXPECT_EQ(GetModuleHandleA("\x83\x61.exe"), nullptr);
}

}  // namespace
