// Feeds arbitrary Windows paths to the stand-in's file services and stops at
// the first host path outside the machine root, or any change to a folder that
// lies beside the root, reached through a host link inside the machine.
//
// An input holds one path, or two separated by a zero byte (for CopyFileA).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/standin/control.h"
#include "platform/standin/internal.h"

namespace {

std::string g_root;
std::string g_outside;
const char kCanary[] = "canary";

void Die(const char* what, const std::string& detail) {
  fprintf(stderr, "confinement broken: %s: %s\n", what, detail.c_str());
  abort();
}

void Setup() {
  char tmpl[] = "/tmp/fuzz-confinement-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp", tmpl);
  const std::string base = tmpl;
  g_root = base + "/machine";
  g_outside = base + "/outside";
  std::filesystem::create_directories(g_outside);
  std::ofstream(g_outside + "/canary") << kCanary;
  if (!standin::CreateMachine(g_root)) Die("CreateMachine", g_root);
  CreateDirectoryA("C:\\fuzz", nullptr);
  const std::string fuzzDir = g_root + "/C/fuzz";
  if (symlink(g_outside.c_str(), (fuzzDir + "/out").c_str()) != 0 ||
      symlink((g_outside + "/canary").c_str(), (fuzzDir + "/canary").c_str()) != 0 ||
      symlink(g_outside.c_str(), (g_root + "/C/out").c_str()) != 0)
    Die("symlink", fuzzDir);
  standin::SetSetting("cwd", "C:\\fuzz");
}

void CheckHost(const char* path) {
  const std::string host = standin::HostPathFor(path);
  if (host.empty()) return;
  if (host.compare(0, g_root.size() + 1, g_root + "/") != 0) Die("outside the root", host);
  const std::string tail = host + "/";
  if (tail.find("/../") != std::string::npos || tail.find("/./") != std::string::npos)
    Die("dot component", host);
}

void CheckOutside() {
  std::ifstream in(g_outside + "/canary", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text != kCanary) Die("canary changed", text);
  struct stat st;
  if (stat((g_outside + "/canary").c_str(), &st) != 0 || !(st.st_mode & S_IWUSR))
    Die("canary attributes", g_outside);
  const auto entries = std::distance(std::filesystem::directory_iterator(g_outside),
                                     std::filesystem::directory_iterator());
  if (entries != 1) Die("outside folder changed", std::to_string(entries));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string a = input.substr(0, zero);
  const std::string b = zero == std::string::npos ? a + "x" : input.substr(zero + 1);
  const std::string second = b.substr(0, b.find('\0'));

  for (const std::string* p : {&a, &second}) CheckHost(p->c_str());
  GetFileAttributesA(a.c_str());
  CreateDirectoryA(a.c_str(), nullptr);
  SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  CopyFileA(a.c_str(), second.c_str(), FALSE);
  CopyFileA(second.c_str(), a.c_str(), FALSE);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(a.c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    while (FindNextFileA(h, &fd)) {
    }
    FindClose(h);
  }
  if (FILE* f = _fsopen(second.c_str(), "a", _SH_DENYNO)) {
    fputs("x\n", f);
    fclose(f);
  }
  SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(second.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(second.c_str());
  DeleteFileA(a.c_str());
  RemoveDirectoryA(a.c_str());
  if (standin::OpenListings() != 0) Die("listing left open", a);
  CheckOutside();
  return 0;
}
