// standin_machine: makes and inspects stand-in machines from the command line.
//
//   standin_machine create ROOT [--windows D:\WINNT] [--codepage 932] [--release 98se]
//                               [--cwd C:\Work] [--program C:\Setup\setup.exe]
//   standin_machine set ROOT KEY VALUE
//   standin_machine get ROOT KEY
//   standin_machine path ROOT 'C:\Windows\Path'
//
// Values and paths on the command line and in the output are UTF-8; the machine
// keeps them in its own code page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/standin/control.h"
#include "platform/standin/internal.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  standin_machine create ROOT [--windows D:\\WINNT] [--codepage 932]\n"
               "                              [--release 98se] [--cwd C:\\Work]\n"
               "                              [--program C:\\Setup\\setup.exe]\n"
               "  standin_machine set ROOT KEY VALUE\n"
               "  standin_machine get ROOT KEY\n"
               "  standin_machine path ROOT WINDOWS-PATH\n"
               "releases: 95 98 98se me nt4 nt4sp6 2000 xp 2003 vista 7 10\n"
               "keys: windows codepage cwd program release release.platform release.major\n"
               "      release.minor release.build release.csd release.spmajor release.spminor\n"
               "      release.extended folder.XX (hex folder id, e.g. folder.17)\n");
  return 2;
}

// True when every byte is below 0x80, and also for an empty string. Every byte of a multi-byte
// UTF-8 character is 0x80 or above, so any non-ASCII character makes this false.
bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Selects root as the machine that later standin calls work on, and prints the refusal on stderr.
// Set, Get and Path call this before touching any setting or path.
bool Use(const char* root) {
  if (standin::UseMachine(root)) return true;
  std::fprintf(stderr, "standin_machine: %s is not a machine\n", root);
  return false;
}

// argv[2] is ROOT, and options come in pairs starting at argv[3]. Example: "create R --codepage
// 932 --cwd" has argc 6, so at i=5 the check i+1 >= argc sends usage. A repeated option overwrites
// the earlier value.
int Create(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* root = argv[2];
  standin::MachineConfig config;
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--windows" || option == "--cwd" || option == "--program") {
      // The new machine's code page is not in force yet: keep to ASCII here
      // and use `set` afterwards for other names.
      if (!IsAscii(value)) {
        std::fprintf(stderr, "standin_machine: %s takes an ASCII path at creation; use set\n",
                     option.c_str());
        return 2;
      }
      if (option == "--windows") config.windowsDir = value;
      if (option == "--cwd") config.currentDir = value;
      if (option == "--program") config.program = value;
    } else if (option == "--codepage") {
      // strtoul has no end check here, so a non-numeric value such as "abc" is stored as 0.
      // Whether that is accepted is left to CreateMachine.
      config.codePage = static_cast<UINT>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (option == "--release") {
      if (!standin::ReleaseByName(value, &config.release)) {
        std::fprintf(stderr, "standin_machine: unknown release %s\n", value.c_str());
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (!standin::CreateMachine(root, config)) {
    std::fprintf(stderr,
                 "standin_machine: cannot make a machine in %s (the folder must be empty or "
                 "missing, the settings valid)\n",
                 root);
    // Exit 1 means creation itself failed, kept apart from 2, which is the status for usage and
    // option errors.
    return 1;
  }
  return 0;
}

int Set(int argc, char** argv) {
  // Takes exactly ROOT KEY VALUE. The machine is selected first because the conversion and the
  // error message both read its settings, such as its code page.
  if (argc != 5) return Usage();
  if (!Use(argv[2])) return 1;
  std::string value;
  if (!standin::Utf8ToAnsi(argv[4], &value)) {
    std::fprintf(stderr, "standin_machine: %s has no form in code page %s\n", argv[4],
                 standin::GetSetting("codepage").c_str());
    return 1;
  }
  if (!standin::SetSetting(argv[3], value)) {
    std::fprintf(stderr, "standin_machine: cannot set %s to %s\n", argv[3], argv[4]);
    return 1;
  }
  return 0;
}

int Get(int argc, char** argv) {
  if (argc != 4) return Usage();
  if (!Use(argv[2])) return 1;
  std::string utf8;
  // Converts the stored value to UTF-8 for output. A value with no UTF-8 form exits 1 without a
  // message.
  if (!standin::AnsiToUtf8(standin::GetSetting(argv[3]), &utf8)) return 1;
  std::printf("%s\n", utf8.c_str());
  return 0;
}

int Path(int argc, char** argv) {
  if (argc != 4) return Usage();
  if (!Use(argv[2])) return 1;
  std::string ansi;
  // Converts the path to the machine's code page before HostPathFor maps it to a host file-system
  // path. An empty result means the path names no place on the machine.
  if (!standin::Utf8ToAnsi(argv[3], &ansi)) {
    std::fprintf(stderr, "standin_machine: %s has no form in the machine's code page\n", argv[3]);
    return 1;
  }
  const std::string host = standin::HostPathFor(ansi);
  if (host.empty()) {
    std::fprintf(stderr, "standin_machine: %s names no place on the machine\n", argv[3]);
    return 1;
  }
  std::printf("%s\n", host.c_str());
  return 0;
}

}  // namespace

// Dispatches on argv[1]. Each command checks its own argument count, and a missing or unknown
// command prints usage and exits 2.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "create") return Create(argc, argv);
  if (command == "set") return Set(argc, argv);
  if (command == "get") return Get(argc, argv);
  if (command == "path") return Path(argc, argv);
  return Usage();
}
