// Name lookups while the host changes folders under the stand-in: whatever
// the stand-in keeps between calls (its index of a folder's names) must never
// hide a change made since, by a host tool, another process or itself, in
// the same clock tick or not, and must never lead a path out of the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

using support::Scratch;
using support::WriteFile;

std::string HostRead(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void HostWrite(const std::string& host, const std::string& bytes) {
  std::ofstream(host, std::ios::binary) << bytes;
}

// Every entry below a host folder, links not followed: relative path -> bytes
// ("<dir>" for a folder, "<link>" and its text for a link).
std::map<std::string, std::string> HostTree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().string().substr(dir.size() + 1);
    if (e.is_symlink()) {
      out[rel] = "<link>" + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "<dir>";
    } else {
      out[rel] = HostRead(e.path().string());
    }
  }
  return out;
}

// Makes the folder `win` with files f00.txt .. f19.txt
// (made on the host) and looks up missing names in it until the stand-in
// keeps its names indexed. Returns its host path.
std::string IndexedFolder(const std::string& win, support::Caller = {}) {
  EXPECT_TRUE(CreateDirectoryA(win.c_str(), nullptr)) << win;
  const std::string host = standin::HostPathFor(win);
  char name[16];
  for (int i = 0; i < 20; ++i) {
    snprintf(name, sizeof name, "/f%02d.txt", i);
    HostWrite(host + name, name);
  }
  const int before = standin::IndexedFolders();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(GetFileAttributesA((win + "\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(standin::IndexedFolders(), before + 1) << "the lookups below would not test the index";
  return host;
}

// What `lookup` (a path below the scratch folder) names: the host path below
// the scratch folder's host path, or "" when it names nothing.
std::string Names(const std::string& lookup, support::Caller = {}) {
  const std::string win = Scratch() + "\\" + lookup;
  if (GetFileAttributesA(win.c_str()) == INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << lookup;
    return "";
  }
  const std::string base = standin::HostPathFor(Scratch());
  const std::string host = standin::HostPathFor(win);
  return host.compare(0, base.size() + 1, base + "/") == 0 ? host.substr(base.size() + 1) : host;
}

// The last component of a host path.
std::string Base(const std::string& host) { return host.substr(host.rfind('/') + 1); }

TEST(StandinNames, ChangesBetweenTwoCallsAreSeen) {
  // Each change comes right after a call that used the index, within the
  // same clock tick as a rule, so the folder's times could not tell it.
  const struct {
    const char* what;
    std::function<void(const std::string& host, const std::string& win)> change;
    // Path below the scratch folder -> what it names below the scratch
    // folder's host path, "" for nothing; % stands for the case's folder.
    std::vector<std::pair<const char*, const char*>> lookups;
  } cases[] = {
      {"made on the host",
       [](const std::string& host, const std::string&) { HostWrite(host + "/Late.TXT", "x"); },
       {{"%\\LATE.txt", "%/Late.TXT"}, {"%\\late.txt", "%/Late.TXT"}, {"%\\F01.TXT", "%/f01.txt"}}},
      {"removed on the host",
       [](const std::string& host, const std::string&) { unlink((host + "/f05.txt").c_str()); },
       {{"%\\F05.TXT", ""}, {"%\\f05.txt", ""}, {"%\\F04.TXT", "%/f04.txt"}}},
      {"renamed on the host",
       [](const std::string& host, const std::string&) {
         rename((host + "/f06.txt").c_str(), (host + "/Moved.txt").c_str());
       },
       {{"%\\F06.TXT", ""}, {"%\\MOVED.TXT", "%/Moved.txt"}}},
      {"a twin that sorts first, made on the host",
       [](const std::string& host, const std::string&) { HostWrite(host + "/F07.txt", "x"); },
       {{"%\\f07.TXT", "%/F07.txt"}, {"%\\f07.txt", "%/f07.txt"}, {"%\\F07.TXT", "%/F07.txt"}}},
      {"the twin that sorted first, removed on the host",
       [](const std::string& host, const std::string&) {
         HostWrite(host + "/F07.txt", "x");
         EXPECT_EQ(Names(Base(host) + "\\f07.TXT"), Base(host) + "/F07.txt");
         unlink((host + "/F07.txt").c_str());
       },
       {{"%\\f07.TXT", "%/f07.txt"}}},
      {"made through the stand-in",
       [](const std::string&, const std::string& win) {
         EXPECT_TRUE(CreateDirectoryA((win + "\\Own").c_str(), nullptr));
         EXPECT_TRUE(CopyFileA((win + "\\f00.txt").c_str(), (win + "\\Copy.txt").c_str(), TRUE));
       },
       {{"%\\OWN", "%/Own"}, {"%\\copy.TXT", "%/Copy.txt"}}},
      {"made by another process",
       [](const std::string& host, const std::string&) {
         const std::string path = host + "/Child.txt";
         const pid_t pid = fork();
         if (pid == 0) _exit(creat(path.c_str(), 0666) >= 0 ? 0 : 1);
         int status = 0;
         EXPECT_EQ(waitpid(pid, &status, 0), pid);
         EXPECT_EQ(status, 0);
       },
       {{"%\\CHILD.TXT", "%/Child.txt"}}},
      {"the folder moved away and another made in its place",
       [](const std::string& host, const std::string&) {
         rename(host.c_str(), (host + "-old").c_str());
         mkdir(host.c_str(), 0777);
         HostWrite(host + "/Other.txt", "x");
       },
       {{"%\\F00.TXT", ""},
        {"%\\OTHER.TXT", "%/Other.txt"},
        {"%-old\\F00.TXT", "%-old/f00.txt"},
        {"%-old\\other.txt", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "c" + std::to_string(&c - cases);
    const std::string win = Scratch() + "\\" + folder;
    const std::string host = IndexedFolder(win);
    EXPECT_EQ(Names(folder + "\\F03.TXT"), folder + "/f03.txt");
    c.change(host, win);
    for (const auto& l : c.lookups) {
      std::string lookup = l.first, want = l.second;
      for (std::string* t : {&lookup, &want})
        if (t->find('%') != std::string::npos) t->replace(t->find('%'), 1, folder);
      EXPECT_EQ(Names(lookup), want) << lookup;
    }
  }
}

// The calls that make names act on what the host holds now.
TEST(StandinNames, CopiesAndNewFoldersFollowTheHost) {
  const std::string s = Scratch();
  const std::string win = s + "\\c";
  const std::string host = IndexedFolder(win);
  ASSERT_TRUE(WriteFile(s + "\\source.txt", "copy"));
  HostWrite(host + "/Late.TXT", "host");
  ASSERT_TRUE(CopyFileA((s + "\\source.txt").c_str(), (win + "\\LATE.txt").c_str(), FALSE));
  mkdir((host + "/Sub").c_str(), 0777);
  EXPECT_FALSE(CreateDirectoryA((win + "\\SUB").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  unlink((host + "/f05.txt").c_str());
  EXPECT_TRUE(CreateDirectoryA((win + "\\F05.TXT").c_str(), nullptr));
  rename((host + "/f06.txt").c_str(), (host + "/Six.txt").c_str());
  EXPECT_FALSE(CopyFileA((s + "\\source.txt").c_str(), (win + "\\SIX.TXT").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileA((s + "\\source.txt").c_str(), (win + "\\F06.TXT").c_str(), TRUE));
  // With twins on the host: the exact name, else the one that sorts first.
  HostWrite(host + "/F01.txt", "twin");
  ASSERT_TRUE(WriteFile(s + "\\exact.txt", "exact"));
  EXPECT_TRUE(CopyFileA((s + "\\exact.txt").c_str(), (win + "\\f01.txt").c_str(), FALSE));
  EXPECT_TRUE(CopyFileA((s + "\\source.txt").c_str(), (win + "\\F01.TXT").c_str(), FALSE));

  std::map<std::string, std::string> want;
  char name[16];
  for (int i = 0; i < 20; ++i) {
    snprintf(name, sizeof name, "f%02d.txt", i);
    want[name] = std::string("/") + name;
  }
  want.erase("f05.txt");
  want.erase("f06.txt");
  want["Late.TXT"] = "copy";
  want["Sub"] = "<dir>";
  want["F05.TXT"] = "<dir>";
  want["Six.txt"] = "/f06.txt";
  want["F06.TXT"] = "copy";
  want["f01.txt"] = "exact";
  want["F01.txt"] = "copy";
  EXPECT_EQ(HostTree(host), want);

  // The same in a folder too small to be indexed, where it is scanned.
  ASSERT_TRUE(CreateDirectoryA((s + "\\small").c_str(), nullptr));
  const std::string small = standin::HostPathFor(s + "\\small");
  HostWrite(small + "/DUP", "host");
  HostWrite(small + "/Dup", "host");
  EXPECT_TRUE(CopyFileA((s + "\\exact.txt").c_str(), (s + "\\small\\Dup").c_str(), FALSE));
  EXPECT_TRUE(CopyFileA((s + "\\source.txt").c_str(), (s + "\\small\\dup").c_str(), FALSE));
  EXPECT_FALSE(CreateDirectoryA((s + "\\small\\dUP").c_str(), nullptr));
  EXPECT_EQ(HostTree(small),
            (std::map<std::string, std::string>{{"DUP", "copy"}, {"Dup", "exact"}}));
}

// A child made by fork starts without the parent's index, and never takes the
// notifications the parent has not read yet.
TEST(StandinNames, ForkedChildrenLeaveTheParentsIndexAlone) {
  const std::string win = Scratch() + "\\c";
  const std::string host = IndexedFolder(win);
  HostWrite(host + "/Late.txt", "x");
  const pid_t pid = fork();
  if (pid == 0) {
    // Lookups in the same folder, the kind that reads notifications.
    const bool missing = GetFileAttributesA((win + "\\none").c_str()) == INVALID_FILE_ATTRIBUTES &&
                         GetFileAttributesA((win + "\\none").c_str()) == INVALID_FILE_ATTRIBUTES;
    const bool late = GetFileAttributesA((win + "\\LATE.TXT").c_str()) != INVALID_FILE_ATTRIBUTES;
    HostWrite(host + "/Child.txt", "x");
    _exit(missing && late ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Names("c\\LATE.TXT"), "c/Late.txt");
  EXPECT_EQ(Names("c\\CHILD.TXT"), "c/Child.txt");
  EXPECT_GE(standin::IndexedFolders(), 1);
}

// More changes than the kernel queues for us: the index is dropped, and the
// names are read again.
TEST(StandinNames, LostNotificationsDropTheIndex) {
  long queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  if (queued <= 0 || queued > 1000000) GTEST_SKIP() << "queue limit " << queued;
  const std::string win = Scratch() + "\\c";
  const std::string host = IndexedFolder(win);
  const std::string scratch = host + "/x";
  for (long i = 0; i < queued / 2 + 16; ++i) {
    close(creat(scratch.c_str(), 0666));
    unlink(scratch.c_str());
  }
  HostWrite(host + "/Final.txt", "x");
  unlink((host + "/f03.txt").c_str());
  EXPECT_EQ(Names("c\\FINAL.TXT"), "c/Final.txt");
  EXPECT_EQ(Names("c\\F03.TXT"), "");
  EXPECT_EQ(Names("c\\X"), "");
  EXPECT_EQ(Names("c\\F04.TXT"), "c/f04.txt");
}

// Nothing learnt about a path in one call carries it out of the machine in
// the next: a folder swapped on the host for a link to a folder outside
// the root is refused, and what lies there stays as it was.
TEST(StandinNames, NothingKeptLeadsOutOfTheRoot) {
  const std::string s = Scratch();
  const std::string win = s + "\\c";
  const std::string host = IndexedFolder(win);
  ASSERT_TRUE(WriteFile(s + "\\source.txt", "copy"));
  ASSERT_NE(GetFileAttributesA((win + "\\F01.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
  const std::string outside = standin::HostRoot() + "-outside";
  std::filesystem::create_directories(outside + "/sub");
  for (const char* f : {"/f01.txt", "/f02.txt", "/Late.txt", "/sub/f.txt"})
    HostWrite(outside + f, "outside");
  const auto before = HostTree(outside);

  ASSERT_EQ(rename(host.c_str(), (host + "-old").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), host.c_str()), 0);
  const std::string f01 = win + "\\F01.TXT";
  EXPECT_EQ(GetFileAttributesA(f01.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(DeleteFileA(f01.c_str()));
  EXPECT_FALSE(DeleteFileA((win + "\\f02.txt").c_str()));
  EXPECT_FALSE(SetFileAttributesA(f01.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(CopyFileA((s + "\\source.txt").c_str(), (win + "\\LATE.TXT").c_str(), FALSE));
  EXPECT_FALSE(CopyFileA((s + "\\source.txt").c_str(), (win + "\\new.txt").c_str(), FALSE));
  EXPECT_FALSE(CreateDirectoryA((win + "\\new").c_str(), nullptr));
  EXPECT_FALSE(RemoveDirectoryA((win + "\\SUB").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(win.c_str()));  // the link alone goes
  EXPECT_EQ(HostTree(outside), before);
  std::error_code ec;
  std::filesystem::remove_all(outside, ec);
}

// Descriptors the process holds now.
size_t OpenDescriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(fds), end(fds)));
}

// Every call, whether it succeeds or fails and however its path was taken,
// closes what it opened on the host.
TEST(StandinNames, CallsLeaveNoHostDescriptorsOpen) {
  const std::string s = Scratch();
  const std::string win = s + "\\c";
  const std::string host = IndexedFolder(win);
  const std::string f = win + "\\f01.txt";
  auto calls = [&]() -> ::testing::AssertionResult {
    for (const std::string& p : {f, win + "\\F01.TXT", win + "\\none", s + "\\no\\none",
                                 s + "\\LINK\\f01.txt", s + "\\link", win + "\\sub"}) {
      // The same fixture for every path: calls below remove some of it.
      HostWrite(host + "/f01.txt", "x");
      mkdir((host + "/sub").c_str(), 0777);
      if (GetFileAttributesA((s + "\\link").c_str()) == INVALID_FILE_ATTRIBUTES &&
          !support::MakeLink(s + "\\link", win)) {
        return ::testing::AssertionFailure() << "cannot make " << s << "\\link";
      }
      GetFileAttributesA(p.c_str());
      SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      CopyFileA(p.c_str(), (win + "\\copy.txt").c_str(), FALSE);
      CopyFileA(f.c_str(), p.c_str(), TRUE);
      CopyFileA(f.c_str(), (p + "\\x").c_str(), FALSE);
      WIN32_FIND_DATAA data;
      HANDLE h = FindFirstFileA((p + "\\*").c_str(), &data);
      if (h != INVALID_HANDLE_VALUE) FindClose(h);
      if (FILE* file = _fsopen(p.c_str(), "r", _SH_DENYNO)) fclose(file);
      CreateDirectoryA(p.c_str(), nullptr);
      CreateDirectoryA((p + "\\new").c_str(), nullptr);
      RemoveDirectoryA((p + "\\new").c_str());
      DeleteFileA((p + "-gone").c_str());
      DeleteFileA(p.c_str());
      RemoveDirectoryA(p.c_str());
    }
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(calls());  // whatever is kept for the process is made now
  const size_t before = OpenDescriptors();
  ASSERT_TRUE(calls());
  EXPECT_EQ(OpenDescriptors(), before);
}

// A machine whose root the host has since put behind a link: no path can be
// taken in one call then, and the component walk answers as before.
TEST(StandinNames, RootBehindAHostLink) {
  const std::string s = Scratch();
  const std::string win = s + "\\c";
  const std::string host = IndexedFolder(win);
  const std::string root = standin::HostRoot();
  ASSERT_EQ(rename(root.c_str(), (root + "-real").c_str()), 0);
  ASSERT_EQ(symlink((root + "-real").c_str(), root.c_str()), 0);
  HostWrite(host + "/Late.txt", "host");
  EXPECT_EQ(Names("c\\LATE.TXT"), "c/Late.txt");
  EXPECT_TRUE(CopyFileA((win + "\\F01.TXT").c_str(), (win + "\\late.txt").c_str(), FALSE));
  EXPECT_EQ(HostRead(host + "/Late.txt"), "/f01.txt");
  EXPECT_TRUE(CreateDirectoryA((win + "\\Made").c_str(), nullptr));
  EXPECT_TRUE(DeleteFileA((win + "\\F02.TXT").c_str()));
  EXPECT_EQ(Names("c\\MADE"), "c/Made");
  EXPECT_EQ(Names("c\\f02.txt"), "");
  EXPECT_EQ(support::List(win).size(), 21u);
  ASSERT_EQ(unlink(root.c_str()), 0);
  ASSERT_EQ(rename((root + "-real").c_str(), root.c_str()), 0);
}

}  // namespace
