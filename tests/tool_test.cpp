// The shortcut tool: its shortcut and install log, in-process and as a program.
#include "tool/tool.h"

#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/linkcheck.h"
#include "tests/support.h"

#ifdef _WIN32
#include <algorithm>
#else
#include <sys/wait.h>
#include <unistd.h>

#include "platform/standin/control.h"
#endif

namespace tooltest {

// Runs the tool as a separate program with args, collects everything it writes to stdout and
// stderr into printed, and returns its exit code, or -1 when the pipe or process can't be made or
// waited for; on Windows each argument is wrapped in double quotes on the command line.
int RunTool(const std::vector<std::string>& args, std::string* printed) {
  printed->clear();
#ifdef _WIN32
  // The build folder is on the host, which Wine shows as drive Z:.
  std::string exe = std::string("Z:") + NORVEK_TOOL_EXE;
  std::replace(exe.begin(), exe.end(), '/', '\\');
  std::string command = "\"" + exe + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  // The pipe handles are made inheritable so the child can receive the write end as its output.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return -1;
  // Only the write end should reach the child, so the read end is made non-inheritable again.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA may write into the command line it is given, so it gets a writable,
  // NUL-terminated copy rather than command's buffer.
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  const BOOL started = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &si, &pi);
  // The parent's copy of the write end must be closed before reading; otherwise the pipe never
  // reports its end and the read loop blocks after the child exits.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  char buf[256];
  DWORD got;
  while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) printed->append(buf, got);
  CloseHandle(readEnd);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
#else
  // The child gets the root from standin::HostRoot() in STANDIN_ROOT; argv is copied so ptrs can
  // point into strings that live until execv.
  const std::string root = standin::HostRoot();
  std::vector<std::string> argv = {NORVEK_TOOL_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  // In the child both stdout and stderr go to the pipe's write end, and the original descriptors
  // are closed.
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("STANDIN_ROOT", root.c_str(), 1);
    execv(NORVEK_TOOL_EXE, ptrs.data());
    // Reached only when execv fails; 127 is then the code the test sees instead of 0.
    _exit(127);
  }
  // The parent closes its write end so read returns 0 once the child's copies are gone.
  close(pipeFds[1]);
  char buf[256];
  ssize_t got;
  while ((got = read(pipeFds[0], buf, sizeof buf)) > 0) printed->append(buf, got);
  close(pipeFds[0]);
  int status = 0;
  // A failed fork is checked only here, after the read loop has already seen end of file on the
  // closed pipe.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal, rather than by exiting, counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace tooltest

namespace {

using linkcheck::SpecialFolder;

// The two lines each CreateToolShortcut run appends, CRLF-terminated and matched byte for byte,
// odd capitals included; the second ends in the result code in hex, so "= 0" means success.
const char kFirstLine[] = "Create ShortCut Source = C:\\Norvek_XHCI\r\n";
const char kSecondLine[] = "Create ShortCUt ERR = 0\r\n";

// Works in the machine's own Program Files and all-users Programs menu, so
// starts and ends with neither holding anything of the tool's.
class ToolTest : public ::testing::Test {
 protected:
  // Clean runs in SetUp as well, so leftovers from an earlier run that stopped early can't change
  // the results.
  void SetUp() override {
    programFiles_ = SpecialFolder(CSIDL_PROGRAM_FILES);
    menu_ = SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\Norvek XHCI UASP Utility";
    log_ = programFiles_ + "\\Norvek\\Setup\\norveksetup.log";
    Clean();
  }
  void TearDown() override { Clean(); }
  void Clean() {
    linkcheck::RemoveTree(programFiles_ + "\\Norvek");
    linkcheck::RemoveTree(menu_);
  }
  // A log that can't be read adds a failure and gives back empty text.
  std::string Log(support::Caller = {}) {
    std::string text;
    EXPECT_TRUE(support::ReadFile(log_, &text)) << log_;
    return text;
  }
  // The menu folder must hold exactly this one entry; the fields are compared only when the link
  // loads.
  void ExpectShortcut(support::Caller = {}) {
    EXPECT_EQ(support::List(menu_), std::vector<std::string>{"Norvek UASP Control Tool.lnk"});
    const linkcheck::LinkFields f = linkcheck::LoadLink(menu_ + "\\Norvek UASP Control Tool.lnk");
    if (!f.loaded) {
      ADD_FAILURE() << "the shortcut does not load";
      return;
    }
    EXPECT_EQ(f.path, "C:\\Norvek_XHCI\\TeskarUASPCtrl.exe");
    EXPECT_EQ(f.workdir, "C:\\Norvek_XHCI");
    EXPECT_EQ(f.description, "Norvek UASP Control Tool");
    EXPECT_EQ(f.arguments, "");
  }
  std::string programFiles_, menu_, log_;
};

TEST_F(ToolTest, RunAppendsTwoLinesAfterWhatTheLogHeld) {
  support::MakeDirs(programFiles_, "Norvek\\Setup");
  ASSERT_TRUE(support::WriteFile(log_, "earlier step\r\n"));
  EXPECT_EQ(CreateToolShortcut(), 0u);
  EXPECT_EQ(Log(), std::string("earlier step\r\n") + kFirstLine + kSecondLine);
  ExpectShortcut();
  // A second run replaces the shortcut and adds two more lines.
  EXPECT_EQ(CreateToolShortcut(), 0u);
  EXPECT_EQ(Log(),
            std::string("earlier step\r\n") + kFirstLine + kSecondLine + kFirstLine + kSecondLine);
  ExpectShortcut();
}

TEST_F(ToolTest, ProgramIgnoresItsArgumentsPrintsNothingAndExitsZero) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {}, {"--help"}, {"/?", "with space"}, {"C:\\Other", "-x", "%s%n"}};
  // Every argument list starts from a fresh state, so each run's log holds exactly one pair of
  // lines.
  for (const auto& args : argumentLists) {
    Clean();
    support::MakeDirs(programFiles_, "Norvek\\Setup");
    std::string printed;
    EXPECT_EQ(tooltest::RunTool(args, &printed), 0) << args.size();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(Log(), std::string(kFirstLine) + kSecondLine);
    ExpectShortcut();
  }
}

TEST_F(ToolTest, MissingLogFolderLogsNothingButMakesTheShortcut) {
  // With no Norvek folder AppendLogLine returns -1, and neither call nor the program creates the
  // folder.
  EXPECT_EQ(AppendLogLine("dropped"), -1);
  EXPECT_EQ(CreateToolShortcut(), 0u);
  EXPECT_FALSE(support::Exists(programFiles_ + "\\Norvek"));
  ExpectShortcut();
  std::string printed;
  EXPECT_EQ(tooltest::RunTool({}, &printed), 0);
  EXPECT_FALSE(support::Exists(programFiles_ + "\\Norvek"));
}

TEST_F(ToolTest, AppendLogLineWritesTheTextAsGivenWhileOthersHoldTheLog) {
  support::MakeDirs(programFiles_, "Norvek\\Setup");
  const std::string lines[] = {"plain", "", "100% %s %d %n"};
  std::string expected;
  // Another reader keeps the log open throughout: no sharing restriction.
  FILE* reader = _fsopen(log_.c_str(), "a", _SH_DENYNO);
  ASSERT_NE(reader, nullptr);
  for (const std::string& line : lines) {
    EXPECT_EQ(AppendLogLine(line.c_str()), 0) << line;
    expected += line + "\r\n";
  }
  fclose(reader);
  EXPECT_EQ(Log(), expected);
}

// ---- The platform failing -----------------------------------------------------------

// The shell failing to report each of the three folders the tool uses.
TEST_F(ToolTest, ShellFailingForEachFolder) {
  // Common start of the log text after a run that reaches the second line; each case adds its
  // code.
  const std::string ok = std::string(kFirstLine) + "Create ShortCUt ERR = ";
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
    SCOPED_TRACE(c.csidl);
    Clean();
    support::MakeDirs(programFiles_, "Norvek\\Setup");
    ASSERT_TRUE(support::WriteFile(log_, "before\r\n"));
    calls::HideFolder(c.csidl);
    EXPECT_EQ(CreateToolShortcut(), c.result);
    // Faults are cleared before checking, so the checks and the next case run against the real
    // folders.
    calls::ClearFaults();
    EXPECT_EQ(Log(), "before\r\n" + c.log);
    EXPECT_EQ(support::Exists(menu_ + "\\Norvek UASP Control Tool.lnk"), c.linked);
    EXPECT_EQ(calls::Holding(), "");
  }
}

TEST_F(ToolTest, FailedSaveIsLogged) {
  support::MakeDirs(programFiles_, "Norvek\\Setup");
  ASSERT_TRUE(support::WriteFile(log_, "before\r\n"));
  // The first IPersistFile_Save call fails with E_FAIL; its code is logged and no link file is
  // left.
  calls::Fail(calls::Call::IPersistFile_Save, 1, E_FAIL, 0, true);
  EXPECT_EQ(CreateToolShortcut(), ERR_LINK_SAVE);
  EXPECT_EQ(Log(), std::string("before\r\n") + kFirstLine + "Create ShortCUt ERR = E607F023\r\n");
  EXPECT_FALSE(support::Exists(menu_ + "\\Norvek UASP Control Tool.lnk"));
  EXPECT_EQ(calls::Holding(), "");
}

// The log that can't be opened drops the line and nothing else.
TEST_F(ToolTest, UnopenableLogDropsTheLines) {
  support::MakeDirs(programFiles_, "Norvek\\Setup");
  ASSERT_TRUE(support::WriteFile(log_, "before\r\n"));
  // From the expected log, every write made before ClearFaults is dropped, while the shortcut
  // itself is still made.
  calls::Fail(calls::Call::_fsopen, 1, 0, ERROR_SHARING_VIOLATION, true);
  EXPECT_EQ(AppendLogLine("x"), -1);
  EXPECT_EQ(CreateToolShortcut(), 0u);
  calls::ClearFaults();
  EXPECT_EQ(Log(), "before\r\n");
  ExpectShortcut();
}

}  // namespace
