// Process and system services of the stand-in: version, ticks, modules, the
// Windows directory, special folders, string comparison and the local heap.
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/standin/internal.h"
#include "platform/standin/lnkfile.h"

namespace standin {
namespace {

std::atomic<DWORD> g_tickOffset{0};

std::mutex g_heapLock;
std::set<void*> g_blocks;

// Bytes a fresh block holds when the caller did not ask for zeros, so that code
// which forgets LMEM_ZEROINIT shows it.
const unsigned char kUnsetByte = 0xCD;

// The one module of the process: the program. Any fixed non-null value will do.
HMODULE ProgramModule() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)); }

// A setting's text (in the code page) in UTF-16.
std::u16string Wide(const std::string& ansi) { return AnsiToUtf16Lossy(ansi); }

// Lower-cases ASCII letters, leaving the trail byte of a double-byte character alone.
std::string FoldCase(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The last component of a Windows path, honouring double-byte characters.
std::string FileNameOf(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/') {
      start = i + 1;
    }
  }
  return path.substr(start);
}

// A module name as the platform looks it up: without an extension it means a
// ".dll", and a trailing dot means no extension at all.
bool NamesProgram(const std::string& name, const std::string& program) {
  std::string wanted = name;
  const std::string file = FileNameOf(wanted);
  if (!file.empty() && file.back() == '.') {
    wanted.pop_back();
  } else if (file.find('.') == std::string::npos) {
    wanted += ".dll";
  }
  wanted = FoldCase(wanted);
  const bool hasFolder = wanted.size() != FileNameOf(wanted).size();
  return wanted == FoldCase(hasFolder ? program : FileNameOf(program));
}

// Makes every missing folder of a full Windows path.
bool MakeFolders(const std::string& path) {
  std::string prefix;
  for (size_t i = 0; i <= path.size(); ++i) {
    unsigned char c = i < path.size() ? static_cast<unsigned char>(path[i]) : '\\';
    if (i < path.size() && IsLeadByte(c) && i + 1 < path.size()) {
      prefix += path.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '\\' && prefix.size() > 3) {
      std::string host;
      bool existing = false;
      if (ResolveHostPath(prefix.c_str(), &host, &existing) != 0) return false;
      if (!existing && mkdir(host.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) prefix += static_cast<char>(c);
  }
  return true;
}

// Sort classes of a byte: punctuation, then digits, then letters, then the rest.
int ByteClass(unsigned char c) {
  if (c >= 0x80) return 3;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
  if (c >= '0' && c <= '9') return 1;
  return 0;
}

bool Skipped(char c) { return c == '-' || c == '\''; }

int Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

void SetTickOffset(DWORD offset) { g_tickOffset = offset; }

}  // namespace standin

// Orders as the platform's word sort does for plain text: hyphens and apostrophes
// are skipped, case is ignored (punctuation before digits before letters, other
// bytes after letters by value); strings equal so far put the lower-case letter
// first at the first difference, then the one with fewer skipped marks. Null
// sorts before any string.
int lstrcmpA(LPCSTR a, LPCSTR b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  std::string x, y;
  for (const char* p = a; *p; ++p) {
    if (!standin::Skipped(*p)) x += *p;
  }
  for (const char* p = b; *p; ++p) {
    if (!standin::Skipped(*p)) y += *p;
  }
  int tie = 0;
  for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
    if (i == x.size() || i == y.size()) return i == x.size() ? -1 : 1;
    const unsigned char cx = static_cast<unsigned char>(x[i]);
    const unsigned char cy = static_cast<unsigned char>(y[i]);
    const int kx = standin::ByteClass(cx), ky = standin::ByteClass(cy);
    if (kx != ky) return kx < ky ? -1 : 1;
    const int fx = standin::Fold(cx), fy = standin::Fold(cy);
    if (fx != fy) return fx < fy ? -1 : 1;
    if (tie == 0 && cx != cy) tie = cx > cy ? -1 : 1;  // 'a' (0x61) before 'A' (0x41)
  }
  if (tie != 0) return tie;
  const size_t skippedA = std::strlen(a) - x.size(), skippedB = std::strlen(b) - y.size();
  if (skippedA != skippedB) return skippedA < skippedB ? -1 : 1;
  const int raw = std::strcmp(a, b);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  const std::string& dir = standin::Current().windowsDir;
  const UINT length = static_cast<UINT>(dir.size());
  if (buffer == nullptr || size <= length) return length + 1;  // the size needed
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return length;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  const std::u16string dir = standin::Wide(standin::Current().windowsDir);
  const UINT length = static_cast<UINT>(dir.size());
  if (buffer == nullptr || size <= length) return length + 1;  // the size needed
  std::memcpy(buffer, dir.c_str(), (dir.size() + 1) * sizeof(WCHAR));
  return length;
}

namespace standin {
namespace {

// The path of a special folder (in the code page), made first when asked;
// false with the last error set when the machine has none.
bool SpecialFolder(int csidl, BOOL create, std::string* path) {
  const int id = csidl & 0xFF;  // without CSIDL_FLAG_CREATE and friends
  const Machine& m = Current();
  auto it = m.folders.find(id);
  if (it == m.folders.end() || it->second.empty() || it->second.size() >= MAX_PATH) {
    SetError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (create && !MakeFolders(it->second)) {
    SetError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *path = it->second;
  return true;
}

}  // namespace
}  // namespace standin

BOOL SHGetSpecialFolderPathA(HWND /*owner*/, LPSTR path, int csidl, BOOL create) {
  if (path == nullptr) {
    standin::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string found;
  if (!standin::SpecialFolder(csidl, create, &found)) return FALSE;
  std::memcpy(path, found.c_str(), found.size() + 1);
  return TRUE;
}

BOOL SHGetSpecialFolderPathW(HWND /*owner*/, LPWSTR path, int csidl, BOOL create) {
  if (path == nullptr) {
    standin::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string found;
  if (!standin::SpecialFolder(csidl, create, &found)) return FALSE;
  const std::u16string wide = standin::Wide(found);
  std::memcpy(path, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (info == nullptr) {
    standin::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const standin::Release& rel = standin::Current().release;
  const DWORD size = info->dwOSVersionInfoSize;
  if ((size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) ||
      (size == sizeof(OSVERSIONINFOEXA) && !rel.extended)) {
    standin::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = rel.major;
  info->dwMinorVersion = rel.minor;
  // The 95 family puts the version in the high word of the build number.
  info->dwBuildNumber =
      rel.platformId == VER_PLATFORM_WIN32_WINDOWS
          ? ((rel.major & 0xFF) << 24) | ((rel.minor & 0xFF) << 16) | (rel.build & 0xFFFF)
          : rel.build;
  info->dwPlatformId = rel.platformId;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::strncpy(info->szCSDVersion, rel.csd.c_str(), sizeof info->szCSDVersion - 1);
  if (size == sizeof(OSVERSIONINFOEXA)) {
    OSVERSIONINFOEXA* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
    ex->wServicePackMajor = rel.spMajor;
    ex->wServicePackMinor = rel.spMinor;
    // A workstation, with one-user terminal services from 5.1 on; 5.2 is a server.
    const bool server = rel.major == 5 && rel.minor == 2;
    const bool singleUserTs = rel.major > 5 || (rel.major == 5 && rel.minor >= 1);
    ex->wSuiteMask = static_cast<WORD>((singleUserTs ? 0x100 : 0) | (server ? 0x10 : 0));
    ex->wProductType = server ? 3 : 1;
    ex->wReserved = 0;
  }
  return TRUE;
}

DWORD GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long long ms =
      static_cast<unsigned long long>(now.tv_sec) * 1000ull + now.tv_nsec / 1000000;
  return static_cast<DWORD>(ms + standin::g_tickOffset.load());
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr || standin::NamesProgram(name, standin::Current().program)) {
    return standin::ProgramModule();
  }
  standin::SetError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) return standin::ProgramModule();
  // The program's name is in the code page: a name the page lacks is not it.
  std::u16string wide;
  for (LPCWSTR p = name; *p; ++p) wide.push_back(*p);
  std::string ansi;
  if (standin::Utf16ToAnsi(wide, &ansi) && standin::NamesProgram(ansi, standin::Current().program))
    return standin::ProgramModule();
  standin::SetError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr && module != standin::ProgramModule()) {
    standin::SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::string& program = standin::Current().program;
  if (buffer == nullptr || size == 0) {
    standin::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (program.size() >= size) {
    // Cut to fit, terminated, and say so.
    std::memcpy(buffer, program.data(), size - 1);
    buffer[size - 1] = '\0';
    standin::SetError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, program.c_str(), program.size() + 1);
  return static_cast<DWORD>(program.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module != nullptr && module != standin::ProgramModule()) {
    standin::SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::u16string program = standin::Wide(standin::Current().program);
  if (buffer == nullptr || size == 0) {
    standin::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (program.size() >= size) {
    // Cut to fit, terminated, and say so.
    std::memcpy(buffer, program.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    standin::SetError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, program.c_str(), (program.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(program.size());
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    standin::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memset(block, (flags & LMEM_ZEROINIT) ? 0 : standin::kUnsetByte, bytes == 0 ? 1 : bytes);
  {
    std::lock_guard<std::mutex> lock(standin::g_heapLock);
    standin::g_blocks.insert(block);
  }
  return block;
}

HLOCAL LocalFree(HLOCAL mem) {
  if (mem == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(standin::g_heapLock);
    if (standin::g_blocks.erase(mem) == 0) {
      // Not a live block: freed already or never ours.
      standin::SetError(ERROR_INVALID_HANDLE);
      return mem;
    }
  }
  std::free(mem);
  return nullptr;
}
