// Multi-byte path routines, folder resolution and directory creation.
#include <cstdio>
#include <cstring>

#include "setuplib/setuplib.h"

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

inline bool IsLead(const bool* leads, char c) { return leads[static_cast<unsigned char>(c)]; }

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
