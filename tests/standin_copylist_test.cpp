// CopyFilesToList on the stand-in: its working memory, counted and made to fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/support.h"

using support::Exists;
using support::List;
using support::Scratch;
using support::WriteFile;

namespace {

using Names = std::vector<std::string>;

TEST(StandinCopyList, WorkingMemoryIsFreedAndItsLackCopiesNothing) {
  const std::string src = Scratch() + "\\src";
  ASSERT_TRUE(CreateDirectoryA(src.c_str(), nullptr));
  WriteFile(src + "\\a.dll", "alpha");
  WriteFile(src + "\\b.txt", "bravo");

  const std::string dest1 = Scratch() + "\\dst1";
  // The names arrive as one string split at '|'; the missing middle name does not stop the rest,
  // so both present files land and the call reports the missing source.
  EXPECT_EQ(CopyFilesToList(0, dest1.c_str(), src.c_str(), "a.dll|missing|b.txt", COPY_LISTED),
            ERR_COPY_SOURCE_MISSING);
  EXPECT_EQ(List(dest1), (Names{"a.dll", "b.txt"}));
  // Working memory taken by the call must be freed again, even on the error path.
  EXPECT_EQ(standin::LiveAllocations(), 0);

  // The first LocalAlloc returns null, so the call has to fail before it makes any folder or
  // copies any file.
  standin::InjectFault(standin::Svc::LocalAlloc, 1, 0, 8);
  const std::string dest2 = Scratch() + "\\dst2";
  EXPECT_EQ(CopyFilesToList(0, dest2.c_str(), src.c_str(), "a.dll|b.txt", COPY_PATTERNS),
            ERR_COPY_NO_MEMORY);
  EXPECT_FALSE(Exists(dest2));
  EXPECT_EQ(standin::LiveAllocations(), 0);
  // Only the earlier destination and the source remain in the scratch folder.
  EXPECT_EQ(List(Scratch()), (Names{"dst1", "src"}));
}

}  // namespace
