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
#include <string_view>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

constexpr size_t kLongestPath = 32767;  // units, of a \\?\ path or a full form
constexpr size_t kLongestName = 255;    // units, and host bytes
// Units of a folder's full path from which its units are counted exactly (the
// least the file calls care about).
constexpr size_t kLongestNewFolder = 248;

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether a name loses c at its end: a dot, and a space too when `spaces`.
bool IsStripped(char c, bool spaces) { return c == '.' || (spaces && c == ' '); }

std::string StripDotsAndSpaces(std::string comp) {
  while (!comp.empty() && IsStripped(comp.back(), true)) comp.pop_back();
  return comp;
}

struct Settled {
  std::vector<std::string> comps;
  bool trailing = false;    // the result ends in a separator
  bool lastIsName = false;  // the last component is the text's own last name
};

// Settles the components of rest[from..] onto *out.
void Settle(const std::string& rest, size_t from, Settled* out) {
  out->trailing = rest.size() > from && IsSep(rest.back());
  out->lastIsName = false;
  for (size_t i = from;;) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    if (i >= rest.size()) break;
    size_t end = i;
    while (end < rest.size() && !IsSep(rest[end])) ++end;
    // The last name of a text that does not end in a separator.
    const bool last = end == rest.size();
    const size_t length = end - i;
    const char* t = rest.data() + i;
    i = end;
    if (length == 1 && t[0] == '.') continue;
    if (length == 2 && t[0] == '.' && t[1] == '.') {
      if (!out->comps.empty()) out->comps.pop_back();
      continue;
    }
    size_t keep = length;
    while (keep > 0 && IsStripped(t[keep - 1], last)) --keep;
    if (keep == 0) {
      if (last) {
        out->trailing = true;
        continue;
      }
      keep = length;
    }
    out->comps.emplace_back(t, keep);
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
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return IsReservedDevice(base) ? base : "";
}

// A path's full form: a root ("C:", "\\server\share", "\\?", "\\.") and the
// settled names below it, or, for a device or a share without names, the
// whole text.
struct FullForm {
  std::string root;
  Settled below;
  std::string text;     // when set, the whole full form
  bool device = false;  // the last component named a device
};

std::string TextOf(const FullForm& f) { return f.text.empty() ? Join(f.root, f.below) : f.text; }

// The current directory, settled, into *root ("C:") and *comps.
void CurrentDir(std::string* root, Settled* comps) {
  std::string cwd;
  if (AnsiToUtf8(Current().currentDir, &cwd) && cwd.size() >= 2 && cwd[1] == ':' &&
      !IsSep(cwd[0])) {
    *root = cwd.substr(0, 2);
    Settle(cwd, 2, comps);
  }
  comps->trailing = false;
}

// The full form of path, or an error.
DWORD MakeFull(const std::string& path, FullForm* out) {
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    // \\.\ and \\?\ device paths.
    if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') &&
        (path.size() == 3 || IsSep(path[3]))) {
      out->root = std::string("\\\\") + path[2];
      Settle(path, 3, &out->below);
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
      out->text = "\\\\" + server + (end < path.size() ? "\\" : "");
      return 0;
    }
    end = i;
    while (end < path.size() && !IsSep(path[end])) ++end;
    const std::string share = path.substr(i, end - i);
    if (share == "." || share == "..") return ERROR_INVALID_NAME;
    out->root = "\\\\" + server + "\\" + share;
    Settle(path, end, &out->below);
    if (out->below.comps.empty()) out->text = out->root + (end == path.size() ? "" : "\\");
    return 0;
  }

  // Relative forms start at the current directory, read only for them.
  std::string cwdRoot = "C:";
  Settled& s = out->below;
  size_t from = 0;
  if (path.size() >= 2 && path[1] == ':') {
    from = 2;
    out->root = path.substr(0, 2);
    if (path.size() == 2 || !IsSep(path[2])) {
      Settled cwd;
      CurrentDir(&cwdRoot, &cwd);
      if (Upper(path[0]) == Upper(cwdRoot[0])) {
        out->root = cwdRoot;
        s = std::move(cwd);
      }
    }
    if (path.size() == 2) s.trailing = true;  // X: is the folder itself
  } else if (!IsSep(path[0])) {
    CurrentDir(&cwdRoot, &s);
    out->root = cwdRoot;
  } else {
    Settled unused;
    CurrentDir(&cwdRoot, &unused);
    out->root = cwdRoot;
  }
  if (path.size() > from) Settle(path, from, &s);
  if (s.lastIsName && !s.trailing) {
    const std::string dev = DeviceName(s.comps.back());
    if (!dev.empty()) {
      out->text = "\\\\.\\" + dev;
      out->device = true;
    }
  }
  return 0;
}

bool HasInvalidChar(const std::string& comp, bool slashToo) {
  for (unsigned char c : comp) {
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '|':
      case '?':
      case '*':
        return true;
      case '/':
        if (slashToo) return true;
        break;
      default:
        if (c < 32) return true;
    }
  }
  return false;
}

// A name as a name of the host: 0, or why it can't be one.
DWORD CheckName(const std::string& name) {
  // No more units than bytes: the host's limit is the tighter one.
  return name.size() > kLongestName ? ERROR_FILENAME_EXCED_RANGE : 0;
}

// UTF-16 units of text, counted only when its bytes could reach `limit`.
size_t UnitsUpTo(const std::string& text, size_t limit) {
  return text.size() < limit ? text.size() : CoreUnits(text);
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
  size_t n = comp.find('.');
  if (n == std::string::npos) n = comp.size();
  while (n > 0 && comp[n - 1] == ' ') --n;
  if (n < 3 || n > 7) return false;
  char base[8] = {};
  for (size_t i = 0; i < n; ++i) base[i] = Upper(comp[i]);
  const std::string_view b(base, n);
  if (b == "CON" || b == "PRN" || b == "AUX" || b == "NUL" || b == "CONIN$" || b == "CONOUT$")
    return true;
  return n == 4 && (b.substr(0, 3) == "COM" || b.substr(0, 3) == "LPT") && b[3] >= '1' &&
         b[3] <= '9';
}

DWORD FullPath(const std::string& path, bool wide, std::string* full, bool* device) {
  if (path.find_first_not_of(' ') == std::string::npos) return ERROR_INVALID_NAME;
  // The ANSI call converts the name and its result through buffers of
  // MAX_PATH units; the wide one takes what a counted string holds.
  const size_t limit = wide ? kLongestPath + 1 : MAX_PATH;
  if (UnitsUpTo(path, limit) >= limit) return ERROR_FILENAME_EXCED_RANGE;
  FullForm form;
  if (DWORD e = MakeFull(path, &form)) return e;
  *full = TextOf(form);
  if (UnitsUpTo(*full, limit) >= limit) return ERROR_FILENAME_EXCED_RANGE;
  if (device) *device = form.device;
  return 0;
}

bool IsLiteralPath(const std::string& path) { return path.compare(0, 4, "\\\\?\\") == 0; }

DWORD ReadFilePath(const std::string& path, FilePath* out) {
  out->comps.clear();
  out->literal = IsLiteralPath(path);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (out->literal) {
    out->fullUnits = UnitsUpTo(path, kLongestPath + 1);
    if (out->fullUnits > kLongestPath) return ERROR_FILENAME_EXCED_RANGE;
    return ReadLiteral(path.substr(4), out);
  }
  // Before anything else: the platform takes no longer path without the prefix.
  if (UnitsUpTo(path, MAX_PATH) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  FullForm form;
  if (DWORD e = MakeFull(path, &form)) return e;
  // A device, a share, \\.\ or \\?\ read as a device path, or a "drive" that
  // is no letter.
  if (!form.text.empty() || form.root.size() != 2 || form.root[1] != ':' ||
      !IsAsciiLetter(form.root[0]))
    return ERROR_INVALID_NAME;
  out->drive = Upper(form.root[0]);
  // Bytes first: the units are counted only when there are enough bytes to matter.
  size_t bytes = 2 + (form.below.comps.empty() || form.below.trailing ? 1 : 0);
  for (const std::string& comp : form.below.comps) bytes += 1 + comp.size();
  out->fullUnits = bytes;
  if (bytes >= kLongestNewFolder) out->fullUnits = CoreUnits(TextOf(form));
  for (std::string& comp : form.below.comps) {
    std::string name = StripDotsAndSpaces(std::move(comp));
    if (name.empty()) continue;  // a name of dots and spaces names nothing
    if (HasInvalidChar(name, false) || IsReservedDevice(name)) return ERROR_INVALID_NAME;
    if (DWORD e = CheckName(name)) return e;
    out->comps.push_back(std::move(name));
  }
  if (out->fullUnits >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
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
