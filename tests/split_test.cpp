// The directory part of a path and of the running program.
#include <cstring>
#include <string>

#include "setuplib/setuplib.h"
#include "tests/calls.h"
#include "tests/support.h"

namespace {

constexpr unsigned kNone = 0xFFFFFFFFu;
constexpr size_t kBuf = 300;  // larger than any capacity used, to see stray writes

struct ParentCase {
  std::string path;
  unsigned capacity;
  unsigned result;
  std::string dir;  // on success; otherwise the path stays as it was
  unsigned length;  // *capacity afterwards
};

// Runs GetParentPath on each case in a buffer filled with '#' behind the path,
// and checks the whole buffer: the directory, zeros up to the capacity, and
// nothing touched behind it (or nothing touched at all on refusal).
void CheckParentCases(const ParentCase* cases, size_t count, support::Caller = {}) {
  for (size_t i = 0; i < count; ++i) {
    const ParentCase& c = cases[i];
    SCOPED_TRACE("path \"" + c.path + "\", capacity " + std::to_string(c.capacity));
    if (c.path.size() >= kBuf || (c.result == 0 && c.capacity > kBuf)) {
      ADD_FAILURE() << "the case does not fit the test's buffer";
      continue;
    }
    char buf[kBuf];
    memset(buf, '#', sizeof buf);
    memcpy(buf, c.path.c_str(), c.path.size() + 1);
    char want[kBuf];
    memcpy(want, buf, sizeof want);
    if (c.result == 0) {
      memset(want, 0, c.capacity);
      memcpy(want, c.dir.data(), c.dir.size());
    }
    unsigned capacity = c.capacity;
    EXPECT_EQ(GetParentPath(buf, &capacity), c.result);
    EXPECT_EQ(capacity, c.length);
    EXPECT_EQ(memcmp(buf, want, sizeof buf), 0) << "buffer now \"" << std::string(buf) << "\"";
  }
}

TEST(GetParentPath, CutsAtTheLastComponent) {
  const std::string file = "C:\\Dir\\File.exe";
  const std::string longest = "C:\\" + std::string(250, 'a') + "\\b.txt";
  const std::string tooLong = longest + "x";
  ASSERT_EQ(longest.size(), 259u);
  const ParentCase cases[] = {
      {file, 260, 0, "C:\\Dir", 6},
      {"C:\\File.exe", 260, 0, "C:", 2},
      {"C:\\Dir\\", 260, 0, "C:\\", 3},
      {"C:\\Dir\\\\File.exe", 260, 0, "C:\\Dir\\", 7},
      {"C:\\", 260, 0, "", 0},
      {"\\File.exe", 260, 0, "", 0},
      {"\\\\server\\share\\f", 260, 0, "\\\\server\\share", 14},
      // No separator, or nothing but separators: no directory part at all.
      {"File.exe", 260, ERR_BUFFER_TOO_SMALL, "", kNone},
      {"", 260, ERR_BUFFER_TOO_SMALL, "", kNone},
      {"\\\\", 260, ERR_BUFFER_TOO_SMALL, "", kNone},
      // The directory and its terminator must both fit.
      {file, 3, ERR_BUFFER_TOO_SMALL, "", 6},
      {file, 0, ERR_BUFFER_TOO_SMALL, "", 6},
      {file, 6, ERR_BUFFER_TOO_SMALL, "", 6},
      {file, 7, 0, "C:\\Dir", 6},
      {"C:\\", 0, ERR_BUFFER_TOO_SMALL, "", 0},
      {"C:\\", 1, 0, "", 0},
      // Extra trailing separators never cut into the last component.
      {"C:\\Dir\\\\", 260, 0, "C:\\", 3},
      {"C:\\Dir\\\\\\", 260, 0, "C:\\", 3},
      // The longest path taken, and one byte more.
      {longest, 260, 0, longest.substr(0, 253), 253},
      {tooLong, 260, ERR_BUFFER_TOO_SMALL, "", kNone},
  };
  CheckParentCases(cases, sizeof cases / sizeof cases[0]);
}

// In code page 932 the second byte of a character may be 0x5C, the backslash's
// code; such a character is never taken for a separator.
TEST_F(Cp932, GetParentPathKeepsDoubleByteCharactersWhole) {
  const std::string hyo = "\x95\x5C";  // a character whose trail byte is 0x5C
  const ParentCase cases[] = {
      {"C:\\Dir\\" + hyo, 260, 0, "C:\\Dir", 6},
      {"C:\\Dir\\" + hyo + ".exe", 260, 0, "C:\\Dir", 6},
      {"C:\\" + hyo + "\\a.txt", 260, 0, "C:\\" + hyo, 5},
      {"C:\\" + hyo + hyo + "\\" + hyo, 260, 0, "C:\\" + hyo + hyo, 7},
      {hyo + hyo, 260, ERR_BUFFER_TOO_SMALL, "", kNone},
  };
  CheckParentCases(cases, sizeof cases / sizeof cases[0]);
}

// ---- GetModuleDirectory -------------------------------------------------------------

// The program's folder as the platform reports its file name.
std::string ProgramFolder(support::Caller = {}) {
  char name[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, name, MAX_PATH);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, static_cast<DWORD>(MAX_PATH));
  const std::string path(name, n);
  const size_t cut = path.rfind('\\');
  EXPECT_NE(cut, std::string::npos) << path;
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

TEST(GetModuleDirectory, GivesTheProgramsFolder) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  const unsigned d = static_cast<unsigned>(folder.size());
  // The second argument is never read, whatever it holds.
  const char otherModule[] = "KERNEL32.DLL";
  const char unterminated[4] = {'x', 'y', 'z', 'w'};
  for (const void* ignored :
       {static_cast<const void*>(nullptr), static_cast<const void*>(otherModule),
        static_cast<const void*>(unterminated)}) {
    char out[kBuf];
    memset(out, '#', sizeof out);
    unsigned capacity = MAX_PATH;
    EXPECT_EQ(GetModuleDirectory(out, ignored, &capacity), 0u);
    EXPECT_EQ(capacity, d);
    EXPECT_EQ(std::string(out), folder);
    EXPECT_EQ(out[MAX_PATH - 1], 0) << "zero-filled up to the capacity";
    EXPECT_EQ(out[MAX_PATH], '#') << "nothing written behind the capacity";
  }
}

TEST(GetModuleDirectory, TooSmallOrAbsentBuffer) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  const unsigned d = static_cast<unsigned>(folder.size());
  const struct {
    bool withBuffer;
    unsigned capacity;
    unsigned result;
  } cases[] = {
      {true, 0, ERR_BUFFER_TOO_SMALL},         {true, d - 1, ERR_BUFFER_TOO_SMALL},
      {true, d, ERR_BUFFER_TOO_SMALL},         {true, d + 1, 0},
      {false, MAX_PATH, ERR_BUFFER_TOO_SMALL}, {false, 0, ERR_BUFFER_TOO_SMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + (c.withBuffer ? "" : ", no buffer"));
    char out[kBuf];
    memset(out, '#', sizeof out);
    unsigned capacity = c.capacity;
    EXPECT_EQ(GetModuleDirectory(c.withBuffer ? out : nullptr, nullptr, &capacity), c.result);
    EXPECT_EQ(capacity, d);
    if (c.result == 0) {
      EXPECT_EQ(std::string(out), folder);
      EXPECT_EQ(out[c.capacity], '#');
    } else {
      EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
    }
  }
}

TEST(GetModuleDirectory, ModuleNotFound) {
  // No handle, or no file name for it: *capacity and out stay as they were.
  for (auto call : {calls::Call::GetModuleHandleA, calls::Call::GetModuleFileNameA}) {
    SCOPED_TRACE(calls::Name(call));
    calls::Fail(call, 1, 0, ERROR_MOD_NOT_FOUND, true);
    char out[16];
    memset(out, '#', sizeof out);
    unsigned capacity = sizeof out;
    EXPECT_EQ(GetModuleDirectory(out, nullptr, &capacity), ERR_MODULE_NOT_FOUND);
    EXPECT_EQ(capacity, sizeof out);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
    calls::ClearFaults();
  }
}

}  // namespace
