// The stand-in's full paths name what the path itself names on the host (the
// reading of paths by text is in platform_fullpath_test.cpp, on both builds).
#include <cstring>
#include <string>

#include "platform/standin/control.h"
#include "tests/support.h"

namespace {

// The file calls read a path as its full path reads: a name of spaces or dots
// is skipped, yet ".." after it drops that name and not the folder before.
TEST(StandinFullPath, NamesWhatThePathNames) {
  support::MakeDirs("C:", "work\\sub\\d");
  ASSERT_TRUE(standin::SetSetting("cwd", "C:\\work\\sub"));
  const char* paths[] = {
      "d",        "d\\  \\..",       "d\\...\\..\\.", "d\\. .\\..\\..\\sub", "  \\..\\d",
      "C:d\\ \\", "\\work\\sub.\\d", "..\\sub \\d",   "d\\x\\..\\. ",        "C:\\work\\.\\.. \\..",
  };
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    char full[MAX_PATH];
    ASSERT_NE(GetFullPathNameA(p, sizeof full, full, nullptr), 0u);
    const std::string host = standin::HostPathFor(p);
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(standin::HostPathFor(full), host) << full;
  }
  EXPECT_EQ(standin::HostPathFor("d\\  \\.."), standin::HostPathFor("C:\\work\\sub\\d"));
}

}  // namespace
