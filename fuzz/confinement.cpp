// Feeds arbitrary Windows paths to the stand-in's file services on a machine
// that holds links of every kind (inside, outside the root, relative with "..",
// absolute, dangling, circular, to the root itself, to a look-alike of the
// root's path), and stops at the first host path outside the machine's drives
// or any change to the folders that lie beside the root. The calls the
// library makes go through the call table with the tests' wrappers, which
// count what stays held; a host descriptor left open shows in /proc.
//
// An input holds one path, or two separated by a zero byte (for CopyFileA,
// MoveFileExA and MakeLink). The wide calls get the same paths converted from
// the code page, with the \\?\ prefix before their full form, and the input
// read as UTF-16 (two paths separated by a zero unit), lone surrogates and all.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/standin/control.h"
#include "platform/standin/internal.h"
#include "tests/calls.h"

namespace {

std::string g_base;  // the run's temporary folder, removed when the run ends well
std::string g_root;
std::string g_outside;
std::string g_twin;  // beside the root, with a name as long as the root's
std::map<std::string, std::string> g_outsideBefore;
std::vector<std::pair<std::string, std::string>> g_links;  // host link -> text
const char kCanary[] = "canary";

void Die(const char* what, const std::string& detail) {
  fprintf(stderr, "confinement broken: %s: %s\n", what, detail.c_str());
  abort();
}

// Every entry below the folders beside the root, links not followed: name ->
// mode, times of change, stored attributes and bytes.
std::map<std::string, std::string> SnapshotOutside() {
  std::map<std::string, std::string> out;
  for (const std::string& dir : {g_outside, g_twin}) {
    std::vector<std::string> paths = {dir};
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      paths.push_back(e.path().string());
    for (const std::string& p : paths) {
      struct stat st;
      if (lstat(p.c_str(), &st) != 0) continue;
      char attr[32] = {};
      if (!S_ISLNK(st.st_mode)) getxattr(p.c_str(), "user.winattr", attr, sizeof attr - 1);
      std::string v = std::to_string(st.st_mode) + "|" + std::to_string(st.st_mtim.tv_nsec) + "|" +
                      std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) +
                      "|" + attr + "|";
      if (S_ISREG(st.st_mode)) {
        std::ifstream in(p, std::ios::binary);
        v += std::string(std::istreambuf_iterator<char>(in), {});
      }
      out[p] = v;
    }
  }
  return out;
}

void Setup() {
  char tmpl[] = "/tmp/fuzz-confinement-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp", tmpl);
  const std::string base = tmpl;
  g_base = base;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_base, ec);  // links in it are removed, not followed
  });
  g_root = base + "/machine";
  g_outside = base + "/outside";
  g_twin = base + "/machinf";
  std::filesystem::create_directories(g_outside + "/deep");
  std::ofstream(g_outside + "/canary") << kCanary;
  std::ofstream(g_outside + "/deep/f") << kCanary;
  std::filesystem::create_directories(g_twin + "/C/fuzz/data");
  std::ofstream(g_twin + "/C/fuzz/data/f") << kCanary;
  if (!standin::CreateMachine(g_root)) Die("CreateMachine", g_root);
  std::filesystem::create_directories(g_root + "/D");  // a second drive, for moves across
  const std::string fuzz = g_root + "/C/fuzz";
  g_links = {
      {fuzz + "/out", g_outside},
      {fuzz + "/canary", g_outside + "/canary"},
      {g_root + "/C/out", g_outside},
      {fuzz + "/in", "data"},
      {fuzz + "/fin", "data/f"},
      {fuzz + "/up", ".."},
      {fuzz + "/rel", "../fuzz/data"},
      {fuzz + "/esc", "../../../outside"},
      {fuzz + "/back", "../../../machine/C/fuzz/data"},
      {fuzz + "/abs", fuzz + "/data"},
      {fuzz + "/twin", g_twin + "/C/fuzz/data"},
      {fuzz + "/top", "../.."},
      {fuzz + "/dangling", "nothing/here"},
      {fuzz + "/loop1", "loop2"},
      {fuzz + "/loop2", "loop1"},
      {fuzz + "/self", "self/x"},
  };
  standin::SetSetting("cwd", "C:\\fuzz");
  calls::InstallWrappers();
  g_outsideBefore = SnapshotOutside();
}

// Host descriptors open on anything below the run's folder (the process may
// keep others, such as the name index's notifications).
size_t HostDescriptors() {
  size_t n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.compare(0, g_base.size(), g_base) == 0) ++n;
  }
  return n;
}

bool IsRealFolder(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Puts back the fixture's folders and links that an input removed, never
// through a link an input made.
void Restore() {
  const std::string fuzz = g_root + "/C/fuzz";
  const std::string data = fuzz + "/data";
  if (!IsRealFolder(fuzz) && mkdir(fuzz.c_str(), 0777) != 0) Die("fixture", fuzz);
  struct stat st;
  if (lstat(data.c_str(), &st) != 0) mkdir(data.c_str(), 0777);
  if (IsRealFolder(data) && lstat((data + "/f").c_str(), &st) != 0)
    std::ofstream(data + "/f") << "inside";
  for (const auto& link : g_links) {
    if (lstat(link.first.c_str(), &st) != 0 && symlink(link.second.c_str(), link.first.c_str()))
      Die("symlink", link.first);
  }
}

bool InDrive(const std::string& host) {
  const size_t n = g_root.size();
  return host.size() >= n + 2 && host.compare(0, n, g_root) == 0 && host[n] == '/' &&
         host[n + 1] >= 'A' && host[n + 1] <= 'Z' && (host.size() == n + 2 || host[n + 2] == '/');
}

void CheckHostPath(const std::string& host, const char* what) {
  if (!InDrive(host)) Die(what, host);
  const std::string tail = host + "/";
  if (tail.find("/../") != std::string::npos || tail.find("/./") != std::string::npos)
    Die("dot component", host);
}

// The host paths a Windows path resolves to, a link kept or followed.
std::string CheckHost(const char* path) {
  const std::string kept = standin::HostPathFor(path);
  if (!kept.empty()) CheckHostPath(kept, "outside the drives");
  std::string followed;
  bool existing = false;
  if (standin::ResolveHostPath(path, &followed, &existing) == 0)
    CheckHostPath(followed, "followed outside the drives");
  return kept;
}

// GetFullPathNameA writes within its buffer, and the full path names what the
// path itself names.
void CheckFullPath(const std::string& path, const std::string& host) {
  char buf[MAX_PATH + 16];
  memset(buf, 0x5A, sizeof buf);
  LPSTR part = nullptr;
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buf, &part);
  for (size_t i = MAX_PATH; i < sizeof buf; ++i)
    if (buf[i] != 0x5A) Die("GetFullPathNameA wrote past its buffer", path);
  if (n == 0) return;
  if (n >= MAX_PATH) {
    if (buf[0] != 0x5A) Die("GetFullPathNameA wrote into a small buffer", path);
    return;
  }
  if (buf[n] != 0 || strlen(buf) != n) Die("GetFullPathNameA length", path);
  if (part && (part < buf || part >= buf + n)) Die("GetFullPathNameA file part", path);
  const std::string full = CheckHost(buf);
  if (!host.empty() && !full.empty() && host != full) Die("full path names another entry", path);
}

// The same for a path of the wide calls.
std::string CheckHostWide(const std::u16string& path) {
  const standin::CallerPath core = standin::FromWide(reinterpret_cast<LPCWSTR>(path.c_str()));
  if (core.error) return "";
  std::string kept, followed;
  bool existing = false;
  if (standin::Resolve(core.text, &kept, &existing, nullptr, standin::LastLink::kKeep) == 0)
    CheckHostPath(kept, "outside the drives (wide)");
  if (standin::Resolve(core.text, &followed, &existing) == 0)
    CheckHostPath(followed, "followed outside the drives (wide)");
  return kept;
}

std::string Narrow(const std::u16string& w) {
  std::string out;
  for (char16_t c : w) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  return out;
}

// GetFullPathNameW writes within its buffer, and names what the path names.
void CheckFullPathWide(const std::u16string& path, const std::string& host) {
  constexpr DWORD kRoom = 400;
  std::vector<WCHAR> buf(kRoom + 16, 0x5A5A);
  LPWSTR part = nullptr;
  const DWORD n =
      GetFullPathNameW(reinterpret_cast<LPCWSTR>(path.c_str()), kRoom, buf.data(), &part);
  for (size_t i = kRoom; i < buf.size(); ++i)
    if (buf[i] != 0x5A5A) Die("GetFullPathNameW wrote past its buffer", Narrow(path));
  if (n == 0) return;
  if (n >= kRoom) {
    if (buf[0] != 0x5A5A) Die("GetFullPathNameW wrote into a small buffer", Narrow(path));
    return;
  }
  if (buf[n] != 0) Die("GetFullPathNameW length", Narrow(path));
  if (part && (part < buf.data() || part >= buf.data() + n))
    Die("GetFullPathNameW file part", Narrow(path));
  const std::string full = CheckHostWide(std::u16string(buf.data(), buf.data() + n));
  if (!host.empty() && !full.empty() && host != full)
    Die("full path names another entry (wide)", Narrow(path));
}

void CheckOutside() {
  if (SnapshotOutside() != g_outsideBefore) Die("outside changed", g_outside);
}

void Exercise(const std::string& a, const std::string& second) {
  Restore();
  for (const std::string* p : {&a, &second}) CheckFullPath(*p, CheckHost(p->c_str()));
  GetFileAttributesA(a.c_str());
  CreateDirectoryA(a.c_str(), nullptr);
  SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  CopyFileA(a.c_str(), second.c_str(), FALSE);
  CopyFileA(second.c_str(), a.c_str(), FALSE);
  WIN32_FIND_DATAA fd;
  for (const std::string& pattern : {a, a + "\\*"}) {
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      while (FindNextFileA(h, &fd)) {
      }
      OS(FindClose)(h);
    }
  }
  if (FILE* f = OS(_fsopen)(second.c_str(), "a", _SH_DENYNO)) {
    fputs("x\n", f);
    fclose(f);
  }
  // Handles: read one path, write and time the other, under every disposition.
  const FILETIME when = {0x12345678, 0x01c00000};
  char buf[64];
  DWORD n = 0;
  for (DWORD disposition = CREATE_NEW; disposition <= TRUNCATE_EXISTING; ++disposition) {
    HANDLE in = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
    HANDLE out = CreateFileA(second.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                 FILE_ATTRIBUTE_READONLY, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
      OS(ReadFile)(in, buf, sizeof buf, &n, nullptr);
      OS(CloseHandle)(in);
    }
    if (out != INVALID_HANDLE_VALUE) {
      OS(WriteFile)(out, "y", 1, &n, nullptr);
      OS(SetFileTime)(out, &when, &when, &when);
      OS(CloseHandle)(out);
    }
    SetFileAttributesA(second.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // Folders and links through handles, asked about and marked for deletion at
  // their close.
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (DWORD flags :
       {FILE_FLAG_BACKUP_SEMANTICS, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT}) {
    HANDLE h = CreateFileA(a.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION info;
    GetFileInformationByHandle(h, &info);
    FILE_DISPOSITION_INFO yes = {TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &yes, sizeof yes);
    CloseHandle(h);
  }
  Restore();
  // Renames now, over a target, across drives by copy, and for the restart,
  // which then carries them out.
  MoveFileExA(a.c_str(), second.c_str(), 0);
  MoveFileExA(second.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
  MoveFileExA(a.c_str(), second.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
  MoveFileExA(second.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  standin::Restart();
  Restore();
  // A link made from Windows paths leads inside the machine whatever they are.
  if (standin::MakeLink(a, second)) CheckHost(a.c_str());
  SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(second.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(second.c_str());
  DeleteFileA(a.c_str());
  RemoveDirectoryA(a.c_str());
  if (!calls::Holding().empty()) Die(("left held: " + calls::Holding()).c_str(), a);
  if (HostDescriptors() != 0) Die("host descriptor left open", a);
  CheckOutside();
}

// The wide calls on two paths, as Exercise does with the ANSI ones.
void ExerciseWide(const std::u16string& a16, const std::u16string& b16) {
  Restore();
  for (const std::u16string* p : {&a16, &b16}) CheckFullPathWide(*p, CheckHostWide(*p));
  const LPCWSTR a = reinterpret_cast<LPCWSTR>(a16.c_str());
  const LPCWSTR second = reinterpret_cast<LPCWSTR>(b16.c_str());
  GetFileAttributesW(a);
  CreateDirectoryW(a, nullptr);
  SetFileAttributesW(a, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  CopyFileW(a, second, FALSE);
  CopyFileW(second, a, FALSE);
  WIN32_FIND_DATAW fd;
  for (const std::u16string& pattern : {a16, a16 + u"\\*"}) {
    HANDLE h = FindFirstFileW(reinterpret_cast<LPCWSTR>(pattern.c_str()), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      while (FindNextFileW(h, &fd)) {
      }
      FindClose(h);
    }
  }
  char buf[64];
  DWORD n = 0;
  for (DWORD disposition = CREATE_NEW; disposition <= TRUNCATE_EXISTING; ++disposition) {
    HANDLE in = CreateFileW(a, GENERIC_READ, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    HANDLE out = CreateFileW(second, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
      ReadFile(in, buf, sizeof buf, &n, nullptr);
      CloseHandle(in);
    }
    if (out != INVALID_HANDLE_VALUE) {
      WriteFile(out, "y", 1, &n, nullptr);
      CloseHandle(out);
    }
  }
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(a, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO yes = {TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &yes, sizeof yes);
    CloseHandle(h);
  }
  Restore();
  MoveFileExW(a, second, 0);
  MoveFileExW(second, a, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
  MoveFileExW(a, second, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
  standin::Restart();
  Restore();
  ULARGE_INTEGER free;
  GetDiskFreeSpaceExW(a, &free, nullptr, nullptr);
  SetFileAttributesW(a, FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(second, FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(second);
  DeleteFileW(a);
  RemoveDirectoryW(a);
  if (HostDescriptors() != 0) Die("host descriptor left open (wide)", Narrow(a16));
  CheckOutside();
}

// A path of the code page in UTF-16, and the same with \\?\ before its full form.
std::u16string Widen(const std::string& ansi) {
  std::vector<WCHAR> buf(ansi.size() + 1);
  const int n =
      MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buf.data(), static_cast<int>(buf.size()));
  return n > 0 ? std::u16string(buf.data(), buf.data() + n - 1) : std::u16string();
}
std::u16string Prefixed(const std::string& ansi) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(ansi.c_str(), MAX_PATH, full, nullptr);
  return u"\\\\?\\" + Widen(n > 0 && n < MAX_PATH ? std::string(full, n) : ansi);
}

// Both paths through both kinds of call.
void ExerciseAll(const std::string& a, const std::string& b) {
  Exercise(a, b);
  ExerciseWide(Prefixed(a), Prefixed(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Setup();
    // Each link once through every call, whatever the corpus holds.
    for (const auto& link : g_links) {
      const std::string name = "C:\\fuzz\\" + link.first.substr(link.first.rfind('/') + 1);
      for (const char* below : {"", "\\canary", "\\f", "\\deep\\f", "\\machine.ini", "\\x"})
        ExerciseAll(name + below, name + below + "x");
    }
    return true;
  }();
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string a = input.substr(0, zero);
  const std::string b = zero == std::string::npos ? a + "x" : input.substr(zero + 1);
  ExerciseAll(a, b.substr(0, b.find('\0')));
  // The input's bytes as UTF-16 units, lone surrogates included.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const size_t cut = units.find(u'\0');
  const std::u16string wa = units.substr(0, cut);
  const std::u16string wb = cut == std::u16string::npos ? wa + u"x" : units.substr(cut + 1);
  ExerciseWide(wa, wb.substr(0, wb.find(u'\0')));
  return 0;
}
