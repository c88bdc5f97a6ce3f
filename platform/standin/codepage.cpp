// The machine's ANSI code page: lead bytes, and conversions between code-page
// bytes, UTF-8 (host file names) and UTF-16 (WCHAR).
//
// Code page 1252 is converted by table, so that all 256 bytes round-trip as they
// do on the platform (glibc's CP1252 refuses 0x81, 0x8D, 0x8F, 0x90 and 0x9D).
// The double-byte pages go through iconv, whose descriptors are kept per code
// page and direction for the life of the thread.
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/standin/internal.h"
#include "platform/standin/upcase.h"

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

// The stand-in's OEM code page is its ANSI one.
UINT Effective(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP ? Current().codePage : cp; }

std::atomic<bool> g_fileApisAnsi{true};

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

// ---- Characters outside the page ----------------------------------------

// What the platform's conversion gives, unless told not to (no best fit), for
// characters that code page 1252 lacks: a look-alike (U+FF3C as '\\', U+0101
// as 'a'). Characters not listed become the default character. Sorted.
struct Fit1252 {
  char16_t wide;
  unsigned char byte;
};
const Fit1252 kFit1252[] = {
    {0x0100, 0x41}, {0x0101, 0x61}, {0x0102, 0x41}, {0x0103, 0x61}, {0x0104, 0x41}, {0x0105, 0x61},
    {0x0106, 0x43}, {0x0107, 0x63}, {0x0108, 0x43}, {0x0109, 0x63}, {0x010A, 0x43}, {0x010B, 0x63},
    {0x010C, 0x43}, {0x010D, 0x63}, {0x010E, 0x44}, {0x010F, 0x64}, {0x0110, 0xD0}, {0x0111, 0x64},
    {0x0112, 0x45}, {0x0113, 0x65}, {0x0114, 0x45}, {0x0115, 0x65}, {0x0116, 0x45}, {0x0117, 0x65},
    {0x0118, 0x45}, {0x0119, 0x65}, {0x011A, 0x45}, {0x011B, 0x65}, {0x011C, 0x47}, {0x011D, 0x67},
    {0x011E, 0x47}, {0x011F, 0x67}, {0x0120, 0x47}, {0x0121, 0x67}, {0x0122, 0x47}, {0x0123, 0x67},
    {0x0124, 0x48}, {0x0125, 0x68}, {0x0126, 0x48}, {0x0127, 0x68}, {0x0128, 0x49}, {0x0129, 0x69},
    {0x012A, 0x49}, {0x012B, 0x69}, {0x012C, 0x49}, {0x012D, 0x69}, {0x012E, 0x49}, {0x012F, 0x69},
    {0x0130, 0x49}, {0x0131, 0x69}, {0x0134, 0x4A}, {0x0135, 0x6A}, {0x0136, 0x4B}, {0x0137, 0x6B},
    {0x0139, 0x4C}, {0x013A, 0x6C}, {0x013B, 0x4C}, {0x013C, 0x6C}, {0x013D, 0x4C}, {0x013E, 0x6C},
    {0x0141, 0x4C}, {0x0142, 0x6C}, {0x0143, 0x4E}, {0x0144, 0x6E}, {0x0145, 0x4E}, {0x0146, 0x6E},
    {0x0147, 0x4E}, {0x0148, 0x6E}, {0x014C, 0x4F}, {0x014D, 0x6F}, {0x014E, 0x4F}, {0x014F, 0x6F},
    {0x0150, 0x4F}, {0x0151, 0x6F}, {0x0154, 0x52}, {0x0155, 0x72}, {0x0156, 0x52}, {0x0157, 0x72},
    {0x0158, 0x52}, {0x0159, 0x72}, {0x015A, 0x53}, {0x015B, 0x73}, {0x015C, 0x53}, {0x015D, 0x73},
    {0x015E, 0x53}, {0x015F, 0x73}, {0x0162, 0x54}, {0x0163, 0x74}, {0x0164, 0x54}, {0x0165, 0x74},
    {0x0166, 0x54}, {0x0167, 0x74}, {0x0168, 0x55}, {0x0169, 0x75}, {0x016A, 0x55}, {0x016B, 0x75},
    {0x016C, 0x55}, {0x016D, 0x75}, {0x016E, 0x55}, {0x016F, 0x75}, {0x0170, 0x55}, {0x0171, 0x75},
    {0x0172, 0x55}, {0x0173, 0x75}, {0x0174, 0x57}, {0x0175, 0x77}, {0x0176, 0x59}, {0x0177, 0x79},
    {0x0179, 0x5A}, {0x017A, 0x7A}, {0x017B, 0x5A}, {0x017C, 0x7A}, {0x0180, 0x62}, {0x0189, 0xD0},
    {0x0191, 0x83}, {0x0197, 0x49}, {0x019A, 0x6C}, {0x019F, 0x4F}, {0x01A0, 0x4F}, {0x01A1, 0x6F},
    {0x01AB, 0x74}, {0x01AE, 0x54}, {0x01AF, 0x55}, {0x01B0, 0x75}, {0x01B6, 0x7A}, {0x01C0, 0x7C},
    {0x01C3, 0x21}, {0x01CD, 0x41}, {0x01CE, 0x61}, {0x01CF, 0x49}, {0x01D0, 0x69}, {0x01D1, 0x4F},
    {0x01D2, 0x6F}, {0x01D3, 0x55}, {0x01D4, 0x75}, {0x01D5, 0x55}, {0x01D6, 0x75}, {0x01D7, 0x55},
    {0x01D8, 0x75}, {0x01D9, 0x55}, {0x01DA, 0x75}, {0x01DB, 0x55}, {0x01DC, 0x75}, {0x01DE, 0x41},
    {0x01DF, 0x61}, {0x01E4, 0x47}, {0x01E5, 0x67}, {0x01E6, 0x47}, {0x01E7, 0x67}, {0x01E8, 0x4B},
    {0x01E9, 0x6B}, {0x01EA, 0x4F}, {0x01EB, 0x6F}, {0x01EC, 0x4F}, {0x01ED, 0x6F}, {0x01F0, 0x6A},
    {0x0261, 0x67}, {0x02B9, 0x27}, {0x02BA, 0x22}, {0x02BC, 0x27}, {0x02C4, 0x5E}, {0x02C8, 0x27},
    {0x02C9, 0xAF}, {0x02CA, 0xB4}, {0x02CB, 0x60}, {0x02CD, 0x5F}, {0x02DA, 0xB0}, {0x0300, 0x60},
    {0x0301, 0xB4}, {0x0302, 0x5E}, {0x0303, 0x7E}, {0x0304, 0xAF}, {0x0305, 0xAF}, {0x0308, 0xA8},
    {0x030A, 0xB0}, {0x030E, 0x22}, {0x0327, 0xB8}, {0x0331, 0x5F}, {0x0332, 0x5F}, {0x037E, 0x3B},
    {0x0393, 0x47}, {0x0398, 0x54}, {0x03A3, 0x53}, {0x03A6, 0x46}, {0x03A9, 0x4F}, {0x03B1, 0x61},
    {0x03B2, 0xDF}, {0x03B4, 0x64}, {0x03B5, 0x65}, {0x03BC, 0xB5}, {0x03C0, 0x70}, {0x03C3, 0x73},
    {0x03C4, 0x74}, {0x03C6, 0x66}, {0x04BB, 0x68}, {0x0589, 0x3A}, {0x066A, 0x25}, {0x2000, 0x20},
    {0x2001, 0x20}, {0x2002, 0x20}, {0x2003, 0x20}, {0x2004, 0x20}, {0x2005, 0x20}, {0x2006, 0x20},
    {0x2010, 0x2D}, {0x2011, 0x2D}, {0x2017, 0x3D}, {0x2024, 0xB7}, {0x2032, 0x27}, {0x2035, 0x60},
    {0x2044, 0x2F}, {0x2070, 0xB0}, {0x2074, 0x34}, {0x2075, 0x35}, {0x2076, 0x36}, {0x2077, 0x37},
    {0x2078, 0x38}, {0x207F, 0x6E}, {0x2080, 0x30}, {0x2081, 0x31}, {0x2082, 0x32}, {0x2083, 0x33},
    {0x2084, 0x34}, {0x2085, 0x35}, {0x2086, 0x36}, {0x2087, 0x37}, {0x2088, 0x38}, {0x2089, 0x39},
    {0x20A1, 0xA2}, {0x20A4, 0xA3}, {0x20A7, 0x50}, {0x2102, 0x43}, {0x2107, 0x45}, {0x210A, 0x67},
    {0x210B, 0x48}, {0x210C, 0x48}, {0x210D, 0x48}, {0x210E, 0x68}, {0x2110, 0x49}, {0x2111, 0x49},
    {0x2112, 0x4C}, {0x2113, 0x6C}, {0x2115, 0x4E}, {0x2118, 0x50}, {0x2119, 0x50}, {0x211A, 0x51},
    {0x211B, 0x52}, {0x211C, 0x52}, {0x211D, 0x52}, {0x2124, 0x5A}, {0x2128, 0x5A}, {0x212A, 0x4B},
    {0x212B, 0xC5}, {0x212C, 0x42}, {0x212D, 0x43}, {0x212E, 0x65}, {0x212F, 0x65}, {0x2130, 0x45},
    {0x2131, 0x46}, {0x2133, 0x4D}, {0x2134, 0x6F}, {0x2205, 0xD8}, {0x2212, 0x2D}, {0x2213, 0xB1},
    {0x2215, 0x2F}, {0x2216, 0x5C}, {0x2217, 0x2A}, {0x2218, 0xB0}, {0x2219, 0xB7}, {0x221A, 0x76},
    {0x221E, 0x38}, {0x2223, 0x7C}, {0x2229, 0x6E}, {0x2236, 0x3A}, {0x223C, 0x7E}, {0x2248, 0x98},
    {0x2261, 0x3D}, {0x2264, 0x3D}, {0x2265, 0x3D}, {0x226A, 0xAB}, {0x226B, 0xBB}, {0x22C5, 0xB7},
    {0x2302, 0xA6}, {0x2303, 0x5E}, {0x2310, 0xAC}, {0x2320, 0x28}, {0x2321, 0x29}, {0x2329, 0x3C},
    {0x232A, 0x3E}, {0x2500, 0x2D}, {0x2502, 0xA6}, {0x250C, 0x2B}, {0x2510, 0x2B}, {0x2514, 0x2B},
    {0x2518, 0x2B}, {0x251C, 0x2B}, {0x2524, 0xA6}, {0x252C, 0x2D}, {0x2534, 0x2D}, {0x253C, 0x2B},
    {0x2550, 0x2D}, {0x2551, 0xA6}, {0x2552, 0x2B}, {0x2553, 0x2B}, {0x2554, 0x2B}, {0x2555, 0x2B},
    {0x2556, 0x2B}, {0x2557, 0x2B}, {0x2558, 0x2B}, {0x2559, 0x2B}, {0x255A, 0x2B}, {0x255B, 0x2B},
    {0x255C, 0x2B}, {0x255D, 0x2B}, {0x255E, 0xA6}, {0x255F, 0xA6}, {0x2560, 0xA6}, {0x2561, 0xA6},
    {0x2562, 0xA6}, {0x2563, 0xA6}, {0x2564, 0x2D}, {0x2565, 0x2D}, {0x2566, 0x2D}, {0x2567, 0x2D},
    {0x2568, 0x2D}, {0x2569, 0x2D}, {0x256A, 0x2B}, {0x256B, 0x2B}, {0x256C, 0x2B}, {0x2580, 0xAF},
    {0x2584, 0x5F}, {0x2588, 0xA6}, {0x258C, 0xA6}, {0x2590, 0xA6}, {0x2591, 0xA6}, {0x2592, 0xA6},
    {0x2593, 0xA6}, {0x25A0, 0xA6}, {0x263C, 0xA4}, {0x2758, 0x7C}, {0x3000, 0x20}, {0x3008, 0x3C},
    {0x3009, 0x3E}, {0x300A, 0xAB}, {0x300B, 0xBB}, {0x301A, 0x5B}, {0x301B, 0x5D}, {0x30FB, 0xB7},
    {0xFF01, 0x21}, {0xFF02, 0x22}, {0xFF03, 0x23}, {0xFF04, 0x24}, {0xFF05, 0x25}, {0xFF06, 0x26},
    {0xFF07, 0x27}, {0xFF08, 0x28}, {0xFF09, 0x29}, {0xFF0A, 0x2A}, {0xFF0B, 0x2B}, {0xFF0C, 0x2C},
    {0xFF0D, 0x2D}, {0xFF0E, 0x2E}, {0xFF0F, 0x2F}, {0xFF10, 0x30}, {0xFF11, 0x31}, {0xFF12, 0x32},
    {0xFF13, 0x33}, {0xFF14, 0x34}, {0xFF15, 0x35}, {0xFF16, 0x36}, {0xFF17, 0x37}, {0xFF18, 0x38},
    {0xFF19, 0x39}, {0xFF1A, 0x3A}, {0xFF1B, 0x3B}, {0xFF1C, 0x3C}, {0xFF1D, 0x3D}, {0xFF1E, 0x3E},
    {0xFF20, 0x40}, {0xFF21, 0x41}, {0xFF22, 0x42}, {0xFF23, 0x43}, {0xFF24, 0x44}, {0xFF25, 0x45},
    {0xFF26, 0x46}, {0xFF27, 0x47}, {0xFF28, 0x48}, {0xFF29, 0x49}, {0xFF2A, 0x4A}, {0xFF2B, 0x4B},
    {0xFF2C, 0x4C}, {0xFF2D, 0x4D}, {0xFF2E, 0x4E}, {0xFF2F, 0x4F}, {0xFF30, 0x50}, {0xFF31, 0x51},
    {0xFF32, 0x52}, {0xFF33, 0x53}, {0xFF34, 0x54}, {0xFF35, 0x55}, {0xFF36, 0x56}, {0xFF37, 0x57},
    {0xFF38, 0x58}, {0xFF39, 0x59}, {0xFF3A, 0x5A}, {0xFF3B, 0x5B}, {0xFF3C, 0x5C}, {0xFF3D, 0x5D},
    {0xFF3E, 0x5E}, {0xFF3F, 0x5F}, {0xFF40, 0x60}, {0xFF41, 0x61}, {0xFF42, 0x62}, {0xFF43, 0x63},
    {0xFF44, 0x64}, {0xFF45, 0x65}, {0xFF46, 0x66}, {0xFF47, 0x67}, {0xFF48, 0x68}, {0xFF49, 0x69},
    {0xFF4A, 0x6A}, {0xFF4B, 0x6B}, {0xFF4C, 0x6C}, {0xFF4D, 0x6D}, {0xFF4E, 0x6E}, {0xFF4F, 0x6F},
    {0xFF50, 0x70}, {0xFF51, 0x71}, {0xFF52, 0x72}, {0xFF53, 0x73}, {0xFF54, 0x74}, {0xFF55, 0x75},
    {0xFF56, 0x76}, {0xFF57, 0x77}, {0xFF58, 0x78}, {0xFF59, 0x79}, {0xFF5A, 0x7A}, {0xFF5B, 0x7B},
    {0xFF5C, 0x7C}, {0xFF5D, 0x7D}, {0xFF5E, 0x7E},
};

// Where code page 932 differs from the host's conversion table: a look-alike
// (U+00A5 as 0x5C, accented Latin letters as their base letter), a character
// the host maps but the platform does not, and a few the platform maps exactly
// where the host has nothing. Sorted.
enum FitKind : unsigned char { kExact, kBestFit, kNone };
struct Fit932 {
  char16_t wide;
  uint16_t bytes;  // one byte, or lead byte << 8 | trail byte
  FitKind kind;
};
const Fit932 kFit932[] = {
    {0x0080, 0x80, kExact},     {0x00A1, 0x21, kBestFit},   {0x00A2, 0x8191, kBestFit},
    {0x00A3, 0x8192, kBestFit}, {0x00A5, 0x5C, kBestFit},   {0x00A6, 0x7C, kBestFit},
    {0x00A9, 0x63, kBestFit},   {0x00AA, 0x61, kBestFit},   {0x00AB, 0x81E1, kBestFit},
    {0x00AC, 0x81CA, kBestFit}, {0x00AD, 0x2D, kBestFit},   {0x00AE, 0x52, kBestFit},
    {0x00AF, 0x8150, kBestFit}, {0x00B2, 0x32, kBestFit},   {0x00B3, 0x33, kBestFit},
    {0x00B5, 0x83CA, kBestFit}, {0x00B7, 0x8145, kBestFit}, {0x00B8, 0x8143, kBestFit},
    {0x00B9, 0x31, kBestFit},   {0x00BA, 0x6F, kBestFit},   {0x00BB, 0x81E2, kBestFit},
    {0x00C0, 0x41, kBestFit},   {0x00C1, 0x41, kBestFit},   {0x00C2, 0x41, kBestFit},
    {0x00C3, 0x41, kBestFit},   {0x00C4, 0x41, kBestFit},   {0x00C5, 0x41, kBestFit},
    {0x00C6, 0x41, kBestFit},   {0x00C7, 0x43, kBestFit},   {0x00C8, 0x45, kBestFit},
    {0x00C9, 0x45, kBestFit},   {0x00CA, 0x45, kBestFit},   {0x00CB, 0x45, kBestFit},
    {0x00CC, 0x49, kBestFit},   {0x00CD, 0x49, kBestFit},   {0x00CE, 0x49, kBestFit},
    {0x00CF, 0x49, kBestFit},   {0x00D0, 0x44, kBestFit},   {0x00D1, 0x4E, kBestFit},
    {0x00D2, 0x4F, kBestFit},   {0x00D3, 0x4F, kBestFit},   {0x00D4, 0x4F, kBestFit},
    {0x00D5, 0x4F, kBestFit},   {0x00D6, 0x4F, kBestFit},   {0x00D8, 0x4F, kBestFit},
    {0x00D9, 0x55, kBestFit},   {0x00DA, 0x55, kBestFit},   {0x00DB, 0x55, kBestFit},
    {0x00DC, 0x55, kBestFit},   {0x00DD, 0x59, kBestFit},   {0x00DE, 0x54, kBestFit},
    {0x00DF, 0x73, kBestFit},   {0x00E0, 0x61, kBestFit},   {0x00E1, 0x61, kBestFit},
    {0x00E2, 0x61, kBestFit},   {0x00E3, 0x61, kBestFit},   {0x00E4, 0x61, kBestFit},
    {0x00E5, 0x61, kBestFit},   {0x00E6, 0x61, kBestFit},   {0x00E7, 0x63, kBestFit},
    {0x00E8, 0x65, kBestFit},   {0x00E9, 0x65, kBestFit},   {0x00EA, 0x65, kBestFit},
    {0x00EB, 0x65, kBestFit},   {0x00EC, 0x69, kBestFit},   {0x00ED, 0x69, kBestFit},
    {0x00EE, 0x69, kBestFit},   {0x00EF, 0x69, kBestFit},   {0x00F0, 0x64, kBestFit},
    {0x00F1, 0x6E, kBestFit},   {0x00F2, 0x6F, kBestFit},   {0x00F3, 0x6F, kBestFit},
    {0x00F4, 0x6F, kBestFit},   {0x00F5, 0x6F, kBestFit},   {0x00F6, 0x6F, kBestFit},
    {0x00F8, 0x6F, kBestFit},   {0x00F9, 0x75, kBestFit},   {0x00FA, 0x75, kBestFit},
    {0x00FB, 0x75, kBestFit},   {0x00FC, 0x75, kBestFit},   {0x00FD, 0x79, kBestFit},
    {0x00FE, 0x74, kBestFit},   {0x00FF, 0x79, kBestFit},   {0x2014, 0, kNone},
    {0x2016, 0, kNone},         {0x203E, 0, kNone},         {0x2212, 0, kNone},
    {0x301C, 0, kNone},         {0x3094, 0x8394, kBestFit}, {0xF8F0, 0xA0, kExact},
    {0xF8F1, 0xFD, kExact},     {0xF8F2, 0xFE, kExact},     {0xF8F3, 0xFF, kExact},
};

template <class Fit, size_t N>
const Fit* FindFit(const Fit (&table)[N], char32_t c) {
  const Fit* end = table + N;
  const Fit* it =
      std::lower_bound(table, end, c, [](const Fit& f, char32_t v) { return f.wide < v; });
  return it != end && it->wide == c ? it : nullptr;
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

// One BMP character in a single- or double-byte page: false when the page
// lacks it (best-fit look-alikes only when bestFit).
bool ToPage(UINT cp, char32_t c, bool bestFit, std::string* piece) {
  piece->clear();
  if (cp == 1252) {
    char b;
    if (To1252(c, &b)) {
      piece->assign(1, b);
      return true;
    }
    const Fit1252* fit = bestFit ? FindFit(kFit1252, c) : nullptr;
    if (fit) piece->assign(1, static_cast<char>(fit->byte));
    return fit != nullptr;
  }
  if (cp == 932) {
    if (const Fit932* fit = FindFit(kFit932, c)) {
      if (fit->kind == kNone || (fit->kind == kBestFit && !bestFit)) return false;
      if (fit->bytes > 0xFF) piece->push_back(static_cast<char>(fit->bytes >> 8));
      piece->push_back(static_cast<char>(fit->bytes & 0xFF));
      return true;
    }
  }
  const char16_t unit = static_cast<char16_t>(c);
  return Iconv(cp, kFromUtf16, reinterpret_cast<const char*>(&unit), 2, piece);
}

// Whether a double-byte text can go to the host's conversion whole: no
// character that the platform converts otherwise, and no pair.
bool PlainForIconv(UINT cp, const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDFFF) return false;
    if (cp == 932 && FindFit(kFit932, s[i])) return false;
  }
  return true;
}

// UTF-16 to the code page. A character the page lacks becomes defaultChar (and
// *usedDefault is set) or, when strict, fails the whole text; with bestFit a
// look-alike is taken first where the platform has one. A character beyond the
// BMP is two units the page lacks, as on the platform: two default characters.
bool FromUtf16(UINT cp, const char16_t* s, size_t n, bool strict, bool bestFit,
               const char* defaultChar, bool* usedDefault, std::string* out) {
  out->clear();
  if (IsAscii16(s, n)) {
    out->assign(s, s + n);
    return true;
  }
  if (IsDoubleByte(cp) && PlainForIconv(cp, s, n) &&
      Iconv(cp, kFromUtf16, reinterpret_cast<const char*>(s), n * 2, out))
    return true;
  out->clear();  // of what a failed whole conversion left
  const std::string def = defaultChar && *defaultChar ? std::string(defaultChar) : "?";
  std::string piece;
  size_t i = 0;
  while (i < n) {
    char32_t c = 0;
    const size_t start = i;
    bool ok = NextUtf16(s, n, &i, &c);
    if (!ok) ++i;
    if (ok && cp == kUtf8) {
      piece.clear();
      PutUtf8(c, &piece);
    } else if (ok) {
      ok = c < 0x10000 && ToPage(cp, c, bestFit, &piece);
    }
    if (!ok) {
      if (strict) return false;
      if (usedDefault) *usedDefault = true;
      piece.clear();
      for (size_t k = start; k < i; ++k) piece += def;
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
  return FromUtf16(Current().codePage, wide.data(), wide.size(), true, false, nullptr, nullptr,
                   ansi);
}

bool Utf8ToListedAnsi(const std::string& utf8, std::string* ansi) {
  const UINT cp = Current().codePage;
  // The exact conversion where it matches the platform's (1252 has no
  // character of its own that the host converts otherwise).
  if ((cp != 932 || IsAscii(utf8.data(), utf8.size())) && Utf8ToAnsi(utf8, ansi)) return true;
  // A stray byte of a name that isn't UTF-8 is a lone surrogate: '?'.
  const std::u16string wide = CoreToWide(utf8);
  return FromUtf16(cp, wide.data(), wide.size(), false, true, nullptr, nullptr, ansi);
}

std::string Utf16ToListedAnsi(const std::u16string& wide) {
  std::string ansi;
  FromUtf16(Current().codePage, wide.data(), wide.size(), false, true, nullptr, nullptr, &ansi);
  return ansi;
}

bool NextCodePoint(const char* s, size_t n, size_t* i, char32_t* out) {
  return NextUtf8(s, n, i, out);
}

bool WideToCore(const char16_t* s, size_t n, std::string* out) {
  out->clear();
  if (IsAscii16(s, n)) {
    out->assign(s, s + n);
    return true;
  }
  out->reserve(n * 3);
  bool stray = false;
  size_t i = 0;
  while (i < n) {
    char32_t c;
    if (NextUtf16(s, n, &i, &c)) {
      PutUtf8(c, out);
    } else if (s[i] >= 0xDC80 && s[i] <= 0xDCFF) {
      out->push_back(static_cast<char>(s[i++] & 0xFF));
      stray = true;
    } else {
      return false;
    }
  }
  // Stray bytes that together read as UTF-8 would name another entry.
  return !stray || CoreToWide(*out) == std::u16string(s, n);
}

std::u16string CoreToWide(const std::string& core) {
  std::u16string out;
  if (IsAscii(core.data(), core.size())) return std::u16string(core.begin(), core.end());
  out.reserve(core.size());
  size_t i = 0;
  while (i < core.size()) {
    char32_t c;
    if (NextUtf8(core.data(), core.size(), &i, &c)) {
      PutUtf16(c, &out);
    } else {
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(core[i++])));
    }
  }
  return out;
}

size_t CoreUnits(const std::string& core) {
  size_t units = 0;
  size_t i = 0;
  while (i < core.size()) {
    char32_t c;
    if (static_cast<unsigned char>(core[i]) < 0x80) {
      ++i, ++units;
    } else if (NextUtf8(core.data(), core.size(), &i, &c)) {
      units += c >= 0x10000 ? 2 : 1;
    } else {
      ++i, ++units;
    }
  }
  return units;
}

CallerPath FromAnsi(LPCSTR path) {
  CallerPath out;
  if (!path) return out;
  out.given = true;
  // The ANSI calls convert through a buffer of MAX_PATH units, \\?\ or not.
  if (!AnsiToUtf8(path, &out.text)) {
    out.error = ERROR_INVALID_NAME;
  } else if (out.text.size() >= MAX_PATH && CoreUnits(out.text) >= MAX_PATH) {
    out.error = ERROR_FILENAME_EXCED_RANGE;
  }
  return out;
}

CallerPath FromWide(LPCWSTR path) {
  CallerPath out;
  if (!path) return out;
  out.given = true;
  size_t n = 0;
  while (path[n]) ++n;
  if (!WideToCore(path, n, &out.text)) out.error = ERROR_INVALID_NAME;
  return out;
}

}  // namespace standin

// ---- Platform services ----------------------------------------------------------

using standin::Current;
using standin::SetError;

UINT GetACP() { return Current().codePage; }

BOOL AreFileApisANSI() { return standin::g_fileApisAnsi.load() ? TRUE : FALSE; }

// The OEM code page of the stand-in is its ANSI one: the ANSI file calls read
// and write names the same way after either.
void SetFileApisToOEM() { standin::g_fileApisAnsi = false; }

void SetFileApisToANSI() { standin::g_fileApisAnsi = true; }

int CompareStringOrdinal(LPCWCH a, int aUnits, LPCWCH b, int bUnits, BOOL ignoreCase) {
  if (!a || !b) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto length = [](LPCWCH s, int units) {
    if (units >= 0) return static_cast<size_t>(units);
    size_t n = 0;
    while (s[n]) ++n;
    return n;
  };
  const size_t n = length(a, aUnits), m = length(b, bUnits);
  // Unit by unit, each by its upper-case letter when case is ignored (as names
  // compare), then the shorter first.
  for (size_t i = 0; i < n && i < m; ++i) {
    const char16_t x = ignoreCase ? standin::Upcase(a[i]) : a[i];
    const char16_t y = ignoreCase ? standin::Upcase(b[i]) : b[i];
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return n == m ? CSTR_EQUAL : n < m ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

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
  // Look-alikes unless told not to; the other flags change nothing here.
  const bool bestFit = !(flags & WC_NO_BEST_FIT_CHARS);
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
  standin::FromUtf16(cp, text, n, false, bestFit, defaultChar, &used, &narrow);
  if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  return Deliver(narrow, out, bytes);
}
