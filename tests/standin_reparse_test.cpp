// Links in the stand-in: a host symbolic link inside the machine is a Windows
// link. It is listed and reported with the link flag, removed as itself, and a
// path goes through it only while its target lies inside the machine's drives.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using support::List;
using support::MakeDirs;
using support::ReadFile;
using support::Scratch;
using support::WriteFile;

// The attributes a link reports: reparse point plus directory when its target is a folder on the
// host, even one outside the machine such as "out", "esc" or "top"; otherwise reparse point plus
// archive, as with "fin", "fout", the dangling link and the two that point at each other.
constexpr DWORD kFolderLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kFileLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;

// lstat does not follow a link, so a dangling or circular link still counts as existing here.
bool HostExists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

// Everything below a host folder, links not followed: name -> mode, stored
// attributes and bytes (the text of a link).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Each value reads "mode|attributes|bytes"; a regular file holding "alpha" gives its mode, its
  // stored attribute text, then "alpha".
  std::map<std::string, std::string> out;
  // recursive_directory_iterator does not enter folder symlinks unless asked to, so a link appears
  // as one entry and what lies behind it is never walked.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    struct stat st;
    // An entry that cannot be stat'ed is skipped rather than failing the comparison.
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string v = std::to_string(st.st_mode) + "|";
    char attr[32] = {};
    // One byte of the zeroed buffer is held back so whatever getxattr reads stays null-terminated;
    // links are skipped because getxattr follows them and would report the target's attributes.
    if (!S_ISLNK(st.st_mode)) getxattr(path.c_str(), "user.winattr", attr, sizeof attr - 1);
    v += std::string(attr) + "|";
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      v += std::string(std::istreambuf_iterator<char>(in), {});
    } else if (S_ISLNK(st.st_mode)) {
      v += fs::read_symlink(e.path()).string();
    }
    // Keys are relative to the walked folder, so a link straight under it is keyed by its bare
    // name, such as "in".
    out[e.path().lexically_relative(dir).string()] = v;
  }
  return out;
}

// A scratch folder holding a folder with files, an outside folder beside the
// machine root, and one link of each kind.
class StandinReparse : public ::testing::Test {
 protected:
  // The scratch folder sits at root/C/scratch on the host, which the relative link texts below
  // rely on: "../scratch/data" stays beside it, and "../../C/scratch/data" climbs to the root and
  // back down.
  void SetUp() override {
    s_ = Scratch();
    host_ = standin::HostPathFor(s_);
    const std::string root = standin::HostRoot();
    outside_ = root + "-outside";
    // The twin's path has the root's length and matches it in every character but the last, so
    // only a full comparison of the last path component tells it apart from the root; a root
    // ending in '_' gets '~' so the two always differ.
    twin_ = root.substr(0, root.size() - 1) + (root.back() == '_' ? "~" : "_");
    fs::create_directories(outside_ + "/deep");
    fs::create_directories(twin_ + "/C/scratch/data");  // as long as the root
    std::ofstream(outside_ + "/canary") << "canary";
    // The three bytes include a zero and a 0xFF, so the snapshot compares binary content and not
    // just text up to the first null.
    std::ofstream(outside_ + "/deep/f.bin") << std::string("\0\x01\xFF", 3);
    MakeDirs(s_, "data\\sub");
    ASSERT_TRUE(WriteFile(s_ + "\\data\\a.txt", "alpha"));
    ASSERT_TRUE(WriteFile(s_ + "\\data\\sub\\b.txt", "beta"));
    ASSERT_TRUE(SetFileAttributesA((s_ + "\\data\\sub\\b.txt").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    // MakeLink takes two machine paths, while MakeHostLink below stores the given text as the host
    // link's target unchanged.
    ASSERT_TRUE(standin::MakeLink(s_ + "\\in", s_ + "\\data"));
    ASSERT_TRUE(standin::MakeLink(s_ + "\\fin", s_ + "\\data\\a.txt"));
    ASSERT_TRUE(standin::MakeLink(s_ + "\\dangling", s_ + "\\none"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\chain", "in/sub"));  // through a link
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\rel", "../scratch/data"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\viaroot", "../../C/scratch/data"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\abs", host_ + "/data"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\out", outside_));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\fout", outside_ + "/canary"));
    // From root/C/scratch, "../../.." leads above the root and "../.." to the root itself, which
    // is no drive.
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\esc", "../../.."));  // above the root
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\top", "../.."));     // the root: no drive
    // Out of the root and back in is refused too: nothing outside is looked at.
    const std::string base = root.substr(root.rfind('/') + 1);
    // This path leaves the root by its parent and re-enters it by the root's own folder name; the
    // expectations refuse it like any other exit.
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\back", "../../../" + base + "/C/scratch/data"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\twin", twin_ + "/C/scratch/data"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\loop1", "loop2"));
    ASSERT_TRUE(standin::MakeHostLink(s_ + "\\loop2", "loop1"));
    // Taken after all links exist; TearDown compares against it to show that no call in a test
    // wrote through a link to the outside folder.
    outsideBefore_ = Snapshot(outside_);
  }
  void TearDown() override {
    EXPECT_EQ(Snapshot(outside_), outsideBefore_) << "the outside folder changed";
    // The twin holds exactly C, C/scratch and C/scratch/data, three entries, so any file made
    // through the twin link would raise the count.
    EXPECT_EQ(Snapshot(twin_).size(), 3u) << "the twin folder changed";
    fs::remove_all(outside_);
    fs::remove_all(twin_);
  }

  std::string s_, host_, outside_, twin_;
  std::map<std::string, std::string> outsideBefore_;
};

TEST_F(StandinReparse, LinksAreListedAndReportedAsLinks) {
  const std::map<std::string, DWORD> want = {
      {"data", FILE_ATTRIBUTE_DIRECTORY},
      {"in", kFolderLink},
      {"chain", kFolderLink},
      {"rel", kFolderLink},
      {"viaroot", kFolderLink},
      {"back", kFolderLink},
      {"twin", kFolderLink},
      {"abs", kFolderLink},
      {"out", kFolderLink},
      {"esc", kFolderLink},
      {"top", kFolderLink},
      {"fin", kFileLink},
      {"fout", kFileLink},
      {"dangling", kFileLink},
      {"loop1", kFileLink},
      {"loop2", kFileLink},
  };
  // Attributes are asked of the link's own path, so these are the link's own flags and not its
  // target's.
  for (const auto& w : want) {
    EXPECT_EQ(GetFileAttributesA((s_ + "\\" + w.first).c_str()), w.second) << w.first;
  }
  // The listing shows each link as itself, with no size, and enters none.
  std::map<std::string, DWORD> listed;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((s_ + "\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    const std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    listed[name] = fd.dwFileAttributes;
    // Every entry, links included, reports a size of zero here.
    EXPECT_EQ(fd.nFileSizeLow, 0u) << name;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  EXPECT_EQ(listed, want);
  // The lookup by "OUT" matches the link case-insensitively but returns the name as stored, "out".
  h = FindFirstFileA((s_ + "\\OUT").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(std::string(fd.cFileName), "out");
  EXPECT_EQ(fd.dwFileAttributes, kFolderLink);
}

TEST_F(StandinReparse, PathsThroughALinkResolveOnlyInsideTheRoot) {
  const struct {
    const char* path;  // below the scratch folder
    DWORD attributes;  // INVALID_FILE_ATTRIBUTES: refused with `error`
    DWORD error;
  } lookups[] = {
      {"in\\a.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"IN\\SUB\\B.TXT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, 0},
      {"in\\sub", FILE_ATTRIBUTE_DIRECTORY, 0},
      {"chain\\b.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, 0},
      {"rel\\sub\\..\\a.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"abs\\a.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"viaroot\\a.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"back\\a.txt", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"twin\\a.txt", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"in\\none", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {"fin\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {"out\\canary", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"out\\deep\\f.bin", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"fout\\x", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"esc\\x", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"top\\C", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"dangling\\x", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"loop1\\x", INVALID_FILE_ATTRIBUTES, ERROR_CANT_RESOLVE_FILENAME},
  };
  for (const auto& c : lookups) {
    // Cleared first so an error left by an earlier lookup cannot satisfy this one's check; the
    // error is compared only for refused lookups.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA((s_ + "\\" + c.path).c_str()), c.attributes) << c.path;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
  }

  // Calls that open what a link leads to: inside, they reach the target.
  std::string bytes;
  EXPECT_TRUE(ReadFile(s_ + "\\fin", &bytes));
  EXPECT_EQ(bytes, "alpha");
  ASSERT_TRUE(WriteFile(s_ + "\\g.txt", "gamma"));
  // With overwriting allowed, the copy onto "fin" writes into data\a.txt and leaves the link
  // itself in place, as the later attribute check on "fin" shows.
  EXPECT_TRUE(CopyFileA((s_ + "\\g.txt").c_str(), (s_ + "\\fin").c_str(), FALSE));
  // The copy from the link takes the target's bytes and makes a plain file, which reports
  // FILE_ATTRIBUTE_ARCHIVE and not a link flag.
  EXPECT_TRUE(CopyFileA((s_ + "\\fin").c_str(), (s_ + "\\copy.txt").c_str(), TRUE));
  EXPECT_TRUE(CopyFileA((s_ + "\\g.txt").c_str(), (s_ + "\\in\\c.txt").c_str(), TRUE));
  EXPECT_TRUE(CreateDirectoryA((s_ + "\\in\\new").c_str(), nullptr));
  EXPECT_TRUE(ReadFile(s_ + "\\data\\a.txt", &bytes));
  EXPECT_EQ(bytes, "gamma") << "a copy onto a file link fills its target";
  HANDLE h =
      CreateFileA((s_ + "\\fin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD put = 0;
  // Writing "G" at offset 0 over "gamma" gives "Gamma", which proves the handle was opened on the
  // target's contents.
  EXPECT_TRUE(::WriteFile(h, "G", 1, &put, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  h = CreateFileA((s_ + "\\in\\h.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(ReadFile(s_ + "\\data\\a.txt", &bytes));
  EXPECT_EQ(bytes, "Gamma") << "a handle on a file link writes its target";
  EXPECT_EQ(GetFileAttributesA((s_ + "\\copy.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA((s_ + "\\fin").c_str()), kFileLink);
  EXPECT_EQ(List(s_ + "\\in"), (std::vector<std::string>{"a.txt", "c.txt", "h.txt", "new", "sub"}));
  // "in" and "data" list the same five names because both resolve to one host folder.
  EXPECT_EQ(List(s_ + "\\data"), List(s_ + "\\in"));

  // Outside, dangling or circular: refused, nothing made anywhere.
  WIN32_FIND_DATAA fd;
  // Any handle obtained is closed at once; the result only tells whether the open succeeded, and a
  // share mode of 0 asks for exclusive access.
  auto handleOpens = [&](const char* path, DWORD access, DWORD disposition) {
    HANDLE opened = CreateFileA((s_ + path).c_str(), access, 0, nullptr, disposition, 0, nullptr);
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    return opened != INVALID_HANDLE_VALUE;
  };
  const struct {
    const char* what;
    // std::function lets lambdas of different types share one array.
    std::function<bool()> call;
    DWORD error;
  } refused[] = {
      {"read a file link outside", [&] { return ReadFile(s_ + "\\fout", &bytes); },
       ERROR_ACCESS_DENIED},
      {"append to a dangling link",
       [&] {
         // Append mode would create the file if it were missing, so success here would mean
         // something had been made through the dangling link.
         FILE* f = _fsopen((s_ + "\\dangling").c_str(), "a", _SH_DENYNO);
         if (f) fclose(f);
         return f != nullptr;
       },
       ERROR_ACCESS_DENIED},
      {"copy from outside",
       [&] { return CopyFileA((s_ + "\\fout").c_str(), (s_ + "\\x.txt").c_str(), FALSE) != 0; },
       ERROR_ACCESS_DENIED},
      {"copy onto a file outside",
       [&] { return CopyFileA((s_ + "\\g.txt").c_str(), (s_ + "\\fout").c_str(), FALSE) != 0; },
       ERROR_ACCESS_DENIED},
      {"copy into a folder outside",
       [&] {
         return CopyFileA((s_ + "\\g.txt").c_str(), (s_ + "\\out\\g.txt").c_str(), FALSE) != 0;
       },
       ERROR_ACCESS_DENIED},
      {"copy onto a dangling link",
       [&] { return CopyFileA((s_ + "\\g.txt").c_str(), (s_ + "\\dangling").c_str(), FALSE) != 0; },
       ERROR_ACCESS_DENIED},
      {"open a file link outside",
       [&] { return handleOpens("\\fout", GENERIC_READ, OPEN_EXISTING); }, ERROR_ACCESS_DENIED},
      {"replace a file outside through a link",
       [&] { return handleOpens("\\fout", GENERIC_WRITE, CREATE_ALWAYS); }, ERROR_ACCESS_DENIED},
      {"make a file in a folder outside",
       [&] { return handleOpens("\\out\\new.txt", GENERIC_WRITE, CREATE_NEW); },
       ERROR_ACCESS_DENIED},
      {"make a file through a dangling link",
       [&] { return handleOpens("\\dangling", GENERIC_WRITE, OPEN_ALWAYS); }, ERROR_ACCESS_DENIED},
      {"open through a cycle", [&] { return handleOpens("\\loop1", GENERIC_READ, OPEN_EXISTING); },
       ERROR_CANT_RESOLVE_FILENAME},
      {"make a folder outside",
       [&] { return CreateDirectoryA((s_ + "\\out\\new").c_str(), nullptr) != 0; },
       ERROR_ACCESS_DENIED},
      {"make a folder over a link",
       [&] { return CreateDirectoryA((s_ + "\\in").c_str(), nullptr) != 0; }, ERROR_ALREADY_EXISTS},
      {"make a folder over a dangling link",
       [&] { return CreateDirectoryA((s_ + "\\dangling").c_str(), nullptr) != 0; },
       ERROR_ALREADY_EXISTS},
      {"list outside",
       [&] {
         HANDLE h = FindFirstFileA((s_ + "\\out\\*").c_str(), &fd);
         if (h != INVALID_HANDLE_VALUE) FindClose(h);
         return h != INVALID_HANDLE_VALUE;
       },
       ERROR_ACCESS_DENIED},
      {"list a cycle",
       [&] {
         HANDLE h = FindFirstFileA((s_ + "\\loop2\\*").c_str(), &fd);
         if (h != INVALID_HANDLE_VALUE) FindClose(h);
         return h != INVALID_HANDLE_VALUE;
       },
       ERROR_CANT_RESOLVE_FILENAME},
  };
  // The whole host root is snapshotted, links not followed, so that refusing any of these calls is
  // shown to leave nothing made or changed inside the machine; TearDown covers the outside and
  // twin folders.
  const auto before = Snapshot(standin::HostRoot());
  for (const auto& c : refused) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(Snapshot(standin::HostRoot()), before);
}

TEST_F(StandinReparse, RemovingALinkRemovesOnlyTheLink) {
  // Attributes can't be kept on a link: asking for none changes nothing, the
  // rest is refused, and the target is never touched.
  const struct {
    const char* link;
    DWORD attributes;
    BOOL ok;
  } sets[] = {
      {"fin", FILE_ATTRIBUTE_NORMAL, TRUE},    {"in", kFolderLink, TRUE},
      {"fin", FILE_ATTRIBUTE_READONLY, FALSE}, {"fout", FILE_ATTRIBUTE_READONLY, FALSE},
      {"out", FILE_ATTRIBUTE_HIDDEN, FALSE},   {"in", FILE_ATTRIBUTE_SYSTEM, FALSE},
  };
  const auto before = Snapshot(host_);
  for (const auto& c : sets) {
    SetLastError(0);
    // Only FILE_ATTRIBUTE_NORMAL and the link's own reported flags are accepted; any other flag is
    // refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(SetFileAttributesA((s_ + "\\" + c.link).c_str(), c.attributes), c.ok) << c.link;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.link;
    }
  }
  // Comparing the scratch folder's snapshot shows that no stored attribute of a target was written
  // through a link.
  EXPECT_EQ(Snapshot(host_), before);
  EXPECT_EQ(GetFileAttributesA((s_ + "\\fin").c_str()), kFileLink);

  enum Call { kDelete, kRemove };
  const struct {
    const char* link;
    Call call;
    DWORD error;  // 0: removed
  } removals[] = {
      {"in", kDelete, ERROR_ACCESS_DENIED},
      {"fin", kRemove, ERROR_DIRECTORY},
      {"dangling", kRemove, ERROR_DIRECTORY},
      {"chain", kRemove, 0},
      {"in", kRemove, 0},
      {"rel", kRemove, 0},
      {"abs", kRemove, 0},
      {"viaroot", kRemove, 0},
      {"back", kRemove, 0},
      {"twin", kRemove, 0},
      {"out", kRemove, 0},
      {"esc", kRemove, 0},
      {"top", kRemove, 0},
      {"fin", kDelete, 0},
      {"fout", kDelete, 0},
      {"dangling", kDelete, 0},
      {"loop1", kDelete, 0},
  };
  auto expected = Snapshot(host_);
  for (const auto& c : removals) {
    const std::string path = s_ + "\\" + c.link;
    SetLastError(0);
    const BOOL ok = c.call == kDelete ? DeleteFileA(path.c_str()) : RemoveDirectoryA(path.c_str());
    EXPECT_EQ(ok, c.error == 0) << c.link;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.link;
    }
    // Removing a link should drop exactly its one key, since Snapshot never walks behind it; any
    // other difference would mean a target was touched.
    if (ok) expected.erase(c.link);
    EXPECT_EQ(Snapshot(host_), expected) << "after " << c.link;
  }
  // Only "loop2" is never removed, so apart from "data" it alone remains.
  EXPECT_EQ(List(s_), (std::vector<std::string>{"data", "loop2"}));
  // "data" keeps exactly the a.txt and sub created in SetUp.
  EXPECT_EQ(List(s_ + "\\data"), (std::vector<std::string>{"a.txt", "sub"}));
}

TEST_F(StandinReparse, MakeLinkToATargetMadeLater) {
  ASSERT_TRUE(standin::MakeLink(s_ + "\\later", s_ + "\\future\\deep"));
  // The stored text is relative to the link's folder: "future/deep" rather than a path from the
  // root.
  const std::string text = fs::read_symlink(host_ + "/later").string();
  EXPECT_EQ(text, "future/deep") << "relative to the link's folder";
  EXPECT_EQ(GetFileAttributesA((s_ + "\\later").c_str()), kFileLink);
  EXPECT_FALSE(CreateDirectoryA((s_ + "\\later\\x").c_str(), nullptr));
  EXPECT_FALSE(HostExists(host_ + "/future"));
  MakeDirs(s_, "future\\deep");
  EXPECT_EQ(GetFileAttributesA((s_ + "\\later").c_str()), kFolderLink);
  // Once the target exists, the same link reports as a folder link and a folder made through it
  // lands at future/deep/x on the host.
  EXPECT_TRUE(CreateDirectoryA((s_ + "\\later\\x").c_str(), nullptr));
  EXPECT_TRUE(HostExists(host_ + "/future/deep/x"));

  // A link needs a free name in an existing folder.
  EXPECT_FALSE(standin::MakeLink(s_ + "\\in", s_ + "\\data"));
  EXPECT_FALSE(standin::MakeLink(s_ + "\\nofolder\\l", s_ + "\\data"));
  EXPECT_FALSE(standin::MakeHostLink(s_ + "\\data", outside_));
  // "out" leads outside the root, so no link can be placed inside it.
  EXPECT_FALSE(standin::MakeHostLink(s_ + "\\out\\l", outside_));
  // The refused MakeLink onto "in" left that link's stored text unchanged.
  EXPECT_EQ(fs::read_symlink(host_ + "/in").string(), "data");
}

}  // namespace
