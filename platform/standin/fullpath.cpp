// How the machine reads a path: its full form (GetFullPathNameA/W), and the
// drive and names that the file calls look up. One reader for both, on the
// core's form of a path (UTF-8; see internal.h), so that a trail byte equal
// to `\` never splits a double-byte character.
//
// The full form, by the text alone (nothing is looked up on the host):
//
//   name, .\name        below the current directory
//   \name               below the root of the current directory's drive
//   X:name, X:          below the current directory when it is on drive X, else
//                       below X:\ (the machine keeps one current directory)
//   X:\name             as it is
//   \\server\share\x    UNC: \\server\share is the root, never climbed above
//   \\.\x, \\?\x        device paths: \\.\ or \\?\ is the root, so that
//                       \\?\C:\..\x is \\?\x
//
// `/` is a separator too, and a run of separators is one. `.` goes, `..` drops
// the component before it, whatever it is, but never the root. Every component
// but the last loses its trailing dots (one of only dots and spaces stays as it
// is, so that the file calls, which skip it, read the result as they read the
// path); the last one loses trailing dots and spaces, and when nothing is left
// of it the result ends in a separator. A drive path whose last component
// names a device (CON, nul.txt, ...) gives \\.\ and the device.
//
// The file calls read a path as its full form reads, less each component's
// trailing dots and spaces, a component of nothing else skipped; a device
// name, a character no name may hold, a UNC or device path is refused (123).
// The full form must be shorter than MAX_PATH (206), a folder to make at most
// 248 units long. `\\?\X:\...` is not read at all: each name between
// backslashes is taken as it is (`/`, `.`, `..` and empty names are refused,
// trailing dots and spaces kept, device names are files), up to 32767 units.
// No name is longer than 255 units, nor than the host's 255 bytes.
#include <cstring>
#include <string>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

constexpr size_t kLongestPath = 32767;  // units, of a \\?\ path or a full form
constexpr size_t kLongestName = 255;    // units, and host bytes

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string StripTrailing(std::string comp, const char* chars) {
  while (!comp.empty() && strchr(chars, comp.back())) comp.pop_back();
  return comp;
}

struct Settled {
  std::vector<std::string> comps;
  bool trailing = false;    // the result ends in a separator
  bool lastIsName = false;  // the last component is the text's own last name
};

// Settles the components of rest onto *out.
void Settle(const std::string& rest, Settled* out) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t end = i;
    while (end < rest.size() && !IsSep(rest[end])) ++end;
    if (end > i) tokens.push_back(rest.substr(i, end - i));
    i = end;
  }
  const bool endsInSep = !rest.empty() && IsSep(rest.back());
  out->trailing = endsInSep;
  out->lastIsName = false;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const bool last = k + 1 == tokens.size() && !endsInSep;
    const std::string& t = tokens[k];
    if (t == ".") continue;
    if (t == "..") {
      if (!out->comps.empty()) out->comps.pop_back();
      continue;
    }
    std::string name = StripTrailing(t, last ? ". " : ".");
    if (name.empty()) {
      if (last) {
        out->trailing = true;
        continue;
      }
      name = t;
    }
    out->comps.push_back(name);
    out->lastIsName = last;
  }
}

std::string Join(const std::string& root, const Settled& s) {
  std::string out = root + "\\";
  for (size_t i = 0; i < s.comps.size(); ++i) {
    if (i) out += "\\";
    out += s.comps[i];
  }
  if (s.trailing && !s.comps.empty()) out += "\\";
  return out;
}

// The device a last component names, or "" (CON, nul.txt -> nul, "con :" -> con).
std::string DeviceName(const std::string& comp) {
  std::string base = comp.substr(0, comp.find_first_of(".:"));
  base = StripTrailing(base, " ");
  return IsReservedDevice(base) ? base : "";
}

// The full form of path, or an error.
DWORD MakeFull(const std::string& path, std::string* full, bool* device) {
  *device = false;
  // The current directory, settled: "C:" and its components.
  std::string cwd;
  std::string cwdRoot = "C:";
  Settled cwdComps;
  if (AnsiToUtf8(Current().currentDir, &cwd) && cwd.size() >= 2 && cwd[1] == ':' &&
      !IsSep(cwd[0])) {
    cwdRoot = cwd.substr(0, 2);
    Settle(cwd.substr(2), &cwdComps);
  }
  cwdComps.trailing = false;

  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    // \\.\ and \\?\ device paths.
    if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') &&
        (path.size() == 3 || IsSep(path[3]))) {
      Settled s;
      Settle(path.substr(3), &s);
      *full = Join(std::string("\\\\") + path[2], s);
      return 0;
    }
    // UNC: a server and a share name, both real names.
    size_t i = 2;
    size_t end = i;
    while (end < path.size() && !IsSep(path[end])) ++end;
    const std::string server = path.substr(i, end - i);
    if (server.empty() || server == "." || server == "..") return ERROR_INVALID_NAME;
    i = end;
    while (i < path.size() && IsSep(path[i])) ++i;
    if (i == path.size()) {
      // No share: the server alone, as given.
      *full = "\\\\" + server + (end < path.size() ? "\\" : "");
      return 0;
    }
    end = i;
    while (end < path.size() && !IsSep(path[end])) ++end;
    const std::string share = path.substr(i, end - i);
    if (share == "." || share == "..") return ERROR_INVALID_NAME;
    const std::string rest = path.substr(end);
    Settled s;
    Settle(rest, &s);
    const std::string root = "\\\\" + server + "\\" + share;
    *full = s.comps.empty() ? root + (rest.empty() ? "" : "\\") : Join(root, s);
    return 0;
  }

  std::string root;
  Settled s;
  std::string rest;
  if (path.size() >= 2 && path[1] == ':') {
    rest = path.substr(2);
    if (!rest.empty() && IsSep(rest[0])) {
      root = path.substr(0, 2);
    } else if (Upper(path[0]) == Upper(cwdRoot[0])) {
      root = cwdRoot;
      s = cwdComps;
    } else {
      root = path.substr(0, 2);
    }
    if (rest.empty()) s.trailing = true;  // X: is the folder itself
  } else {
    root = cwdRoot;
    if (!IsSep(path[0])) s = cwdComps;
    rest = path;
  }
  Settled more = s;
  if (!rest.empty()) Settle(rest, &more);
  if (more.lastIsName && !more.trailing) {
    const std::string dev = DeviceName(more.comps.back());
    if (!dev.empty()) {
      *full = "\\\\.\\" + dev;
      *device = true;
      return 0;
    }
  }
  *full = Join(root, more);
  return 0;
}

bool HasInvalidChar(const std::string& comp, bool slashToo) {
  for (unsigned char c : comp)
    if (c < 32 || strchr("<>:\"|?*", c) || (slashToo && c == '/')) return true;
  return false;
}

// A name as a name of the host: 0, or why it can't be one.
DWORD CheckName(const std::string& name) {
  if (name.size() > kLongestName || CoreUnits(name) > kLongestName)
    return ERROR_FILENAME_EXCED_RANGE;
  return 0;
}

// \\?\X:\a\b, after the prefix: each name as it is.
DWORD ReadLiteral(const std::string& rest, FilePath* out) {
  if (rest.size() < 3 || !IsAsciiLetter(rest[0]) || rest[1] != ':' || rest[2] != '\\')
    return ERROR_INVALID_NAME;  // a share (UNC\), a volume, another device
  out->drive = Upper(rest[0]);
  for (size_t i = 3; i < rest.size();) {
    size_t end = rest.find('\\', i);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(i, end - i);
    // One separator may end the path; an empty name anywhere else is none.
    if (name.empty() && end < rest.size()) return ERROR_INVALID_NAME;
    if (name.empty()) break;
    if (name == "." || name == ".." || HasInvalidChar(name, true)) return ERROR_INVALID_NAME;
    if (DWORD e = CheckName(name)) return e;
    out->comps.push_back(name);
    i = end + 1;
  }
  return 0;
}

}  // namespace

bool IsReservedDevice(const std::string& comp) {
  std::string base = comp.substr(0, comp.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.size() < 3 || base.size() > 7) return false;
  for (char& c : base) c = Upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

DWORD FullPath(const std::string& path, bool wide, std::string* full, bool* device) {
  bool dev = false;
  if (path.find_first_not_of(' ') == std::string::npos) return ERROR_INVALID_NAME;
  // The ANSI call converts the name and its result through buffers of
  // MAX_PATH units; the wide one takes what a counted string holds.
  const size_t limit = wide ? kLongestPath + 1 : MAX_PATH;
  if (CoreUnits(path) >= limit) return ERROR_FILENAME_EXCED_RANGE;
  if (DWORD e = MakeFull(path, full, &dev)) return e;
  if (CoreUnits(*full) >= limit) return ERROR_FILENAME_EXCED_RANGE;
  if (device) *device = dev;
  return 0;
}

bool IsLiteralPath(const std::string& path) { return path.compare(0, 4, "\\\\?\\") == 0; }

DWORD ReadFilePath(const std::string& path, FilePath* out) {
  out->comps.clear();
  out->literal = IsLiteralPath(path);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  const size_t units = CoreUnits(path);
  if (out->literal) {
    if (units > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
    out->fullUnits = units;
    return ReadLiteral(path.substr(4), out);
  }
  // Before anything else: the platform takes no longer path without the prefix.
  if (units >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::string full;
  bool device = false;
  if (DWORD e = MakeFull(path, &full, &device)) return e;
  if (device || full.size() < 3 || full[1] != ':' || full[2] != '\\')
    return ERROR_INVALID_NAME;  // a device, a share, \\.\ or \\?\ read as a device path
  out->fullUnits = CoreUnits(full);
  if (out->fullUnits >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  out->drive = Upper(full[0]);
  for (size_t i = 3; i < full.size();) {
    size_t end = full.find('\\', i);
    if (end == std::string::npos) end = full.size();
    const std::string name = StripTrailing(full.substr(i, end - i), ". ");
    i = end + 1;
    if (name.empty()) continue;  // a name of dots and spaces names nothing
    if (HasInvalidChar(name, false) || IsReservedDevice(name)) return ERROR_INVALID_NAME;
    if (DWORD e = CheckName(name)) return e;
    out->comps.push_back(name);
  }
  return 0;
}

DWORD FullPathOf(const char* name, std::string* ansi, bool* deviceOut) {
  if (!name) return ERROR_INVALID_PARAMETER;
  std::string path, full;
  if (!AnsiToUtf8(name, &path)) return ERROR_INVALID_NAME;
  if (DWORD e = FullPath(path, false, &full, deviceOut)) return e;
  if (!Utf8ToAnsi(full, ansi)) return ERROR_INVALID_NAME;
  return 0;
}

}  // namespace standin

using namespace standin;

namespace {

// Where the file part of a full path starts: after its last separator; none
// when the path ends in a separator, is a server alone or a device.
template <typename Unit>
Unit* FilePart(Unit* buffer, size_t length, size_t lastSep, bool device) {
  const bool none = device || lastSep == std::string::npos || lastSep < 2 || lastSep + 1 == length;
  return none ? nullptr : buffer + lastSep + 1;
}

}  // namespace

DWORD GetFullPathNameA(LPCSTR name, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  std::string ansi;
  bool device = false;
  if (DWORD e = FullPathOf(name, &ansi, &device)) {
    SetError(e);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(ansi.size());
  if (!buffer || bufferLength <= length) return length + 1;  // the size needed
  memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  if (filePart) {
    // Keeping double-byte characters whole.
    size_t lastSep = std::string::npos;
    for (size_t i = 0; i < ansi.size(); ++i) {
      if (IsLeadByte(static_cast<unsigned char>(ansi[i])) && i + 1 < ansi.size()) {
        ++i;
      } else if (ansi[i] == '\\') {
        lastSep = i;
      }
    }
    *filePart = FilePart(buffer, ansi.size(), lastSep, device);
  }
  return length;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  const CallerPath path = FromWide(name);
  if (!path.given || path.error) {
    SetError(path.given ? path.error : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full;
  bool device = false;
  if (DWORD e = FullPath(path.text, true, &full, &device)) {
    SetError(e);
    return 0;
  }
  const std::u16string wide = CoreToWide(full);
  const DWORD length = static_cast<DWORD>(wide.size());
  if (!buffer || bufferLength <= length) return length + 1;
  memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  if (filePart) *filePart = FilePart(buffer, wide.size(), wide.rfind(u'\\'), device);
  return length;
}
