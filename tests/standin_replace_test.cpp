// Replacing files where the stand-in's own controls are needed: a small drive,
// the restart itself, and a registry that refuses to record for the restart.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/replace.h"
#include "tests/support.h"

namespace {

using support::List;
using support::Scratch;
using support::Tree;
using support::TreeMap;
using support::WriteFile;
using Names = std::vector<std::string>;

TEST(StandinReplace, FullVolumeKeepsTheOldFile) {
  ASSERT_TRUE(std::filesystem::create_directory(standin::HostRoot() + "/F"));
  standin::SetFreeSpace('F', 1024 * 1024);
  replace::ExpectFullVolumeKeepsTheOldFile("F:");
}

TEST(StandinReplace, RestartCarriesOutWhatWaits) {
  std::vector<HANDLE> held = replace::ScheduleAll(Scratch());
  ASSERT_EQ(held.size(), 3u);
  for (HANDLE h : held) CloseHandle(h);
  EXPECT_TRUE(standin::Restart());
  replace::ExpectRestartDone(Scratch());
  EXPECT_TRUE(standin::PendingRenames().empty());
}

// The platform refuses to record: the copy fails with the target as it was and
// no temporary left, the deletion fails with the platform's error, and the
// tree's held file stays with the folders holding it.
TEST(StandinReplace, RefusedRecordingIsTheFailure) {
  const std::string s = Scratch();
  support::MakeDirs(s, "src");
  support::MakeDirs(s, "dest");
  support::MakeDirs(s, "tree\\sub");
  ASSERT_TRUE(WriteFile(s + "\\src\\app.dll", "new"));
  ASSERT_TRUE(WriteFile(s + "\\dest\\app.dll", "old"));
  ASSERT_TRUE(WriteFile(s + "\\held.log", "log"));
  ASSERT_TRUE(WriteFile(s + "\\tree\\a.txt", "a"));
  ASSERT_TRUE(WriteFile(s + "\\tree\\sub\\held.dat", "held"));
  std::vector<HANDLE> held;
  for (const char* rel : {"dest\\app.dll", "held.log", "tree\\sub\\held.dat"}) {
    held.push_back(
        CreateFileA((s + "\\" + rel).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << rel;
  }
  standin::SetPendingRenamesWritable(false);

  const char* list[] = {"app.dll", nullptr};
  EXPECT_EQ(CopyFilesTo(0, (s + "\\dest").c_str(), (s + "\\src").c_str(), list,
                        COPY_LISTED | COPY_AT_RESTART),
            ERR_COPY_FAILED);
  EXPECT_EQ(List(s + "\\dest"), Names{"app.dll"});
  EXPECT_EQ(DeleteOneFileAtRestart((s + "\\held.log").c_str()),
            ERR_DELETE_FAILED | ERROR_ACCESS_DENIED);
  unsigned remaining = 99, scheduled = 99;
  EXPECT_EQ(RemoveDirectoryTreeAtRestart((s + "\\tree").c_str(), &remaining, &scheduled), 0u);
  EXPECT_EQ(remaining, 3u);
  EXPECT_EQ(scheduled, 0u);
  for (HANDLE h : held) CloseHandle(h);

  EXPECT_TRUE(standin::PendingRenames().empty());
  EXPECT_EQ(Tree(s), (TreeMap{{"dest", "<dir>"},
                              {"dest\\app.dll", "old"},
                              {"held.log", "log"},
                              {"src", "<dir>"},
                              {"src\\app.dll", "new"},
                              {"tree", "<dir>"},
                              {"tree\\sub", "<dir>"},
                              {"tree\\sub\\held.dat", "held"}}));
}

}  // namespace
