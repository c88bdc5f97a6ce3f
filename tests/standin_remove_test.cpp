// Removal on the stand-in, with an entry only the host can make.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/support.h"

namespace {

using support::List;
using support::MakeDirs;
using support::Scratch;
using support::WriteFile;

// An entry whose full path would not fit MAX_PATH is never cut short and acted
// on: it stays, with the folder holding it; everything else goes.
TEST(StandinRemove, EntryWhosePathDoesNotFitIsLeftAlone) {
  const std::string held = calls::Holding();
  const std::string dir = Scratch();
  const std::string tree = dir + "\\tree";
  const std::string folder = std::string(200, 'f');
  MakeDirs(dir, "tree\\" + folder);
  const std::string deep = tree + "\\" + folder + "\\";
  // The longest entry path that fits (259 bytes) and one far too long for it,
  // made on the host side since the platform takes no such path.
  const std::string fits(259 - deep.size(), 'a');
  ASSERT_TRUE(WriteFile(deep + fits, "fits"));
  const std::string hostFolder = standin::HostPathFor(deep.substr(0, deep.size() - 1));
  ASSERT_FALSE(hostFolder.empty());
  const std::string longName(120, 'b');
  {
    std::FILE* f = std::fopen((hostFolder + "/" + longName).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  ASSERT_TRUE(WriteFile(tree + "\\other.txt", "o"));
  ASSERT_EQ(List(deep.substr(0, deep.size() - 1)).size(), 2u);

  EXPECT_EQ(RemoveDirectoryTree(tree.c_str()), 0u);
  EXPECT_EQ(List(tree), std::vector<std::string>{folder});
  EXPECT_EQ(List(deep.substr(0, deep.size() - 1)), std::vector<std::string>{longName});
  EXPECT_EQ(calls::Holding(), held);
}

}  // namespace
