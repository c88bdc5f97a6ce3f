// The shortcut (.lnk) file format: what the shell-link object saves and loads.
#pragma once

#include <string>

#include "platform/platform.h"

namespace standin {

// Longest fields the shell-link object holds, terminator included.
constexpr size_t kLinkPathMax = MAX_PATH;  // target and working directory
constexpr size_t kLinkTextMax = 1024;      // description and arguments (INFOTIPSIZE)

// A shortcut's fields, in UTF-16 (units, not bytes, count against the limits).
struct LinkFields {
  std::u16string path;  // the target, a full Windows path
  std::u16string workDir;
  std::u16string description;
  std::u16string arguments;
  // What the target looked like when it was set (all zero when unknown).
  DWORD attributes = 0;
  FILETIME created = {0, 0};
  FILETIME accessed = {0, 0};
  FILETIME written = {0, 0};
  DWORD size = 0;
  int iconIndex = 0;
  DWORD showCommand = 1;  // normal window
  WORD hotKey = 0;
};

// The file's bytes for `link`: header, link info for the target (volume id and
// local base path in the code page, where '?' stands for what the page lacks,
// and in UTF-16), UTF-16 strings for the non-empty fields, no item list, and
// the closing empty extra block.
std::string EncodeLink(const LinkFields& link);

// Reads a file written by EncodeLink or by the platform itself: the item list
// and extra blocks are skipped, strings are read in UTF-16 or the code page as
// the file says (the UTF-16 base path before the code page's). Every offset
// and count is checked against the bytes given.
// False for malformed input, and for fields longer than the limits above.
bool DecodeLink(const std::string& bytes, LinkFields* link);

// Conversions that never fail: a character the other side lacks becomes '?'
// (in the code page, a look-alike first where the platform's conversion has one).
std::u16string AnsiToUtf16Lossy(const std::string& ansi);
std::string Utf16ToAnsiLossy(const std::u16string& wide);

}  // namespace standin
