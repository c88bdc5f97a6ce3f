// Letter case in names: the platform compares names by the upper-case letter
// of each UTF-16 unit. The stand-in's generated table (platform/standin/
// upcase.h) must say exactly what the platform says, for every unit.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/standin/upcase.h"
#include "tests/support.h"

namespace {

using support::Scratch;

const WCHAR* W(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::u16string Wide(const std::string& ansi) {
  std::vector<WCHAR> buf(ansi.size() + 1);
  const int n =
      MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buf.data(), static_cast<int>(buf.size()));
  return std::u16string(buf.begin(), buf.begin() + (n > 0 ? n - 1 : 0));
}

// Every unit of the BMP in the platform's case-blind order
// (CompareStringOrdinal ignoring case, which compares upper-case letters):
// runs of units the platform takes for one letter, in the order of their
// upper case. The table must give each run one upper-case letter, rising.
TEST(PlatformCase, TableFoldsAsThePlatformDoes) {
  std::vector<WCHAR> units(0x10000);
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<WCHAR>(i);
  auto compare = [](WCHAR a, WCHAR b) { return CompareStringOrdinal(&a, 1, &b, 1, TRUE); };
  std::stable_sort(units.begin(), units.end(),
                   [&](WCHAR a, WCHAR b) { return compare(a, b) == CSTR_LESS_THAN; });
  int wrong = 0;
  for (size_t i = 1; i < units.size() && wrong < 20; ++i) {
    const WCHAR a = units[i - 1], b = units[i];
    const char16_t ua = standin::Upcase(static_cast<char16_t>(a));
    const char16_t ub = standin::Upcase(static_cast<char16_t>(b));
    const int platform = compare(a, b);
    const int table = ua == ub ? CSTR_EQUAL : ua < ub ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    if (platform != table) {
      ++wrong;
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(a) << " and U+"
                    << static_cast<unsigned>(b) << ": the platform says " << platform
                    << ", the table " << table;
    }
  }
}

// A name made under one case is found under the other, for case pairs the old
// hand-made folding missed; letters that only look alike stay apart.
TEST(PlatformCase, NamesAreFoundUnderTheOtherCase) {
  const std::u16string s = Wide(Scratch());
  const struct {
    char16_t made, asked;
    bool same;
  } cases[] = {
      {0x021B, 0x021A, true},   // t with comma below
      {0x03AF, 0x038A, true},   // iota with tonos
      {0x0561, 0x0531, true},   // Armenian ayb
      {0x0587, 0x0587, true},   // Armenian ech-yiwn, no case of its own
      {0x00FF, 0x0178, true},   // y with diaeresis
      {0x01C6, 0x01C4, true},   // dz with caron
      {0x2C65, 0x023A, true},   // a with stroke
      {0x10D0, 0x1C90, true},   // Georgian an
      {0x13F8, 0x13F0, true},   // Cherokee ye
      {0x0451, 0x0401, true},   // Cyrillic io
      {0xFF41, 0xFF21, true},   // full-width a
      {0x0131, u'I', false},    // dotless i
      {u'i', 0x0130, false},    // i and I with dot
      {0x017F, u'S', false},    // long s
      {0x00B5, 0x039C, false},  // micro and mu
      {0x03C2, 0x03A3, false},  // final sigma
      {0x01C5, 0x01C4, false},  // the title-case digraph
      {0x00DF, 0x1E9E, false},  // sharp s
  };
  for (const auto& c : cases) {
    const std::u16string made = s + u"\\x" + std::u16string(1, c.made);
    const std::u16string asked = s + u"\\x" + std::u16string(1, c.asked);
    HANDLE h = CreateFileW(W(made), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::hex << static_cast<unsigned>(c.made);
    CloseHandle(h);
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.made) << " / "
                                    << static_cast<unsigned>(c.asked));
    SetLastError(0);
    const DWORD attributes = GetFileAttributesW(W(asked));
    if (c.same) {
      EXPECT_EQ(attributes, FILE_ATTRIBUTE_ARCHIVE);
    } else {
      EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_TRUE(DeleteFileW(W(made)));
  }
}

}  // namespace
