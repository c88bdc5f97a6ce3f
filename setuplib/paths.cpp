// Multi-byte path routines, folder resolution and directory creation.
#include <cstdio>
#include <cstring>

#include "setuplib/internal.h"

namespace setuplib {
namespace {

// Lead bytes of the ANSI code page. The code page can change while the process
// runs (the stand-in switches it between tests), so the table is rebuilt
// whenever GetACP() reports another one.
struct LeadTable {
  bool valid = false;
  UINT codePage = 0;
  bool lead[256] = {};
};

LeadTable g_leads;

}  // namespace

const bool* LeadBytes() {
  const UINT acp = GetACP();
  if (!g_leads.valid || g_leads.codePage != acp) {
    memset(g_leads.lead, 0, sizeof g_leads.lead);
    CPINFO info;
    memset(&info, 0, sizeof info);
    if (GetCPInfo(acp, &info) && info.MaxCharSize > 1) {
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

// ---- Folder resolution ----------------------------------------------------------

namespace {

// Appends text to the path in buf (capacity MAX_PATH). False, leaving buf as it
// was, when the result would not fit.
bool Append(char* buf, const char* text) {
  const size_t have = strlen(buf);
  const size_t add = strlen(text);
  if (have + add >= MAX_PATH) return false;
  memcpy(buf + have, text, add + 1);
  return true;
}

// The shell's path for csidl, else the fallback. False when neither has one.
bool ResolveFolder(int csidl, char* out) {
  if (SHGetSpecialFolderPathA(nullptr, out, csidl, FALSE)) return true;
  return GetFallbackFolder(csidl, out) == 1;
}

}  // namespace

int GetFallbackFolder(int csidl, char* out) {
  char windows[MAX_PATH];
  char scratch[MAX_PATH];
  memset(windows, 0, sizeof windows);
  memset(scratch, 0, sizeof scratch);
  const UINT len = GetWindowsDirectoryA(windows, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return 0;  // no Windows directory to build from

  switch (csidl) {
    case CSIDL_WINDOWS:
      memcpy(out, windows, len + 1);
      return 1;
    case CSIDL_SYSTEM: {
      const int n = snprintf(scratch, sizeof scratch, "%s\\System", windows);
      if (n < 0 || n >= static_cast<int>(sizeof scratch)) return 0;
      memcpy(out, scratch, n + 1);
      return 1;
    }
    case CSIDL_PROGRAM_FILES: {
      char drive[MAX_PATH];
      memset(drive, 0, sizeof drive);
      MbCopyN(drive, windows, 2);  // drive letter and colon, never half a character
      const int n = snprintf(scratch, sizeof scratch, "%s\\Program Files", drive);
      if (n < 0 || n >= static_cast<int>(sizeof scratch)) return 0;
      memcpy(out, scratch, n + 1);
      return 1;
    }
    default:
      return 0;
  }
}

int GetSpecialFolder(int csidl, char* out) {
  if (!SHGetSpecialFolderPathA(nullptr, out, csidl, FALSE) &&
      !GetFallbackFolder(CSIDL_WINDOWS, out)) {
    out[0] = 0;
  }
  return 1;
}

// ---- Directory creation ---------------------------------------------------------

unsigned MakeDirectoryPath(int csidl, const char* path) {
  char out[MAX_PATH];
  char work[MAX_PATH];
  memset(out, 0, sizeof out);

  if (strlen(path) >= MAX_PATH) return ERR_MKDIR_FAILED;
  const char* rel = path;
  if (csidl != 0) {
    if (!ResolveFolder(csidl, out)) return ERR_FOLDER_UNRESOLVED;
    if (!Append(out, "\\")) return ERR_MKDIR_FAILED;
    if (rel[0] == '\\') ++rel;
  }
  memcpy(work, rel, strlen(rel) + 1);

  // Components, at least one byte and a separator each.
  char* parts[MAX_PATH / 2 + 1];
  size_t count = 0;
  for (char* part = MbTokenize(work, "\\"); part; part = MbTokenize(nullptr, "\\")) {
    parts[count++] = part;
  }

  size_t first = 0;
  if (csidl == 0 && rel[0] == '\\') {
    if (rel[1] == '\\') {
      // \\server\share is the root: only what follows it is created.
      if (count < 2) return 0;
      const int n = snprintf(out, sizeof out, "\\\\%s\\%s\\", parts[0], parts[1]);
      if (n < 0 || n >= static_cast<int>(sizeof out)) return ERR_MKDIR_FAILED;
      first = 2;
    } else {
      out[0] = '\\';  // below the root of the current drive
    }
  }

  // Fail before creating anything when the full path would not fit.
  size_t total = strlen(out);
  for (size_t i = first; i < count; ++i) total += strlen(parts[i]) + (i > first ? 1 : 0);
  if (total >= MAX_PATH) return ERR_MKDIR_FAILED;

  unsigned result = 0;
  for (size_t i = first; i < count; ++i) {
    if (i > first) Append(out, "\\");
    Append(out, parts[i]);
    if (GetFileAttributesA(out) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(out, nullptr)) {
      result = ERR_MKDIR_FAILED;
    }
  }
  return result;
}

// ---- Existence test -------------------------------------------------------------

unsigned PathExistsIn(int csidl, const char* rel) {
  char full[MAX_PATH];
  const char* path = rel;
  if (csidl != 0) {
    memset(full, 0, sizeof full);
    if (!ResolveFolder(csidl, full)) return ERR_FOLDER_UNRESOLVED;
    // A path too long to name can't name anything.
    if ((rel[0] != '\\' && !Append(full, "\\")) || !Append(full, rel)) return 0;
    path = full;
  }
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}
