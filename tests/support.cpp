#include "tests/support.h"

#include <algorithm>
#include <cstdio>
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

std::string Scratch() {
  static std::string made_for;
  static std::string path;
  const std::string name = TestName();
  if (made_for != name) {
    made_for = name;
    path = "C:\\norvek-tests\\" + name;
    std::error_code ec;
    // A read-only file left by an earlier run would stop remove_all.
    if (std::filesystem::exists(path, ec)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
        SetFileAttributesA(e.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
  }
  return path;
}

bool UseCodePage(UINT codePage) { return GetACP() == codePage; }

#else

bool OnStandin() { return true; }

std::string Scratch() {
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

#endif

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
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
