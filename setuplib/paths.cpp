// Multi-byte path routines, folder resolution and directory creation.
#include <cstring>

#include "setuplib/internal.h"

namespace setuplib {
namespace {

// Lead bytes of the ANSI code page. The code page can change while the process
// runs (the stand-in switches it between tests), so the table is rebuilt
// whenever OS(GetACP)() reports another one.
struct LeadTable {
  bool valid = false;
  UINT codePage = 0;
  bool lead[256] = {};
};

LeadTable g_leads;

}  // namespace

const bool* LeadBytes() {
  const UINT acp = OS(GetACP)();
  if (!g_leads.valid || g_leads.codePage != acp) {
    memset(g_leads.lead, 0, sizeof g_leads.lead);
    CPINFO info;
    memset(&info, 0, sizeof info);
    if (OS(GetCPInfo)(acp, &info) && info.MaxCharSize > 1) {
      // Pairs of (first, last), ended by a zero pair.
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1] && b < 256; ++b) {
          g_leads.lead[b] = true;
        }
      }
    }
    g_leads.codePage = acp;
    g_leads.valid = true;
  }
  return g_leads.lead;
}

}  // namespace setuplib

namespace {

using setuplib::IsLead;
using setuplib::LeadBytes;

// The tokeniser's kept position; null when the last token ran to the end.
char* g_tokenNext = nullptr;

// One character of s as a value (a double-byte character as lead << 8 | trail,
// a lead byte before the terminator as 0) and its length in bytes (0 at the end).
unsigned NextChar(const bool* leads, const char* s, size_t* len) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == 0) {
    *len = 0;
    return 0;
  }
  if (leads[c]) {
    const unsigned char t = static_cast<unsigned char>(s[1]);
    if (t == 0) {
      *len = 0;
      return 0;
    }
    *len = 2;
    return (c << 8) | t;
  }
  *len = 1;
  return c;
}

}  // namespace

char* MbTokenize(char* text, const char* separators) {
  if (!separators) return nullptr;
  const bool* leads = LeadBytes();
  char* p = text ? text : g_tokenNext;
  g_tokenNext = nullptr;
  if (!p) return nullptr;

  // Skip separators; a lead byte is never one.
  while (*p && !IsLead(leads, *p) && strchr(separators, *p)) ++p;
  if (*p == 0 || (IsLead(leads, *p) && p[1] == 0)) return nullptr;

  char* token = p;
  while (*p) {
    if (IsLead(leads, *p)) {
      if (p[1] == 0) {
        *p = 0;  // a lone lead byte at the end ends the text
        return token;
      }
      p += 2;
      continue;
    }
    if (strchr(separators, *p)) {
      *p = 0;
      g_tokenNext = p + 1;
      return token;
    }
    ++p;
  }
  return token;
}

int MbCompare(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  const bool* leads = LeadBytes();
  for (;;) {
    size_t la, lb;
    const unsigned ca = NextChar(leads, a, &la);
    const unsigned cb = NextChar(leads, b, &lb);
    if (ca != cb) return ca > cb ? 1 : -1;
    if (ca == 0) return 0;
    a += la;
    b += lb;
  }
}

void MbCopyN(char* dest, const char* src, size_t n) {
  if (!dest) return;
  if (!src) src = "";
  const bool* leads = LeadBytes();
  size_t i = 0;
  while (i < n) {
    const char c = src[i];
    if (c == 0) {
      dest[i++] = 0;
      break;
    }
    if (IsLead(leads, c)) {
      if (src[i + 1] == 0) {
        // A lone lead byte counts as the end: two zero bytes where they fit.
        dest[i++] = 0;
        if (i < n) dest[i++] = 0;
        break;
      }
      if (i + 1 == n) {
        dest[i++] = 0;  // only the lead byte would fit: end here instead
        break;
      }
      dest[i] = c;
      dest[i + 1] = src[i + 1];
      i += 2;
      continue;
    }
    dest[i++] = c;
  }
  if (i < n) memset(dest + i, 0, n - i);
}

// ---- Bounded path helpers ---------------------------------------------------------

namespace setuplib {

bool EndsInLoneLead(const char* text) {
  if (!text) return false;
  const bool* leads = LeadBytes();
  for (const char* p = text; *p; ++p) {
    if (IsLead(leads, *p)) {
      if (p[1] == 0) return true;
      ++p;
    }
  }
  return false;
}

bool JoinPath(char* out, size_t cap, std::initializer_list<const char*> parts) {
  size_t total = 0;
  for (const char* part : parts) total += strlen(part);
  if (total >= cap) {
    if (cap > 0) out[0] = 0;
    return false;
  }
  size_t len = 0;
  for (const char* part : parts) {
    const size_t n = strlen(part);
    if (part != out + len) memmove(out + len, part, n);
    len += n;
  }
  out[len] = 0;
  return true;
}

bool JoinBelow(char* out, const char* folder, const char* rel) {
  if (!rel) rel = "";
  const char* sep = (rel[0] == '\\' || rel[0] == 0) ? "" : "\\";
  return JoinPath(out, MAX_PATH, {folder, sep, rel});
}

bool ResolveFolder(int csidl, char* out) {
  if (OS(SHGetSpecialFolderPathA)(nullptr, out, csidl, FALSE)) return true;
  return GetFallbackFolder(csidl, out) == 1;
}

namespace {

// Length of the component at p (up to the next separator or the end).
size_t ComponentBytes(const bool* leads, const char* p) {
  size_t i = 0;
  while (size_t n = CharBytes(leads, p + i)) {
    if (n == 1 && IsSeparator(p[i])) break;
    i += n;
  }
  return i;
}

// Root of \\server\share[\] given the text after the two leading separators;
// the length of what it covers there, or 0 when server or share is missing.
size_t ShareRootBytes(const bool* leads, const char* p) {
  const size_t server = ComponentBytes(leads, p);
  if (server == 0 || !IsSeparator(p[server])) return 0;
  const size_t share = ComponentBytes(leads, p + server + 1);
  if (share == 0) return 0;
  size_t n = server + 1 + share;
  if (IsSeparator(p[n])) ++n;
  return n;
}

bool IsDriveAt(const char* p) {
  const char c = p[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && p[1] == ':';
}

size_t DriveRootBytes(const char* p) { return IsSeparator(p[2]) ? 3 : 2; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

size_t RootLength(const char* full) {
  const bool* leads = LeadBytes();
  if (IsDriveAt(full)) return DriveRootBytes(full);
  if (!IsSeparator(full[0]) || !IsSeparator(full[1])) return 0;
  const char* p = full + 2;
  // \\?\ and \\.\ name a drive or a share in the plain forms that follow.
  if ((p[0] == '?' || p[0] == '.') && IsSeparator(p[1])) {
    p += 2;
    if (IsDriveAt(p)) return 4 + DriveRootBytes(p);
    if (FoldAscii(p[0]) == 'u' && FoldAscii(p[1]) == 'n' && FoldAscii(p[2]) == 'c' &&
        IsSeparator(p[3])) {
      const size_t share = ShareRootBytes(leads, p + 4);
      return share ? 8 + share : 0;
    }
  }
  const size_t share = ShareRootBytes(leads, full + 2);
  return share ? 2 + share : 0;
}

bool FullPath(const char* path, char* out) {
  out[0] = 0;
  if (!path || !path[0] || EndsInLoneLead(path)) return false;
  char* filePart = nullptr;
  const DWORD n = OS(GetFullPathNameA)(path, MAX_PATH, out, &filePart);
  // A device path (\\.\) reaches files past the rules of their names: refused.
  if (n == 0 || n >= MAX_PATH || EndsInLoneLead(out) ||
      (IsSeparator(out[0]) && IsSeparator(out[1]) && out[2] == '.' && IsSeparator(out[3]))) {
    out[0] = 0;
    return false;
  }
  // Trailing separators go, except the root's own.
  const bool* leads = LeadBytes();
  size_t end = 0;
  for (size_t i = 0; size_t c = CharBytes(leads, out + i); i += c) {
    if (!(c == 1 && IsSeparator(out[i]))) end = i + c;
  }
  const size_t root = RootLength(out);
  if (end < root) end = root;
  if (end > 0) out[end] = 0;  // separators alone ("\\\\") stay as they are
  return true;
}

bool IsSameOrBelow(const char* path, const char* folder) {
  const bool* leads = LeadBytes();
  size_t i = 0;
  size_t last = 0;  // bytes of the folder's last character
  while (size_t c = CharBytes(leads, folder + i)) {
    if (c != CharBytes(leads, path + i)) return false;
    if (c == 1 ? FoldAscii(path[i]) != FoldAscii(folder[i])
               : (path[i] != folder[i] || path[i + 1] != folder[i + 1])) {
      // A separator is a separator, whichever of the two it is.
      if (!(c == 1 && IsSeparator(path[i]) && IsSeparator(folder[i]))) return false;
    }
    last = c;
    i += c;
  }
  if (folder[i] != 0) return false;  // a lone lead byte ends the folder's text
  if (path[i] == 0) return true;
  // Below: the folder ends in a separator (a root) or the path goes on after one.
  return (last == 1 && IsSeparator(folder[i - 1])) || IsSeparator(path[i]);
}

bool StaysInside(const char* name) {
  if (!name || IsSeparator(name[0])) return false;
  const bool* leads = LeadBytes();
  size_t dots = 0;       // in the current component
  bool onlyDots = true;  // the current component holds dots and spaces alone
  for (size_t i = 0;;) {
    const size_t c = CharBytes(leads, name + i);
    if (c == 0 || (c == 1 && IsSeparator(name[i]))) {
      if (onlyDots && dots >= 2) return false;
      if (c == 0) return name[i] == 0;  // a lone lead byte names nothing either
      dots = 0;
      onlyDots = true;
    } else if (c == 1 && name[i] == ':') {
      return false;  // a drive, or a stream of some file
    } else if (c == 1 && (name[i] == '.' || name[i] == ' ')) {
      dots += name[i] == '.';
    } else {
      onlyDots = false;
    }
    i += c;
  }
}

namespace {

bool SameLetters(const char* text, size_t n, const char* upper) {
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != upper[i]) return false;
  }
  return upper[n] == 0;
}

}  // namespace

bool IsDeviceName(const char* name, size_t bytes) {
  // The device is named by what comes before the first dot, without the
  // spaces at its end.
  size_t base = 0;
  while (base < bytes && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  if (base == 3) {
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
      if (SameLetters(name, 3, device)) return true;
    }
    return false;
  }
  if (base == 4 && name[3] >= '1' && name[3] <= '9') {
    return SameLetters(name, 3, "COM") || SameLetters(name, 3, "LPT");
  }
  return (base == 6 && SameLetters(name, 6, "CONIN$")) ||
         (base == 7 && SameLetters(name, 7, "CONOUT$"));
}

bool NamesDevice(const char* path) {
  const bool* leads = LeadBytes();
  size_t start = 0;
  for (size_t i = 0;;) {
    const size_t c = CharBytes(leads, path + i);
    if (c == 0 || (c == 1 && IsSeparator(path[i]))) {
      if (IsDeviceName(path + start, i - start)) return true;
      if (c == 0) return false;
      start = i + 1;
    }
    i += c;
  }
}

bool IsOneName(const char* name) {
  const bool* leads = LeadBytes();
  bool onlyDots = true;
  size_t i = 0;
  while (size_t c = CharBytes(leads, name + i)) {
    if (c == 1 && (IsSeparator(name[i]) || name[i] == ':' || name[i] == '*' || name[i] == '?')) {
      return false;
    }
    if (!(c == 1 && name[i] == '.')) onlyDots = false;
    i += c;
  }
  return name[i] == 0 && !onlyDots && !IsDeviceName(name, i);
}

}  // namespace setuplib

// ---- Folder resolution ----------------------------------------------------------

namespace {

using setuplib::ResolveFolder;

}  // namespace

int GetFallbackFolder(int csidl, char* out) {
  if (!out) return 0;
  char windows[MAX_PATH];
  char scratch[MAX_PATH];
  memset(windows, 0, sizeof windows);
  memset(scratch, 0, sizeof scratch);
  const UINT len = OS(GetWindowsDirectoryA)(windows, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return 0;  // no Windows directory to build from

  switch (csidl) {
    case CSIDL_WINDOWS:
      memcpy(out, windows, len + 1);
      return 1;
    case CSIDL_SYSTEM:
      if (!setuplib::JoinPath(scratch, MAX_PATH, {windows, "\\System"})) return 0;
      memcpy(out, scratch, strlen(scratch) + 1);
      return 1;
    case CSIDL_PROGRAM_FILES: {
      char drive[MAX_PATH];
      memset(drive, 0, sizeof drive);
      MbCopyN(drive, windows, 2);  // drive letter and colon, never half a character
      if (!setuplib::JoinPath(scratch, MAX_PATH, {drive, "\\Program Files"})) return 0;
      memcpy(out, scratch, strlen(scratch) + 1);
      return 1;
    }
    default:
      return 0;
  }
}

int GetSpecialFolder(int csidl, char* out) {
  if (!out) return 0;
  if (!OS(SHGetSpecialFolderPathA)(nullptr, out, csidl, FALSE) &&
      !GetFallbackFolder(CSIDL_WINDOWS, out)) {
    out[0] = 0;
  }
  return 1;
}

// ---- Directory creation ---------------------------------------------------------

unsigned MakeDirectoryPath(int csidl, const char* path) {
  using namespace setuplib;
  if (!path) path = "";
  if (EndsInLoneLead(path)) return ERR_MKDIR_FAILED;

  // The full path to make, and how much of it is never made: the drive or share
  // root, or the folder csidl names.
  char full[MAX_PATH];
  size_t keep = 0;
  if (csidl != 0) {
    char folder[MAX_PATH];
    memset(folder, 0, sizeof folder);
    if (!ResolveFolder(csidl, folder)) return ERR_FOLDER_UNRESOLVED;
    char joined[MAX_PATH];
    char base[MAX_PATH];
    if (!JoinBelow(joined, folder, path) || !FullPath(joined, full)) return ERR_MKDIR_FAILED;
    if (FullPath(folder, base) && IsSameOrBelow(full, base)) keep = strlen(base);
  } else {
    if (path[0] == 0) return 0;
    if (!FullPath(path, full)) {
      // "\\\\" and the like: no server or share, so nothing to make.
      const bool noRoot = IsSeparator(path[0]) && IsSeparator(path[1]) && RootLength(path) == 0;
      return noRoot ? 0 : ERR_MKDIR_FAILED;
    }
  }
  const size_t root = RootLength(full);
  if (root == 0) {
    // \\server without a share, or nothing at all: there is nothing to make.
    return IsSeparator(full[0]) && IsSeparator(full[1]) ? 0 : ERR_MKDIR_FAILED;
  }
  if (keep < root) keep = root;

  // Ends of the levels below what is kept, each a separator or the end.
  const bool* leads = LeadBytes();
  size_t ends[MAX_PATH];
  size_t count = 0;
  const size_t len = strlen(full);
  bool afterSeparator = true;  // what is kept ends a level, or is followed by one
  for (size_t i = keep; size_t c = CharBytes(leads, full + i); i += c) {
    const bool separator = c == 1 && IsSeparator(full[i]);
    if (separator && !afterSeparator) ends[count++] = i;
    afterSeparator = separator;
  }
  if (!afterSeparator) ends[count++] = len;

  // How many levels exist already. A level exists only where every level above
  // it does, so a search by halves finds the count: a path that is all there
  // costs one question, fifty new levels six.
  auto exists = [&](size_t level) {
    const size_t at = ends[level - 1];
    const char saved = full[at];
    full[at] = 0;
    const bool present = OS(GetFileAttributesA)(full) != INVALID_FILE_ATTRIBUTES;
    full[at] = saved;
    return present;
  };
  size_t first = 0;            // levels known to exist
  size_t missing = count + 1;  // the shallowest level known to be missing
  if (count > 0 && exists(count)) {
    first = count;
  } else {
    missing = count;
  }
  while (first + 1 < missing) {
    const size_t mid = first + (missing - first) / 2;
    if (exists(mid)) {
      first = mid;
    } else {
      missing = mid;
    }
  }
  // Then each missing level, parent first. One that can't be made is reported
  // and the deeper ones are still tried (and fail below it).
  unsigned result = 0;
  for (size_t k = first; k < count; ++k) {
    const size_t at = ends[k];
    const char saved = full[at];
    full[at] = 0;
    if (!OS(CreateDirectoryA)(full, nullptr)) result = ERR_MKDIR_FAILED;
    full[at] = saved;
  }
  return result;
}

// ---- Existence test -------------------------------------------------------------

unsigned PathExistsIn(int csidl, const char* rel) {
  using namespace setuplib;
  if (!rel) rel = "";
  char full[MAX_PATH];
  const char* path = rel;
  if (csidl != 0) {
    memset(full, 0, sizeof full);
    if (!ResolveFolder(csidl, full)) return ERR_FOLDER_UNRESOLVED;
    // A path too long to name can't name anything.
    if (!JoinBelow(full, full, rel)) return 0;
    path = full;
  }
  // Nor can one that ends in half a character.
  if (path[0] == 0 || EndsInLoneLead(path)) return 0;
  return OS(GetFileAttributesA)(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}
