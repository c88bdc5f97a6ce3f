// Shortcut creation, read back through the platform's own shell-link object.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/linkcheck.h"
#include "tests/support.h"

#ifndef _WIN32
#include "platform/standin/control.h"
#endif

// Helpers shared with the tool's tests.
namespace linkcheck {

// Loads a shortcut file through the platform's shell-link object.
LinkFields LoadLink(const std::string& file) {
  LinkFields f;
  const bool ours = SUCCEEDED(CoInitialize(nullptr));
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      WCHAR wide[MAX_PATH];
      char text[1025] = {};
#ifdef _WIN32
      const DWORD raw = SLGP_RAWPATH;  // the target as stored, not resolved
#else
      const DWORD raw = 0;
#endif
      if (MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH) != 0 &&
          SUCCEEDED(persist->Load(wide, STGM_READ))) {
        f.loaded = true;
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, raw))) f.path = text;
        text[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) f.workdir = text;
        text[0] = 0;
        if (SUCCEEDED(link->GetDescription(text, 1024))) f.description = text;
        text[0] = 0;
        if (SUCCEEDED(link->GetArguments(text, 1024))) f.arguments = text;
      }
      persist->Release();
    }
    link->Release();
  }
  if (ours) CoUninitialize();
  return f;
}

std::string SpecialFolder(int csidl, support::Caller) {
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) << csidl;
  return path;
}

// Removes a folder and everything in it (a missing one is fine).
void RemoveTree(const std::string& windowsPath) {
  std::error_code ec;
#ifdef _WIN32
  std::filesystem::remove_all(windowsPath, ec);
#else
  const std::string host = standin::HostPathFor(windowsPath);
  if (!host.empty()) std::filesystem::remove_all(host, ec);
#endif
}

}  // namespace linkcheck

namespace {

using linkcheck::LoadLink;
using linkcheck::RemoveTree;
using linkcheck::SpecialFolder;

const char kMenu[] = "Norvek Shortcut Test";
const char kLonePrefix[] = "Norvek Shortcut Test Link";

void ExpectFields(const std::string& file, const std::string& target, const std::string& workdir,
                  const std::string& description, const std::string& arguments = "",
                  support::Caller = {}) {
  const linkcheck::LinkFields f = LoadLink(file);
  if (!f.loaded) {
    ADD_FAILURE() << "cannot load " << file;
    return;
  }
  EXPECT_EQ(f.path, target) << file;
  EXPECT_EQ(f.workdir, workdir) << file;
  EXPECT_EQ(f.description, description) << file;
  EXPECT_EQ(f.arguments, arguments) << file;
}

// Works in the machine's all-users Programs menu, so clean up there.
class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    Clean();
  }
  void TearDown() override { Clean(); }
  void Clean() {
    RemoveTree(programs_ + "\\" + kMenu);
    DeleteFileA((programs_ + "\\" + kLonePrefix + ".lnk").c_str());
  }
  std::string programs_;
};

TEST_F(ShortcutTest, SubFolderIsJoinedWithOrWithoutLeadingBackslash) {
  const std::string menu = std::string(kMenu);
  struct Case {
    std::string sub;
    std::string folder;  // where the link lands, below the Programs menu
  } cases[] = {
      {menu, menu},
      {"\\" + menu, menu},
      {menu + "\\Deeper\\Still", menu + "\\Deeper\\Still"},
  };
  for (const Case& c : cases) {
    Clean();
    EXPECT_EQ(
        CreateShortcut(CSIDL_COMMON_PROGRAMS, c.sub.c_str(), "C:\\Tools", "tool.exe", "My Tool"),
        0u)
        << c.sub;
    const std::string folder = programs_ + "\\" + c.folder;
    EXPECT_EQ(support::List(folder), std::vector<std::string>{"My Tool.lnk"}) << c.sub;
    ExpectFields(folder + "\\My Tool.lnk", "C:\\Tools\\tool.exe", "C:\\Tools", "My Tool");
  }
  // An existing folder is reused: a second link joins what is there.
  EXPECT_EQ(CreateShortcut(CSIDL_COMMON_PROGRAMS, kMenu, "C:\\Other", "b.exe", "Second"), 0u);
  EXPECT_EQ(support::List(programs_ + "\\" + kMenu),
            (std::vector<std::string>{"Deeper", "Second.lnk"}));
  EXPECT_EQ(support::List(programs_ + "\\" + kMenu + "\\Deeper\\Still"),
            std::vector<std::string>{"My Tool.lnk"});
}

TEST_F(ShortcutTest, WithoutSubFolderTheLinkLandsInTheSpecialFolder) {
  EXPECT_EQ(CreateShortcut(CSIDL_COMMON_PROGRAMS, nullptr, "C:\\Tools", "t.exe", kLonePrefix), 0u);
  ExpectFields(programs_ + "\\" + kLonePrefix + ".lnk", "C:\\Tools\\t.exe", "C:\\Tools",
               kLonePrefix);
}

TEST(Shortcut, FullFolderPathWithoutIdentifier) {
  const std::string folder = support::Scratch() + "\\Menu\\Deep";
  EXPECT_EQ(CreateShortcut(0, folder.c_str(), "D:\\App", "app.exe", "App"), 0u);
  EXPECT_EQ(support::List(folder), std::vector<std::string>{"App.lnk"});
  ExpectFields(folder + "\\App.lnk", "D:\\App\\app.exe", "D:\\App", "App");
}

// With no folder to work in nothing is made, rather than a link in a drive root.
TEST(Shortcut, NoFolderToWorkInFailsAtOnce) {
  const std::string scratch = support::Scratch();
  const std::string name = "Norvek Nowhere";
  struct Case {
    int csidl;
    const char* sub;
  } cases[] = {{0, nullptr}, {0, ""}, {0x7F, nullptr}, {0x7F, "Menu"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CreateShortcut(c.csidl, c.sub, "C:\\Tools", "t.exe", name.c_str()),
              ERR_FOLDER_UNRESOLVED)
        << c.csidl;
    EXPECT_EQ(CreateShortcutWithArgs(c.csidl, c.sub, "C:\\Tools", "t.exe", name.c_str(), "-a"),
              ERR_FOLDER_UNRESOLVED)
        << c.csidl;
    EXPECT_FALSE(support::Exists("\\" + name + ".lnk"));
    EXPECT_FALSE(support::Exists("C:\\" + name + ".lnk"));
    EXPECT_FALSE(support::Exists("\\Menu"));
  }
}

TEST(Shortcut, ArgumentsAreStoredAndNullArgumentsMatchThePlainCall) {
  const std::string dir = support::Scratch();
  const std::string plainDir = dir + "\\Plain";
  const std::string nullDir = dir + "\\Null";
  const std::string argsDir = dir + "\\Args";
  EXPECT_EQ(CreateShortcut(0, plainDir.c_str(), "C:\\Tools", "t.exe", "L"), 0u);
  EXPECT_EQ(CreateShortcutWithArgs(0, nullDir.c_str(), "C:\\Tools", "t.exe", "L", nullptr), 0u);
  EXPECT_EQ(CreateShortcutWithArgs(0, argsDir.c_str(), "C:\\Tools", "t.exe", "L", "-x \"a b\" /y"),
            0u);
  ExpectFields(plainDir + "\\L.lnk", "C:\\Tools\\t.exe", "C:\\Tools", "L");
  ExpectFields(nullDir + "\\L.lnk", "C:\\Tools\\t.exe", "C:\\Tools", "L");
  ExpectFields(argsDir + "\\L.lnk", "C:\\Tools\\t.exe", "C:\\Tools", "L", "-x \"a b\" /y");
}

// Without a target, a working directory or a name there is no link to save.
TEST(Shortcut, MissingFieldsSaveNothing) {
  const std::string dir = support::Scratch() + "\\Menu";
  struct Case {
    const char *workDir, *exeName, *linkName;
  } cases[] = {{nullptr, "t.exe", "L"},         {"", "t.exe", "L"},
               {"C:\\Tools", nullptr, "L"},     {"C:\\Tools", "", "L"},
               {"C:\\Tools", "t.exe", nullptr}, {"C:\\Tools", "t.exe", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(CreateShortcut(0, dir.c_str(), c.workDir, c.exeName, c.linkName), ERR_LINK_SET);
    EXPECT_EQ(CreateShortcutWithArgs(0, dir.c_str(), c.workDir, c.exeName, c.linkName, "-a"),
              ERR_LINK_SET);
  }
  EXPECT_TRUE(support::List(support::Scratch()).empty());
}

// A thread its caller initialised in the other mode keeps its runtime: the
// link is made in that mode, and the caller's runtime still serves it after.
TEST(Shortcut, CallersRuntimeInAnotherModeIsKept) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  const std::string dir = support::Scratch() + "\\Menu";
  EXPECT_EQ(CreateShortcut(0, dir.c_str(), "C:\\Tools", "t.exe", "L"), 0u);
  ExpectFields(dir + "\\L.lnk", "C:\\Tools\\t.exe", "C:\\Tools", "L");
  IShellLinkA* link = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                             reinterpret_cast<void**>(&link)),
            S_OK);
  if (link) link->Release();
  CoUninitialize();
}

// A path that does not fit is never cut short and used.
TEST(Shortcut, PathsThatDoNotFitFailWithTheStepsCode) {
  const std::string scratch = support::Scratch();
  // A folder that fits, but the link file's path in it does not.
  const std::string folder = scratch + "\\" + std::string(230 - scratch.size(), 'f');
  const std::string longName(30, 'n');
  EXPECT_EQ(CreateShortcut(0, folder.c_str(), "C:\\Tools", "t.exe", longName.c_str()),
            ERR_LINK_SAVE);
  EXPECT_TRUE(support::Exists(folder));
  EXPECT_TRUE(support::List(folder).empty());

  // A target that does not fit: the link is saved without one.
  const std::string saved = scratch + "\\Saved";
  const std::string workDir = "C:\\" + std::string(240, 'w');
  const std::string exe = std::string(20, 'e') + ".exe";
  EXPECT_EQ(CreateShortcut(0, saved.c_str(), workDir.c_str(), exe.c_str(), "L"), ERR_LINK_SET);
  ExpectFields(saved + "\\L.lnk", "", workDir, "L");

  // A link folder that does not fit: nothing is made or saved.
  const std::string tooLong = scratch + "\\" + std::string(300, 'x');
  EXPECT_EQ(CreateShortcut(0, tooLong.c_str(), "C:\\Tools", "t.exe", "L"), ERR_LINK_SAVE);
  const std::string sub(MAX_PATH - 2, 's');
  EXPECT_EQ(CreateShortcut(CSIDL_COMMON_PROGRAMS, sub.c_str(), "C:\\Tools", "t.exe", "L"),
            ERR_LINK_SAVE);
  EXPECT_EQ(support::List(scratch),
            (std::vector<std::string>{"Saved", folder.substr(scratch.size() + 1)}));
}

class ShortcutCp932 : public Cp932 {};

// 0x83 0x5C and 0x95 0x5C are single characters whose second byte is the
// backslash's code: the menu folder must be one directory, not two.
TEST_F(ShortcutCp932, MenuFolderWithTrailByteBackslashIsOneDirectory) {
  const std::string scratch = support::Scratch();
  const std::string name = "\x83\x5C\x95\x5C";
  EXPECT_EQ(CreateShortcut(0, (scratch + "\\" + name).c_str(), "C:\\Tools", "t.exe", "Tool"), 0u);
  EXPECT_EQ(support::List(scratch), std::vector<std::string>{name});
  EXPECT_EQ(support::List(scratch + "\\" + name), std::vector<std::string>{"Tool.lnk"});
  ExpectFields(scratch + "\\" + name + "\\Tool.lnk", "C:\\Tools\\t.exe", "C:\\Tools", "Tool");
}

// ---- The platform failing -----------------------------------------------------------

using calls::Call;
using V = std::vector<std::string>;

// Each step of the shell-link object failing in turn, and the code that names it.
TEST(ShortcutFailures, EachFailingStepHasItsCodeAndReleasesEverything) {
  struct Case {
    Call call;
    long long result;
    DWORD lastError;
    unsigned expected;
    bool saved;  // the link is saved all the same
  } cases[] = {
      {Call::CoCreateInstance, REGDB_E_CLASSNOTREG, 0, ERR_LINK_CREATE, false},
      {Call::IShellLinkW_QueryInterface, E_NOINTERFACE, 0, ERR_LINK_NO_PERSIST, false},
      {Call::IShellLinkW_SetPath, E_FAIL, 0, ERR_LINK_SET, true},
      {Call::IShellLinkW_SetWorkingDirectory, E_INVALIDARG, 0, ERR_LINK_SET, true},
      {Call::IShellLinkW_SetDescription, E_FAIL, 0, ERR_LINK_SET, true},
      {Call::IShellLinkW_SetArguments, E_FAIL, 0, ERR_LINK_SET, true},  // never 0 for a failure
      {Call::IShellLinkW_SetArguments, E_FAIL, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, true},
      {Call::MultiByteToWideChar, 0, ERROR_INVALID_PARAMETER, ERR_LINK_SAVE, false},
      {Call::IPersistFile_Save, static_cast<HRESULT>(0x80070005u), ERROR_ACCESS_DENIED,
       ERR_LINK_SAVE, false},
  };
  const std::string scratch = support::Scratch();
  int i = 0;
  for (const Case& c : cases) {
    const std::string folder = scratch + "\\case" + std::to_string(i++);
    calls::Fail(c.call, 1, c.result, c.lastError, true);
    EXPECT_EQ(CreateShortcutWithArgs(0, folder.c_str(), "C:\\Tools", "t.exe", "L", "-a"),
              c.expected)
        << folder;
    calls::ClearFaults();
    EXPECT_EQ(support::Exists(folder + "\\L.lnk"), c.saved) << folder;
    EXPECT_EQ(calls::Holding(), "") << folder;
  }
  // A failed setter leaves the other fields in the saved link.
  const linkcheck::LinkFields f = LoadLink(scratch + "\\case4\\L.lnk");
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.path, "C:\\Tools\\t.exe");
  EXPECT_EQ(f.workdir, "C:\\Tools");
  EXPECT_EQ(f.description, "");
  EXPECT_EQ(f.arguments, "-a");
}

// The last failing step decides: directory creation, then setters, then save.
TEST(ShortcutFailures, LaterFailuresOverwriteEarlierOnes) {
  const std::string s = support::Scratch();
  // Menu is made by someone else between the question and the making: the
  // making fails, but the link is saved in it.
  support::MakeDirs(s, "Menu");
  calls::Fail(Call::GetFileAttributesW, 1, INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateShortcut(0, (s + "\\Menu").c_str(), "C:\\T", "t.exe", "L"), ERR_MKDIR_FAILED);
  EXPECT_EQ(support::List(s), V{"Menu"});
  EXPECT_EQ(support::List(s + "\\Menu"), V{"L.lnk"});

  // The folder can't be made at all: the save fails and says so.
  calls::Fail(Call::CreateDirectoryW, 1, FALSE, ERROR_ACCESS_DENIED, true);
  EXPECT_EQ(CreateShortcut(0, (s + "\\Never").c_str(), "C:\\T", "t.exe", "L"), ERR_LINK_SAVE);
  calls::ClearFaults();

  calls::Fail(Call::IShellLinkW_SetDescription, 1, E_FAIL, 0, true);
  calls::Fail(Call::IPersistFile_Save, 1, E_FAIL, 0, true);
  EXPECT_EQ(CreateShortcut(0, (s + "\\Both").c_str(), "C:\\T", "t.exe", "L"), ERR_LINK_SAVE);
  calls::ClearFaults();
  EXPECT_EQ(support::List(s), (V{"Both", "Menu"}));
  EXPECT_TRUE(support::List(s + "\\Both").empty());
  EXPECT_EQ(calls::Holding(), "");
}

// A folder the shell can't report: nothing is made, in particular not in the
// root of the current drive.
TEST(ShortcutFailures, HiddenFolderIsUnresolvedBeforeAnythingStarts) {
  calls::HideFolder(CSIDL_COMMON_PROGRAMS);
  EXPECT_EQ(CreateShortcut(CSIDL_COMMON_PROGRAMS, "Norvek Hidden Menu", "C:\\T", "t.exe",
                           "Norvek Hidden Link"),
            ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(CreateShortcutWithArgs(CSIDL_COMMON_PROGRAMS, nullptr, "C:\\T", "t.exe",
                                   "Norvek Hidden Link", "x"),
            ERR_FOLDER_UNRESOLVED);
  calls::ClearFaults();
  char programs[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE));
  EXPECT_FALSE(support::Exists(std::string(programs) + "\\Norvek Hidden Menu"));
  EXPECT_FALSE(support::Exists(std::string(programs) + "\\Norvek Hidden Link.lnk"));
  EXPECT_FALSE(support::Exists("\\Norvek Hidden Menu"));
  EXPECT_FALSE(support::Exists("\\Norvek Hidden Link.lnk"));
  EXPECT_EQ(calls::Holding(), "");
}

}  // namespace
