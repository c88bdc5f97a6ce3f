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

int GetFallbackFolderW(int csidl, WCHAR* out) {
  if (!out) return 0;
  WCHAR windows[MAX_PATH];
  const UINT len = OS(GetWindowsDirectoryW)(windows, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return 0;  // no Windows directory to build from
  const char* tail = nullptr;
  size_t keep = len;
  switch (csidl) {
    case CSIDL_WINDOWS:
      break;
    case CSIDL_SYSTEM:
      tail = "\\System";
      break;
    case CSIDL_PROGRAM_FILES:
      keep = 2;  // drive letter and colon
      tail = "\\Program Files";
      break;
    default:
      return 0;
  }
  const size_t more = tail ? strlen(tail) : 0;
  if (keep + more >= MAX_PATH) return 0;
  memcpy(out, windows, keep * sizeof(WCHAR));
  for (size_t i = 0; i < more; ++i) out[keep + i] = static_cast<unsigned char>(tail[i]);
  out[keep + more] = 0;
  return 1;
}

int GetSpecialFolderW(int csidl, WCHAR* out) {
  if (!out) return 0;
  if (!OS(SHGetSpecialFolderPathW)(nullptr, out, csidl, FALSE) &&
      !GetFallbackFolderW(CSIDL_WINDOWS, out)) {
    out[0] = 0;
  }
  return 1;
}

namespace setuplib {

bool ResolveFolder(int csidl, WCHAR* out) {
  out[0] = 0;
  if (OS(SHGetSpecialFolderPathW)(nullptr, out, csidl, FALSE)) return true;
  return GetFallbackFolderW(csidl, out) == 1;
}

// ---- Directory creation ---------------------------------------------------------

namespace {

const WCHAR kNoText[1] = {0};

// End of level k (1 for the first) of full below its first `keep` units: the
// separator after it, or the end.
size_t LevelEnd(const Path& full, size_t keep, size_t k) {
  size_t level = 0;
  bool afterSeparator = true;  // what is kept ends a level, or is followed by one
  for (size_t i = keep; i < full.length; ++i) {
    const bool separator = IsSeparator(full.text[i]);
    if (separator && !afterSeparator && ++level == k) return i;
    afterSeparator = separator;
  }
  return full.length;
}

size_t Levels(const Path& full, size_t keep) {
  size_t count = 0;
  bool afterSeparator = true;
  for (size_t i = keep; i < full.length; ++i) {
    const bool separator = IsSeparator(full.text[i]);
    if (!separator && afterSeparator) ++count;
    afterSeparator = separator;
  }
  return count;
}

}  // namespace

unsigned MakeDirectoryPathCore(const Caller& caller, int csidl, const WCHAR* path) {
  if (!path) path = kNoText;
  if (HasLoneSurrogate(path)) return ERR_MKDIR_FAILED;

  // The full path to make, and how much of it is never made: the drive or
  // share root, or the folder csidl names.
  Path full;
  size_t keep = 0;
  Full made;
  if (csidl != 0) {
    WCHAR folder[MAX_PATH];
    if (!ResolveFolder(csidl, folder)) return ERR_FOLDER_UNRESOLVED;
    WCHAR* joined = JoinBelow(folder, path);
    if (!joined) return ERR_MKDIR_NO_MEMORY;
    made = MakeFull(caller, joined, &full);
    FreeWide(joined);
    Path base;
    if (made == Full::kOk && MakeFull(WideCaller(), folder, &base) == Full::kOk &&
        IsSameOrBelow(full, base)) {
      keep = base.length;
    }
    Free(&base);
  } else {
    if (path[0] == 0) return 0;
    made = MakeFull(caller, path, &full);
  }
  // \\server without a share, or separators alone: there is nothing to make.
  if (made == Full::kNoRoot) return 0;
  if (made == Full::kNoMemory) return ERR_MKDIR_NO_MEMORY;
  if (made != Full::kOk) return ERR_MKDIR_FAILED;
  if (keep < full.root) keep = full.root;

  // How many levels exist already. A level exists only where every level above
  // it does, so a search by halves finds the count: a path that is all there
  // costs one question, fifty new levels six.
  const size_t count = Levels(full, keep);
  auto exists = [&](size_t level) {
    const size_t at = LevelEnd(full, keep, level);
    const WCHAR saved = full.text[at];
    full.text[at] = 0;
    const bool present = OS(GetFileAttributesW)(full.text) != INVALID_FILE_ATTRIBUTES;
    full.text[at] = saved;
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
  for (size_t k = first + 1; k <= count; ++k) {
    const size_t at = LevelEnd(full, keep, k);
    const WCHAR saved = full.text[at];
    full.text[at] = 0;
    if (!OS(CreateDirectoryW)(full.text, nullptr)) result = ERR_MKDIR_FAILED;
    full.text[at] = saved;
  }
  Free(&full);
  return result;
}

// ---- Existence test -------------------------------------------------------------

unsigned PathExistsInCore(const Caller& caller, int csidl, const WCHAR* rel) {
  if (!rel) rel = kNoText;
  Path full;
  Full made;
  if (csidl != 0) {
    WCHAR folder[MAX_PATH];
    if (!ResolveFolder(csidl, folder)) return ERR_FOLDER_UNRESOLVED;
    WCHAR* joined = JoinBelow(folder, rel);
    if (!joined) return 0;
    made = MakeFull(caller, joined, &full);
    FreeWide(joined);
  } else {
    made = MakeFull(caller, rel, &full);
  }
  // A path that can't be made full, or does not fit, names nothing.
  const bool there =
      made == Full::kOk && OS(GetFileAttributesW)(full.text) != INVALID_FILE_ATTRIBUTES;
  Free(&full);
  return there ? 1 : 0;
}

}  // namespace setuplib

// ---- The ANSI and wide functions ----------------------------------------------------

using setuplib::AnsiCaller;
using setuplib::Caller;
using setuplib::FreeWide;
using setuplib::Widen;

unsigned MakeDirectoryPath(int csidl, const char* path) {
  if (setuplib::EndsInLoneLead(path)) return ERR_MKDIR_FAILED;
  const Caller caller = AnsiCaller();
  WCHAR* wide = nullptr;
  if (!Widen(caller, path, &wide)) return ERR_MKDIR_FAILED;
  const unsigned result = setuplib::MakeDirectoryPathCore(caller, csidl, wide);
  FreeWide(wide);
  return result;
}

unsigned MakeDirectoryPathW(int csidl, const WCHAR* path) {
  return setuplib::MakeDirectoryPathCore(setuplib::WideCaller(), csidl, path);
}

unsigned PathExistsIn(int csidl, const char* rel) {
  if (setuplib::EndsInLoneLead(rel)) {
    // Half a character names nothing, once the folder is known.
    WCHAR folder[MAX_PATH];
    return csidl != 0 && !setuplib::ResolveFolder(csidl, folder) ? ERR_FOLDER_UNRESOLVED : 0;
  }
  const Caller caller = AnsiCaller();
  WCHAR* wide = nullptr;
  if (!Widen(caller, rel, &wide)) return 0;
  const unsigned result = setuplib::PathExistsInCore(caller, csidl, wide);
  FreeWide(wide);
  return result;
}

unsigned PathExistsInW(int csidl, const WCHAR* rel) {
  return setuplib::PathExistsInCore(setuplib::WideCaller(), csidl, rel);
}
