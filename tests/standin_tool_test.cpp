// The shortcut tool on stand-in machines set up or failing in ways a real one
// can't be made to.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/linkcheck.h"
#include "tests/support.h"
#include "tool/tool.h"

namespace {

using linkcheck::SpecialFolder;
using V = std::vector<std::string>;

const char kLinkName[] = "Norvek UASP Control Tool.lnk";
const char kMenu[] = "Norvek XHCI UASP Utility";

std::string LogPath() {
  return SpecialFolder(CSIDL_PROGRAM_FILES) + "\\Norvek\\Setup\\norveksetup.log";
}
std::string LinkPath() {
  return SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + kMenu + "\\" + kLinkName;
}

void PrepareLog() {
  support::MakeDirs(SpecialFolder(CSIDL_PROGRAM_FILES), "Norvek\\Setup");
  support::WriteFile(LogPath(), "before\r\n");
}

std::string Log() {
  std::string text;
  EXPECT_TRUE(support::ReadFile(LogPath(), &text));
  return text;
}

void ExpectNothingHeld() {
  EXPECT_EQ(standin::LiveInterfaces(), 0);
  EXPECT_EQ(standin::RuntimeInits(), 0);
  EXPECT_EQ(standin::OpenListings(), 0);
}

// A machine of its own with Windows in D:\WINNT, removed afterwards.
class StandinToolOnD : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = standin::HostRoot();
    root_ = original_ + "-winnt";
    standin::MachineConfig config;
    config.windowsDir = "D:\\WINNT";
    ASSERT_TRUE(standin::CreateMachine(root_, config));
  }
  void TearDown() override {
    standin::UseMachine(original_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string original_, root_;
};

TEST_F(StandinToolOnD, ToolFolderIsOnTheWindowsDrive) {
  PrepareLog();
  EXPECT_EQ(CreateToolShortcut(), 0u);
  const std::string lines =
      "Create ShortCut Source = D:\\Norvek_XHCI\r\nCreate ShortCUt ERR = 0\r\n";
  EXPECT_EQ(Log(), "before\r\n" + lines);
  const linkcheck::LinkFields f = linkcheck::LoadLink(LinkPath());
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.path, "D:\\Norvek_XHCI\\TeskarUASPCtrl.exe");
  EXPECT_EQ(f.workdir, "D:\\Norvek_XHCI");
  // The program sees the same machine through its settings.
  std::string printed;
  EXPECT_EQ(tooltest::RunTool({"ignored"}, &printed), 0);
  EXPECT_EQ(Log(), "before\r\n" + lines + lines);
}

// The shell failing to report each of the three folders the tool uses.
TEST(StandinTool, ShellFailingForEachFolder) {
  const std::string ok = "Create ShortCut Source = C:\\Norvek_XHCI\r\nCreate ShortCUt ERR = ";
  struct Case {
    int csidl;
    unsigned result;
    std::string log;  // after "before\r\n"
    bool linked;
  } cases[] = {
      // The Windows directory itself stands in for the shell's answer.
      {CSIDL_WINDOWS, 0, ok + "0\r\n", true},
      {CSIDL_COMMON_PROGRAMS, ERR_FOLDER_UNRESOLVED, ok + "E605F005\r\n", false},
      // No base for the log: nothing is logged, the shortcut is still made.
      {CSIDL_PROGRAM_FILES, 0, "", true},
  };
  for (const Case& c : cases) {
    PrepareLog();
    const std::string link = LinkPath();
    std::filesystem::remove_all(
        standin::HostPathFor(SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\" + kMenu));
    standin::HideFolder(c.csidl);
    EXPECT_EQ(CreateToolShortcut(), c.result) << c.csidl;
    standin::ClearFaults();
    EXPECT_EQ(Log(), "before\r\n" + c.log) << c.csidl;
    EXPECT_EQ(support::Exists(link), c.linked) << c.csidl;
    ExpectNothingHeld();
  }
}

TEST(StandinTool, FailedSaveIsLogged) {
  PrepareLog();
  standin::InjectFault(standin::Svc::Save, 0, E_FAIL, 0);
  EXPECT_EQ(CreateToolShortcut(), ERR_LINK_SAVE);
  EXPECT_EQ(Log(),
            "before\r\nCreate ShortCut Source = C:\\Norvek_XHCI\r\nCreate ShortCUt ERR = "
            "E607F023\r\n");
  EXPECT_FALSE(support::Exists(LinkPath()));
  ExpectNothingHeld();
}

// The log that can't be opened drops the line and nothing else.
TEST(StandinTool, UnopenableLogDropsTheLines) {
  PrepareLog();
  standin::InjectFault(standin::Svc::fsopen, 0, 0, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(AppendLogLine("x"), -1);
  EXPECT_EQ(CreateToolShortcut(), 0u);
  standin::ClearFaults();
  EXPECT_EQ(Log(), "before\r\n");
  EXPECT_TRUE(support::Exists(LinkPath()));
}

// lnkinfo reads the tool's shortcut from the host side.
TEST(StandinTool, LnkinfoReadsTheToolsShortcut) {
  if (system("command -v lnkinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "lnkinfo is not installed";
  EXPECT_EQ(CreateToolShortcut(), 0u);
  const std::string host = standin::HostPathFor(LinkPath());
  ASSERT_FALSE(host.empty());
  FILE* p = popen(("lnkinfo '" + host + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  // Lines as "\tLocal path\t\t\t: C:\...".
  auto field = [&out](const std::string& name) {
    const size_t at = out.find("\t" + name);
    if (at == std::string::npos) return std::string("(missing)");
    const size_t colon = out.find(": ", at);
    return out.substr(colon + 2, out.find('\n', colon) - colon - 2);
  };
  EXPECT_EQ(field("Local path"), "C:\\Norvek_XHCI\\TeskarUASPCtrl.exe") << out;
  EXPECT_EQ(field("Working directory"), "C:\\Norvek_XHCI") << out;
  EXPECT_EQ(field("Description"), "Norvek UASP Control Tool") << out;
}

}  // namespace
