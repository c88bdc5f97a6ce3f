// GetFullPathNameA: a path made full against the machine's current directory,
// by its text alone (nothing is looked up on the host).
//
//   name, .\name        below the current directory
//   \name               below the root of the current directory's drive
//   X:name, X:          below the current directory when it is on drive X, else
//                       below X:\ (the machine keeps one current directory)
//   X:\name             as it is
//   \\server\share\x    UNC: \\server\share is the root, never climbed above
//   \\.\x, \\?\x        device paths: \\.\ or \\?\ is the root
//
// `/` is a separator too, and a run of separators is one. `.` goes, `..` drops
// the component before it, whatever it is, but never the root. Every component
// but the last loses its trailing dots (one of only dots and spaces stays as it
// is, so that the file calls, which skip it, read the result as they read the
// path); the last one loses trailing dots and spaces, and when nothing is left
// of it the result ends in a separator. A drive path whose last component
// names a device (CON, nul.txt, ...) gives \\.\ and the device.
//
// The text is handled as UTF-8, so a trail byte equal to `\` never splits a
// double-byte character. A path that doesn't convert, such as one ending in a
// lone lead byte, is refused (123) rather than read without that byte, which
// would name another file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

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

// The full form of path (UTF-8), or an error.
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

}  // namespace

DWORD FullPathOf(const char* name, std::string* ansi, bool* deviceOut) {
  if (!name) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (!AnsiToUtf8(name, &path) || path.find_first_not_of(' ') == std::string::npos)
    return ERROR_INVALID_NAME;
  if (Utf16Length(path) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::string full;
  bool device = false;
  if (DWORD e = MakeFull(path, &full, &device)) return e;
  if (Utf16Length(full) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  if (!Utf8ToAnsi(full, ansi)) return ERROR_INVALID_NAME;
  if (deviceOut) *deviceOut = device;
  return 0;
}

}  // namespace standin

DWORD GetFullPathNameA(LPCSTR name, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  std::string ansi;
  bool device = false;
  if (DWORD e = standin::FullPathOf(name, &ansi, &device)) {
    standin::SetError(e);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(ansi.size());
  if (!buffer || bufferLength <= length) return length + 1;  // the size needed
  memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  if (filePart) {
    // After the last separator, keeping double-byte characters whole; none when
    // the path ends in a separator, is a server alone or a device.
    size_t lastSep = std::string::npos;
    for (size_t i = 0; i < ansi.size(); ++i) {
      if (standin::IsLeadByte(static_cast<unsigned char>(ansi[i])) && i + 1 < ansi.size()) {
        ++i;
      } else if (ansi[i] == '\\') {
        lastSep = i;
      }
    }
    const bool none =
        device || lastSep == std::string::npos || lastSep < 2 || lastSep + 1 == ansi.size();
    *filePart = none ? nullptr : buffer + lastSep + 1;
  }
  return length;
}
