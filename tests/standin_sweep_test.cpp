// Every platform call of every operation failing in turn. For each operation:
// a run without faults on a small fixture counts the calls of each service;
// then, on a fresh copy of the fixture each time, the Nth call of one service
// fails (N = 1 up to that count). The process must survive, nothing may stay
// held, and the result must tell whenever the machine or the operation's
// output came out different from the run without faults, except in the few
// places where the library's contract says it does not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"

namespace {

using standin::Svc;

// Indexed by the numeric value of Svc, so the order must follow the enum; the names only label
// traces in failure messages.
const char* const kSvcNames[] = {"GetFileAttributesA",
                                 "SetFileAttributesA",
                                 "DeleteFileA",
                                 "CopyFileA",
                                 "CreateDirectoryA",
                                 "RemoveDirectoryA",
                                 "FindFirstFileA",
                                 "FindNextFileA",
                                 "GetFullPathNameA",
                                 "GetWindowsDirectoryA",
                                 "SHGetSpecialFolderPathA",
                                 "GetModuleHandleA",
                                 "GetModuleFileNameA",
                                 "GetVersionExA",
                                 "LocalAlloc",
                                 "MultiByteToWideChar",
                                 "CoInitialize",
                                 "CoCreateInstance",
                                 "QueryInterface",
                                 "SetPath",
                                 "SetWorkingDirectory",
                                 "SetDescription",
                                 "SetArguments",
                                 "Save",
                                 "fsopen",
                                 "CreateFileA",
                                 "ReadFile",
                                 "WriteFile",
                                 "SetFileTime"};
// Adding a service to Svc without naming it here stops the build, so kSvcNames[s] can never read
// past the array.
static_assert(sizeof kSvcNames / sizeof kSvcNames[0] == static_cast<size_t>(Svc::Count),
              "a name for every service");

// How a service fails: its failure value and a last error it typically sets.
struct Failure {
  long long result;
  DWORD lastError;
};

// Builds the value a faulted call returns and the last error it leaves, in the service's own
// failure convention. The sweep injects these for every Nth call.
Failure TypicalFailure(Svc svc) {
  switch (svc) {
    case Svc::FindFirstFileA:
    case Svc::CreateFileA:
      // The handle is widened through intptr_t so the injected long long carries the pointer value
      // that callers compare against INVALID_HANDLE_VALUE.
      return {static_cast<long long>(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)),
              ERROR_ACCESS_DENIED};
    case Svc::WriteFile:
      return {FALSE, ERROR_DISK_FULL};
    case Svc::GetFileAttributesA:
      return {static_cast<long long>(INVALID_FILE_ATTRIBUTES), ERROR_ACCESS_DENIED};
    case Svc::GetFullPathNameA:
      return {0, ERROR_INVALID_NAME};
    case Svc::LocalAlloc:
      return {0, ERROR_NOT_ENOUGH_MEMORY};
    case Svc::GetModuleHandleA:
      return {0, ERROR_MOD_NOT_FOUND};
    case Svc::GetVersionExA:
      return {FALSE, ERROR_INVALID_PARAMETER};
    case Svc::MultiByteToWideChar:
      return {0, 1113};  // no mapping for the character
    case Svc::CoInitialize:
      return {E_OUTOFMEMORY, 0};
    case Svc::CoCreateInstance:
      return {REGDB_E_CLASSNOTREG, 0};
    case Svc::QueryInterface:
      return {E_NOINTERFACE, 0};
    case Svc::SetPath:
    case Svc::SetWorkingDirectory:
    case Svc::SetDescription:
    case Svc::SetArguments:
    case Svc::Save:
      return {E_FAIL, 0};
    default:
      // For every service not listed, a zero result covers the three failure shapes named here.
      return {0, ERROR_ACCESS_DENIED};  // FALSE, 0 or a null pointer
  }
}

// ---- The fixture: 6 folders and 6 files ------------------------------------------
//   C:\f\src\a.dll, b.txt, c.dll (read-only), one\x.dll, one\deep\y.txt
//   C:\f\dest\c.dll (read-only, "old"), and the empty folder C:\f\empty

void Write(const std::string& path, const std::string& bytes) {
  FILE* f = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void MakeFixture() {
  for (const char* dir : {"C:\\f", "C:\\f\\src", "C:\\f\\src\\one", "C:\\f\\src\\one\\deep",
                          "C:\\f\\dest", "C:\\f\\empty"}) {
    ASSERT_TRUE(CreateDirectoryA(dir, nullptr)) << dir;
  }
  Write("C:\\f\\src\\a.dll", "alpha");
  Write("C:\\f\\src\\b.txt", "bravo");
  Write("C:\\f\\src\\c.dll", "charlie");
  Write("C:\\f\\src\\one\\x.dll", "x-ray");
  Write("C:\\f\\src\\one\\deep\\y.txt", "yankee");
  Write("C:\\f\\dest\\c.dll", "old");
  // Read-only sources and targets make copies, deletions and removals meet a file whose attribute
  // must be dealt with, giving those services calls to fail.
  ASSERT_TRUE(SetFileAttributesA("C:\\f\\src\\c.dll", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA("C:\\f\\dest\\c.dll", FILE_ATTRIBUTE_READONLY));
}

// Everything on the machine's host side: each entry's kind, permissions,
// stored attributes and contents.
std::string Snapshot(const std::string& root) {
  // A sorted map makes the text independent of directory iteration order, so two snapshots of
  // equal trees compare equal.
  std::map<std::string, std::string> entries;
  // With error codes, the iterator stops or skips on trouble instead of throwing; an entry lstat
  // can't read is left out.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::ostringstream e;
    e << std::oct << st.st_mode;
    char attr[32] = {};
    // The stored attributes sit in this extended attribute; at most 31 bytes are read so the
    // buffer keeps a terminator, and a missing attribute (n <= 0) adds nothing.
    const ssize_t n = lgetxattr(path.c_str(), "user.winattr", attr, sizeof attr - 1);
    if (n > 0) e << " attr " << std::string(attr, n);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      e << " [" << std::string(std::istreambuf_iterator<char>(in), {}) << "]";
    }
    // Keys are relative to the machine's root, so trees on different machine directories (m1, m2,
    // ...) can be compared.
    entries[path.substr(root.size())] = e.str();
  }
  std::string out;
  for (const auto& [path, e] : entries) out += path + ": " + e + "\n";
  return out;
}

// ---- The operations ---------------------------------------------------------------

struct Outcome {
  unsigned result = 0;
  // Compared with the run without faults, so it must hold only deterministic data;
  // WaitMilliseconds leaves it empty for that reason.
  std::string output;  // what the operation hands back besides its result
  // Set by an operation whose result alone can't show a failure, so that a fault counts as
  // reported even when the result matches the run without faults.
  bool reported = false;
};

// How an operation tells that something went wrong: by default a result that
// differs from the run without faults (a code where that run gave 0, another
// answer for the questions). RemoveDirectoryTreeEx tells by what it counts.
struct Op {
  const char* name;
  std::function<Outcome()> run;
};

// Eight upper-case hex digits, e.g. 5 gives "00000005", so codes in the failure message line up.
std::string Hex(unsigned v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::vector<Op> Operations() {
  // Wraps an operation whose only signal is its result code; it has no output, so any change shows
  // up in the snapshot.
  auto code = [](unsigned r) { return Outcome{r, "", false}; };
  std::vector<Op> ops = {
      {"MbTokenize",
       [] {
         // A writable array, since the tokenizer is handed the buffer itself; each token is
         // followed by '|' so a changed split changes the output.
         char text[] = "C:\\f\\src";
         std::string parts;
         for (char* t = MbTokenize(text, "\\"); t; t = MbTokenize(nullptr, "\\"))
           parts += t + std::string("|");
         return Outcome{0, parts, false};
       }},
      {"MbCompare",
       [] {
         return Outcome{static_cast<unsigned>(MbCompare("a.dll", "b.dll")), "", false};
       }},
      {"MbCopyN",
       [] {
         char out[8];
         // Copies at most 7 bytes and terminates at index 7 itself, so the output is a string
         // whatever the copy wrote.
         MbCopyN(out, "C:\\f\\src", sizeof out - 1);
         out[7] = 0;
         return Outcome{0, out, false};
       }},
      {"GetFallbackFolder",
       [] {
         char out[MAX_PATH] = {};
         return Outcome{static_cast<unsigned>(GetFallbackFolder(CSIDL_PROGRAM_FILES, out)), out,
                        false};
       }},
      {"GetSpecialFolder",
       [] {
         char out[MAX_PATH] = {};
         return Outcome{static_cast<unsigned>(GetSpecialFolder(CSIDL_PROGRAM_FILES, out)), out,
                        false};
       }},
      {"MakeDirectoryPath", [=] { return code(MakeDirectoryPath(0, "C:\\f\\new\\a\\b")); }},
      {"MakeDirectoryPath below a folder",
       [=] { return code(MakeDirectoryPath(CSIDL_PROGRAM_FILES, "Vendor\\App")); }},
      {"PathExistsIn",
       [] {
         return Outcome{PathExistsIn(0, "C:\\f\\src\\a.dll"), "", false};
       }},
      {"PathExistsIn below a folder",
       [] {
         // The relative path is taken from the Windows directory, so this case reaches
         // GetWindowsDirectoryA as well as the attribute query.
         return Outcome{PathExistsIn(CSIDL_WINDOWS, "..\\f\\src"), "", false};
       }},
      {"CreateShortcut",
       [=] { return code(CreateShortcut(0, "C:\\f\\menu", "C:\\Tools", "t.exe", "Tool")); }},
      {"CreateShortcutWithArgs",
       [=] {
         return code(CreateShortcutWithArgs(CSIDL_COMMON_PROGRAMS, "Norvek", "C:\\Tools", "t.exe",
                                            "Tool", "-x"));
       }},
      {"CopyFilesTo listed",
       [=] {
         const char* list[] = {"a.dll", "c.dll", nullptr};
         return code(CopyFilesTo(0, "C:\\f\\dest", "C:\\f\\src", list, COPY_LISTED));
       }},
      {"CopyFilesTo patterns",
       [=] {
         const char* list[] = {"*.dll", "one\\*.dll", nullptr};
         return code(CopyFilesTo(0, "C:\\f\\dest", "C:\\f\\src", list, COPY_PATTERNS));
       }},
      {"CopyFilesTo all files",
       [=] { return code(CopyFilesTo(0, "C:\\f\\dest", "C:\\f\\src", nullptr, COPY_ALL_FILES)); }},
      {"CopyFilesTo tree",
       [=] { return code(CopyFilesTo(0, "C:\\f\\dest", "C:\\f\\src", nullptr, COPY_TREE)); }},
      {"CopyFilesTo tree below a folder",
       [=] {
         return code(CopyFilesTo(CSIDL_PROGRAM_FILES, "Vendor", "C:\\f\\src", nullptr, COPY_TREE));
       }},
      {"CopyFilesToList",
       [=] {
         return code(
             CopyFilesToList(0, "C:\\f\\dest", "C:\\f\\src", "b.txt|one\\*.dll", COPY_PATTERNS));
       }},
      {"DeleteOneFile", [=] { return code(DeleteOneFile("C:\\f\\src\\c.dll")); }},
      {"RemoveEmptyDirectory", [=] { return code(RemoveEmptyDirectory("C:\\f\\empty")); }},
      {"RemoveDirectoryTree", [=] { return code(RemoveDirectoryTree("C:\\f\\src")); }},
      {"RemoveDirectoryTreeEx",
       [] {
         unsigned remaining = 0;
         const unsigned r = RemoveDirectoryTreeEx("C:\\f\\src", &remaining);
         // Reported when either the code is nonzero or any entry is left; the count goes into the
         // output too, so a changed count also makes the case differ.
         return Outcome{r, "remaining " + std::to_string(remaining), r != 0 || remaining != 0};
       }},
      {"GetParentPath",
       [] {
         char path[MAX_PATH] = "C:\\f\\src\\a.dll";
         unsigned capacity = MAX_PATH;
         const unsigned r = GetParentPath(path, &capacity);
         return Outcome{r, std::string(path) + " " + std::to_string(capacity), false};
       }},
      {"GetModuleDirectory",
       [] {
         char out[MAX_PATH] = {};
         unsigned capacity = MAX_PATH;
         const unsigned r = GetModuleDirectory(out, nullptr, &capacity);
         return Outcome{r, std::string(out) + " " + std::to_string(capacity), false};
       }},
      {"GetOsKind",
       [] {
         return Outcome{GetOsKind(), "", false};
       }},
      {"GetOsKindEx",
       [] {
         unsigned build = 0, spMajor = 0, spMinor = 0;
         const unsigned kind = GetOsKindEx(&build, &spMajor, &spMinor);
         return Outcome{
             kind,
             std::to_string(build) + " " + std::to_string(spMajor) + "." + std::to_string(spMinor),
             false};
       }},
      {"WaitMilliseconds",
       [] {
         WaitMilliseconds(0);  // its result is a tick count: only its calls are swept
         return Outcome{};
       }},
  };
  return ops;
}

// Where the contract says the result does not tell, and why.
struct Exception {
  const char* op;
  // Used as a wildcard: the entry matches a fault in any service of that operation.
  Svc svc;  // Svc::Count: any service
  const char* reason;
};
// Each entry excuses only silent cases of its operation and service; the test fails any entry that
// no case ends up needing.
const Exception kExceptions[] = {
    {"RemoveDirectoryTree", Svc::Count,
     "best effort: 0 even when entries stay (RemoveDirectoryTreeEx counts them)"},
    {"RemoveEmptyDirectory", Svc::RemoveDirectoryA,
     "the removal's own outcome is not examined: 0 even when the folder stays"},
    {"GetSpecialFolder", Svc::SHGetSpecialFolderPathA,
     "falls back to the Windows directory and answers 1 by contract"},
    {"GetOsKindEx", Svc::GetVersionExA,
     "a refused extended record is read again as the plain one, whose service-pack numbers are 0"},
};

// Returns the first entry matching the operation by name and the service exactly or by wildcard,
// or null when none does.
const Exception* ExceptionFor(const std::string& op, Svc svc) {
  for (const Exception& e : kExceptions) {
    if (op == e.op && (e.svc == Svc::Count || e.svc == svc)) return &e;
  }
  return nullptr;
}

TEST(StandinSweep, EveryFailingCallIsSurvivedReleasedAndReported) {
  // Machines are made next to the host root, so removing base at the end clears every machine of
  // the sweep.
  const std::string base = standin::HostRoot() + "-sweep";
  int machines = 0;
  // A fresh machine holding the fixture, in use from now on.
  auto freshMachine = [&]() -> std::string {
    const std::string dir = base + "/m" + std::to_string(++machines);
    EXPECT_TRUE(standin::CreateMachine(dir)) << dir;
    MakeFixture();
    standin::ResetCalls();
    return dir;
  };
  auto held = [] {
    return std::to_string(standin::OpenListings()) + " listings, " +
           std::to_string(standin::LiveAllocations()) + " allocations, " +
           std::to_string(standin::LiveInterfaces()) + " interfaces, " +
           std::to_string(standin::RuntimeInits()) + " runtime initialisations, " +
           std::to_string(standin::OpenFiles()) + " file handles";
  };
  // The baseline taken before any operation runs; every run must end with these same counts.
  const std::string nothingHeld = held();

  int cases = 0, reported = 0, unchanged = 0, excused = 0;
  std::map<const Exception*, int> used;
  for (const Op& op : Operations()) {
    SCOPED_TRACE(op.name);
    std::string dir = freshMachine();
    // The run without faults gives both the reference outcome and the number of calls each service
    // takes, which bounds the faulted runs.
    const Outcome clean = op.run();
    const std::string cleanTree = Snapshot(dir);
    unsigned long long calls[static_cast<int>(Svc::Count)];
    for (int s = 0; s < static_cast<int>(Svc::Count); ++s) calls[s] = standin::Calls(Svc(s));
    EXPECT_EQ(held(), nothingHeld) << "without faults";
    std::filesystem::remove_all(dir);

    for (int s = 0; s < static_cast<int>(Svc::Count); ++s) {
      const Svc svc = static_cast<Svc>(s);
      // A service the clean run never called gets no case; one called k times gets k fresh
      // machines, each failing a different call.
      for (unsigned long long n = 1; n <= calls[s]; ++n) {
        SCOPED_TRACE(std::string(kSvcNames[s]) + " call " + std::to_string(n) + " of " +
                     std::to_string(calls[s]));
        ++cases;
        dir = freshMachine();
        const Failure f = TypicalFailure(svc);
        // Only the Nth call of this one service fails; the other calls, before and after it,
        // behave as in the clean run.
        standin::InjectFault(svc, static_cast<unsigned>(n), f.result, f.lastError);
        const Outcome got = op.run();
        // Cleared before checking, so faults never carry into the next case.
        standin::ClearFaults();
        EXPECT_EQ(held(), nothingHeld);
        // Compares both the tree on the host side and the returned output with the clean run.
        const bool differs = Snapshot(dir) != cleanTree || got.output != clean.output;
        const bool told = got.reported || got.result != clean.result;
        // The order matters: a fault with no visible effect needs no report, a told failure needs
        // no excuse, and the exception table is consulted only for a silent change.
        if (!differs) {
          ++unchanged;
        } else if (told) {
          ++reported;
        } else if (const Exception* e = ExceptionFor(op.name, svc)) {
          ++excused;
          ++used[e];
        } else {
          ADD_FAILURE() << "silent failure: result " << Hex(got.result) << ", output ["
                        << got.output << "] against [" << clean.output << "]";
        }
        std::filesystem::remove_all(dir);
      }
    }
  }
  // Looked up through the same pointers ExceptionFor returns, so an entry no case needed counts 0
  // here.
  for (const Exception& e : kExceptions) {
    EXPECT_GT(used[&e], 0) << "exception never needed: " << e.op << " (" << e.reason << ")";
  }
  // The counts of reported, unchanged and excused add up to cases; silent failures were already
  // failed above.
  printf("sweep: %d cases: %d reported, %d changed nothing, %d excused by contract\n", cases,
         reported, unchanged, excused);
  std::filesystem::remove_all(base);
}

}  // namespace
