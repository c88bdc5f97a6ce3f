// The machine's ANSI code page: lead bytes, and conversions between code-page
// bytes, UTF-8 (host file names) and UTF-16 (WCHAR).
//
// Code page 1252 is converted by table, so that all 256 bytes round-trip as they
// do on the platform (glibc's CP1252 refuses 0x81, 0x8D, 0x8F, 0x90 and 0x9D).
// The double-byte pages go through iconv, whose descriptors are kept per code
// page and direction for the life of the thread.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/standin/internal.h"

namespace standin {
namespace {

constexpr UINT kUtf8 = 65001;

// U+xxxx of bytes 0x80..0x9F in code page 1252; the five unassigned bytes map to
// the C1 control of the same value, as the platform does.
const char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsAscii(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

bool IsAscii16(const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] >= 0x80) return false;
  return true;
}

bool IsDoubleByte(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

bool Supported(UINT cp) { return cp == 1252 || cp == kUtf8 || IsDoubleByte(cp); }

UINT Effective(UINT cp) { return cp == CP_ACP ? Current().codePage : cp; }

bool LeadIn(UINT cp, unsigned char b) {
  switch (cp) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

// ---- UTF-8 and UTF-16 code points ----------------------------------------

void PutUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Next code point of well-formed UTF-8 at s[*i]; false for anything malformed
// (overlong forms, surrogates, values past U+10FFFF, cut sequences).
bool NextUtf8(const char* s, size_t n, size_t* i, char32_t* out) {
  const unsigned char b = static_cast<unsigned char>(s[*i]);
  size_t len;
  char32_t c, min;
  if (b < 0x80) {
    *out = b;
    ++*i;
    return true;
  } else if (b >= 0xC2 && b < 0xE0) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b < 0xF0) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b < 0xF5) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (n - *i < len) return false;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[*i + k]);
    if ((t & 0xC0) != 0x80) return false;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *i += len;
  *out = c;
  return true;
}

void PutUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

// Next code point of UTF-16; a lone surrogate is false.
bool NextUtf16(const char16_t* s, size_t n, size_t* i, char32_t* out) {
  const char16_t u = s[*i];
  if (u < 0xD800 || u > 0xDFFF) {
    *out = u;
    ++*i;
    return true;
  }
  if (u >= 0xDC00 || n - *i < 2 || s[*i + 1] < 0xDC00 || s[*i + 1] > 0xDFFF) return false;
  *out = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[*i + 1] - 0xDC00);
  *i += 2;
  return true;
}

// ---- Code page 1252 ------------------------------------------------------

char32_t From1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : b; }

bool To1252(char32_t c, char* out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    *out = static_cast<char>(c);
    return true;
  }
  for (int k = 0; k < 32; ++k) {
    if (k1252High[k] == c) {
      *out = static_cast<char>(0x80 + k);
      return true;
    }
  }
  return false;
}

// ---- iconv for the double-byte pages ----------------------------------------

enum Direction { kToUtf8 = 0, kFromUtf8 = 1, kToUtf16 = 2, kFromUtf16 = 3 };

// Descriptors opened on a thread, closed when it ends.
struct DescriptorCache : std::map<unsigned, iconv_t> {
  ~DescriptorCache() {
    for (auto& entry : *this)
      if (entry.second != (iconv_t)-1) iconv_close(entry.second);
  }
};

iconv_t Descriptor(UINT cp, Direction d) {
  thread_local DescriptorCache cache;
  const unsigned key = cp * 4 + d;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const std::string page = "CP" + std::to_string(cp);
  iconv_t cd = (iconv_t)-1;
  switch (d) {
    case kToUtf8:
      cd = iconv_open("UTF-8", page.c_str());
      break;
    case kFromUtf8:
      cd = iconv_open(page.c_str(), "UTF-8");
      break;
    case kToUtf16:
      cd = iconv_open("UTF-16LE", page.c_str());
      break;
    case kFromUtf16:
      cd = iconv_open(page.c_str(), "UTF-16LE");
      break;
  }
  cache.emplace(key, cd);
  return cd;
}

// Converts all of in; false on any byte sequence the other side lacks.
bool Iconv(UINT cp, Direction d, const char* in, size_t n, std::string* out) {
  iconv_t cd = Descriptor(cp, d);
  if (cd == (iconv_t)-1) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out->clear();
  char* src = const_cast<char*>(in);
  size_t left = n;
  char buf[512];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      return false;
    }
    // glibc counts characters it could only approximate; we want exact ones.
    if (r != 0) return false;
  }
  return true;
}

// Double-byte bytes to UTF-16, one character at a time where the whole text
// doesn't convert, so that a bad byte costs one replacement instead of the
// text. A lead byte cut off by the end is dropped.
bool DbcsToUtf16(UINT cp, const char* s, size_t n, bool strict, std::u16string* out) {
  std::string bytes;
  if (Iconv(cp, kToUtf16, s, n, &bytes)) {
    out->assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    return true;
  }
  if (strict) return false;
  out->clear();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t len = LeadIn(cp, b) ? 2 : 1;
    if (i + len > n) break;  // a lone lead byte at the end
    if (Iconv(cp, kToUtf16, s + i, len, &bytes) && bytes.size() >= 2) {
      out->append(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    } else {
      out->push_back(u'?');
    }
    i += len;
  }
  return true;
}

// ---- Conversions with an explicit code page ---------------------------------

bool ToUtf16(UINT cp, const char* s, size_t n, bool strict, std::u16string* out) {
  out->clear();
  if (IsAscii(s, n)) {
    out->assign(s, s + n);
    return true;
  }
  if (cp == 1252) {
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) out->push_back(char16_t(From1252(s[i])));
    return true;
  }
  if (cp == kUtf8) {
    size_t i = 0;
    while (i < n) {
      char32_t c;
      if (!NextUtf8(s, n, &i, &c)) {
        if (strict) return false;
        c = 0xFFFD;
        ++i;
      }
      PutUtf16(c, out);
    }
    return true;
  }
  return DbcsToUtf16(cp, s, n, strict, out);
}

// UTF-16 to the code page. A character the page lacks becomes defaultChar (and
// *usedDefault is set) or, when strict, fails the whole text.
bool FromUtf16(UINT cp, const char16_t* s, size_t n, bool strict, const char* defaultChar,
               bool* usedDefault, std::string* out) {
  out->clear();
  if (IsAscii16(s, n)) {
    out->assign(s, s + n);
    return true;
  }
  const std::string def = defaultChar && *defaultChar ? std::string(defaultChar) : "?";
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    char32_t c;
    bool ok = NextUtf16(s, n, &i, &c);
    if (!ok) ++i;
    std::string piece;
    if (ok) {
      if (cp == 1252) {
        char b;
        ok = To1252(c, &b);
        if (ok) piece.assign(1, b);
      } else if (cp == kUtf8) {
        PutUtf8(c, &piece);
      } else {
        ok = Iconv(cp, kFromUtf16, reinterpret_cast<const char*>(s + start), (i - start) * 2,
                   &piece);
      }
    }
    if (!ok) {
      if (strict) return false;
      if (usedDefault) *usedDefault = true;
      piece = def;
    }
    out->append(piece);
  }
  return true;
}

}  // namespace

// ---- Inside the stand-in ----------------------------------------------------

bool IsLeadByte(unsigned char byte) { return LeadIn(Current().codePage, byte); }

bool AnsiToUtf8(const std::string& ansi, std::string* utf8) {
  if (IsAscii(ansi.data(), ansi.size())) {
    *utf8 = ansi;
    return true;
  }
  const UINT cp = Current().codePage;
  if (cp == 1252) {
    utf8->clear();
    for (char b : ansi) PutUtf8(From1252(static_cast<unsigned char>(b)), utf8);
    return true;
  }
  if (cp == kUtf8) {
    size_t i = 0;
    char32_t c;
    while (i < ansi.size())
      if (!NextUtf8(ansi.data(), ansi.size(), &i, &c)) return false;
    *utf8 = ansi;
    return true;
  }
  return Iconv(cp, kToUtf8, ansi.data(), ansi.size(), utf8);
}

bool Utf8ToAnsi(const std::string& utf8, std::string* ansi) {
  if (IsAscii(utf8.data(), utf8.size())) {
    *ansi = utf8;
    return true;
  }
  const UINT cp = Current().codePage;
  if (cp == 1252 || cp == kUtf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
      char32_t c;
      if (!NextUtf8(utf8.data(), utf8.size(), &i, &c)) return false;
      if (cp == kUtf8) {
        PutUtf8(c, &out);
        continue;
      }
      char b;
      if (!To1252(c, &b)) return false;
      out.push_back(b);
    }
    *ansi = std::move(out);
    return true;
  }
  return Iconv(cp, kFromUtf8, utf8.data(), utf8.size(), ansi);
}

bool AnsiToUtf16(const std::string& ansi, std::u16string* wide) {
  return ToUtf16(Current().codePage, ansi.data(), ansi.size(), true, wide);
}

bool Utf16ToAnsi(const std::u16string& wide, std::string* ansi) {
  return FromUtf16(Current().codePage, wide.data(), wide.size(), true, nullptr, nullptr, ansi);
}

}  // namespace standin

// ---- Platform services ----------------------------------------------------------

using standin::Current;
using standin::SetError;

UINT GetACP() { return Current().codePage; }

BOOL GetCPInfo(UINT codePage, LPCPINFO info) {
  const UINT cp = standin::Effective(codePage);
  if (!info || !standin::Supported(cp) || cp == standin::kUtf8) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(info, 0, sizeof *info);
  info->DefaultChar[0] = '?';
  if (!standin::IsDoubleByte(cp)) {
    info->MaxCharSize = 1;
    return TRUE;
  }
  info->MaxCharSize = 2;
  if (cp == 932) {
    const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC};
    memcpy(info->LeadByte, ranges, sizeof ranges);
  } else {
    info->LeadByte[0] = 0x81;
    info->LeadByte[1] = 0xFE;
  }
  return TRUE;
}

namespace {

// Output step shared by both conversions: the count needed when there is no
// room given, else the count written, or 0 and 122 when it doesn't fit.
template <typename Unit>
int Deliver(const std::basic_string<Unit>& text, Unit* out, int room) {
  const size_t n = text.size();
  if (n > 0x7FFFFFFF) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (room == 0) return static_cast<int>(n);
  if (n > static_cast<size_t>(room)) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (n) memcpy(out, text.data(), n * sizeof(Unit));
  return static_cast<int>(n);
}

constexpr DWORD kErrInvalidFlags = 1004;
constexpr DWORD kErrNoUnicodeTranslation = 1113;
constexpr DWORD kMbErrInvalidChars = 0x8;

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR out, int units) {
  const UINT cp = standin::Effective(codePage);
  if (!text || bytes == 0 || bytes < -1 || units < 0 || (units > 0 && !out) ||
      (out && reinterpret_cast<const void*>(out) == reinterpret_cast<const void*>(text))) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!standin::Supported(cp)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & ~kMbErrInvalidChars) {
    SetError(kErrInvalidFlags);
    return 0;
  }
  const size_t n = bytes == -1 ? strlen(text) + 1 : static_cast<size_t>(bytes);
  std::u16string wide;
  if (!standin::ToUtf16(cp, text, n, (flags & kMbErrInvalidChars) != 0, &wide)) {
    SetError(kErrNoUnicodeTranslation);
    return 0;
  }
  return Deliver(wide, out, units);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int units, LPSTR out, int bytes,
                        LPCSTR defaultChar, BOOL* usedDefault) {
  const UINT cp = standin::Effective(codePage);
  if (!text || units == 0 || units < -1 || bytes < 0 || (bytes > 0 && !out)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!standin::Supported(cp) || (cp == standin::kUtf8 && (defaultChar || usedDefault))) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  (void)flags;  // no best-fit mapping here: anything the page lacks is the default char
  size_t n;
  if (units == -1) {
    n = 0;
    while (text[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(units);
  }
  bool used = false;
  std::string narrow;
  standin::FromUtf16(cp, text, n, false, defaultChar, &used, &narrow);
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  return Deliver(narrow, out, bytes);
}
