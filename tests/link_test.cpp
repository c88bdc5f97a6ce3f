// The component runtime and the shell-link object, as the setup library drives
// them: the stand-in and the real platform answer the same assertions. The
// native build also checks its saved files from outside, with lnkinfo and with
// the platform's own shell-link object under Wine (the Windows build's lnkread).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "setuplib/setuplib.h"
#include "tests/support.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "platform/standin/control.h"
#endif

namespace {

// Code page 932 text; "\x5c" is the trail byte that equals a backslash.
const char kHyouji[] = "\x95\x5c\x8e\xa6";          // a folder name
const char kSofuto[] = "\x83\x5c\x83\x74\x83\x67";  // a file name
const char kNihongo[] = "\x93\xfa\x96\x7b\x8c\xea";

// A class id the platform serves, though not with the shell link's interfaces.
const GUID kClassFactoryIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct LinkText {
  std::string target;
  std::string workDir;
  std::string description;
  std::string arguments;
};

std::u16string Wide(const std::string& ansi) {
  WCHAR buffer[MAX_PATH];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buffer, MAX_PATH);
  return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buffer), n - 1)
               : std::u16string();
}

const WCHAR* W(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

// One thread's runtime, ended when the test body leaves.
class Runtime {
 public:
  Runtime() : hr_(CoInitialize(nullptr)) {}
  ~Runtime() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// A shell-link object with both interfaces, released on scope exit.
class Link {
 public:
  explicit Link(support::Caller = {}) {
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link_));
    EXPECT_EQ(hr, S_OK);
    if (link_) {
      EXPECT_EQ(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)), S_OK);
    }
  }
  ~Link() {
    if (file_) file_->Release();
    if (link_) link_->Release();
  }
  bool ok() const { return link_ && file_; }
  IShellLinkA* operator->() const { return link_; }
  IPersistFile* file() const { return file_; }

  HRESULT SetAll(const LinkText& t) {
    HRESULT hr = link_->SetPath(t.target.c_str());
    if (SUCCEEDED(hr)) hr = link_->SetWorkingDirectory(t.workDir.c_str());
    if (SUCCEEDED(hr)) hr = link_->SetDescription(t.description.c_str());
    if (SUCCEEDED(hr)) hr = link_->SetArguments(t.arguments.c_str());
    return hr;
  }
  LinkText GetAll() const {
    char buffer[1024];
    LinkText t;
    if (SUCCEEDED(link_->GetPath(buffer, MAX_PATH, nullptr, 0))) t.target = buffer;
    if (SUCCEEDED(link_->GetWorkingDirectory(buffer, MAX_PATH))) t.workDir = buffer;
    if (SUCCEEDED(link_->GetDescription(buffer, sizeof buffer))) t.description = buffer;
    if (SUCCEEDED(link_->GetArguments(buffer, sizeof buffer))) t.arguments = buffer;
    return t;
  }

 private:
  IShellLinkA* link_ = nullptr;
  IPersistFile* file_ = nullptr;
};

void ExpectSameText(const LinkText& got, const LinkText& want, support::Caller = {}) {
  EXPECT_EQ(got.target, want.target);
  EXPECT_EQ(got.workDir, want.workDir);
  EXPECT_EQ(got.description, want.description);
  EXPECT_EQ(got.arguments, want.arguments);
}

// Saves t as dir\name.lnk, checks that exactly that file appeared in dir with
// the attributes of a new file, and loads it into a fresh object.
void SaveAndLoadBack(const std::string& dir, const std::string& name, const LinkText& t,
                     support::Caller = {}) {
  const std::string path = dir + "\\" + name + ".lnk";
  {
    Link link;
    if (!link.ok()) return;  // Link reported it
    const HRESULT set = link.SetAll(t);
    if (FAILED(set)) {
      ADD_FAILURE() << "setting the fields gave " << set;
      return;
    }
    const HRESULT saved = link.file()->Save(W(Wide(path)), TRUE);
    if (saved != S_OK) {
      ADD_FAILURE() << "saving " << path << " gave " << saved;
      return;
    }
  }
  std::vector<std::string> names = support::List(dir);
  EXPECT_NE(std::find(names.begin(), names.end(), name + ".lnk"), names.end()) << path;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY),
            FILE_ATTRIBUTE_ARCHIVE);

  Link fresh;
  const HRESULT loaded = fresh.ok() ? fresh.file()->Load(W(Wide(path)), STGM_READ) : E_FAIL;
  if (loaded != S_OK) {
    ADD_FAILURE() << "loading " << path << " gave " << loaded;
    return;
  }
  ExpectSameText(fresh.GetAll(), t);
}

TEST(Link, FieldsSurviveSaveAndLoad) {
  Runtime runtime;
  ASSERT_EQ(runtime.result(), S_OK);
  const std::string dir = support::Scratch();
  ASSERT_TRUE(support::WriteFile(dir + "\\tool.exe", "MZ tool"));
  const struct {
    const char* name;
    LinkText text;
  } cases[] = {
      {"My Tool", {dir + "\\tool.exe", dir, "My Tool", "/quiet --log=\"a b\""}},
      // A target that doesn't exist yet, and no arguments.
      {"Later", {"C:\\Norvek_XHCI\\TeskarUASPCtrl.exe", "C:\\Norvek_XHCI", "Later", ""}},
      // Only a target.
      {"bare", {"C:\\Tools\\x.exe", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveAndLoadBack(dir, c.name, c.text);
  }
}

TEST_F(Cp932, LinkFieldsSurviveSaveAndLoadCp932) {
  Runtime runtime;
  const std::string dir = support::Scratch() + "\\" + kHyouji;
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  SaveAndLoadBack(dir, kSofuto,
                  {dir + "\\" + kSofuto + ".exe", dir, kNihongo, std::string("/n ") + kHyouji});
}

TEST(Link, TargetFileIsDescribed) {
  Runtime runtime;
  const std::string dir = support::Scratch();
  ASSERT_TRUE(support::WriteFile(dir + "\\tool.exe", "MZ tool"));
  Link link;
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(SUCCEEDED(link->SetPath((dir + "\\tool.exe").c_str())));
  char path[MAX_PATH];
  WIN32_FIND_DATAA fd;
  ASSERT_EQ(link->GetPath(path, MAX_PATH, &fd, 0), S_OK);
  EXPECT_EQ(std::string(path), dir + "\\tool.exe");
  EXPECT_STREQ(fd.cFileName, "tool.exe");
  EXPECT_EQ(fd.nFileSizeLow, 7u);
  EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Link, SaveRemembersItsFile) {
  Runtime runtime;
  const std::string path = support::Scratch() + "\\again.lnk";
  Link link;
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(SUCCEEDED(link.SetAll({"C:\\Tools\\one.exe", "C:\\Tools", "one", ""})));
  ASSERT_EQ(link.file()->Save(W(Wide(path)), TRUE), S_OK);
  ASSERT_TRUE(SUCCEEDED(link->SetDescription("two")));
  ASSERT_EQ(link.file()->Save(nullptr, TRUE), S_OK);

  Link fresh;
  ASSERT_EQ(fresh.file()->Load(W(Wide(path)), STGM_READ), S_OK);
  EXPECT_EQ(fresh.GetAll().description, "two");
}

TEST(Link, SaveAndLoadFailures) {
  Runtime runtime;
  const std::string dir = support::Scratch();
  ASSERT_TRUE(support::WriteFile(dir + "\\garbage.lnk", "garbage!"));
  Link link;
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(SUCCEEDED(link.SetAll({"C:\\Tools\\one.exe", "C:\\Tools", "one", ""})));
  EXPECT_EQ(link.file()->Save(W(Wide(dir + "\\missing\\x.lnk")), TRUE),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(support::Exists(dir + "\\missing"));
  EXPECT_EQ(link.file()->Load(W(Wide(dir + "\\none.lnk")), STGM_READ),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(link.file()->Load(W(Wide(dir + "\\garbage.lnk")), STGM_READ), E_FAIL);
  // A failed load leaves the fields as they were.
  ExpectSameText(link.GetAll(), {"C:\\Tools\\one.exe", "C:\\Tools", "one", ""});
}

TEST(Link, RuntimeRefusals) {
  void* out = &out;
  // Not initialised on this thread.
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &out),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);

  Runtime runtime;
  ASSERT_EQ(runtime.result(), S_OK);
  {
    Runtime again;  // a repeated call succeeds and still needs its own end
    EXPECT_EQ(again.result(), S_FALSE);
  }
  const struct {
    const char* what;
    const GUID& clsid;
    const GUID& iid;
    HRESULT expected;
  } refusals[] = {
      {"not a class", IID_IShellLinkA, IID_IShellLinkA, REGDB_E_CLASSNOTREG},
      {"interface the object lacks", CLSID_ShellLink, kClassFactoryIid, E_NOINTERFACE},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    out = &out;
    EXPECT_EQ(CoCreateInstance(r.clsid, nullptr, CLSCTX_INPROC_SERVER, r.iid, &out), r.expected);
    EXPECT_EQ(out, nullptr);
  }

  Link link;
  ASSERT_TRUE(link.ok());
  out = &out;
  EXPECT_EQ(link->QueryInterface(kClassFactoryIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Both interfaces answer for one object and one reference count.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(link.file()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Release(), 3u);
  EXPECT_EQ(b->Release(), 2u);
}

// ---- The wide interface ---------------------------------------------------------

// Text that code page 1252 lacks, in each field.
struct WideText {
  std::u16string target = u"C:\\t\u021Bx\\\u03A9.exe";
  std::u16string workDir = u"C:\\w\u021B";
  std::u16string description = u"d\u021B\u4E00";
  std::u16string arguments = u"/a \u021B";
};

std::u16string FromW(const WCHAR* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

// A shell-link object through its wide interface, released on scope exit.
class WideLink {
 public:
  WideLink() {
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link_)),
              S_OK);
    if (link_) {
      EXPECT_EQ(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)), S_OK);
      EXPECT_EQ(link_->QueryInterface(IID_IShellLinkA, reinterpret_cast<void**>(&ansi_)), S_OK);
    }
  }
  ~WideLink() {
    if (ansi_) ansi_->Release();
    if (file_) file_->Release();
    if (link_) link_->Release();
  }
  bool ok() const { return link_ && file_ && ansi_; }
  IShellLinkW* operator->() const { return link_; }
  IShellLinkA* ansi() const { return ansi_; }
  IPersistFile* file() const { return file_; }

  bool SetAll(const WideText& t) {
    // The platform answers S_FALSE for a target that does not exist.
    return SUCCEEDED(link_->SetPath(W(t.target))) &&
           SUCCEEDED(link_->SetWorkingDirectory(W(t.workDir))) &&
           SUCCEEDED(link_->SetDescription(W(t.description))) &&
           SUCCEEDED(link_->SetArguments(W(t.arguments)));
  }
  WideText GetAll() const {
    WCHAR buffer[1024];
    WideText t;
    t.target = SUCCEEDED(link_->GetPath(buffer, MAX_PATH, nullptr, 0)) ? FromW(buffer) : u"<none>";
    t.workDir = SUCCEEDED(link_->GetWorkingDirectory(buffer, MAX_PATH)) ? FromW(buffer) : u"<none>";
    t.description = SUCCEEDED(link_->GetDescription(buffer, 1024)) ? FromW(buffer) : u"<none>";
    t.arguments = SUCCEEDED(link_->GetArguments(buffer, 1024)) ? FromW(buffer) : u"<none>";
    return t;
  }

 private:
  IShellLinkW* link_ = nullptr;
  IShellLinkA* ansi_ = nullptr;
  IPersistFile* file_ = nullptr;
};

// Compares as UTF-16 units, printed as numbers on failure.
std::vector<int> Units(const std::u16string& s) { return std::vector<int>(s.begin(), s.end()); }

// The wide interface keeps what the code page lacks, the ANSI one of the same
// object gives it as the platform converts it. Wine differs: its saved file
// holds the target in the code page only, so a loaded target has '?' and
// look-alikes where Windows keeps the UTF-16 target too.
TEST(Link, WideFieldsKeepTextTheCodePageLacks) {
  if (!support::UseCodePage(1252)) GTEST_SKIP() << "code page 1252 is not the process's";
  Runtime runtime;
  // Saved and loaded by a name the code page lacks too.
  const std::u16string path = Wide(support::Scratch()) + u"\\\u021B.lnk";
  const WideText t;
  {
    WideLink link;
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.SetAll(t));
    EXPECT_EQ(Units(link.GetAll().target), Units(t.target));
    char ansi[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(link.ansi()->GetPath(ansi, MAX_PATH, nullptr, 0)));
    EXPECT_EQ(std::string(ansi), "C:\\t?x\\O.exe");  // omega's look-alike, none for t-comma
    ASSERT_EQ(link.ansi()->GetDescription(ansi, MAX_PATH), S_OK);
    EXPECT_EQ(std::string(ansi), "d??");
    ASSERT_EQ(link.file()->Save(W(path), TRUE), S_OK);
  }
  WideLink fresh;
  ASSERT_TRUE(fresh.ok());
  ASSERT_EQ(fresh.file()->Load(W(path), STGM_READ), S_OK);
  const WideText got = fresh.GetAll();
  WINE_DIFFERS(Units(got.target), Units(u"C:\\t?x\\O.exe"), Units(t.target));
  EXPECT_EQ(Units(got.workDir), Units(t.workDir));
  EXPECT_EQ(Units(got.description), Units(t.description));
  EXPECT_EQ(Units(got.arguments), Units(t.arguments));
}

// ---- Shortcuts of the wide calls --------------------------------------------

struct WideFields {
  bool loaded = false;
  std::u16string path, workdir, description, arguments;
};

// A shortcut file's fields through the platform's wide shell-link object.
WideFields LoadWide(const std::u16string& file) {
  WideFields f;
  Runtime runtime;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return f;
  }
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
#ifdef _WIN32
    const DWORD raw = SLGP_RAWPATH;  // the target as stored, not resolved
#else
    const DWORD raw = 0;
#endif
    WCHAR text[1025] = {};
    if (SUCCEEDED(persist->Load(W(file), STGM_READ))) {
      f.loaded = true;
      if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, raw))) f.path = FromW(text);
      text[0] = 0;
      if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) f.workdir = FromW(text);
      text[0] = 0;
      if (SUCCEEDED(link->GetDescription(text, 1024))) f.description = FromW(text);
      text[0] = 0;
      if (SUCCEEDED(link->GetArguments(text, 1024))) f.arguments = FromW(text);
    }
    persist->Release();
  }
  link->Release();
  return f;
}

// Every field outside the code page: Romanian, Chinese, Greek, Korean,
// Armenian, and a character outside the BMP in the link's name.
const std::u16string kWideWork = u"C:\\Tools-\u021B-\u7B80\u4F53";
const std::u16string kWideExe = u"tool-\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2.exe";
const std::u16string kWideArgs = u"--name \uD55C\uAD6D\uC5B4 /\u0561";
// Wine's shell link keeps a target it saves in the code page alone (1252
// here), best fit: Greek capital sigma and phi have look-alikes there, the
// rest comes back as '?'.
const std::u16string kWineSavedTarget = u"C:\\Tools-?-??\\tool-S?s?f??.exe";

TEST(WideShortcut, FieldsOutsideTheCodePageLoadBack) {
  const std::u16string dir = Wide(support::Scratch()) + u"\\menu-\u0561\u0562";
  const std::u16string name = u"\uD55C\uAD6D\uC5B4 \u021B \U0001F600";
  EXPECT_EQ(CreateShortcutWithArgsW(0, W(dir), W(kWideWork), W(kWideExe), W(name), W(kWideArgs)),
            0u);
  EXPECT_EQ(support::ListWide(support::U(dir)),
            std::vector<support::WideText>{support::U(name + u".lnk")});
  const WideFields f = LoadWide(dir + u"\\" + name + u".lnk");
  ASSERT_TRUE(f.loaded);
  WINE_DIFFERS(f.path, kWineSavedTarget, kWideWork + u"\\" + kWideExe);
  EXPECT_EQ(f.workdir, kWideWork);
  EXPECT_EQ(f.description, name);
  EXPECT_EQ(f.arguments, kWideArgs);
}

#ifndef _WIN32

// ---- Checks from outside the stand-in (native build only) ---------------------

// Runs a shell command; its standard output, or "" with *status -1.
std::string Run(const std::string& command, int* status) {
  std::string output;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  *status = pclose(p);
  return output;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The value on the line "<key><tabs>: value" of a report, or "<none>".
std::string Field(const std::string& report, const std::string& key) {
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const size_t colon = line.find(':', start + key.size());
    if (colon == std::string::npos || line.find_first_not_of(" \t", start + key.size()) != colon) {
      continue;
    }
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    return value;
  }
  return "<none>";
}

std::string Utf8(const std::u16string& w) { return support::Utf8(support::U(w)); }

std::string Utf8(const std::string& ansi) { return Utf8(Wide(ansi)); }

// The host path Wine knows as Z:\... .
std::string WinePath(const std::string& host) {
  std::string p = "Z:" + host;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

bool HaveReader() {
  struct stat st;
  return stat(NORVEK_LNKREAD_EXE, &st) == 0;
}

// lnkread under Wine; the code page 932 runs use a Japanese locale, which makes
// it Wine's ANSI code page.
std::string RunReader(const std::string& args, bool cp932, int* status) {
  const std::string env = cp932 ? "LC_ALL=ja_JP.UTF-8 " : "";
  return Run(
      env + Quote(NORVEK_WINE_RUN) + " " + Quote(NORVEK_LNKREAD_EXE) + " " + args + " 2>/dev/null",
      status);
}

// Saves t natively and reads the file with lnkinfo and with the platform's own
// shell-link object.
void CheckFromOutside(const std::string& dir, const std::string& name, const LinkText& t,
                      bool cp932) {
  const std::string path = dir + "\\" + name + ".lnk";
  {
    Link link;
    ASSERT_TRUE(link.ok());
    ASSERT_EQ(link.SetAll(t), S_OK);
    ASSERT_EQ(link.file()->Save(W(Wide(path)), TRUE), S_OK);
  }
  const std::string host = standin::HostPathFor(path);
  ASSERT_FALSE(host.empty());

  int status = 0;
  const std::string info = Run(
      std::string("lnkinfo ") + (cp932 ? "-c windows-932 " : "") + Quote(host) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_EQ(Field(info, "Local path"), Utf8(t.target)) << info;
  EXPECT_EQ(Field(info, "Description"), Utf8(t.description)) << info;
  EXPECT_EQ(Field(info, "Working directory"), Utf8(t.workDir)) << info;
  EXPECT_EQ(Field(info, "Command line arguments"), Utf8(t.arguments)) << info;

  if (!HaveReader()) {
    GTEST_SKIP() << "no " NORVEK_LNKREAD_EXE
                    ": build the Windows build first to check the "
                    "shortcut with the platform's own shell-link object";
  }
  const std::string read = RunReader(Quote(WinePath(host)), cp932, &status);
  EXPECT_EQ(status, 0) << read;
  EXPECT_EQ(read, "path=" + t.target + "\nworkdir=" + t.workDir + "\ndescription=" + t.description +
                      "\narguments=" + t.arguments + "\n");
}

// A shortcut that the platform's own object wrote loads into the stand-in's.
void LoadPlatformWritten(const std::string& dir, const std::string& name, const LinkText& t,
                         bool cp932) {
  if (!HaveReader()) {
    GTEST_SKIP() << "no " NORVEK_LNKREAD_EXE ": build the Windows build first";
  }
  const std::string path = dir + "\\" + name + ".lnk";
  const std::string hostDir = standin::HostPathFor(dir);
  ASSERT_FALSE(hostDir.empty());
  // Wine takes its command line in the host's UTF-8 and hands it over in the
  // ANSI code page.
  int status = 0;
  const std::string out =
      RunReader("--write " + Quote(Utf8(WinePath(hostDir) + "\\" + name + ".lnk")) + " " +
                    Quote(Utf8(t.target)) + " " + Quote(Utf8(t.workDir)) + " " +
                    Quote(Utf8(t.description)) + " " + Quote(Utf8(t.arguments)),
                cp932, &status);
  ASSERT_EQ(status, 0) << out;
  Link link;
  ASSERT_TRUE(link.ok());
  ASSERT_EQ(link.file()->Load(W(Wide(path)), STGM_READ), S_OK);
  ExpectSameText(link.GetAll(), t);
}

// What the wide interface saved, read from outside: every field as set, the
// target from its UTF-16 copy (lnkinfo) or its code-page one.
void CheckWideFromOutside() {
  const std::string path = support::Scratch() + "\\wide.lnk";
  const WideText t;
  {
    WideLink link;
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(link.SetAll(t));
    ASSERT_EQ(link.file()->Save(W(Wide(path)), TRUE), S_OK);
  }
  const std::string host = standin::HostPathFor(path);
  ASSERT_FALSE(host.empty());
  int status = 0;
  const std::string info = Run("lnkinfo " + Quote(host) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_EQ(Field(info, "Local path"), Utf8(t.target)) << info;
  EXPECT_EQ(Field(info, "Description"), Utf8(t.description)) << info;
  EXPECT_EQ(Field(info, "Working directory"), Utf8(t.workDir)) << info;
  EXPECT_EQ(Field(info, "Command line arguments"), Utf8(t.arguments)) << info;
  if (!HaveReader()) GTEST_SKIP() << "no " NORVEK_LNKREAD_EXE ": build the Windows build first";
  // Wine differs: its loader takes the target from the code-page copy, where
  // Windows takes the UTF-16 one.
  const std::string read = RunReader("--utf8 " + Quote(WinePath(host)), false, &status);
  EXPECT_EQ(status, 0) << read;
  EXPECT_EQ(read, "path=C:\\t?x\\O.exe\nworkdir=" + Utf8(t.workDir) + "\ndescription=" +
                      Utf8(t.description) + "\narguments=" + Utf8(t.arguments) + "\n");
}

TEST(Link, WideFieldsReadElsewhere) {
  Runtime runtime;
  CheckWideFromOutside();
}

TEST(Link, SavedFileReadsElsewhere) {
  Runtime runtime;
  const std::string dir = support::Scratch();
  CheckFromOutside(dir, "Norvek UASP Control Tool",
                   {"C:\\Norvek_XHCI\\TeskarUASPCtrl.exe", "C:\\Norvek_XHCI",
                    "Norvek UASP Control Tool", "/mode fast"},
                   false);
}

TEST_F(Cp932, LinkSavedFileReadsElsewhereCp932) {
  Runtime runtime;
  const std::string dir = support::Scratch() + "\\" + kHyouji;
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  CheckFromOutside(dir, kSofuto,
                   {std::string("C:\\") + kHyouji + "\\" + kSofuto + ".exe",
                    std::string("C:\\") + kHyouji, kNihongo, std::string("/n ") + kSofuto},
                   true);
}

TEST(Link, LoadsWhatThePlatformWrote) {
  Runtime runtime;
  const std::string dir = support::Scratch();
  // The platform describes an existing target in the file; a host file keeps
  // it simple for Wine to find.
  ASSERT_TRUE(support::WriteFile(dir + "\\tool.exe", "MZ"));
  const std::string target = WinePath(standin::HostPathFor(dir + "\\tool.exe"));
  LoadPlatformWritten(dir, "written", {target, "C:\\Tools", "From the platform", "-x 1"}, false);
}

TEST_F(Cp932, LinkLoadsWhatThePlatformWroteCp932) {
  Runtime runtime;
  const std::string dir = support::Scratch();
  ASSERT_TRUE(support::WriteFile(dir + "\\" + kSofuto + ".exe", "MZ"));
  // The scratch folder's host path is plain ASCII; the name stays in code page 932.
  const std::string target = WinePath(standin::HostPathFor(dir)) + "\\" + kSofuto + ".exe";
  LoadPlatformWritten(dir, kSofuto, {target, std::string("C:\\") + kHyouji, kNihongo, kSofuto},
                      true);
}

std::string LnkInfo(const std::string& host, int* status) {
  return Run("lnkinfo " + Quote(host) + " 2>&1", status);
}

// The stand-in's wide shortcut read from outside: by lnkinfo, and by the
// platform's own wide object under Wine (lnkread --utf8); and one the platform
// wrote through its wide object loaded by the stand-in's. lnkinfo misreads a
// character outside the BMP, so these fields keep to the BMP.
TEST(WideShortcut, SavedFileReadsElsewhere) {
  const std::string scratch = support::Scratch();
  const std::u16string rel = u"menu-\u0561\u0562";
  const std::u16string name = u"\uD55C\uAD6D\uC5B4 \u021B";
  const std::u16string dir = Wide(scratch) + u"\\" + rel;
  ASSERT_EQ(CreateShortcutWithArgsW(0, W(dir), W(kWideWork), W(kWideExe), W(name), W(kWideArgs)),
            0u);
  const std::string hostDir = standin::HostPathFor(scratch) + "/" + support::Utf8(support::U(rel));
  const std::string host = hostDir + "/" + support::Utf8(support::U(name)) + ".lnk";
  auto utf8 = [](const std::u16string& text) { return support::Utf8(support::U(text)); };

  int status = 0;
  const std::string info = LnkInfo(host, &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_EQ(Field(info, "Local path"), utf8(kWideWork + u"\\" + kWideExe)) << info;
  EXPECT_EQ(Field(info, "Working directory"), utf8(kWideWork)) << info;
  EXPECT_EQ(Field(info, "Description"), utf8(name)) << info;
  EXPECT_EQ(Field(info, "Command line arguments"), utf8(kWideArgs)) << info;

  if (!HaveReader()) {
    GTEST_SKIP() << "no " NORVEK_LNKREAD_EXE ": build the Windows build first";
  }
  const std::string read = RunReader("--utf8 " + Quote(WinePath(host)), false, &status);
  EXPECT_EQ(status, 0) << read;
  // The file holds the target whole (lnkinfo read it), and in the code page
  // best fit, as the platform converts it: Wine reads the latter. Windows
  // reads the whole one.
  EXPECT_EQ(read, "path=" + utf8(kWineSavedTarget) + "\nworkdir=" + utf8(kWideWork) +
                      "\ndescription=" + utf8(name) + "\narguments=" + utf8(kWideArgs) + "\n");

  // Written by the platform: its target in the code page alone, the other
  // fields whole.
  const std::u16string written = u"written-\u021B";
  const std::string out =
      RunReader("--utf8 --write " + Quote(WinePath(hostDir + "/" + utf8(written) + ".lnk")) + " " +
                    Quote(utf8(kWideWork + u"\\" + kWideExe)) + " " + Quote(utf8(kWideWork)) + " " +
                    Quote(utf8(name)) + " " + Quote(utf8(kWideArgs)),
                false, &status);
  ASSERT_EQ(status, 0) << out;
  const WideFields f = LoadWide(dir + u"\\" + written + u".lnk");
  ASSERT_TRUE(f.loaded);
  EXPECT_EQ(f.path, kWineSavedTarget);
  EXPECT_EQ(f.workdir, kWideWork);
  EXPECT_EQ(f.description, name);
  EXPECT_EQ(f.arguments, kWideArgs);
}

#endif  // !_WIN32

}  // namespace
