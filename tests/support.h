// Helpers shared by the tests, working the same on the stand-in and under Wine.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace support {

// Text in UTF-16 as the platform's wide calls take it, converted from the code page.
using WideText = std::basic_string<WCHAR>;
WideText W(const std::string& text);

// UTF-16 text written in a test as u"...", in the platform's WCHAR.
WideText U(const std::u16string& text);
// UTF-8 of UTF-16 text, for messages (a lone surrogate as its three bytes).
std::string Utf8(const WideText& text);
// The long form of a full path (\\?\C:\..., \\?\UNC\server\share\...); a path
// already in it stays as it is.
WideText LongForm(const WideText& path);

// The last parameter of a test helper that checks something: its default
// value takes the file and line that called the helper and puts them into the
// trace of every failure inside it, so that a failure points at the test's
// line. Helpers report failures without stopping (no ASSERT_* in a helper);
// a helper whose failure must stop the test returns an AssertionResult that
// the test checks with ASSERT_TRUE.
class Caller {
 public:
  Caller(const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : trace_(file, line, "called from here") {}

 private:
  ::testing::ScopedTrace trace_;
};

// True in the native build (the stand-in machine), false under Wine.
bool OnStandin();

// A fresh, empty folder for the running test, as a full Windows path with no
// trailing backslash. Natively every test also gets a fresh machine.
std::string Scratch(Caller = {});

// A drive whose root is an empty folder of the running test: returns its
// root, "R:\\". Under Wine a link in the prefix's dosdevices folder; natively
// a drive of the machine.
std::string ScratchDrive(Caller = {});

// Whole-file helpers over the platform's paths (binary mode: bytes as given).
[[nodiscard]] ::testing::AssertionResult WriteFile(const std::string& path,
                                                   const std::string& bytes);
bool ReadFile(const std::string& path, std::string* bytes);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> List(const std::string& dir);
bool Exists(const std::string& path);
// Makes each folder of a relative chain below base, e.g. MakeDirs(s, "a\\b").
void MakeDirs(const std::string& base, const std::string& rel);

// Every file, folder and link below dir: relative path -> contents, "<dir>"
// for a folder, "<link>" for a link (never entered), "<unreadable>" for a file
// that can't be read.
using TreeMap = std::map<std::string, std::string>;
TreeMap Tree(const std::string& dir);

// The same through the wide calls, each path in its long form, so that any
// name and any length is reached: names as UTF-16, contents by bytes.
[[nodiscard]] ::testing::AssertionResult WriteWide(const WideText& path, const std::string& bytes);
bool ReadWide(const WideText& path, std::string* bytes);
std::vector<WideText> ListWide(const WideText& dir);
bool ExistsWide(const WideText& path);
using WideTreeMap = std::map<WideText, std::string>;
WideTreeMap TreeWide(const WideText& dir);

// Makes a link at the Windows path `link` to the folder or file `target`.
// Natively a link of the stand-in's machine; under Wine a host symbolic link
// (Wine makes none itself), which it shows with 0x410 for a folder and as a
// plain file for a file. C: paths only there.
bool MakeLink(const std::string& link, const std::string& target, Caller = {});

// Gives the file `existing` a second name `link` (a hard link).
bool MakeHardLink(const std::string& link, const std::string& existing);

// Makes an entry named by UTF-16 text in the folder dir (a full path), as a
// program of the platform's wide calls would: a file holding `bytes`, or a
// folder when bytes is null. Any name the file system takes, a device's or one
// outside the code page included. Under Wine through CreateFileW and
// CreateDirectoryW with a \\?\ path; natively on the host, where the
// stand-in keeps names as UTF-8.
bool MakeWideEntry(const std::string& dir, const std::u16string& name, const char* bytes);

// The renames recorded for the next restart, in order, as the platform keeps
// them in the registry value PendingFileRenameOperations (under Wine read from
// the registry, natively from the machine), in the code page.
std::vector<std::pair<std::string, std::string>> PendingRenames();
// Under Wine, whose prefix outlives a test: drops the recorded renames after
// the first `keep`. Natively every test's machine is thrown away anyway.
void ForgetPendingRenames(size_t keep);

// Sets the current directory, restoring it at the end of the scope.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& dir, Caller = {});
  ~CurrentDirectory();

 private:
  std::string old_;
};

// Switches the machine to an ANSI code page. Natively always possible; under
// Wine only the code page the process started with is available, so this
// returns false for any other.
bool UseCodePage(UINT codePage);

}  // namespace support

// Where Wine answers unlike Windows: expects `expr` to equal `wine` under Wine
// and `windows` on the stand-in, which follows Windows. Every known difference
// between the two is marked with it, so that they are one search away and a
// change in Wine shows. Put an argument holding a comma in parentheses.
#define WINE_DIFFERS(expr, wine, windows)                      \
  EXPECT_EQ(expr, ::support::OnStandin() ? (windows) : (wine)) \
      << "Wine differs from Windows here: " #wine " under Wine, " #windows " on Windows"

// A test that needs code page 932: natively the machine is switched to it,
// under Wine it runs only in the Japanese-locale pass (LC_ALL=ja_JP.UTF-8) and
// is skipped in the others. Name such tests with Cp932 in them.
class Cp932 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!support::UseCodePage(932)) GTEST_SKIP() << "code page 932 is not the process's";
  }
};
