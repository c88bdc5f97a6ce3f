// Renames on the stand-in where the machine's own controls or a second drive
// are needed: the restart that carries out recorded renames, a registry the
// user may not write, moves across drives, and deletions that follow a rename.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

using support::Exists;
using support::Scratch;
using support::Tree;
using support::TreeMap;
using support::WriteFile;

using Pairs = std::vector<std::pair<std::string, std::string>>;

BOOL Move(const std::string& from, const std::string& to, DWORD flags) {
  SetLastError(0);
  return MoveFileExA(from.c_str(), to.c_str(), flags);
}

TEST(StandinRenames, RestartCarriesOutTheRecordedRenamesInOrder) {
  const std::string s = Scratch();
  for (const char* name : {"a", "b", "c", "taken", "ro"})
    ASSERT_TRUE(WriteFile(s + "\\" + name, name));
  ASSERT_TRUE(SetFileAttributesA((s + "\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
  support::MakeDirs(s, "empty");
  support::MakeDirs(s, "full");
  ASSERT_TRUE(WriteFile(s + "\\full\\in", "in"));
  const DWORD kLater = MOVEFILE_DELAY_UNTIL_REBOOT, kReplace = MOVEFILE_REPLACE_EXISTING;
  const struct {
    const char* from;
    const char* to;  // null: a deletion
    DWORD flags;
  } recorded[] = {
      {"a", "a2", kLater},                // a rename
      {"a2", "a3", kLater},               // of what the one before made
      {"b", "taken", kLater},             // left alone: the target exists
      {"c", "taken", kLater | kReplace},  // replaces it
      {"ro", nullptr, kLater},            // a read-only file goes too
      {"empty", nullptr, kLater},         //
      {"full", nullptr, kLater},          // a folder that holds anything stays
      {"none", "x", kLater},              // nothing to rename
  };
  for (const auto& r : recorded) {
    SetLastError(0);
    EXPECT_TRUE(MoveFileExA((s + "\\" + r.from).c_str(), r.to ? (s + "\\" + r.to).c_str() : nullptr,
                            r.flags))
        << r.from << " error " << GetLastError();
  }
  // A control character names nothing, and is not recorded.
  EXPECT_FALSE(Move(s + "\\a\nb", s + "\\x", kLater));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(standin::PendingRenames().size(), 8u);
  EXPECT_EQ(standin::PendingRenames()[3],
            Pairs::value_type("\\??\\" + s + "\\c", "!\\??\\" + s + "\\taken"));
  EXPECT_TRUE(Exists(s + "\\a")) << "nothing moves before the restart";

  EXPECT_FALSE(standin::Restart()) << "b, full and none could not be carried out";
  const TreeMap want = {
      {"a3", "a"}, {"b", "b"}, {"taken", "c"}, {"full", "<dir>"}, {"full\\in", "in"}};
  EXPECT_EQ(Tree(s), want);
  EXPECT_TRUE(standin::PendingRenames().empty());
  EXPECT_TRUE(standin::Restart()) << "nothing left to do";
}

TEST(StandinRenames, AUserWhoMayNotWriteTheRegistryRecordsNothing) {
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\a", "a"));
  standin::SetPendingRenamesWritable(false);
  EXPECT_EQ(standin::GetSetting("renames.writable"), "0");
  EXPECT_FALSE(Move(s + "\\a", s + "\\b", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(standin::PendingRenames().empty());
  EXPECT_TRUE(Move(s + "\\a", s + "\\b", 0)) << "renaming now needs no registry";
  standin::SetPendingRenamesWritable(true);
  EXPECT_TRUE(Move(s + "\\b", s + "\\c", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(standin::PendingRenames().size(), 1u);
}

TEST(StandinRenames, AcrossDrivesOnlyAFileMovesAndOnlyByCopy) {
  ASSERT_TRUE(std::filesystem::create_directory(standin::HostRoot() + "/D"));
  const std::string s = Scratch();
  ASSERT_TRUE(WriteFile(s + "\\f", "file"));
  ASSERT_TRUE(WriteFile(s + "\\g", "g"));
  ASSERT_TRUE(WriteFile("D:\\g", "there"));
  ASSERT_TRUE(SetFileAttributesA((s + "\\f").c_str(), FILE_ATTRIBUTE_HIDDEN));
  support::MakeDirs(s, "dir");
  struct stat before;
  ASSERT_EQ(stat(standin::HostPathFor(s + "\\f").c_str(), &before), 0);

  const struct {
    const char* what;
    std::string from, to;
    DWORD flags;
    DWORD error;
  } refused[] = {
      {"a file, no copy allowed", s + "\\f", "D:\\f", 0, ERROR_NOT_SAME_DEVICE},
      {"a folder", s + "\\dir", "D:\\dir", MOVEFILE_COPY_ALLOWED, ERROR_NOT_SAME_DEVICE},
      {"onto a file", s + "\\g", "D:\\g", MOVEFILE_COPY_ALLOWED, ERROR_ALREADY_EXISTS},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(Move(c.from, c.to, c.flags)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(Move(s + "\\f", "D:\\f", MOVEFILE_COPY_ALLOWED)) << GetLastError();
  EXPECT_TRUE(MoveFileA((s + "\\g").c_str(), "D:\\moved-g")) << GetLastError();
  EXPECT_TRUE(Move("D:\\moved-g", "D:\\g", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));

  const TreeMap here = {{"dir", "<dir>"}};
  EXPECT_EQ(Tree(s), here);
  const TreeMap there = {{"f", "file"}, {"g", "g"}};
  EXPECT_EQ(Tree("D:"), there);
  EXPECT_EQ(GetFileAttributesA("D:\\f"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  struct stat after;
  ASSERT_EQ(stat(standin::HostPathFor("D:\\f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A deletion marked through a handle goes where the entry is by then: a rename
// of the entry or of a folder above it is followed. Windows refuses to rename
// an entry marked for deletion (5), and renaming one of two names of a file
// onto the other drops the first.
TEST(StandinRenames, DeletionsFollowRenames) {
  const std::string s = Scratch();
  support::MakeDirs(s, "dir");
  for (const char* name : {"f", "dir\\g", "keep", "one"})
    ASSERT_TRUE(WriteFile(s + "\\" + name, name));
  ASSERT_TRUE(support::MakeHardLink(s + "\\two", s + "\\one"));
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE f =
      CreateFileA((s + "\\f").c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE g =
      CreateFileA((s + "\\dir\\g").c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  ASSERT_NE(g, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Move(s + "\\f", s + "\\f2", 0)) << GetLastError();
  EXPECT_TRUE(Move(s + "\\dir", s + "\\dir2", 0)) << GetLastError();
  FILE_DISPOSITION_INFO yes = {TRUE};
  EXPECT_TRUE(SetFileInformationByHandle(f, FileDispositionInfo, &yes, sizeof yes));
  EXPECT_TRUE(SetFileInformationByHandle(g, FileDispositionInfo, &yes, sizeof yes));
  EXPECT_FALSE(Move(s + "\\f2", s + "\\f3", 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_TRUE(CloseHandle(g));

  EXPECT_TRUE(Move(s + "\\one", s + "\\two", MOVEFILE_REPLACE_EXISTING)) << GetLastError();
  const TreeMap want = {{"dir2", "<dir>"}, {"keep", "keep"}, {"two", "one"}};
  EXPECT_EQ(Tree(s), want);
}

}  // namespace
