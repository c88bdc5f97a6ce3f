#include "tests/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>

#include "platform/standin/control.h"
#endif

namespace support {

namespace {

// Gives "Suite.Name", or "none" outside a test. Slashes in parameterized names become underscores
// so that the name stays a single folder, e.g. "P/S" and "T/0" give "P_S.T_0".
std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

}  // namespace

#ifdef _WIN32

bool OnStandin() { return false; }

// The prefix's drive_c holds C:, so a C: path has a host path there.
std::string HostPath(const std::string& windows) {
  const char* prefix = getenv("WINEPREFIX");
  // Only a C: path of at least "C:\" maps to the host, with the drive letter compared
  // case-insensitively ('C' | 32 is 'c'). Any other path, or an unset WINEPREFIX, records a
  // failure and gives "".
  if (!prefix || windows.size() < 3 || (windows[0] | 32) != 'c' || windows[1] != ':') {
    ADD_FAILURE() << "no host path for " << windows;
    return "";
  }
  // substr(3) drops "C:\", so "C:\norvek-tests\X" with prefix "/p" becomes
  // "/p/drive_c/norvek-tests/X".
  std::string host = std::string(prefix) + "/drive_c/" + windows.substr(3);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

// Starts a host command. Wine can't wait for a host process, so callers wait
// for its effect to show.
bool StartHost(std::string command) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The command is taken by value so that a writable buffer of it can be handed to CreateProcessA.
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    return true;
  }
  ADD_FAILURE() << command;
  return false;
}

template <typename Done>
bool WaitFor(Done done) {
  // Polls up to 500 times at 20 ms, about ten seconds. The final done() counts a condition that
  // came true after the last sleep.
  for (int tries = 0; tries < 500 && !done(); ++tries) Sleep(20);
  return done();
}

std::string Scratch(Caller) {
  // made_for remembers which test the folder belongs to, so repeated calls in one test return the
  // same path without clearing it again.
  static std::string made_for;
  static std::string path;
  const std::string name = TestName();
  if (made_for != name) {
    made_for = name;
    path = "C:\\norvek-tests\\" + name;
    // Cleared from the host: Wine's own removal would follow links that an
    // earlier run left, and remove what they point at.
    if (Exists(path) && StartHost("/bin/rm -rf \"" + HostPath(path) + "\"")) {
      // Waits only when the removal was started; if the folder never goes, the expectation fails
      // and creation still proceeds.
      EXPECT_TRUE(WaitFor([] { return !Exists(path); })) << path;
    }
    std::error_code ec;
    // The error_code form keeps a failed creation from throwing; a later use of the path then
    // fails on its own.
    std::filesystem::create_directories(path, ec);
  }
  return path;
}

// Under Wine the code page is fixed when the process starts, so only the current one counts as
// available.
bool UseCodePage(UINT codePage) { return GetACP() == codePage; }

// R: is a link in the Wine prefix's dosdevices folder, made by the host's ln
// (Windows programs can't name it). Wine can't wait for a host process, so the
// link counts as made once a marker written into the folder shows through R:.
std::string ScratchDrive(Caller) {
  const std::string folder = Scratch() + "\\drive";
  CreateDirectoryA(folder.c_str(), nullptr);
  // The marker lets R: be recognized as showing this folder once the link exists.
  EXPECT_TRUE(WriteFile(folder + "\\marker", ""));
  const char* root = "R:\\";
  const std::string marker = std::string(root) + "marker";
  // When R: already shows the marker, the link already points here and no host command runs.
  if (!Exists(marker)) {
    std::string prefix;
    if (const char* p = getenv("WINEPREFIX"))
      prefix = p;
    else if (const char* h = getenv("HOME"))
      prefix = std::string(h) + "/.wine";
    // C:\x\y lives in the prefix's drive_c/x/y.
    std::string target = prefix + "/drive_c/" + folder.substr(3);
    for (char& c : target) {
      if (c == '\\') c = '/';
    }
    // -n replaces an existing r: link instead of putting a new link inside the folder the old one
    // points at.
    std::string command = "/bin/ln -sfn \"" + target + "\" \"" + prefix + "/dosdevices/r:\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << command;
    for (int tries = 0; tries < 500 && !Exists(marker); ++tries) Sleep(20);
  }
  EXPECT_TRUE(Exists(marker)) << "R: does not show " << folder;
  // Removing the marker leaves the folder empty for the test, and keeps a later call for another
  // folder from mistaking a stale marker for success.
  DeleteFileA((folder + "\\marker").c_str());
  return root;
}

bool MakeLink(const std::string& link, const std::string& target, Caller) {
  const std::string from = HostPath(link), to = HostPath(target);
  // Both ends must map through HostPath, so only C: paths work. Success means the link shows
  // through the platform within the polling time.
  if (from.empty() || to.empty() || !StartHost("/bin/ln -s \"" + to + "\" \"" + from + "\"")) {
    return false;
  }
  return WaitFor([&] { return Exists(link); });
}

bool MakeHardLink(const std::string& link, const std::string& existing) {
  return CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
}

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// The strings of the value, in order (a deletion's empty target included).
std::vector<std::wstring> PendingStrings() {
  std::vector<std::wstring> out;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return out;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                         &size) == ERROR_SUCCESS) {
      data.resize(size / sizeof(wchar_t));
      // Pairs of strings, each ended by a zero; the list by one more.
      while (!data.empty() && data.back() == L'\0') data.pop_back();
      size_t at = 0;
      while (at <= data.size() && !data.empty()) {
        const size_t end = data.find(L'\0', at);
        out.push_back(data.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
        if (end == std::wstring::npos) break;
        at = end + 1;
      }
      // A deletion at the end loses its empty target to the stripping. "a\0b\0x\0\0\0" splits into
      // a, b, x, so one empty string restores the pair.
      if (out.size() % 2) out.emplace_back();  // a last deletion's empty target
    }
  }
  RegCloseKey(key);
  return out;
}

std::string Ansi(const std::wstring& wide) {
  // The conversion goes into a fixed 4*MAX_PATH-byte buffer; when it fails (n of 0) the result is
  // "".
  char buf[4 * MAX_PATH];
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), buf,
                                    sizeof buf, nullptr, nullptr);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PendingRenames() {
  const std::vector<std::wstring> strings = PendingStrings();
  std::vector<std::pair<std::string, std::string>> out;
  // Strings are taken two at a time as (source, target). PendingStrings pads an odd count, so no
  // string is left over.
  for (size_t i = 0; i + 1 < strings.size(); i += 2)
    out.emplace_back(Ansi(strings[i]), Ansi(strings[i + 1]));
  return out;
}

void ForgetPendingRenames(size_t keep) {
  std::vector<std::wstring> strings = PendingStrings();
  // keep counts pairs, so keep 2 retains the first four strings. When there are no more strings
  // than that, the registry is left untouched.
  if (strings.size() <= keep * 2) return;
  strings.resize(keep * 2);
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    ADD_FAILURE() << "the session manager's key does not open";
    return;
  }
  // With nothing kept the value is deleted rather than written empty.
  if (strings.empty()) {
    RegDeleteValueW(key, kPendingValue);
  } else {
    std::wstring data;
    // Each string ends in its own zero and the list in one more, so an empty deletion target stays
    // a separate empty string. The byte size is the character count times sizeof(wchar_t).
    for (const std::wstring& s : strings) data += s + L'\0';
    data += L'\0';
    RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

bool MakeWideEntry(const std::string& dir, const std::u16string& name, const char* bytes) {
  WCHAR wideDir[MAX_PATH];
  // A length of -1 converts the terminator too, so n counts it and n - 1 drops it below.
  const int n = MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, wideDir, MAX_PATH);
  if (n <= 0) return false;
  // The \\?\ form: the name as it is, a device's (aux.c) included.
  std::wstring path = L"\\\\?\\" + std::wstring(wideDir, static_cast<size_t>(n - 1));
  path += L'\\';
  path.append(name.begin(), name.end());
  if (!bytes) return CreateDirectoryW(path.c_str(), nullptr) != 0;
  // CREATE_NEW makes an existing entry a failure, rather than overwriting it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const DWORD size = static_cast<DWORD>(strlen(bytes));
  const bool ok = ::WriteFile(h, bytes, size, &put, nullptr) && put == size;
  // Success needs the full write and a successful close.
  return CloseHandle(h) && ok;
}

CurrentDirectory::CurrentDirectory(const std::string& dir, Caller) {
  char old[MAX_PATH] = {};
  // If the current directory can't be read, old_ stays empty and the destructor restores nothing
  // useful.
  GetCurrentDirectoryA(MAX_PATH, old);
  old_ = old;
  EXPECT_TRUE(SetCurrentDirectoryA(dir.c_str())) << dir;
}

CurrentDirectory::~CurrentDirectory() { SetCurrentDirectoryA(old_.c_str()); }

#else

bool OnStandin() { return true; }

// Every test runs on a fresh machine natively, so the folder is created once per test and never
// cleared.
std::string Scratch(Caller) {
  static std::string made_for;
  const std::string name = TestName();
  if (made_for != name) {
    made_for = name;
    CreateDirectoryA("C:\\scratch", nullptr);
  }
  return "C:\\scratch";
}

// A drive of the stand-in is a folder named by its letter in the machine's root.
std::string ScratchDrive(Caller) {
  std::error_code ec;
  // Creating a folder named R under the machine's root is what makes drive R: appear.
  std::filesystem::create_directory(standin::HostRoot() + "/R", ec);
  EXPECT_FALSE(ec) << ec.message();
  return "R:\\";
}

bool UseCodePage(UINT codePage) {
  return standin::SetSetting("codepage", std::to_string(codePage));
}

bool MakeLink(const std::string& link, const std::string& target, Caller) {
  return standin::MakeLink(link, target);
}

bool MakeHardLink(const std::string& link, const std::string& existing) {
  // Both names must map to host paths; ::link takes the existing file first and the new name
  // second.
  const std::string from = standin::HostPathFor(link), to = standin::HostPathFor(existing);
  return !from.empty() && !to.empty() && ::link(to.c_str(), from.c_str()) == 0;
}

std::vector<std::pair<std::string, std::string>> PendingRenames() {
  return standin::PendingRenames();
}

// Nothing is dropped natively, because each test's machine is discarded anyway.
void ForgetPendingRenames(size_t) {}

bool MakeWideEntry(const std::string& dir, const std::u16string& name, const char* bytes) {
  const std::string host = standin::HostPathFor(dir);
  if (host.empty()) return false;
  const std::string utf8 = Utf8(U(name));

  const std::filesystem::path path = std::filesystem::path(host) / utf8;
  std::error_code ec;
  if (!bytes) return std::filesystem::create_directory(path, ec);
  // Refusing an existing path mirrors CREATE_NEW; for a folder, create_directory already returns
  // false when the path exists.
  if (std::filesystem::exists(path, ec)) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const size_t size = strlen(bytes);
  const bool ok = fwrite(bytes, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

CurrentDirectory::CurrentDirectory(const std::string& dir, Caller) {
  old_ = standin::GetSetting("cwd");
  EXPECT_TRUE(standin::SetSetting("cwd", dir)) << dir;
}

CurrentDirectory::~CurrentDirectory() { standin::SetSetting("cwd", old_); }

#endif

::testing::AssertionResult WriteFile(const std::string& path, const std::string& bytes) {
  // _SH_DENYNO leaves other handles free to stay open. fclose is checked because buffered bytes
  // reach the file only on close, which is where the volumes test sees ERROR_DISK_FULL.
  FILE* f = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  if (!f) return ::testing::AssertionFailure() << "cannot open " << path;
  const size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
  if (fclose(f) != 0 || written != bytes.size()) {
    return ::testing::AssertionFailure()
           << "wrote " << written << " of " << bytes.size() << " bytes to " << path;
  }
  return ::testing::AssertionSuccess();
}

bool ReadFile(const std::string& path, std::string* bytes) {
  FILE* f = _fsopen(path.c_str(), "rb", _SH_DENYNO);
  // A failed open returns before clearing, so *bytes keeps its old contents.
  if (!f) return false;
  bytes->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  fclose(f);
  return true;
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string n = fd.cFileName;
    if (n != "." && n != "..") names.push_back(n);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  // Names are sorted by byte so that comparisons between the two platforms don't depend on listing
  // order. A missing folder gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void Snapshot(const std::string& dir, const std::string& rel, TreeMap* out) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  // All entries are collected and the find handle closed before any recursion, so only one listing
  // is open at a time.
  std::vector<WIN32_FIND_DATAA> entries;
  do {
    const std::string n = fd.cFileName;
    if (n != "." && n != "..") entries.push_back(fd);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  for (const WIN32_FIND_DATAA& e : entries) {
    const std::string path = dir + "\\" + e.cFileName;
    const std::string key = rel.empty() ? e.cFileName : rel + "\\" + e.cFileName;
    // 0x400 is the reparse-point attribute. It is checked before the directory bit so that a link
    // to a folder (0x410) is recorded as a link and never entered.
    if (e.dwFileAttributes & 0x400u) {
      (*out)[key] = "<link>";
    } else if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[key] = "<dir>";
      Snapshot(path, key, out);
    } else {
      std::string bytes;
      (*out)[key] = ReadFile(path, &bytes) ? bytes : "<unreadable>";
    }
  }
}

}  // namespace

TreeMap Tree(const std::string& dir) {
  TreeMap out;
  // The root itself gets no key; keys are relative paths such as "a\b.txt".
  Snapshot(dir, "", &out);
  return out;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDirs(const std::string& base, const std::string& rel) {
  // Split on backslashes that are not the trail byte of a double-byte character.
  CPINFO cp{};
  GetCPInfo(CP_ACP, &cp);
  // GetCPInfo gives lead-byte ranges as pairs of bytes, ended by a zero pair. A lead byte followed
  // by another byte takes both, so in code page 932 a trail byte of 0x5C is not taken as a
  // separator.
  auto lead = [&cp](unsigned char b) {
    for (int i = 0; i + 1 < MAX_LEADBYTES && cp.LeadByte[i]; i += 2)
      if (b >= cp.LeadByte[i] && b <= cp.LeadByte[i + 1]) return true;
    return false;
  };
  std::string p = base;
  std::string part;
  for (size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '\\') {
      // Each prefix is created in turn: rel "a\b" below "C:\s" makes "C:\s\a", then "C:\s\a\b". A
      // folder that already exists just fails quietly.
      p += "\\" + part;
      CreateDirectoryA(p.c_str(), nullptr);
      part.clear();
    } else if (lead(static_cast<unsigned char>(rel[i])) && i + 1 < rel.size()) {
      part += rel.substr(i++, 2);
    } else {
      part += rel[i];
    }
  }
}

WideText U(const std::u16string& text) { return WideText(text.begin(), text.end()); }

std::string Utf8(const WideText& w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    // Each unit is read through char16_t so that the value stays 16-bit whatever WCHAR is.
    char32_t c = static_cast<char16_t>(w[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[++i]) - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

WideText LongForm(const WideText& path) {
  const WideText prefix = U(u"\\\\?\\");
  if (path.compare(0, 4, prefix) == 0) return path;
  // "\\server\share\x" loses one leading backslash and becomes "\\?\UNC\server\share\x". Any other
  // path is simply prefixed, so it must already be a full path.
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\')
    return U(u"\\\\?\\UNC") + path.substr(1);
  return prefix + path;
}

::testing::AssertionResult WriteWide(const WideText& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file. Empty contents skip the write, so only the open and
  // the close have to succeed.
  HANDLE h = CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return ::testing::AssertionFailure() << "cannot open " << Utf8(path) << ": " << GetLastError();
  }
  DWORD put = 0;
  const bool ok = bytes.empty() ||
                  (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                   put == bytes.size());
  if (!CloseHandle(h) || !ok) {
    return ::testing::AssertionFailure()
           << "wrote " << put << " of " << bytes.size() << " bytes to " << Utf8(path);
  }
  return ::testing::AssertionSuccess();
}

bool ReadWide(const WideText& path, std::string* bytes) {
  HANDLE h = CreateFileW(LongForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buf[4096];
  DWORD got = 0;
  bool ok;
  while ((ok = ::ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0) bytes->append(buf, got);
  CloseHandle(h);
  return ok;
}

namespace {

// The entries of dir (long form), without "." and "..", by name.
std::vector<std::pair<WideText, DWORD>> EntriesWide(const WideText& dir) {
  std::vector<std::pair<WideText, DWORD>> entries;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((LongForm(dir) + U(u"\\*")).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return entries;
  do {
    const WideText n = fd.cFileName;
    if (n != U(u".") && n != U(u"..")) entries.emplace_back(n, fd.dwFileAttributes);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // Pairs sort by name first, comparing UTF-16 code units; the attributes never decide, because
  // names in one folder differ.
  std::sort(entries.begin(), entries.end());
  return entries;
}

void SnapshotWide(const WideText& dir, const WideText& rel, WideTreeMap* out) {
  for (const auto& [name, attrs] : EntriesWide(dir)) {
    const WideText path = dir + U(u"\\") + name;
    const WideText key = rel.empty() ? name : rel + U(u"\\") + name;
    if (attrs & 0x400u) {
      (*out)[key] = "<link>";
    } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[key] = "<dir>";
      // A folder's contents are keyed under the folder's own key, so the recursion builds paths
      // like "a\b".
      SnapshotWide(path, key, out);
    } else {
      std::string bytes;
      (*out)[key] = ReadWide(path, &bytes) ? bytes : "<unreadable>";
    }
  }
}

}  // namespace

std::vector<WideText> ListWide(const WideText& dir) {
  std::vector<WideText> names;
  for (const auto& entry : EntriesWide(dir)) names.push_back(entry.first);
  return names;
}

bool ExistsWide(const WideText& path) {
  return GetFileAttributesW(LongForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

WideTreeMap TreeWide(const WideText& dir) {
  WideTreeMap out;
  SnapshotWide(dir, WideText(), &out);
  return out;
}

WideText W(const std::string& text) {
  // The first call asks for the length, including the terminator. For "ab", n is 3, the buffer
  // holds three units and the resize leaves two. A failed conversion gives a one-unit buffer that
  // resizes to empty.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  WideText wide(n > 0 ? static_cast<size_t>(n) : 1, WCHAR{0});
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace support
