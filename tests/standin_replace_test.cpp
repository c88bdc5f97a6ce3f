// Replacing files where the stand-in's own controls are needed: a small drive
// and the restart itself.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/replace.h"
#include "tests/support.h"

namespace {

using support::Scratch;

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

}  // namespace
