#include "tests/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include "platform/standin/control.h"
#endif

namespace support {

namespace {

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
  if (!prefix || windows.size() < 3 || (windows[0] | 32) != 'c' || windows[1] != ':') {
    ADD_FAILURE() << "no host path for " << windows;
    return "";
  }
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
  if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    return true;
  }
  ADD_FAILURE() << command;
  return false;
}

template <typename Done>
bool WaitFor(Done done) {
  for (int tries = 0; tries < 500 && !done(); ++tries) Sleep(20);
  return done();
}

std::string Scratch(Caller) {
  static std::string made_for;
  static std::string path;
  const std::string name = TestName();
  if (made_for != name) {
    made_for = name;
    path = "C:\\norvek-tests\\" + name;
    // Cleared from the host: Wine's own removal would follow links that an
    // earlier run left, and remove what they point at.
    if (Exists(path) && StartHost("/bin/rm -rf \"" + HostPath(path) + "\"")) {
      EXPECT_TRUE(WaitFor([] { return !Exists(path); })) << path;
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
  }
  return path;
}

bool UseCodePage(UINT codePage) { return GetACP() == codePage; }

bool MakeLink(const std::string& link, const std::string& target, Caller) {
  const std::string from = HostPath(link), to = HostPath(target);
  if (from.empty() || to.empty() || !StartHost("/bin/ln -s \"" + to + "\" \"" + from + "\"")) {
    return false;
  }
  return WaitFor([&] { return Exists(link); });
}

CurrentDirectory::CurrentDirectory(const std::string& dir, Caller) {
  char old[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, old);
  old_ = old;
  EXPECT_TRUE(SetCurrentDirectoryA(dir.c_str())) << dir;
}

CurrentDirectory::~CurrentDirectory() { SetCurrentDirectoryA(old_.c_str()); }

#else

bool OnStandin() { return true; }

std::string Scratch(Caller) {
  static std::string made_for;
  const std::string name = TestName();
  if (made_for != name) {
    made_for = name;
    CreateDirectoryA("C:\\scratch", nullptr);
  }
  return "C:\\scratch";
}

bool UseCodePage(UINT codePage) {
  return standin::SetSetting("codepage", std::to_string(codePage));
}

bool MakeLink(const std::string& link, const std::string& target, Caller) {
  return standin::MakeLink(link, target);
}

CurrentDirectory::CurrentDirectory(const std::string& dir, Caller) {
  old_ = standin::GetSetting("cwd");
  EXPECT_TRUE(standin::SetSetting("cwd", dir)) << dir;
}

CurrentDirectory::~CurrentDirectory() { standin::SetSetting("cwd", old_); }

#endif

::testing::AssertionResult WriteFile(const std::string& path, const std::string& bytes) {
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
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void Snapshot(const std::string& dir, const std::string& rel, TreeMap* out) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<WIN32_FIND_DATAA> entries;
  do {
    const std::string n = fd.cFileName;
    if (n != "." && n != "..") entries.push_back(fd);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  for (const WIN32_FIND_DATAA& e : entries) {
    const std::string path = dir + "\\" + e.cFileName;
    const std::string key = rel.empty() ? e.cFileName : rel + "\\" + e.cFileName;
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
  auto lead = [&cp](unsigned char b) {
    for (int i = 0; i + 1 < MAX_LEADBYTES && cp.LeadByte[i]; i += 2)
      if (b >= cp.LeadByte[i] && b <= cp.LeadByte[i + 1]) return true;
    return false;
  };
  std::string p = base;
  std::string part;
  for (size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '\\') {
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

}  // namespace support
