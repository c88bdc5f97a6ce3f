// Release classification on stand-in machines configured as each release, and
// waits across the tick counter's wrap.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/standin/control.h"
#include "setuplib/setuplib.h"

namespace {

// A sentinel stored in each output before the call, so a value the function never wrote stays
// visible.
constexpr unsigned kUntouched = 0xDEADBEEFu;

TEST(StandinSysQuery, ClassifiesEachConfiguredVersion) {
  struct Row {
    const char* label;
    unsigned platform, major, minor;
    const char* csd;
    unsigned build, spMajor, spMinor;
    bool extended;
    unsigned kind;
    unsigned wantBuild;  // the 95 family carries its version in the high word
  };
  // In the 95 family the wanted build packs major, minor and build: 4, 10, 2222 give 0x04, 0x0A,
  // 0x08AE, i.e. 0x040A08AE. The NT rows expect the build unchanged, even above 16 bits.
  const Row rows[] = {
      {"95", 1, 4, 0, " ", 950, 0, 0, false, OSKIND_95, 0x040003B6},
      {"95 taking the extended record", 1, 4, 0, "", 950, 0, 0, true, OSKIND_95, 0x040003B6},
      {"98 with the A mark", 1, 4, 10, " A ", 2222, 0, 0, false, OSKIND_98SE, 0x040A08AE},
      {"98, A as second of two", 1, 4, 10, "xA", 2222, 0, 0, false, OSKIND_98SE, 0x040A08AE},
      {"98 without a mark", 1, 4, 10, " ", 1998, 0, 0, false, OSKIND_OTHER, 0x040A07CE},
      {"98 with empty text", 1, 4, 10, "", 1998, 0, 0, false, OSKIND_OTHER, 0x040A07CE},
      {"98, A first", 1, 4, 10, "A", 1998, 0, 0, false, OSKIND_OTHER, 0x040A07CE},
      {"98, lower-case a", 1, 4, 10, " a ", 1998, 0, 0, false, OSKIND_OTHER, 0x040A07CE},
      {"Me", 1, 4, 90, " ", 3000, 0, 0, false, OSKIND_ME, 0x045A0BB8},
      {"95 family 4.3", 1, 4, 3, " ", 1, 0, 0, false, OSKIND_OTHER, 0x04030001},
      {"95 family 5.0", 1, 5, 0, " ", 1, 0, 0, false, OSKIND_OTHER, 0x05000001},
      {"95 family 3.10 with A", 1, 3, 10, " A ", 1, 0, 0, false, OSKIND_OTHER, 0x030A0001},
      {"Win32s", 0, 3, 10, "", 1, 0, 0, false, OSKIND_OTHER, 1},
      {"NT 3.51", 2, 3, 51, "Service Pack 5", 1057, 5, 0, false, OSKIND_NT4, 1057},
      {"NT 4.0 SP6", 2, 4, 0, "Service Pack 6", 1381, 6, 0, true, OSKIND_NT4, 1381},
      {"NT 4.9", 2, 4, 9, "", 1, 0, 0, true, OSKIND_NT4, 1},
      {"2000 SP4", 2, 5, 0, "Service Pack 4", 2195, 4, 0, true, OSKIND_2000, 2195},
      {"XP SP2", 2, 5, 1, "Service Pack 2", 2600, 2, 0, true, OSKIND_XP, 2600},
      {"XP, no service pack", 2, 5, 1, "", 2600, 0, 0, true, OSKIND_XP, 2600},
      {"XP, build beyond 16 bits", 2, 5, 1, "", 0xABCD1234, 3, 0, true, OSKIND_XP, 0xABCD1234},
      {"2003 SP1.2", 2, 5, 2, "Service Pack 1", 3790, 1, 2, true, OSKIND_2003, 3790},
      {"NT 5.3", 2, 5, 3, "", 1, 0, 0, true, OSKIND_OTHER, 1},
      {"Vista", 2, 6, 0, "Service Pack 2", 6002, 2, 0, true, OSKIND_OTHER, 6002},
      {"7", 2, 6, 1, "Service Pack 1", 7601, 1, 0, true, OSKIND_OTHER, 7601},
      {"10", 2, 10, 0, "", 19045, 0, 0, true, OSKIND_OTHER, 19045},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // Every field of the release record is set on each row, so no value carries over from the row
    // before.
    ASSERT_TRUE(standin::SetSetting("release.platform", std::to_string(r.platform)));
    ASSERT_TRUE(standin::SetSetting("release.major", std::to_string(r.major)));
    ASSERT_TRUE(standin::SetSetting("release.minor", std::to_string(r.minor)));
    ASSERT_TRUE(standin::SetSetting("release.csd", r.csd));
    ASSERT_TRUE(standin::SetSetting("release.build", std::to_string(r.build)));
    ASSERT_TRUE(standin::SetSetting("release.spmajor", std::to_string(r.spMajor)));
    ASSERT_TRUE(standin::SetSetting("release.spminor", std::to_string(r.spMinor)));
    ASSERT_TRUE(standin::SetSetting("release.extended", r.extended ? "1" : "0"));

    unsigned build = kUntouched, spMajor = kUntouched, spMinor = kUntouched;
    // Both entry points must agree on every row; GetOsKind is checked against the same kind.
    EXPECT_EQ(GetOsKindEx(&build, &spMajor, &spMinor), r.kind);
    EXPECT_EQ(GetOsKind(), r.kind);
    EXPECT_EQ(build, r.wantBuild);
    // Without the extended record there are no service-pack numbers to report.
    EXPECT_EQ(spMajor, r.extended ? r.spMajor : 0u);
    EXPECT_EQ(spMinor, r.extended ? r.spMinor : 0u);
  }
}

// A machine that knows only the plain record still gets classified; its
// service-pack numbers read 0 whatever the machine's service pack is.
TEST(StandinSysQuery, PlainRecordOnlyGivesNoServicePackNumbers) {
  const struct {
    const char* label;
    const char* release;
    unsigned kind;
  } rows[] = {
      {"NT 4.0 before SP6", "nt4", OSKIND_NT4},
      {"95", "95", OSKIND_95},
      {"98 with the A mark", "98se", OSKIND_98SE},
      {"98", "98", OSKIND_OTHER},
      {"Me", "me", OSKIND_ME},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    ASSERT_TRUE(standin::SetSetting("release", r.release));
    // These named releases must not offer the extended record; otherwise the zero service-pack
    // numbers below would prove nothing.
    ASSERT_EQ(standin::GetSetting("release.extended"), "0");
    // Make sure a service pack is there to be hidden.
    ASSERT_TRUE(standin::SetSetting("release.spmajor", "5"));
    ASSERT_TRUE(standin::SetSetting("release.spminor", "1"));
    unsigned build = kUntouched, spMajor = kUntouched, spMinor = kUntouched;
    EXPECT_EQ(GetOsKindEx(&build, &spMajor, &spMinor), r.kind);
    // The build must still be written even though the service-pack numbers read 0.
    EXPECT_NE(build, kUntouched);
    EXPECT_EQ(spMajor, 0u);
    EXPECT_EQ(spMinor, 0u);
  }
}

TEST(StandinSysQuery, NamedReleases) {
  const struct {
    const char* name;
    unsigned kind;
  } rows[] = {
      {"95", OSKIND_95},     {"98", OSKIND_OTHER},    {"98se", OSKIND_98SE}, {"me", OSKIND_ME},
      {"nt4", OSKIND_NT4},   {"nt4sp6", OSKIND_NT4},  {"2000", OSKIND_2000}, {"xp", OSKIND_XP},
      {"2003", OSKIND_2003}, {"vista", OSKIND_OTHER}, {"7", OSKIND_OTHER},   {"10", OSKIND_OTHER},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(standin::SetSetting("release", r.name));
    // Whether the preset offers the extended record decides whether its service-pack settings or 0
    // are expected.
    const bool extended = standin::GetSetting("release.extended") == "1";
    unsigned build = kUntouched, spMajor = kUntouched, spMinor = kUntouched;
    EXPECT_EQ(GetOsKindEx(&build, &spMajor, &spMinor), r.kind);
    EXPECT_EQ(GetOsKind(), r.kind);
    // Compared as text against the preset's settings, so the expectation comes from the machine's
    // configuration rather than a copy in the test.
    EXPECT_EQ(std::to_string(spMajor),
              extended ? standin::GetSetting("release.spmajor") : std::string("0"));
    EXPECT_EQ(std::to_string(spMinor),
              extended ? standin::GetSetting("release.spminor") : std::string("0"));
  }
}

// Waits whose end lies past the tick counter's wrap last their full time and
// end with a reading taken after the wrap.
TEST(StandinSysQuery, WaitAcrossTheWrapLastsItsFullTime) {
  const struct {
    unsigned belowWrap;  // ticks left before 2^32 when the wait starts
    unsigned ms;
  } rows[] = {{40, 80}, {5, 20}, {50, 50}};
  for (const auto& r : rows) {
    SCOPED_TRACE("starting " + std::to_string(r.belowWrap) + " ms below the wrap, waiting " +
                 std::to_string(r.ms) + " ms");
    // Clearing the offset first makes the reading below the raw count, so the new offset lands the
    // clock exactly belowWrap ticks short of 2^32.
    standin::SetTickOffset(0);
    // Unsigned arithmetic wraps: with belowWrap 40 and a raw count t, the offset is 2^32 - 40 - t,
    // and the next reading is 0xFFFFFFD8.
    standin::SetTickOffset(0u - r.belowWrap - GetTickCount());
    const DWORD before = GetTickCount();
    // Allows for ticks that pass between setting the offset and reading it back.
    ASSERT_GE(before, 0xFFFFFFFFu - r.belowWrap);  // the start really is just below 2^32
    const DWORD got = WaitMilliseconds(r.ms);
    const DWORD after = GetTickCount();
    // Unsigned subtraction gives the elapsed time across the wrap: from 0xFFFFFFD8 to 0x00000028
    // the difference is 80.
    EXPECT_GE(after - before, r.ms);
    EXPECT_GE(got - before, r.ms);
    EXPECT_LE(got - before, after - before);
    // The wait's last reading must be numerically below the start, which only happens after the
    // counter passed 2^32; the {50, 50} row ends right at the wrap.
    EXPECT_LT(got, before);  // the last reading came after the wrap
  }
}

}  // namespace
