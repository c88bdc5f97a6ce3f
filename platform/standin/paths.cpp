// Windows paths of the machine to host paths under its root.
//
// A path comes in the core's form (UTF-8, whichever call it came through) and
// is read into a drive and names as the file calls read it (fullpath.cpp:
// `.` and `..` settled by name, never leaving the drive, or a \\?\ path's
// names as they are). Each name is looked up on the host: the exact name
// first, a case-insensitive lookup in the folder only when that is missing
// (see nameindex.cpp), letters compared by their upper case (upcase.h).
//
// A path whose folders all have their exact names and no link among them is
// taken in one host call that refuses links (openat2); anything else is
// walked one component at a time. Nothing learnt about a path is kept from
// one call to the next, so host changes between calls are always seen.
//
// A host symbolic link is a Windows link. A path goes through one only while
// its target lies inside the machine root: the link text is walked by us, one
// host component at a time, and a step that would leave the root is refused
// before anything there is looked at. So no path leaves the root.
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/standin/internal.h"
#include "platform/standin/upcase.h"

namespace standin {
namespace {

// Names compare by the upper-case letter of each UTF-16 unit, as the
// platform's file systems compare them; a code point past the BMP is two
// units no case applies to.
char32_t Fold(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return c < 0x10000 ? Upcase(static_cast<char16_t>(c)) : c;
}

// Decodes the code point at s[*i] and moves *i past it. A byte that does not
// begin well-formed UTF-8 is a stray byte of a host name, U+DC00 + the byte,
// as the wide calls list it.
char32_t DecodeNext(const char* s, size_t n, size_t* i) {
  char32_t c;
  if (NextCodePoint(s, n, i, &c)) return c;
  return 0xDC00 + static_cast<unsigned char>(s[(*i)++]);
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

}  // namespace

bool FoldsTo(const char* name, const std::u32string& want) {
  // Decoded as it goes, so that the many names that differ early cost next to nothing.
  const size_t n = strlen(name);
  size_t i = 0;
  for (const char32_t w : want) {
    if (i >= n || Fold(DecodeNext(name, n, &i)) != w) return false;
  }
  return i == n;
}

namespace {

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

namespace {

// The last component of a path, `name` in the host folder `at`: a real
// folder (no link), open as atFd unless that is -1, whose stat is *atSt or,
// when atSt is null, is read from atFd when needed. Sets *host and *existing,
// and *st for an existing entry, as ResolveHostPath does; *viaLink when the
// entry was reached through a link (and so lies in another folder).
DWORD ResolveLast(const std::string& at, int atFd, const struct stat* atSt, const std::string& name,
                  LastLink lastLink, Expect expect, std::string* host, bool* existing,
                  struct stat* st, bool* viaLink) {
  std::string next = at + "/" + name;
  auto statIn = [&](const std::string& entry) {
    return atFd >= 0 ? fstatat(atFd, entry.c_str(), st, AT_SYMLINK_NOFOLLOW)
                     : lstat((at + "/" + entry).c_str(), st);
  };
  struct stat folderSt;
  auto haveFolderStat = [&] {
    if (!atSt && fstat(atFd, &folderSt) == 0) atSt = &folderSt;
    return atSt != nullptr;
  };
  // The host name that stands for `name`. One that may well be new is looked
  // up in the folder at once, which tells about the exact name too; any other
  // is asked of the host first. The host is asked about the exact name
  // whenever the folder can't be read.
  std::string found;
  int known = -1;  // 1: found, 0: none, -1: not known yet
  bool statted = false;
  if (expect == Expect::kNew) {
    if (!haveFolderStat()) return ErrorFromErrno(errno);
    known = FindFolded(at, atFd, *atSt, name, &found);
  }
  if (known < 0) {
    if (statIn(name) == 0) {
      found = name;
      known = 1;
      statted = true;
    } else if (errno != ENOENT) {
      return ErrorFromErrno(errno);
    } else if (expect == Expect::kNew) {
      known = 0;
    } else {
      if (!haveFolderStat()) return ErrorFromErrno(errno);
      known = FindFolded(at, atFd, *atSt, name, &found);
    }
  }
  if (known < 1) {
    *host = std::move(next);
    return 0;
  }
  if (!statted && statIn(found) != 0) return ErrorFromErrno(errno);
  if (found != name) next = at + "/" + found;
  if (S_ISLNK(st->st_mode) && lastLink == LastLink::kFollow) {
    if (DWORD e = FollowLink(at, next, &next, st)) return e;
    *viaLink = true;
  }
  *host = std::move(next);
  *existing = true;
  return 0;
}

#ifdef SYS_openat2
// The host folder at the absolute host path `dir`, opened O_PATH when every
// component of it is a real folder (no link anywhere) and has exactly that
// name; else -1. Checked by the kernel in one call.
int OpenPlainFolder(const std::string& dir) {
  static std::atomic<bool> unsupported{false};
  if (unsupported.load(std::memory_order_relaxed)) return -1;
  struct open_how how = {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) unsupported = true;
  return static_cast<int>(fd);
}
#else
int OpenPlainFolder(const std::string&) { return -1; }
#endif

// Whether the machine root's host path is its own real path (no links, no
// `.` or `..`): only then can a path below it be opened in one call that
// refuses every link.
bool RootIsPlain(const std::string& root) {
  thread_local std::string checked;
  thread_local bool plain = false;
  if (root != checked) {
    char* real = realpath(root.c_str(), nullptr);
    plain = real && root == real;
    free(real);
    checked = root;
  }
  return plain;
}

}  // namespace

int OpenExact(const std::string& windowsPath, int flags, std::string* host) {
#ifdef SYS_openat2
  FilePath path;
  const std::string& root = Current().root;
  if (ReadFilePath(windowsPath, &path) != 0 || path.comps.empty() || !RootIsPlain(root)) return -1;
  std::string full = root + "/" + path.drive;
  for (const std::string& comp : path.comps) full += "/" + comp;
  struct open_how how = {};
  how.flags = static_cast<unsigned>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, full.c_str(), &how, sizeof how);
  if (fd < 0) return -1;
  *host = std::move(full);
  return static_cast<int>(fd);
#else
  (void)windowsPath, (void)flags, (void)host;
  return -1;
#endif
}

DWORD ResolveHostPath(const char* windowsPath, std::string* host, bool* existing,
                      struct stat* stOut, LastLink lastLink, Expect expect, int* folderFd) {
  host->clear();
  *existing = false;
  if (folderFd) *folderFd = -1;
  if (!windowsPath) return ERROR_PATH_NOT_FOUND;
  const CallerPath path = FromAnsi(windowsPath);
  if (path.error) return path.error;
  return Resolve(path.text, host, existing, stOut, lastLink, expect, folderFd);
}

DWORD Resolve(const std::string& windowsPath, std::string* host, bool* existing, struct stat* stOut,
              LastLink lastLink, Expect expect, int* folderFd) {
  host->clear();
  *existing = false;
  if (folderFd) *folderFd = -1;
  FilePath path;
  if (DWORD e = ReadFilePath(windowsPath, &path)) return e;
  return ResolveRead(path, host, existing, stOut, lastLink, expect, folderFd);
}

DWORD ResolveRead(const FilePath& path, std::string* host, bool* existing, struct stat* stOut,
                  LastLink lastLink, Expect expect, int* folderFd) {
  host->clear();
  *existing = false;
  if (folderFd) *folderFd = -1;
  const std::string& root = Current().root;
  std::string at = root + "/" + path.drive;
  struct stat st;
  if (!path.comps.empty() && RootIsPlain(root)) {
    // The common case in one call: every folder on the way there with its
    // exact name and no link. The kernel refuses any link, so nothing here
    // can lead out of the root; anything else takes the walk below.
    std::string folder = at;
    for (size_t i = 0; i + 1 < path.comps.size(); ++i) folder += "/" + path.comps[i];
    const int fd = OpenPlainFolder(folder);
    if (fd >= 0) {
      bool viaLink = false;
      const DWORD e = ResolveLast(folder, fd, nullptr, path.comps.back(), lastLink, expect, host,
                                  existing, &st, &viaLink);
      if (e == 0 && *existing && stOut) *stOut = st;
      if (e == 0 && !viaLink && folderFd) {
        *folderFd = fd;
      } else {
        close(fd);
      }
      return e;
    }
  }

  // Component by component from the drive, following links.
  if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  for (size_t i = 0; i + 1 < path.comps.size(); ++i) {
    std::string next = at + "/" + path.comps[i];
    struct stat nextSt;
    if (lstat(next.c_str(), &nextSt) != 0) {
      if (errno != ENOENT) return ErrorFromErrno(errno);
      std::string name;
      if (FindFolded(at, -1, st, path.comps[i], &name) != 1) return ERROR_PATH_NOT_FOUND;
      next = at + "/" + name;
      if (lstat(next.c_str(), &nextSt) != 0) return ErrorFromErrno(errno);
    }
    if (S_ISLNK(nextSt.st_mode)) {
      if (DWORD e = FollowLink(at, next, &next, &nextSt)) return e;
    }
    if (!S_ISDIR(nextSt.st_mode)) return ERROR_PATH_NOT_FOUND;
    at = std::move(next);
    st = nextSt;
  }
  if (path.comps.empty()) {
    *host = std::move(at);
    *existing = true;
    if (stOut) *stOut = st;
    return 0;
  }
  struct stat lastSt;
  bool viaLink = false;
  const DWORD e = ResolveLast(at, -1, &st, path.comps.back(), lastLink, expect, host, existing,
                              &lastSt, &viaLink);
  if (e == 0 && *existing && stOut) *stOut = lastSt;
  return e;
}

}  // namespace standin
