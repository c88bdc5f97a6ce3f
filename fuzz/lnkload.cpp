// Feeds arbitrary bytes to the shell-link object's Load as a shortcut file.
// Besides crashes and out-of-bounds reads (the build adds AddressSanitizer) it
// checks that whatever loads can be saved and loaded again.
//
//   cmake -S . -B build/link-fuzz -DCMAKE_CXX_COMPILER=clang++ -DNORVEK_FUZZ=ON
//   cmake --build build/link-fuzz --target fuzz_lnkload
//   build/link-fuzz/fuzz_lnkload -max_total_time=60
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/standin/control.h"

namespace {

std::string g_root;
IShellLinkA* g_link = nullptr;
IPersistFile* g_file = nullptr;

void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

bool Setup() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_root = std::string(base) + "/norvek-lnkload-" + std::to_string(getpid());
  if (!standin::CreateMachine(g_root)) {
    fprintf(stderr, "cannot make a stand-in machine in %s\n", g_root.c_str());
    abort();
  }
  atexit(RemoveMachine);
  if (FAILED(CoInitialize(nullptr)) ||
      FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&g_link))) ||
      FAILED(g_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&g_file)))) {
    fprintf(stderr, "no shell-link object\n");
    abort();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  FILE* f = _fsopen("C:\\input.lnk", "wb", _SH_DENYNO);
  if (!f) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  if (FAILED(g_file->Load(u"C:\\input.lnk", STGM_READ))) return 0;

  char text[1024];
  WIN32_FIND_DATAA fd;
  g_link->GetPath(text, 7, &fd, 0);
  g_link->GetPath(text, sizeof text, &fd, 0);
  g_link->GetWorkingDirectory(text, sizeof text);
  g_link->GetDescription(text, 3);
  g_link->GetArguments(text, sizeof text);
  // Whatever loaded is within the object's limits, so it saves and loads again.
  if (FAILED(g_file->Save(u"C:\\again.lnk", FALSE)) ||
      FAILED(g_file->Load(u"C:\\again.lnk", STGM_READ))) {
    fprintf(stderr, "a loaded shortcut did not save and load again\n");
    abort();
  }
  return 0;
}
