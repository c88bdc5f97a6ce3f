// Replacing files: the old target stays whole until the new one takes its name
// in one step, whatever fails before that; what is in use is replaced (or
// deleted) at the next restart when the caller opts in, and not otherwise.
#include "tests/replace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/support.h"

#ifndef _WIN32
#include "platform/standin/control.h"
#endif

namespace replace {
namespace {

using calls::Call;
using support::Exists;
using support::List;
using support::MakeDirs;
using support::Scratch;
using support::Tree;
using support::TreeMap;
using support::WriteFile;
using Names = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const long long kInvalid = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// n bytes that differ from one seed to another and along the file, so that a
// piece in the wrong place, or of the wrong file, shows.
std::string Bytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  return support::ReadFile(path, &bytes) ? bytes : "<unreadable>";
}

// Byte for byte, saying where they part rather than printing megabytes.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected, first difference at byte " << at
                                       << (got.size() < 64 ? " (\"" + got + "\")" : "");
}

// Opens path as a program that uses it would, sharing it with nobody.
HANDLE Hold(const std::string& path) {
  return CreateFileW(support::W(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// What the file held as h holds, read through h from where it stands (nobody
// else can read it).
std::string ReadThrough(HANDLE h) {
  std::string out;
  std::vector<char> buf(1 << 16);
  DWORD got = 0;
  while (::ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got > 0) {
    out.append(buf.data(), got);
  }
  return out;
}

void Close(std::vector<HANDLE>* held) {
  for (HANDLE h : *held) CloseHandle(h);
  held->clear();
}

// The copy's temporary in dir, "" when there is none.
std::string TemporaryIn(const std::string& dir) {
  for (const std::string& name : List(dir)) {
    if (name.rfind("~setuplib-", 0) == 0) return name;
  }
  return "";
}

// The renames recorded for the restart after the first `had`.
Pairs RecordedSince(size_t had) {
  Pairs all = support::PendingRenames();
  all.erase(all.begin(), all.begin() + static_cast<long>(std::min(had, all.size())));
  return all;
}

// Those that name something below dir.
Pairs RecordedBelow(const std::string& dir) {
  Pairs out;
  for (const auto& p : support::PendingRenames()) {
    if (p.first.find(dir + "\\") != std::string::npos) out.push_back(p);
  }
  return out;
}

std::string Nt(const std::string& path) { return "\\??\\" + path; }

unsigned CopyListed(const std::string& dest, const std::string& src, const char* name,
                    unsigned mode) {
  const char* list[] = {name, nullptr};
  return CopyFilesTo(0, dest.c_str(), src.c_str(), list, mode);
}

// Read-only leftovers would keep the next run from clearing the scratch folder.
void ClearAttributes(const std::string& dir) {
  for (const std::string& name : List(dir)) {
    const std::string path = dir + "\\" + name;
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) continue;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
      ClearAttributes(path);
    } else {
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

// ---- The old target intact on every failure --------------------------------------------

const std::string kNew = Bytes(1536 * 1024 + 123, 1);  // several buffers and a tail
const std::string kOld = Bytes(300 * 1024 + 7, 2);

enum class Kind { kPlain, kReadOnly, kHidden, kMissing };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kPlain:
      return "plain target";
    case Kind::kReadOnly:
      return "read-only target";
    case Kind::kHidden:
      return "hidden target";
    case Kind::kMissing:
      return "new target";
  }
  return "";
}

// src\big.bin (kNew) to be copied over dest\big.bin, with dest\other.txt
// beside it.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = Scratch() + "\\src";
    dest_ = Scratch() + "\\dest";
    target_ = dest_ + "\\big.bin";
    MakeDirs(Scratch(), "src");
    MakeDirs(Scratch(), "dest");
    ASSERT_TRUE(WriteFile(src_ + "\\big.bin", kNew));
    ASSERT_TRUE(WriteFile(dest_ + "\\other.txt", "beside"));
    had_ = support::PendingRenames().size();
  }
  void TearDown() override {
    support::ForgetPendingRenames(had_);
    ClearAttributes(Scratch());
  }

  // Lays the target out as kind holds it (kOld).
  ::testing::AssertionResult Lay(Kind kind) {
    SetFileAttributesA(target_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(target_.c_str());
    if (kind == Kind::kMissing) {
      if (Exists(target_)) return ::testing::AssertionFailure() << target_ << " stays";
      return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult written = WriteFile(target_, kOld);
    if (!written) return written;
    const DWORD mark = kind == Kind::kReadOnly ? FILE_ATTRIBUTE_READONLY
                       : kind == Kind::kHidden ? FILE_ATTRIBUTE_HIDDEN
                                               : 0;
    if (mark && (!SetFileAttributesA(target_.c_str(), mark) ||
                 (GetFileAttributesA(target_.c_str()) & mark) != mark)) {
      return ::testing::AssertionFailure() << "the platform keeps no mark " << mark;
    }
    return ::testing::AssertionSuccess();
  }

  unsigned CopyBig(unsigned mode = COPY_LISTED) { return CopyListed(dest_, src_, "big.bin", mode); }

  std::string src_, dest_, target_;
  size_t had_ = 0;
};

TEST_F(Replace, OldTargetStaysWholeWhenAStepBeforeTheReplacementFails) {
  // One replacement's calls: its CreateFileW calls end with the source's and
  // the temporary's, and its reads and writes are the only ones.
  ASSERT_TRUE(Lay(Kind::kPlain));
  calls::ResetCounts();
  ASSERT_EQ(CopyBig(), 0u);
  ASSERT_TRUE(Same(Contents(target_), kNew));
  const unsigned creates = static_cast<unsigned>(calls::Count(Call::CreateFileW));
  const unsigned reads = static_cast<unsigned>(calls::Count(Call::ReadFile));
  const unsigned writes = static_cast<unsigned>(calls::Count(Call::WriteFile));
  ASSERT_GE(creates, 2u);
  ASSERT_GE(writes, 2u) << "the source takes more than one buffer";
  ASSERT_EQ(reads, writes + 1) << "a last read finds the end";

  struct Point {
    std::string what;
    std::function<void()> arm;
  };
  std::vector<Point> points = {
      {"source not opened",
       [=] { calls::Fail(Call::CreateFileW, creates - 1, kInvalid, ERROR_SHARING_VIOLATION); }},
      {"temporary not made",
       [=] { calls::Fail(Call::CreateFileW, creates, kInvalid, ERROR_ACCESS_DENIED); }},
      {"time not set", [] { calls::Fail(Call::SetFileTime, 1, FALSE, ERROR_ACCESS_DENIED); }},
      // A close that reports a write the platform had deferred.
      {"temporary's close fails",
       [=] {
         calls::Before(Call::CreateFileW, creates,
                       [] { calls::FailAfter(Call::CloseHandle, 1, FALSE, ERROR_DISK_FULL); });
       }},
      // Refused also once read-only or hidden are cleared from the target.
      {"replacement refused",
       [] { calls::Fail(Call::MoveFileExW, 1, FALSE, ERROR_ACCESS_DENIED, true); }},
  };
  for (unsigned n = 1; n <= reads; ++n) {
    points.push_back({"read " + std::to_string(n) + " fails",
                      [n] { calls::Fail(Call::ReadFile, n, FALSE, ERROR_INVALID_FUNCTION); }});
  }
  for (unsigned n = 1; n <= writes; ++n) {
    points.push_back({"write " + std::to_string(n) + " fails",
                      [n] { calls::Fail(Call::WriteFile, n, FALSE, ERROR_DISK_FULL); }});
    points.push_back({"write " + std::to_string(n) + " comes up short",
                      [n] { calls::Shorten(Call::WriteFile, n, 100); }});
  }

  for (Kind kind : {Kind::kPlain, Kind::kReadOnly, Kind::kHidden, Kind::kMissing}) {
    for (const Point& point : points) {
      SCOPED_TRACE(std::string(NameOf(kind)) + ", " + point.what);
      ASSERT_TRUE(Lay(kind));
      const DWORD attrs = GetFileAttributesA(target_.c_str());
      const Names names = List(dest_);
      point.arm();
      EXPECT_EQ(CopyBig(), ERR_COPY_FAILED);
      calls::ClearFaults();
      EXPECT_EQ(List(dest_), names) << "no temporary left";
      EXPECT_EQ(GetFileAttributesA(target_.c_str()), attrs);
      if (kind == Kind::kMissing) {
        EXPECT_FALSE(Exists(target_));
      } else {
        EXPECT_TRUE(Same(Contents(target_), kOld));
      }
      EXPECT_EQ(Contents(dest_ + "\\other.txt"), "beside");
      EXPECT_EQ(calls::Holding(), "");
    }
  }
}

// A read that brings less than was asked is no end of file: the copy reads on
// until the platform gives nothing.
TEST_F(Replace, ShortReadIsNotTheEnd) {
  ASSERT_TRUE(Lay(Kind::kPlain));
  calls::Shorten(Call::ReadFile, 1, 1000);
  EXPECT_EQ(CopyBig(), 0u);
  calls::ClearFaults();
  EXPECT_TRUE(Same(Contents(target_), kNew));
  EXPECT_EQ(List(dest_), (Names{"big.bin", "other.txt"}));
}

// ---- In use ---------------------------------------------------------------------------

// A target in use: without the caller's leave the copy fails and changes
// nothing; with it, in every mode, the new contents wait in the temporary
// beside the target and the replacement is recorded for the restart. The
// other files are copied either way.
TEST_F(Replace, TargetInUseWithAndWithoutTheRestartsLeave) {
  ASSERT_TRUE(WriteFile(src_ + "\\free.txt", "free"));
  const char* listed[] = {"big.bin", "free.txt", nullptr};
  const char* patterns[] = {"*.bin", "free.*", nullptr};
  struct Case {
    unsigned mode;
    const char** list;
    unsigned result;
  };
  const Case cases[] = {
      {COPY_LISTED, listed, ERR_COPY_FAILED},
      {COPY_TREE, nullptr, ERR_COPY_FAILED},
      {COPY_LISTED | COPY_AT_RESTART, listed, RESTART_REQUIRED},
      {COPY_PATTERNS | COPY_AT_RESTART, patterns, RESTART_REQUIRED},
      {COPY_ALL_FILES | COPY_AT_RESTART, nullptr, RESTART_REQUIRED},
      {COPY_TREE | COPY_AT_RESTART, nullptr, RESTART_REQUIRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(Lay(Kind::kPlain));
    DeleteFileA((dest_ + "\\free.txt").c_str());
    const size_t had = support::PendingRenames().size();
    HANDLE held = Hold(target_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const unsigned result = CopyFilesTo(0, dest_.c_str(), src_.c_str(), c.list, c.mode);
    const std::string seen = ReadThrough(held);
    CloseHandle(held);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(Same(seen, kOld));
    EXPECT_TRUE(Same(Contents(target_), kOld));
    EXPECT_EQ(Contents(dest_ + "\\free.txt"), "free");
    const std::string temp = TemporaryIn(dest_);
    if (c.result == RESTART_REQUIRED) {
      ASSERT_NE(temp, "");
      EXPECT_EQ(List(dest_), (Names{"big.bin", "free.txt", "other.txt", temp}));
      EXPECT_TRUE(Same(Contents(dest_ + "\\" + temp), kNew));
      EXPECT_EQ(RecordedSince(had), (Pairs{{Nt(dest_ + "\\" + temp), "!" + Nt(target_)}}));
      support::ForgetPendingRenames(had);
      EXPECT_TRUE(DeleteFileA((dest_ + "\\" + temp).c_str()));
    } else {
      EXPECT_EQ(List(dest_), (Names{"big.bin", "free.txt", "other.txt"}));
      EXPECT_EQ(RecordedSince(had), Pairs{});
    }
    EXPECT_EQ(calls::Holding(), "");
  }
}

// A source another program is writing (a log, open for writing and sharing
// reads) is copied as it stands.
TEST_F(Replace, SourceBeingWrittenIsCopied) {
  const std::string log = src_ + "\\setup.log";
  HANDLE writer = CreateFileW(support::W(log).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::string line = "step 1 done\r\n";
  DWORD put = 0;
  EXPECT_TRUE(::WriteFile(writer, line.data(), static_cast<DWORD>(line.size()), &put, nullptr));
  EXPECT_EQ(CopyListed(dest_, src_, "setup.log", COPY_LISTED), 0u);
  // The copy kept nothing open: the writer goes on.
  EXPECT_TRUE(::WriteFile(writer, line.data(), static_cast<DWORD>(line.size()), &put, nullptr));
  CloseHandle(writer);
  EXPECT_EQ(Contents(dest_ + "\\setup.log"), line);
  EXPECT_EQ(Contents(log), line + line);
}

// A temporary that a killed copy left (read-only, even) is cleared by the next
// copy of its target, and never copied as a file of a folder.
TEST_F(Replace, LeftoverTemporaries) {
  ASSERT_TRUE(Lay(Kind::kPlain));
  // Its name, as a copy of big.bin makes it: seen just before it takes the
  // target's place.
  std::string temp;
  calls::Before(Call::MoveFileExW, 1, [&] { temp = TemporaryIn(dest_); });
  ASSERT_EQ(CopyBig(), 0u);
  calls::ClearFaults();
  ASSERT_NE(temp, "");
  ASSERT_EQ(temp.size(), std::string("~setuplib-01234567.tmp").size()) << temp;

  ASSERT_TRUE(Lay(Kind::kPlain));
  ASSERT_TRUE(WriteFile(dest_ + "\\" + temp, "half a copy"));
  ASSERT_TRUE(SetFileAttributesA((dest_ + "\\" + temp).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CopyBig(), 0u);
  EXPECT_EQ(List(dest_), (Names{"big.bin", "other.txt"}));
  EXPECT_TRUE(Same(Contents(target_), kNew));

  // In a folder that is copied whole, at any level; a name that only looks
  // like one is a file like any other.
  const std::string tree = Scratch() + "\\tree";
  MakeDirs(Scratch(), "tree\\sub");
  ASSERT_TRUE(WriteFile(tree + "\\a.txt", "a"));
  ASSERT_TRUE(WriteFile(tree + "\\sub\\b.txt", "b"));
  ASSERT_TRUE(WriteFile(tree + "\\" + temp, "left"));
  ASSERT_TRUE(SetFileAttributesA((tree + "\\" + temp).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteFile(tree + "\\sub\\~setuplib-0badf00d.tmp", "left"));
  ASSERT_TRUE(WriteFile(tree + "\\~setuplib-notes.tmp", "mine"));
  const std::string all = Scratch() + "\\all";
  EXPECT_EQ(CopyFilesTo(0, all.c_str(), tree.c_str(), nullptr, COPY_ALL_FILES), 0u);
  EXPECT_EQ(Tree(all), (TreeMap{{"a.txt", "a"}, {"~setuplib-notes.tmp", "mine"}}));
  const std::string whole = Scratch() + "\\whole";
  EXPECT_EQ(CopyFilesTo(0, whole.c_str(), tree.c_str(), nullptr, COPY_TREE), 0u);
  EXPECT_EQ(
      Tree(whole),
      (TreeMap{
          {"a.txt", "a"}, {"sub", "<dir>"}, {"sub\\b.txt", "b"}, {"~setuplib-notes.tmp", "mine"}}));
}

// ---- At the restart ----------------------------------------------------------------------

// The layout of ScheduleAll below dir: what it holds before and, for
// ExpectRestartDone, after the restart.
const std::string kNewApp = "new app";
const std::string kOldApp = "old app";

TreeMap Laid() {
  return {{"src", "<dir>"},
          {"src\\app.dll", kNewApp},
          {"dest", "<dir>"},
          {"dest\\app.dll", kOldApp},
          {"dest\\readme.txt", "beside"},
          {"del", "<dir>"},
          {"del\\held.log", "log"},
          {"del\\keep.txt", "keep"},
          {"tree", "<dir>"},
          {"tree\\a.txt", "a"},
          {"tree\\other", "<dir>"},
          {"tree\\other\\c.txt", "c"},
          {"tree\\sub", "<dir>"},
          {"tree\\sub\\b.txt", "b"},
          {"tree\\sub\\deeper", "<dir>"},
          {"tree\\sub\\deeper\\held.dat", "held"}};
}

// Lays it out below dir and holds dest\app.dll, del\held.log and
// tree\sub\deeper\held.dat; empty when any of that failed.
std::vector<HANDLE> LayAndHold(const std::string& dir, support::Caller = {}) {
  std::vector<HANDLE> held;
  for (const auto& [rel, bytes] : Laid()) {
    const bool made = bytes == "<dir>" ? CreateDirectoryA((dir + "\\" + rel).c_str(), nullptr) != 0
                                       : static_cast<bool>(WriteFile(dir + "\\" + rel, bytes));
    if (!made) {
      ADD_FAILURE() << "cannot lay out " << rel;
      return held;
    }
  }
  for (const char* rel : {"dest\\app.dll", "del\\held.log", "tree\\sub\\deeper\\held.dat"}) {
    HANDLE h = Hold(dir + "\\" + rel);
    if (h == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot hold " << rel;
      Close(&held);
      return held;
    }
    held.push_back(h);
  }
  return held;
}

TEST(AtRestart, ScheduledAndNotYetDone) {
  const std::string dir = Scratch();
  const size_t had = support::PendingRenames().size();
  std::vector<HANDLE> held = ScheduleAll(dir);
  Close(&held);
  support::ForgetPendingRenames(had);
}

// While it lives the platform refuses to record anything for the restart, as
// for a user without rights to the machine's registry: natively the
// stand-in's setting, under Wine the key that keeps the list made readable
// only (and its security given back afterwards).
class RecordingRefused {
 public:
  RecordingRefused();
  ~RecordingRefused();
  bool refused() const { return refused_; }

 private:
  bool refused_ = false;
#ifdef _WIN32
  HKEY key_ = nullptr;
  std::vector<BYTE> old_;
#endif
};

#ifdef _WIN32
RecordingRefused::RecordingRefused() {
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) {
    key_ = nullptr;
    return;
  }
  DWORD size = 0;
  RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
  old_.resize(size);
  if (size == 0 ||
      RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, old_.data(), &size) != ERROR_SUCCESS) {
    return;
  }
  // Everyone may read the key and its security, and give the old one back.
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof everyone;
  if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize)) return;
  std::vector<BYTE> acl(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sidSize);
  PACL dacl = reinterpret_cast<PACL>(acl.data());
  SECURITY_DESCRIPTOR sd;
  refused_ =
      InitializeAcl(dacl, static_cast<DWORD>(acl.size()), ACL_REVISION) &&
      AddAccessAllowedAce(dacl, ACL_REVISION, KEY_READ | READ_CONTROL | WRITE_DAC, everyone) &&
      InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE) &&
      RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
}

RecordingRefused::~RecordingRefused() {
  if (refused_) {
    EXPECT_EQ(RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, old_.data()), ERROR_SUCCESS);
  }
  if (key_) RegCloseKey(key_);
}
#else
RecordingRefused::RecordingRefused() {
  standin::SetPendingRenamesWritable(false);
  refused_ = true;
}

RecordingRefused::~RecordingRefused() { standin::SetPendingRenamesWritable(true); }
#endif

// Recording for the restart refused: each operation reports the failure it
// is, and what it was given stays as it was, with no temporary left.
TEST(AtRestart, RefusedRecordingIsTheFailure) {
  const std::string dir = Scratch();
  const size_t had = support::PendingRenames().size();
  std::vector<HANDLE> held = LayAndHold(dir);
  ASSERT_EQ(held.size(), 3u);
  unsigned remaining = 99, scheduled = 99;
  {
    RecordingRefused refused;
    ASSERT_TRUE(refused.refused());
    EXPECT_EQ(CopyListed(dir + "\\dest", dir + "\\src", "app.dll", COPY_LISTED | COPY_AT_RESTART),
              ERR_COPY_FAILED);
    EXPECT_EQ(List(dir + "\\dest"), (Names{"app.dll", "readme.txt"}));
    EXPECT_EQ(ReadThrough(held[0]), kOldApp);
    // Wine's refusal gives no reason: the deletion's own (in use) stands.
    WINE_DIFFERS(DeleteOneFileAtRestart((dir + "\\del\\held.log").c_str()),
                 ERR_DELETE_FAILED | ERROR_SHARING_VIOLATION,
                 ERR_DELETE_FAILED | ERROR_ACCESS_DENIED);
    EXPECT_EQ(RemoveDirectoryTreeAtRestart((dir + "\\tree").c_str(), &remaining, &scheduled), 0u);
  }
  EXPECT_EQ(remaining, 4u) << "the held file and the three folders holding it";
  EXPECT_EQ(scheduled, 0u);
  Close(&held);

  TreeMap want = Laid();
  for (const char* gone : {"tree\\a.txt", "tree\\other", "tree\\other\\c.txt", "tree\\sub\\b.txt"})
    want.erase(gone);
  EXPECT_EQ(Tree(dir), want);
  EXPECT_EQ(RecordedSince(had), Pairs{});
  // Recorded again once that is allowed.
  EXPECT_TRUE(MoveFileExA((dir + "\\del\\keep.txt").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(RecordedSince(had).size(), 1u);
  support::ForgetPendingRenames(had);
}

// tests/restart/run-restart under Wine: one process schedules, the prefix
// restarts (wineboot -r), a second process checks. Both skip without
// NORVEK_RESTART_DIR, the folder (C:\...) they work in.
TEST(AcrossRestart, Schedule) {
  const char* dir = getenv("NORVEK_RESTART_DIR");
  if (!dir) GTEST_SKIP() << "NORVEK_RESTART_DIR is not set (tests/restart/run-restart sets it)";
  ASSERT_TRUE(CreateDirectoryA(dir, nullptr)) << dir << " must be new";
  std::vector<HANDLE> held = ScheduleAll(dir);
  Close(&held);
}

TEST(AcrossRestart, Check) {
  const char* dir = getenv("NORVEK_RESTART_DIR");
  if (!dir) GTEST_SKIP() << "NORVEK_RESTART_DIR is not set (tests/restart/run-restart sets it)";
  ExpectRestartDone(dir);
}

// tests/restart/run-full-volume under Wine: NORVEK_FULL_DRIVE names a drive of
// 1 MB (a tmpfs). Natively: tests/standin_replace_test.cpp.
TEST(FullVolume, ReplacementThatDoesNotFitLeavesTheOldFile) {
  const char* drive = getenv("NORVEK_FULL_DRIVE");
  if (!drive)
    GTEST_SKIP() << "NORVEK_FULL_DRIVE is not set (tests/restart/run-full-volume sets it)";
  ExpectFullVolumeKeepsTheOldFile(drive);
}

}  // namespace

std::vector<HANDLE> ScheduleAll(const std::string& dir, support::Caller) {
  std::vector<HANDLE> held = LayAndHold(dir);
  if (held.size() != 3) return held;
  const size_t had = support::PendingRenames().size();
  const std::string dest = dir + "\\dest";

  EXPECT_EQ(CopyListed(dest, dir + "\\src", "app.dll", COPY_LISTED | COPY_AT_RESTART),
            RESTART_REQUIRED);
  const std::string temp = TemporaryIn(dest);
  EXPECT_NE(temp, "");
  EXPECT_EQ(Contents(dest + "\\" + temp), kNewApp);
  EXPECT_EQ(ReadThrough(held[0]), kOldApp);

  EXPECT_EQ(DeleteOneFileAtRestart((dir + "\\del\\held.log").c_str()), RESTART_REQUIRED);

  unsigned remaining = 99, scheduled = 99;
  EXPECT_EQ(RemoveDirectoryTreeAtRestart((dir + "\\tree").c_str(), &remaining, &scheduled),
            RESTART_REQUIRED);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(scheduled, 4u) << "the held file and the three folders holding it";

  // Nothing that waits has moved; what could go now has gone.
  TreeMap want = Laid();
  for (const char* gone : {"tree\\a.txt", "tree\\other", "tree\\other\\c.txt", "tree\\sub\\b.txt"})
    want.erase(gone);
  want["dest\\" + temp] = kNewApp;
  for (const char* held_ : {"dest\\app.dll", "del\\held.log", "tree\\sub\\deeper\\held.dat"})
    want[held_] = "<unreadable>";
  EXPECT_EQ(Tree(dir), want);

  const std::string nt = Nt(dir);
  EXPECT_EQ(RecordedSince(had), (Pairs{{nt + "\\dest\\" + temp, "!" + nt + "\\dest\\app.dll"},
                                       {nt + "\\del\\held.log", ""},
                                       {nt + "\\tree\\sub\\deeper\\held.dat", ""},
                                       {nt + "\\tree\\sub\\deeper", ""},
                                       {nt + "\\tree\\sub", ""},
                                       {nt + "\\tree", ""}}));
  return held;
}

void ExpectRestartDone(const std::string& dir, support::Caller) {
  TreeMap want = Laid();
  for (auto it = want.begin(); it != want.end();) {
    it = it->first.rfind("tree", 0) == 0 ? want.erase(it) : std::next(it);
  }
  want.erase("del\\held.log");
  want["dest\\app.dll"] = kNewApp;
  EXPECT_EQ(Tree(dir), want);
  EXPECT_EQ(RecordedBelow(dir), Pairs{});
}

void ExpectFullVolumeKeepsTheOldFile(const std::string& drive, support::Caller) {
  const std::string app = drive + "\\app";
  const std::string old = Bytes(300 * 1024, 3);
  EXPECT_TRUE(CreateDirectoryA(app.c_str(), nullptr)) << app;
  EXPECT_TRUE(WriteFile(app + "\\big.bin", old));
  const std::string src = Scratch() + "\\big-source";
  EXPECT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
  EXPECT_TRUE(WriteFile(src + "\\big.bin", Bytes(2 * 1024 * 1024, 4)));
  ULARGE_INTEGER before = {}, after = {};
  EXPECT_TRUE(GetDiskFreeSpaceExA((drive + "\\").c_str(), &before, nullptr, nullptr));
  EXPECT_LT(before.QuadPart, 2u * 1024 * 1024) << "the volume has room for the source";

  for (unsigned mode : {COPY_LISTED, COPY_TREE}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(CopyListed(app, src, "big.bin", mode), ERR_COPY_FAILED);
    EXPECT_EQ(List(app), Names{"big.bin"});
    EXPECT_TRUE(Same(Contents(app + "\\big.bin"), old));
    EXPECT_TRUE(GetDiskFreeSpaceExA((drive + "\\").c_str(), &after, nullptr, nullptr));
    EXPECT_EQ(after.QuadPart, before.QuadPart) << "nothing left on the volume";
  }
  DeleteFileA((app + "\\big.bin").c_str());
  RemoveDirectoryA(app.c_str());
}

}  // namespace replace
