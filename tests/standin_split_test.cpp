// The program's directory on the stand-in, whose program path a test can choose.
#include <cstring>
#include <string>

#include "platform/standin/control.h"
#include "setuplib/setuplib.h"
#include "tests/support.h"

namespace {

// Expected capacity for the failing cases; the test requires the function to have stored exactly
// this value there.
constexpr unsigned kNone = 0xFFFFFFFFu;

struct ModuleCase {
  std::string program;
  unsigned result;
  std::string dir;  // on success
  unsigned length;  // *capacity afterwards
};

void CheckModuleCases(const ModuleCase* cases, size_t count, support::Caller = {}) {
  for (size_t i = 0; i < count; ++i) {
    const ModuleCase& c = cases[i];
    SCOPED_TRACE("program " + c.program);
    if (!standin::SetSetting("program", c.program)) {
      ADD_FAILURE() << "the machine takes no such program";
      continue;
    }
    // Eight bytes past MAX_PATH, all pre-filled with '#', let a failing call be checked to have
    // written nothing, even beyond the capacity it was given.
    char out[MAX_PATH + 8];
    memset(out, '#', sizeof out);
    unsigned capacity = MAX_PATH;
    EXPECT_EQ(GetModuleDirectory(out, nullptr, &capacity), c.result);
    EXPECT_EQ(capacity, c.length);
    if (c.result == 0) {
      EXPECT_EQ(std::string(out), c.dir);
    } else {
      EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#')) << "out was written";
    }
  }
}

TEST(StandinModuleDirectory, ComponentAndPathLimits) {
  const std::string c63(63, 'a'), c64(64, 'a');
  // Components of 50 bytes up to 261 bytes in all: the platform cuts the name.
  std::string tooLong = "C:";
  while (tooLong.size() < 261) tooLong += "\\" + std::string(50, 'd');
  // Lengths count the directory without its terminator: "C:\" plus 63 bytes gives 66. A 64-byte
  // component fails whether it is a folder or the file name. The loop above stops at 308 bytes, 2
  // plus six pieces of 51.
  const ModuleCase cases[] = {
      {"C:\\Setup\\tool.exe", 0, "C:\\Setup", 8},
      {"C:\\tool.exe", 0, "C:", 2},
      {"C:\\" + c63 + "\\tool.exe", 0, "C:\\" + c63, 66},
      {"C:\\Setup\\" + c63, 0, "C:\\Setup", 8},
      {"C:\\" + c64 + "\\tool.exe", ERR_BUFFER_TOO_SMALL, "", kNone},
      {"C:\\Setup\\" + c64, ERR_BUFFER_TOO_SMALL, "", kNone},
      {tooLong, ERR_BUFFER_TOO_SMALL, "", kNone},
  };
  CheckModuleCases(cases, sizeof cases / sizeof cases[0]);
}

// The second byte of hyo equals a backslash, so a split that scanned single bytes would cut inside
// the character. The rows expect "C:\Setup" (8) and "C:\" plus the whole pair (5).
TEST_F(Cp932, StandinModuleDirectoryKeepsDoubleByteCharactersWhole) {
  const std::string hyo = "\x95\x5C";  // trail byte 0x5C
  const ModuleCase cases[] = {
      {"C:\\Setup\\tool" + hyo, 0, "C:\\Setup", 8},
      {"C:\\" + hyo + "\\tool.exe", 0, "C:\\" + hyo, 5},
  };
  CheckModuleCases(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
