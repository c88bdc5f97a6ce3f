// Every platform call of every operation failing in turn, on the stand-in and
// under Wine. For each operation a run without faults on a small fixture
// counts the calls of each entry of the call table; then, on a fresh fixture
// each time, the Nth call of one entry fails the way that call typically fails
// (N = 1 up to that count), and each read and write of a copy comes up short
// in turn. The process must survive, nothing may stay held, and the result
// must tell whenever the machine or the operation's output came out different
// from the run without faults, except in the few places where the library's
// contract says it does not.
//
// With NORVEK_SWEEP_RESULTS set, every case's result goes to that file, one
// line each, for tests/sweep_compare.cmake to hold the two platforms' against
// each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/support.h"

namespace {

using calls::Call;
using support::Scratch;

const long long kInvalid = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
constexpr DWORD kReadFault = 30;                                    // ERROR_READ_FAULT
constexpr DWORD kNoUnicodeTranslation = 1113;                       // ERROR_NO_UNICODE_TRANSLATION
constexpr HRESULT kSaveDenied = static_cast<HRESULT>(0x80070005u);  // access denied

// How a call typically fails: its failure value and the last error it sets.
// `after`: the call is made and then reports the failure, as a close does
// that reports a write the platform deferred (the handle is gone all the same).
struct Failure {
  Call call;
  long long result;
  DWORD error;
  bool after;
};
const Failure kFailures[] = {
    {Call::GetFileAttributesW, INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED, false},
    {Call::SetFileAttributesW, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::DeleteFileW, FALSE, ERROR_SHARING_VIOLATION, false},
    {Call::CreateDirectoryW, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::RemoveDirectoryW, FALSE, ERROR_SHARING_VIOLATION, false},
    {Call::FindFirstFileW, kInvalid, ERROR_ACCESS_DENIED, false},
    {Call::FindNextFileW, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::GetFullPathNameW, 0, ERROR_INVALID_NAME, false},
    {Call::CreateFileW, kInvalid, ERROR_SHARING_VIOLATION, false},
    {Call::ReadFile, FALSE, kReadFault, false},
    {Call::WriteFile, FALSE, ERROR_DISK_FULL, false},
    {Call::SetFileTime, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::CloseHandle, FALSE, ERROR_DISK_FULL, true},
    {Call::GetFileInformationByHandle, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::SetFileInformationByHandle, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::GetWindowsDirectoryA, 0, ERROR_NOT_ENOUGH_MEMORY, false},
    {Call::GetWindowsDirectoryW, 0, ERROR_NOT_ENOUGH_MEMORY, false},
    {Call::MoveFileExW, FALSE, ERROR_ACCESS_DENIED, false},
    {Call::GetModuleHandleA, 0, ERROR_MOD_NOT_FOUND, false},
    {Call::GetModuleHandleW, 0, ERROR_MOD_NOT_FOUND, false},
    {Call::GetModuleFileNameA, 0, ERROR_MOD_NOT_FOUND, false},
    {Call::GetModuleFileNameW, 0, ERROR_MOD_NOT_FOUND, false},
    {Call::GetVersionExA, FALSE, ERROR_INVALID_PARAMETER, false},
    {Call::LocalAlloc, 0, ERROR_NOT_ENOUGH_MEMORY, false},
    // Asked once for each code page the process meets: the sweep's runs find
    // the answer kept already, so it has no case here.
    {Call::GetCPInfo, FALSE, ERROR_INVALID_PARAMETER, false},
    {Call::MultiByteToWideChar, 0, kNoUnicodeTranslation, false},
    {Call::WideCharToMultiByte, 0, kNoUnicodeTranslation, false},
    {Call::CompareStringOrdinal, 0, ERROR_INVALID_PARAMETER, false},
    {Call::SHGetSpecialFolderPathA, FALSE, ERROR_FILE_NOT_FOUND, false},
    {Call::SHGetSpecialFolderPathW, FALSE, ERROR_FILE_NOT_FOUND, false},
    {Call::CoInitialize, E_OUTOFMEMORY, 0, false},
    {Call::CoCreateInstance, REGDB_E_CLASSNOTREG, 0, false},
    {Call::IShellLinkW_QueryInterface, E_NOINTERFACE, 0, false},
    {Call::IShellLinkW_SetPath, E_FAIL, 0, false},
    {Call::IShellLinkW_SetWorkingDirectory, E_FAIL, 0, false},
    {Call::IShellLinkW_SetDescription, E_FAIL, 0, false},
    {Call::IShellLinkW_SetArguments, E_FAIL, 0, false},
    {Call::IPersistFile_Save, kSaveDenied, ERROR_ACCESS_DENIED, false},
    {Call::_fsopen, 0, ERROR_SHARING_VIOLATION, false},
};

// Calls the sweep never fails, and why.
struct Unfailed {
  Call call;
  const char* why;
};
const Unfailed kUnfailed[] = {
    {Call::GetLastError, "reads the error a call before it set"},
    {Call::SetLastError, "sets a value of the thread's own: nothing to fail"},
    {Call::GetTickCount,
     "a tick count has no failure value: any value is a reading, 0 comes at every wrap, and a "
     "counter that jumps is a wrap (tested with the stand-in's tick offset)"},
    {Call::GetACP, "the process always has a code page"},
    {Call::AreFileApisANSI, "answers which code page the file calls use: there is no failure"},
    {Call::FindClose,
     "ends a listing the library holds: it can't fail for one, and a listing it left open "
     "would be the platform's leak"},
    {Call::LocalFree, "frees a block the library holds: it can't fail for one"},
    {Call::CoUninitialize, "returns nothing"},
    {Call::IShellLinkW_Release, "a reference count has no failure value"},
    {Call::IPersistFile_Release, "a reference count has no failure value"},
};

const Failure* FailureOf(Call call) {
  for (const Failure& f : kFailures) {
    if (f.call == call) return &f;
  }
  return nullptr;
}

// ---- The fixture, built through the platform's calls ----------------------------
//   f\src\a.dll, b.txt, c.dll (read-only), one\x.dll, one\deep\y.txt
//   f\dest\c.dll (read-only, "old"), and the empty folder f\empty
// in the test's scratch folder, and what the operations below a folder
// identifier make: "Norvek Sweep" in Program Files and in the Programs menu.

const char kOwnFolder[] = "Norvek Sweep";

std::string Folder(int csidl, support::Caller = {}) {
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) << csidl;
  return path;
}

// Removes path and everything below it, read-only entries too.
void Wipe(const std::string& path, support::Caller = {}) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    EXPECT_TRUE(DeleteFileA(path.c_str())) << path;
    return;
  }
  for (const std::string& name : support::List(path)) Wipe(path + "\\" + name);
  EXPECT_TRUE(RemoveDirectoryA(path.c_str())) << path;
}

struct Places {
  std::string base;  // the fixture
  std::string programFiles, programs;
  std::vector<std::string> made() const {
    return {base, programFiles + "\\" + kOwnFolder, programs + "\\" + kOwnFolder};
  }
};

::testing::AssertionResult MakeFixture(const Places& p) {
  for (const std::string& dir : p.made()) Wipe(dir);
  for (const char* dir : {"", "\\src", "\\src\\one", "\\src\\one\\deep", "\\dest", "\\empty"}) {
    if (!CreateDirectoryA((p.base + dir).c_str(), nullptr)) {
      return ::testing::AssertionFailure() << "cannot make " << p.base << dir;
    }
  }
  const struct {
    const char* name;
    const char* bytes;
  } files[] = {{"\\src\\a.dll", "alpha"},
               {"\\src\\b.txt", "bravo"},
               {"\\src\\c.dll", "charlie"},
               {"\\src\\one\\x.dll", "x-ray"},
               {"\\src\\one\\deep\\y.txt", "yankee"},
               {"\\dest\\c.dll", "old"}};
  for (const auto& f : files) {
    ::testing::AssertionResult written = support::WriteFile(p.base + f.name, f.bytes);
    if (!written) return written;
  }
  for (const char* name : {"\\src\\c.dll", "\\dest\\c.dll"}) {
    if (!SetFileAttributesA((p.base + name).c_str(), FILE_ATTRIBUTE_READONLY)) {
      return ::testing::AssertionFailure() << "cannot mark " << p.base << name;
    }
  }
  return ::testing::AssertionSuccess();
}

// Every entry below dir: its name, attributes and contents, byte for byte.
void Entries(const std::string& dir, const std::string& rel, bool deep, std::string* out) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<WIN32_FIND_DATAA> entries;
  do {
    const std::string n = fd.cFileName;
    if (n != "." && n != "..") entries.push_back(fd);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  std::map<std::string, DWORD> sorted;
  for (const WIN32_FIND_DATAA& e : entries) sorted[e.cFileName] = e.dwFileAttributes;
  for (const auto& [name, attributes] : sorted) {
    const std::string path = dir + "\\" + name;
    const std::string key = rel + "\\" + name;
    char attr[16];
    snprintf(attr, sizeof attr, "%04lX", static_cast<unsigned long>(attributes));
    *out += key + " " + attr;
    if (!deep) {
      *out += "\n";
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      *out += "\n";
      Entries(path, key, deep, out);
    } else {
      std::string bytes;
      *out += support::ReadFile(path, &bytes) ? " [" + bytes + "]\n" : " <unreadable>\n";
    }
  }
}

// What the machine holds where an operation may act: what the fixture and
// the operations' own folders hold, and the names beside them.
std::string Snapshot(const Places& p) {
  std::string out;
  for (const std::string& dir : p.made()) {
    out += "== " + dir + "\n";
    Entries(dir, "", true, &out);
  }
  for (const std::string& dir : {std::string("C:"), p.programFiles, p.programs}) {
    out += "== names in " + dir + "\n";
    Entries(dir, "", false, &out);
  }
  return out;
}

// ---- The operations ---------------------------------------------------------------

struct Outcome {
  unsigned result = 0;
  std::string output;  // what the operation hands back besides its result
  bool reported = false;
};

// How an operation tells that something went wrong: by default a result that
// differs from the run without faults (a code where that run gave 0, another
// answer for the questions). RemoveDirectoryTreeEx tells by what it counts.
struct Op {
  const char* name;
  std::function<Outcome()> run;
};

std::vector<Op> Operations(const Places& p) {
  auto code = [](unsigned r) { return Outcome{r, "", false}; };
  const std::string base = p.base, src = base + "\\src", dest = base + "\\dest";
  const std::string own = kOwnFolder;
  // The fixture's source below the Windows directory's folder, as ..\ and the
  // rest of its path (both builds keep Windows one level below the root).
  const std::string fromWindows = "..\\" + base.substr(3) + "\\src";
  return {
      {"MbTokenize",
       [] {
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
      {"MakeDirectoryPath",
       [=] { return code(MakeDirectoryPath(0, (base + "\\new\\a\\b").c_str())); }},
      {"MakeDirectoryPath below a folder",
       [=] { return code(MakeDirectoryPath(CSIDL_PROGRAM_FILES, (own + "\\App").c_str())); }},
      {"PathExistsIn",
       [=] {
         return Outcome{PathExistsIn(0, (src + "\\a.dll").c_str()), "", false};
       }},
      {"PathExistsIn below a folder",
       [=] {
         return Outcome{PathExistsIn(CSIDL_WINDOWS, fromWindows.c_str()), "", false};
       }},
      {"CreateShortcut",
       [=] {
         return code(CreateShortcut(0, (base + "\\menu").c_str(), "C:\\Tools", "t.exe", "Tool"));
       }},
      {"CreateShortcutWithArgs",
       [=] {
         return code(CreateShortcutWithArgs(CSIDL_COMMON_PROGRAMS, own.c_str(), "C:\\Tools",
                                            "t.exe", "Tool", "-x"));
       }},
      {"CopyFilesTo listed",
       [=] {
         const char* list[] = {"a.dll", "c.dll", nullptr};
         return code(CopyFilesTo(0, dest.c_str(), src.c_str(), list, COPY_LISTED));
       }},
      {"CopyFilesTo patterns",
       [=] {
         const char* list[] = {"*.dll", "one\\*.dll", nullptr};
         return code(CopyFilesTo(0, dest.c_str(), src.c_str(), list, COPY_PATTERNS));
       }},
      {"CopyFilesTo all files",
       [=] { return code(CopyFilesTo(0, dest.c_str(), src.c_str(), nullptr, COPY_ALL_FILES)); }},
      {"CopyFilesTo tree",
       [=] { return code(CopyFilesTo(0, dest.c_str(), src.c_str(), nullptr, COPY_TREE)); }},
      {"CopyFilesTo tree below a folder",
       [=] {
         return code(
             CopyFilesTo(CSIDL_PROGRAM_FILES, own.c_str(), src.c_str(), nullptr, COPY_TREE));
       }},
      {"CopyFilesToList",
       [=] {
         return code(
             CopyFilesToList(0, dest.c_str(), src.c_str(), "b.txt|one\\*.dll", COPY_PATTERNS));
       }},
      {"DeleteOneFile", [=] { return code(DeleteOneFile((src + "\\c.dll").c_str())); }},
      {"RemoveEmptyDirectory",
       [=] { return code(RemoveEmptyDirectory((base + "\\empty").c_str())); }},
      {"RemoveDirectoryTree", [=] { return code(RemoveDirectoryTree(src.c_str())); }},
      {"RemoveDirectoryTreeEx",
       [=] {
         unsigned remaining = 0;
         const unsigned r = RemoveDirectoryTreeEx(src.c_str(), &remaining);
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
         WaitMilliseconds(0);  // its result is a tick count, never the same twice
         return Outcome{};
       }},
  };
}

// Where the contract says the result does not tell, and why.
struct Exception {
  const char* op;
  Call call;  // Call::Count: any call
  const char* reason;
};
const Exception kExceptions[] = {
    {"RemoveDirectoryTree", Call::Count,
     "best effort: 0 even when entries stay (RemoveDirectoryTreeEx counts them)"},
    {"RemoveEmptyDirectory", Call::RemoveDirectoryW,
     "the removal's own outcome is not examined: 0 even when the folder stays"},
    {"GetSpecialFolder", Call::SHGetSpecialFolderPathA,
     "falls back to the Windows directory and answers 1 by contract"},
    {"GetOsKindEx", Call::GetVersionExA,
     "a refused extended record is read again as the plain one, whose service-pack numbers are 0"},
};

const Exception* ExceptionFor(const std::string& op, Call call) {
  for (const Exception& e : kExceptions) {
    if (op == e.op && (e.call == Call::Count || e.call == call)) return &e;
  }
  return nullptr;
}

std::string Hex(unsigned v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The file NORVEK_SWEEP_RESULTS names, or null. Under Wine a host path is on
// drive Z:.
FILE* OpenResults() {
  const char* path = getenv("NORVEK_SWEEP_RESULTS");
  if (!path || !*path) return nullptr;
  const std::string p = !support::OnStandin() && path[0] == '/' ? std::string("Z:") + path : path;
  FILE* f = fopen(p.c_str(), "wb");
  EXPECT_NE(f, nullptr) << p;
  return f;
}

TEST(Sweep, EveryFailingCallIsSurvivedReleasedAndReported) {
  // Every call of the table is failed or left alone for a reason.
  for (int i = 0; i < static_cast<int>(Call::Count); ++i) {
    const Call call = static_cast<Call>(i);
    int decided = FailureOf(call) ? 1 : 0;
    for (const Unfailed& u : kUnfailed) decided += u.call == call;
    EXPECT_EQ(decided, 1) << calls::Name(call);
  }
  // The same folder on both platforms: how deep it lies decides how many calls
  // an operation makes to tell where it stands, and the two sweeps' cases are
  // compared call for call.
  const std::string base =
      "C:\\norvek-tests\\" +
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
      "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (support::OnStandin()) {
    support::MakeDirs("C:", base.substr(3));
  } else {
    ASSERT_EQ(base, Scratch());
  }
  const Places p{base + "\\f", Folder(CSIDL_PROGRAM_FILES), Folder(CSIDL_COMMON_PROGRAMS)};
  ASSERT_EQ(calls::Holding(), "");
  MbCompare("a", "b");  // the code page's lead bytes, asked once and kept from now on
  FILE* results = OpenResults();

  int cases = 0, reported = 0, unchanged = 0, excused = 0, silent = 0;
  std::map<const Exception*, int> used;
  for (const Op& op : Operations(p)) {
    SCOPED_TRACE(op.name);
    ASSERT_TRUE(MakeFixture(p));
    calls::ResetCounts();
    const Outcome clean = op.run();
    const std::string cleanState = Snapshot(p);
    unsigned long long counts[static_cast<int>(Call::Count)];
    for (int i = 0; i < static_cast<int>(Call::Count); ++i) counts[i] = calls::Count(Call(i));
    EXPECT_EQ(calls::Holding(), "") << "without faults";
    if (results) fprintf(results, "%s|clean|0|-|%s|-\n", op.name, Hex(clean.result).c_str());

    // One case: `arm` sets up the fault, after a fresh fixture.
    auto sweep = [&](Call call, unsigned long long n, const char* kind,
                     const std::function<void()>& arm) {
      SCOPED_TRACE(std::string(kind) + " " + calls::Name(call) + " call " + std::to_string(n) +
                   " of " + std::to_string(counts[static_cast<int>(call)]));
      ++cases;
      ASSERT_TRUE(MakeFixture(p));
      calls::ResetCounts();
      arm();
      const Outcome got = op.run();
      calls::ClearFaults();
      EXPECT_GE(calls::Count(call), n) << "the call never came";
      EXPECT_EQ(calls::Holding(), "");
      const bool differs = Snapshot(p) != cleanState || got.output != clean.output;
      const bool told = got.reported || got.result != clean.result;
      const char* outcome = "reported";
      if (!differs) {
        ++unchanged;
        outcome = "unchanged";
      } else if (told) {
        ++reported;
      } else if (const Exception* e = ExceptionFor(op.name, call)) {
        ++excused;
        ++used[e];
        outcome = "excused";
      } else {
        ++silent;
        outcome = "silent";
        ADD_FAILURE() << "silent failure: result " << Hex(got.result) << ", output [" << got.output
                      << "] against [" << clean.output << "]";
      }
      if (results) {
        fprintf(results, "%s|%s|%llu|%s|%s|%s\n", op.name, calls::Name(call), n, kind,
                Hex(got.result).c_str(), outcome);
      }
    };
    for (const Failure& f : kFailures) {
      for (unsigned long long n = 1; n <= counts[static_cast<int>(f.call)]; ++n) {
        sweep(f.call, n, "fail", [&] {
          const unsigned nth = static_cast<unsigned>(n);
          if (f.after) {
            calls::FailAfter(f.call, nth, f.result, f.error);
          } else {
            calls::Fail(f.call, nth, f.result, f.error);
          }
        });
      }
    }
    // A read or write that moves one byte where more were asked for.
    for (Call call : {Call::ReadFile, Call::WriteFile}) {
      for (unsigned long long n = 1; n <= counts[static_cast<int>(call)]; ++n) {
        sweep(call, n, "short", [&] { calls::Shorten(call, static_cast<unsigned>(n), 1); });
      }
    }
  }
  if (results) fclose(results);
  for (const std::string& dir : p.made()) Wipe(dir);
  for (const Exception& e : kExceptions) {
    EXPECT_GT(used[&e], 0) << "exception never needed: " << e.op << " (" << e.reason << ")";
  }
  printf("sweep: %d cases, %d reported, %d unchanged, %d excused, %d silent\n", cases, reported,
         unchanged, excused, silent);
}

}  // namespace
