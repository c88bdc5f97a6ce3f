// The shortcut tool on a stand-in machine set up in a way a real one can't be
// made to, and its shortcut read from the host side.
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
  ASSERT_TRUE(support::WriteFile(LogPath(), "before\r\n"));
}

std::string Log(support::Caller = {}) {
  std::string text;
  EXPECT_TRUE(support::ReadFile(LogPath(), &text));
  return text;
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
