// The tests' control of the platform call table: failures, counts and what is
// held, the same on the stand-in and under Wine. Calls here go through OS(...)
// as the library's do.
#include "tests/calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/support.h"

using calls::Call;
using support::Scratch;
using support::Tree;
using support::W;

namespace {

// INVALID_HANDLE_VALUE as the number that Fail takes for a handle-returning call.
const long long kInvalid = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// A failed call returns the chosen value and error without reaching the
// platform, once; the call after it goes through.
TEST(CallTable, FailedCallReturnsTheChosenValueOnceAndReachesNothing) {
  const std::string s = Scratch();
  ASSERT_TRUE(support::WriteFile(s + "\\a.txt", "abc"));
  WIN32_FIND_DATAW fd;
  char buf[4];
  DWORD n = 0;
  const FILETIME t = {0x12345678, 0x01c00000};
  // Opened for reading and writing with sharing, so the ReadFile, WriteFile and SetFileTime cases
  // below can share one handle.
  HANDLE h =
      OS(CreateFileW)(W(s + "\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Each run returns the call's answer as a number. When reached is set, it must be false after
  // the failed call and true after the retry. Runs that open something close it again, so nothing
  // stays held.
  const struct {
    Call call;
    long long result;
    std::function<long long()> run;
    std::function<bool()> reached;  // whether the platform did it
  } cases[] = {
      {Call::CreateDirectoryW, FALSE,
       [&] { return OS(CreateDirectoryW)(W(s + "\\d").c_str(), nullptr); },
       [&] { return support::Exists(s + "\\d"); }},
      {Call::RemoveDirectoryW, FALSE, [&] { return OS(RemoveDirectoryW)(W(s + "\\d").c_str()); },
       [&] { return !support::Exists(s + "\\d"); }},
      {Call::GetFileAttributesW, INVALID_FILE_ATTRIBUTES,
       [&] { return OS(GetFileAttributesW)(W(s + "\\a.txt").c_str()); }, nullptr},
      {Call::FindFirstFileW, kInvalid,
       [&] {
         HANDLE f = OS(FindFirstFileW)(W(s + "\\*").c_str(), &fd);
         if (f != INVALID_HANDLE_VALUE) OS(FindClose)(f);
         return reinterpret_cast<intptr_t>(f);
       },
       nullptr},
      {Call::CreateFileW, kInvalid,
       [&] {
         HANDLE made = OS(CreateFileW)(W(s + "\\b.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, 0, nullptr);
         if (made != INVALID_HANDLE_VALUE) OS(CloseHandle)(made);
         return reinterpret_cast<intptr_t>(made);
       },
       [&] { return support::Exists(s + "\\b.txt"); }},
      {Call::ReadFile, FALSE, [&] { return OS(ReadFile)(h, buf, 1, &n, nullptr); }, nullptr},
      {Call::WriteFile, FALSE, [&] { return OS(WriteFile)(h, "x", 1, &n, nullptr); }, nullptr},
      {Call::SetFileTime, FALSE, [&] { return OS(SetFileTime)(h, nullptr, nullptr, &t); }, nullptr},
      {Call::_fsopen, 0,
       [&] {
         FILE* f = OS(_fsopen)((s + "\\a.txt").c_str(), "r", _SH_DENYNO);
         if (f) fclose(f);
         return reinterpret_cast<intptr_t>(f);
       },
       nullptr},
      {Call::IShellLinkW_SetPath, E_FAIL,
       [] { return OS(IShellLinkW_SetPath)(nullptr, W("C:\\x.exe").c_str()); }, nullptr},
  };
  // Each call is armed to fail once with error 1234. Clearing the last error first means 1234 can
  // only come from the failed call.
  for (const auto& c : cases) {
    SCOPED_TRACE(calls::Name(c.call));
    const unsigned long long before = calls::Count(c.call);
    calls::Fail(c.call, 1, c.result, 1234);
    SetLastError(0);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(GetLastError(), 1234u);
    if (c.reached) {
      EXPECT_FALSE(c.reached());
    }
    if (c.call == Call::IShellLinkW_SetPath) continue;  // no object to reach
    // The second run reaches the platform, so it must give a different answer.
    EXPECT_NE(c.run(), c.result) << "the failure comes once";
    if (c.reached) {
      EXPECT_TRUE(c.reached());
    }
    // Counts since before the arming: the failed call and the retry.
    EXPECT_EQ(calls::Count(c.call), before + 2) << "failed calls count too";
  }
  EXPECT_TRUE(OS(CloseHandle)(h));
  std::string bytes;
  ASSERT_TRUE(support::ReadFile(s + "\\a.txt", &bytes));
  // ReadFile and WriteFile share h's file position: the one real read moves it to the second byte,
  // where the real write puts "x".
  EXPECT_EQ(bytes, "axc") << "one read, then \"x\" over the second byte";

  // The nth call, and every call from it on.
  HANDLE find = OS(FindFirstFileW)(W(s + "\\*").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // nth 2: the first FindNextFileW passes, the second fails, and the third passes again because
  // the failure was one-shot.
  calls::Fail(Call::FindNextFileW, 2, FALSE, 1234);
  EXPECT_TRUE(OS(FindNextFileW)(find, &fd));
  SetLastError(0);
  EXPECT_FALSE(OS(FindNextFileW)(find, &fd));
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_TRUE(OS(FindNextFileW)(find, &fd));
  // Onward from the very next call: the failure holds for all three calls below.
  calls::Fail(Call::FindNextFileW, 1, FALSE, 1234, true);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(OS(FindNextFileW)(find, &fd)) << i;
  // Ends the onward failure; the empty Holding shows the failed FindNextFileW calls held nothing
  // and the listing is closed.
  calls::ClearFaults();
  EXPECT_TRUE(OS(FindClose)(find));
  EXPECT_EQ(calls::Holding(), "");
}

// Every call counts, failed ones too, so that a run's count is the last nth
// that hits a call.
TEST(CallTable, CountsEveryCallUntilReset) {
  const std::string s = Scratch();
  ASSERT_TRUE(support::WriteFile(s + "\\a.txt", "a"));
  ASSERT_TRUE(support::WriteFile(s + "\\b.txt", "b"));
  calls::ResetCounts();
  for (int i = 0; i < static_cast<int>(Call::Count); ++i)
    EXPECT_EQ(calls::Count(static_cast<Call>(i)), 0u) << calls::Name(static_cast<Call>(i));
  OS(GetFileAttributesW)(W(s + "\\a.txt").c_str());
  OS(GetFileAttributesW)(W(s + "\\none").c_str());
  GetFileAttributesA((s + "\\a.txt").c_str());  // around the table: not counted
  // This call is counted even though it never reaches the platform, so the total below is two real
  // calls plus one failed call.
  calls::Fail(Call::GetFileAttributesW, 1, INVALID_FILE_ATTRIBUTES, 1234);
  OS(GetFileAttributesW)(W(s + "\\a.txt").c_str());
  EXPECT_EQ(calls::Count(Call::GetFileAttributesW), 3u);
  EXPECT_EQ(calls::Count(Call::FindFirstFileW), 0u);

  WIN32_FIND_DATAW fd;
  HANDLE h = OS(FindFirstFileW)(W(s + "\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  while (OS(FindNextFileW)(h, &fd)) {
  }
  OS(FindClose)(h);
  EXPECT_EQ(calls::Count(Call::FindNextFileW), 4u) << "\"..\", a.txt, b.txt and the end";
  calls::ResetCounts();
  EXPECT_EQ(calls::Count(Call::FindNextFileW), 0u);
  // Only the exact table name matches; a similar name gives Call::Count.
  EXPECT_EQ(calls::ByName("FindNextFileW"), Call::FindNextFileW);
  EXPECT_EQ(calls::ByName("FindNextFile"), Call::Count);
}

// What is held follows the opens and closes that went through the table, by
// what each was given and answered: a failed open holds nothing, closing what
// was never opened (or the invalid handle, which closes fine) releases nothing.
TEST(CallTable, HeldCountsFollowOpensAndCloses) {
  const std::string s = Scratch();
  ASSERT_TRUE(support::WriteFile(s + "\\a.txt", "a"));
  ASSERT_EQ(calls::Holding(), "");
  WIN32_FIND_DATAW fd;
  HANDLE l1 = OS(FindFirstFileW)(W(s + "\\*").c_str(), &fd);
  HANDLE l2 = OS(FindFirstFileW)(W(s + "\\a.txt").c_str(), &fd);
  // Failed opens return the invalid handle, which Held never records.
  EXPECT_EQ(OS(FindFirstFileW)(W(s + "\\none*").c_str(), &fd), INVALID_HANDLE_VALUE);
  HANDLE h1 = OS(CreateFileW)(W(s + "\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  HANDLE h2 = OS(CreateFileW)(W(s + "\\b.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
  EXPECT_EQ(OS(CreateFileW)(W(s + "\\none.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr),
            INVALID_HANDLE_VALUE);
  // _fsopen is not among the tracked calls, so the stream shows up in no count.
  FILE* f = OS(_fsopen)((s + "\\a.txt").c_str(), "r", _SH_DENYNO);  // a stream is no handle
  HLOCAL block = OS(LocalAlloc)(LPTR, 16);
  for (void* p : {l1, l2, h1, h2}) ASSERT_NE(p, INVALID_HANDLE_VALUE);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(calls::Holding(), "2 listings, 2 file handles, 1 allocation");

  EXPECT_TRUE(OS(FindClose)(l1));
  // The invalid handle was never recorded, so closing it releases nothing, whatever the platform
  // answers.
  EXPECT_FALSE(OS(FindClose)(INVALID_HANDLE_VALUE));
  EXPECT_TRUE(OS(CloseHandle)(h1));
  EXPECT_TRUE(OS(CloseHandle)(INVALID_HANDLE_VALUE));
  EXPECT_EQ(OS(LocalFree)(block), nullptr);
  EXPECT_EQ(calls::Holding(), "1 listing, 1 file handle");
  // A close that reports an error has released its handle all the same.
  calls::FailAfter(Call::CloseHandle, 1, FALSE, ERROR_DISK_FULL);
  SetLastError(0);
  EXPECT_FALSE(OS(CloseHandle)(h2));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // This error comes from the platform itself, which shows the first close really happened.
  EXPECT_FALSE(OS(CloseHandle)(h2)) << "closed already";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(OS(FindClose)(l2));
  fclose(f);
  EXPECT_EQ(calls::Holding(), "");

  // The runtime and the shell-link object.
  calls::Fail(Call::CoInitialize, 1, E_OUTOFMEMORY, 0);
  EXPECT_EQ(OS(CoInitialize)(nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(calls::Holding(), "");
  // The first call gives S_OK and the repeat gives S_FALSE; both count, hence two CoUninitialize
  // calls below.
  ASSERT_EQ(OS(CoInitialize)(nullptr), S_OK);
  ASSERT_EQ(OS(CoInitialize)(nullptr), S_FALSE);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  ASSERT_EQ(OS(CoCreateInstance)(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)),
            S_OK);
  ASSERT_EQ(OS(IShellLinkW_QueryInterface)(link, IID_IPersistFile, reinterpret_cast<void**>(&file)),
            S_OK);
  // CoCreateInstance and QueryInterface each add one interface.
  EXPECT_EQ(calls::Holding(), "2 interfaces, 2 runtime initialisations");
  OS(IPersistFile_Release)(file);
  OS(IShellLinkW_Release)(link);
  OS(CoUninitialize)();
  OS(CoUninitialize)();
  EXPECT_EQ(calls::Holding(), "");
}

TEST(CallTable, HiddenFolderFailsForItsIdentifierOnly) {
  char path[MAX_PATH];
  ASSERT_TRUE(OS(SHGetSpecialFolderPathA)(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE));
  // Hiding matches on csidl & 0xFF, so only this folder id is affected.
  calls::HideFolder(CSIDL_COMMON_PROGRAMS);
  SetLastError(0);
  EXPECT_FALSE(OS(SHGetSpecialFolderPathA)(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(OS(SHGetSpecialFolderPathA)(nullptr, path, CSIDL_PROGRAM_FILES, FALSE));
  // A direct call bypasses the table, so it is neither hidden nor counted.
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE))
      << "around the table the shell still answers";
  // The hidden call counts like any other; the direct call does not.
  EXPECT_EQ(calls::Count(Call::SHGetSpecialFolderPathA), 3u);
  calls::ClearFaults();
  EXPECT_TRUE(OS(SHGetSpecialFolderPathA)(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE));
}

// A copy whose read or write comes up short must neither report success nor
// leave a shortened file under the target's name.
TEST(CallTable, ShortReadsAndWritesNeverMakeAShortCopy) {
  const std::string bytes(100000, 'x');
  support::MakeDirs(Scratch(), "src");
  ASSERT_TRUE(support::WriteFile(Scratch() + "\\src\\big.bin", bytes));
  const char* list[] = {"big.bin", nullptr};
  {
    SCOPED_TRACE("short read");
    // Only the first ReadFile is capped at 1000 bytes; the copy must keep reading and still
    // produce all 100000 bytes.
    calls::Shorten(Call::ReadFile, 1, 1000);
    EXPECT_EQ(CopyFilesTo(0, (Scratch() + "\\r").c_str(), (Scratch() + "\\src").c_str(), list,
                          COPY_LISTED),
              0u);
    std::string got;
    EXPECT_TRUE(support::ReadFile(Scratch() + "\\r\\big.bin", &got));
    EXPECT_EQ(got, bytes);
  }
  {
    SCOPED_TRACE("short write");
    // A capped first WriteFile must make the copy report ERR_COPY_FAILED, with nothing left to
    // find under w.
    calls::Shorten(Call::WriteFile, 1, 1000);
    EXPECT_EQ(CopyFilesTo(0, (Scratch() + "\\w").c_str(), (Scratch() + "\\src").c_str(), list,
                          COPY_LISTED),
              ERR_COPY_FAILED);
    EXPECT_EQ(Tree(Scratch() + "\\w"), support::TreeMap{});
  }
  // Neither copy, the failed one included, may leave a CreateFileW handle open.
  EXPECT_EQ(calls::OpenHandles(), 0);
}

TEST(CallTable, NothingStaysHeldWhenAnOpeningCallFails) {
  support::MakeDirs(Scratch(), "t\\u");
  ASSERT_TRUE(support::WriteFile(Scratch() + "\\t\\u\\f.txt", "f"));
  // The first listing, of t, goes through; the second, of u, is denied.
  calls::Fail(Call::FindFirstFileW, 2, kInvalid, ERROR_ACCESS_DENIED);
  unsigned left = 0;
  // The removal returns 0 even though two directories stay, and reports them through left.
  EXPECT_EQ(RemoveDirectoryTreeEx((Scratch() + "\\t").c_str(), &left), 0u);
  EXPECT_EQ(left, 2u);  // u could not be listed: it and t stay
  EXPECT_EQ(calls::OpenListings(), 0);
  EXPECT_EQ(calls::LiveAllocations(), 0);

  // With QueryInterface failing, ShortcutCore still releases the link and ends its own
  // CoInitialize. csidl 0 makes the scratch directory the link folder as given.
  calls::Fail(Call::IShellLinkW_QueryInterface, 1, E_NOINTERFACE, 0);
  EXPECT_EQ(CreateShortcut(0, Scratch().c_str(), "C:\\Tools", "tool.exe", "Tool"),
            ERR_LINK_NO_PERSIST);
  EXPECT_EQ(calls::LiveInterfaces(), 0);
  EXPECT_EQ(calls::RuntimeInits(), 0);
}

}  // namespace
