// Failures of the platform's own calls, injected through the call table: the
// same cases on the stand-in and under Wine.
#include "tests/calls.h"

#include <gtest/gtest.h>

#include <string>

#include "setuplib/setuplib.h"
#include "tests/support.h"

using calls::Call;
using support::Scratch;
using support::Tree;

namespace {

TEST(CallTable, FailedCallIsReportedAndLaterLevelsAreNotMade) {
  const std::string base = Scratch() + "\\mk";
  calls::Fail(Call::CreateDirectoryW, 2, FALSE, ERROR_ACCESS_DENIED);
  EXPECT_EQ(MakeDirectoryPath(0, (base + "\\a\\b").c_str()), ERR_MKDIR_FAILED);
  EXPECT_TRUE(support::Exists(base));
  EXPECT_FALSE(support::Exists(base + "\\a"));
  EXPECT_EQ(calls::Count(Call::CreateDirectoryW), 3u);
}

// A copy whose read or write comes up short must neither report success nor
// leave a shortened file under the target's name.
TEST(CallTable, ShortReadsAndWritesNeverMakeAShortCopy) {
  const std::string bytes(100000, 'x');
  support::MakeDirs(Scratch(), "src");
  support::WriteFile(Scratch() + "\\src\\big.bin", bytes);
  const char* list[] = {"big.bin", nullptr};
  {
    SCOPED_TRACE("short read");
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
    calls::Shorten(Call::WriteFile, 1, 1000);
    EXPECT_EQ(CopyFilesTo(0, (Scratch() + "\\w").c_str(), (Scratch() + "\\src").c_str(), list,
                          COPY_LISTED),
              ERR_COPY_FAILED);
    EXPECT_EQ(Tree(Scratch() + "\\w"), support::TreeMap{});
  }
  EXPECT_EQ(calls::OpenHandles(), 0);
}

TEST(CallTable, NothingStaysHeldWhenAnOpeningCallFails) {
  support::MakeDirs(Scratch(), "t\\u");
  support::WriteFile(Scratch() + "\\t\\u\\f.txt", "f");
  calls::Fail(Call::FindFirstFileW, 2, reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE),
              ERROR_ACCESS_DENIED);
  unsigned left = 0;
  EXPECT_EQ(RemoveDirectoryTreeEx((Scratch() + "\\t").c_str(), &left), 0u);
  EXPECT_EQ(left, 2u);  // u could not be listed: it and t stay
  EXPECT_EQ(calls::OpenListings(), 0);
  EXPECT_EQ(calls::LiveAllocations(), 0);

  calls::Fail(Call::IShellLinkW_QueryInterface, 1, E_NOINTERFACE, 0);
  EXPECT_EQ(CreateShortcut(0, Scratch().c_str(), "C:\\Tools", "tool.exe", "Tool"),
            ERR_LINK_NO_PERSIST);
  EXPECT_EQ(calls::LiveInterfaces(), 0);
  EXPECT_EQ(calls::RuntimeInits(), 0);
}

}  // namespace
