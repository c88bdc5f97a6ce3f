// Windows paths of the machine to host paths under its root.
//
// A path is converted to UTF-8 first, as a whole: double-byte characters then
// become code points whose bytes can't be taken for a separator, whatever their
// trail byte was. It is then split, `.` and `..` are settled by name (never
// leaving the drive), and each component is looked up on the host: the exact
// name first, a case-insensitive scan of the folder only when that is missing.
//
// A host symbolic link is a Windows link. A path goes through one only while
// its target lies inside the machine root: the link text is walked by us, one
// host component at a time, and a step that would leave the root is refused
// before anything there is looked at. So no path leaves the root.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

char32_t Fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c < 0x100) return c;
  if (c <= 0x17F) {
    if (c == 0x178) return 0xFF;
    if ((c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;  // full-width Latin
  return c;
}

// Decodes the code point at s[*i] and moves *i past it, without judging the
// text: a malformed byte stands for itself, so a host name that isn't UTF-8
// simply matches nothing we look for.
char32_t DecodeNext(const char* s, size_t n, size_t* i) {
  const unsigned char b = static_cast<unsigned char>(s[*i]);
  char32_t c = b;
  size_t len = 1;
  if (b >= 0xC0 && b < 0xF8) {
    len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    c = b & (0x7F >> len);
    if (*i + len > n) len = 0;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[*i + k]);
      if ((t & 0xC0) != 0x80) {
        len = 0;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    if (len == 0) {
      c = 0xDC00 + b;  // a stray byte, kept distinct from any character
      len = 1;
    }
  }
  *i += len;
  return c;
}

std::u32string Decode(const std::string& s, bool fold) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char32_t c = DecodeNext(s.data(), s.size(), &i);
    out.push_back(fold ? Fold(c) : c);
  }
  return out;
}

// Whether the NUL-terminated host name folds to want, decoded as it goes so
// that the many names that differ early cost next to nothing.
bool FoldsTo(const char* name, const std::u32string& want) {
  const size_t n = strlen(name);
  size_t i = 0;
  for (const char32_t w : want) {
    if (i >= n || Fold(DecodeNext(name, n, &i)) != w) return false;
  }
  return i == n;
}

}  // namespace

size_t Utf16Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char b : s) {
    if ((b & 0xC0) != 0x80) ++n;
    if (b >= 0xF0) ++n;  // a surrogate pair
  }
  return n;
}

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

namespace {

bool HasInvalidChar(const std::string& comp) {
  for (unsigned char c : comp)
    if (c < 32 || strchr("<>:\"|?*", c)) return true;
  return false;
}

struct WinPath {
  char drive = 'C';
  std::vector<std::string> comps;  // UTF-8 names, none of them "." or ".." (see AddComponents)
};

// Adds the components of rest (UTF-8, any separators) to *path.
DWORD AddComponents(const std::string& rest, WinPath* path) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t end = i;
    while (end < rest.size() && !IsSep(rest[end])) ++end;
    if (end == i) break;
    std::string comp = rest.substr(i, end - i);
    i = end;
    if (comp == ".") continue;
    if (comp == "..") {
      if (!path->comps.empty()) path->comps.pop_back();
      continue;
    }
    if (HasInvalidChar(comp)) return ERROR_INVALID_NAME;
    while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    if (comp.empty()) {
      // A name of dots and spaces names nothing, but it is a name that a
      // following ".." drops, as in the platform's full path.
      path->comps.emplace_back();
      continue;
    }
    if (IsReservedDevice(comp)) return ERROR_INVALID_NAME;
    path->comps.push_back(std::move(comp));
  }
  return 0;
}

// The machine's current directory; C:\ when its setting is unusable.
WinPath CurrentDir() {
  WinPath cd;
  std::string u8;
  const std::string& dir = Current().currentDir;
  if (AnsiToUtf8(dir, &u8) && u8.size() >= 2 && IsAsciiLetter(u8[0]) && u8[1] == ':') {
    cd.drive = Upper(u8[0]);
    if (AddComponents(u8.substr(2), &cd) != 0) cd.comps.clear();
  }
  return cd;
}

DWORD Parse(const std::string& u8, WinPath* out) {
  if (u8.empty()) return ERROR_PATH_NOT_FOUND;
  if (u8.size() >= 2 && IsSep(u8[0]) && IsSep(u8[1]))
    return ERROR_INVALID_NAME;  // UNC and device paths
  std::string rest;
  if (u8.size() >= 2 && IsAsciiLetter(u8[0]) && u8[1] == ':') {
    out->drive = Upper(u8[0]);
    rest = u8.substr(2);
    if (rest.empty() || !IsSep(rest[0])) {
      // Drive-relative: from the current directory when it is on that drive.
      WinPath cd = CurrentDir();
      if (cd.drive == out->drive) out->comps = std::move(cd.comps);
    }
  } else {
    WinPath cd = CurrentDir();
    out->drive = cd.drive;
    if (!IsSep(u8[0])) out->comps = std::move(cd.comps);
    rest = u8;
  }
  if (rest.find(':') != std::string::npos) return ERROR_INVALID_NAME;
  if (DWORD e = AddComponents(rest, out)) return e;
  out->comps.erase(std::remove(out->comps.begin(), out->comps.end(), std::string()),
                   out->comps.end());
  return 0;
}

// The entry of dir whose name equals name case-insensitively; the bytewise
// first one when the host holds several. False when there is none.
bool FindFolded(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  const std::u32string want = Decode(name, true);
  bool any = false;
  while (dirent* e = readdir(d)) {
    const char* entry = e->d_name;
    if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0) continue;
    if (!FoldsTo(entry, want)) continue;
    if (!any || found->compare(entry) > 0) *found = entry;
    any = true;
  }
  closedir(d);
  return any;
}

// Host links followed in one path, at most, as the host allows.
constexpr int kMaxLinks = 40;

bool ReadLink(const std::string& link, std::string* text) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  text->assign(buf, static_cast<size_t>(n));
  return true;
}

// Whether a host path lies in one of the machine's drives (root/X or below).
bool InDrive(const std::string& host) {
  const std::string& root = Current().root;
  const size_t n = root.size();
  return host.size() >= n + 2 && host.compare(0, n, root) == 0 && host[n] == '/' &&
         host[n + 1] >= 'A' && host[n + 1] <= 'Z' && (host.size() == n + 2 || host[n + 2] == '/');
}

// The host entry that the link `link` in the host folder `folder` leads to,
// and its lstat. Relative link text starts at the link's folder, absolute text
// must name the root or lie below it, and links met on the way are followed in
// turn. `folder` and every step are real folders (no links), so `..` is
// settled by name; a step above the root, a missing entry or a target outside
// the drives is refused (5), too many links (a cycle) too (1921).
DWORD FollowLink(const std::string& folder, const std::string& link, std::string* target,
                 struct stat* st) {
  const std::string& root = Current().root;
  std::string at = folder;
  std::vector<std::string> pending;  // components still to walk, the next one last
  int links = 0;
  std::string text;
  if (!ReadLink(link, &text)) return ERROR_ACCESS_DENIED;
  for (;;) {
    if (text[0] == '/') {
      if (text.compare(0, root.size(), root) != 0 ||
          (text.size() > root.size() && text[root.size()] != '/'))
        return ERROR_ACCESS_DENIED;
      at = root;
      text.erase(0, root.size());
    }
    for (size_t end = text.size(); end > 0;) {
      const size_t slash = text.rfind('/', end - 1);
      const size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (end > start) pending.push_back(text.substr(start, end - start));
      if (slash == std::string::npos) break;
      end = slash;
    }
    bool expanded = false;
    while (!pending.empty() && !expanded) {
      const std::string comp = std::move(pending.back());
      pending.pop_back();
      if (comp == ".") continue;
      if (comp == "..") {
        if (at.size() <= root.size()) return ERROR_ACCESS_DENIED;
        at.erase(at.rfind('/'));
        continue;
      }
      std::string next = at + "/" + comp;
      if (lstat(next.c_str(), st) != 0) return ERROR_ACCESS_DENIED;
      if (S_ISLNK(st->st_mode)) {
        if (++links > kMaxLinks) return ERROR_CANT_RESOLVE_FILENAME;
        if (!ReadLink(next, &text)) return ERROR_ACCESS_DENIED;
        expanded = true;  // its text is walked from `at`, its folder
        continue;
      }
      if (!pending.empty() && !S_ISDIR(st->st_mode)) return ERROR_ACCESS_DENIED;
      at = std::move(next);
    }
    if (!expanded) break;
  }
  if (!InDrive(at) || lstat(at.c_str(), st) != 0) return ERROR_ACCESS_DENIED;
  *target = std::move(at);
  return 0;
}

}  // namespace

std::u32string FoldName(const std::string& utf8) { return Decode(utf8, true); }

DWORD ResolveHostPath(const char* windowsPath, std::string* host, bool* existing,
                      struct stat* stOut, LastLink lastLink) {
  host->clear();
  *existing = false;
  if (!windowsPath) return ERROR_PATH_NOT_FOUND;
  std::string u8;
  if (!AnsiToUtf8(windowsPath, &u8)) return ERROR_INVALID_NAME;
  if (Utf16Length(u8) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  WinPath path;
  if (DWORD e = Parse(u8, &path)) return e;

  std::string at = Current().root + "/" + path.drive;
  struct stat st;
  if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  for (size_t i = 0; i < path.comps.size(); ++i) {
    const bool last = i + 1 == path.comps.size();
    std::string next = at + "/" + path.comps[i];
    if (lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return ErrorFromErrno(errno);
      std::string name;
      if (!FindFolded(at, path.comps[i], &name)) {
        if (!last) return ERROR_PATH_NOT_FOUND;
        *host = std::move(next);
        return 0;
      }
      next = at + "/" + name;
      if (lstat(next.c_str(), &st) != 0) return ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode) && (!last || lastLink == LastLink::kFollow)) {
      if (DWORD e = FollowLink(at, next, &next, &st)) return e;
    }
    if (!last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    at = std::move(next);
  }
  *host = std::move(at);
  *existing = true;
  if (stOut) *stOut = st;
  return 0;
}

}  // namespace standin
