// Shortcut creation when the platform's services fail, on the stand-in.
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/linkcheck.h"
#include "tests/support.h"

namespace {

using standin::Svc;
using V = std::vector<std::string>;

void ExpectNothingHeld() {
  EXPECT_EQ(standin::LiveInterfaces(), 0);
  EXPECT_EQ(standin::RuntimeInits(), 0);
  EXPECT_EQ(standin::OpenListings(), 0);
}

// Each step of the shell-link object failing in turn, and the code that names it.
TEST(StandinShortcut, EachFailingStepHasItsCodeAndReleasesEverything) {
  struct Case {
    Svc svc;
    long long result;
    DWORD lastError;
    unsigned expected;
    bool saved;  // the link is saved all the same
  } cases[] = {
      {Svc::CoCreateInstance, REGDB_E_CLASSNOTREG, 0, ERR_LINK_CREATE, false},
      {Svc::QueryInterface, E_NOINTERFACE, 0, ERR_LINK_NO_PERSIST, false},
      {Svc::SetPath, E_FAIL, 0, ERR_LINK_SET, true},
      {Svc::SetWorkingDirectory, E_INVALIDARG, 0, ERR_LINK_SET, true},
      {Svc::SetDescription, E_FAIL, 0, ERR_LINK_SET, true},
      {Svc::SetArguments, E_FAIL, 0, ERR_LINK_SET, true},  // never 0 for a failure
      {Svc::SetArguments, E_FAIL, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, true},
      {Svc::MultiByteToWideChar, 0, ERROR_INVALID_PARAMETER, ERR_LINK_SAVE, false},
      {Svc::Save, static_cast<HRESULT>(0x80070005u), ERROR_ACCESS_DENIED, ERR_LINK_SAVE, false},
  };
  const std::string scratch = support::Scratch();
  int i = 0;
  for (const Case& c : cases) {
    const std::string folder = scratch + "\\case" + std::to_string(i++);
    standin::ClearFaults();
    standin::InjectFault(c.svc, 0, c.result, c.lastError);
    EXPECT_EQ(CreateShortcutWithArgs(0, folder.c_str(), "C:\\Tools", "t.exe", "L", "-a"),
              c.expected)
        << folder;
    standin::ClearFaults();
    EXPECT_EQ(support::Exists(folder + "\\L.lnk"), c.saved) << folder;
    ExpectNothingHeld();
  }
  // A failed setter leaves the other fields in the saved link.
  const linkcheck::LinkFields f = linkcheck::LoadLink(scratch + "\\case4\\L.lnk");
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.path, "C:\\Tools\\t.exe");
  EXPECT_EQ(f.workdir, "C:\\Tools");
  EXPECT_EQ(f.description, "");
  EXPECT_EQ(f.arguments, "-a");
}

// The last failing step decides: directory creation, then setters, then save.
TEST(StandinShortcut, LaterFailuresOverwriteEarlierOnes) {
  const std::string s = support::Scratch();
  // Menu is made by someone else between the question and the making: the
  // making fails, but the link is saved in it.
  support::MakeDirs(s, "Menu");
  standin::InjectFault(Svc::GetFileAttributesA, 1, INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateShortcut(0, (s + "\\Menu").c_str(), "C:\\T", "t.exe", "L"), ERR_MKDIR_FAILED);
  EXPECT_EQ(support::List(s), V{"Menu"});
  EXPECT_EQ(support::List(s + "\\Menu"), V{"L.lnk"});

  // The folder can't be made at all: the save fails and says so.
  standin::InjectFault(Svc::CreateDirectoryA, 0, FALSE, ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateShortcut(0, (s + "\\Never").c_str(), "C:\\T", "t.exe", "L"), ERR_LINK_SAVE);
  standin::ClearFaults();

  standin::InjectFault(Svc::SetDescription, 0, E_FAIL, 0);
  standin::InjectFault(Svc::Save, 0, E_FAIL, 0);
  EXPECT_EQ(CreateShortcut(0, (s + "\\Both").c_str(), "C:\\T", "t.exe", "L"), ERR_LINK_SAVE);
  standin::ClearFaults();
  EXPECT_EQ(support::List(s), (V{"Both", "Menu"}));
  EXPECT_TRUE(support::List(s + "\\Both").empty());
  ExpectNothingHeld();
}

// A folder the shell can't report: nothing is made, in particular not in the
// root of the current drive.
TEST(StandinShortcut, HiddenFolderIsUnresolvedBeforeAnythingStarts) {
  standin::HideFolder(CSIDL_COMMON_PROGRAMS);
  EXPECT_EQ(CreateShortcut(CSIDL_COMMON_PROGRAMS, "Menu", "C:\\T", "t.exe", "L"),
            ERR_FOLDER_UNRESOLVED);
  EXPECT_EQ(CreateShortcutWithArgs(CSIDL_COMMON_PROGRAMS, nullptr, "C:\\T", "t.exe", "L", "x"),
            ERR_FOLDER_UNRESOLVED);
  standin::ClearFaults();
  char programs[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE));
  EXPECT_FALSE(support::Exists(std::string(programs) + "\\Menu"));
  EXPECT_FALSE(support::Exists(std::string(programs) + "\\L.lnk"));
  EXPECT_FALSE(support::Exists("\\Menu"));
  EXPECT_FALSE(support::Exists("\\L.lnk"));
  ExpectNothingHeld();
}

}  // namespace
