// Paths of any length in UTF-16: a caller's text converted at the ANSI edge,
// made full and put in its long form, names checked before they are joined.
#include <cstring>

#include "setuplib/internal.h"

namespace setuplib {

// ---- The ANSI edge ------------------------------------------------------------------

Caller AnsiCaller() {
  Caller caller;
  caller.ansi = true;
  caller.codePage = OS(AreFileApisANSI)() ? CP_ACP : CP_OEMCP;
  return caller;
}

bool Widen(const Caller& caller, const char* text, WCHAR** out) {
  *out = nullptr;
  if (!text) return true;
  const int units = OS(MultiByteToWideChar)(caller.codePage, 0, text, -1, nullptr, 0);
  if (units <= 0) return false;
  WCHAR* wide =
      static_cast<WCHAR*>(OS(LocalAlloc)(LMEM_FIXED, static_cast<SIZE_T>(units) * sizeof(WCHAR)));
  if (!wide) {
    OS(SetLastError)(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (OS(MultiByteToWideChar)(caller.codePage, 0, text, -1, wide, units) != units) {
    FreeWide(wide);
    return false;
  }
  *out = wide;
  return true;
}

void FreeWide(WCHAR* text) {
  if (text) OS(LocalFree)(text);
}

// ---- Names ------------------------------------------------------------------------------

size_t Length(const WCHAR* text) {
  size_t n = 0;
  if (text) {
    while (text[n]) ++n;
  }
  return n;
}

bool HasLoneSurrogate(const WCHAR* text) {
  for (size_t i = 0; text && text[i]; ++i) {
    const WCHAR c = text[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (!(text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)) return true;
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return true;
    }
  }
  return false;
}

namespace {

bool SameLetters(const WCHAR* text, size_t n, const char* upper) {
  for (size_t i = 0; i < n; ++i) {
    WCHAR c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<WCHAR>(c - 32);
    if (c != static_cast<unsigned char>(upper[i])) return false;
  }
  return upper[n] == 0;
}

}  // namespace

bool IsDeviceName(const WCHAR* name, size_t units) {
  // The device is named by what comes before the first dot, without the
  // spaces at its end.
  size_t base = 0;
  while (base < units && name[base] != kDot) ++base;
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

bool NamesDevice(const WCHAR* path) {
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    if (path[i] == 0 || IsSeparator(path[i])) {
      if (IsDeviceName(path + start, i - start)) return true;
      if (path[i] == 0) return false;
      start = i + 1;
    }
  }
}

bool IsOneName(const WCHAR* name) {
  bool onlyDots = true;
  size_t i = 0;
  for (; name[i]; ++i) {
    const WCHAR c = name[i];
    if (IsSeparator(c) || c == kColon || c == '*' || c == '?') return false;
    if (c != kDot) onlyDots = false;
  }
  return i > 0 && !onlyDots;
}

bool StaysInside(const WCHAR* name) {
  if (!name || IsSeparator(name[0])) return false;
  size_t dots = 0;       // in the current component
  bool onlyDots = true;  // the current component holds dots and spaces alone
  for (size_t i = 0;; ++i) {
    const WCHAR c = name[i];
    if (c == 0 || IsSeparator(c)) {
      if (onlyDots && dots >= 2) return false;
      if (c == 0) return true;
      dots = 0;
      onlyDots = true;
    } else if (c == kColon) {
      return false;  // a drive, or a stream of some file
    } else if (c == kDot || c == ' ') {
      dots += c == kDot;
    } else {
      onlyDots = false;
    }
  }
}

// ---- Paths of any length -------------------------------------------------------------

namespace {

constexpr size_t kFirstCapacity = 2 * MAX_PATH;

bool Reserve(Path* path, size_t units) {
  if (units <= path->capacity) return true;
  size_t capacity = path->capacity ? path->capacity : kFirstCapacity;
  while (capacity < units) capacity *= 2;
  WCHAR* text = static_cast<WCHAR*>(OS(LocalAlloc)(LMEM_FIXED, capacity * sizeof(WCHAR)));
  if (!text) return false;
  if (path->text) {
    memcpy(text, path->text, (path->length + 1) * sizeof(WCHAR));
    OS(LocalFree)(path->text);
  } else {
    text[0] = 0;
  }
  path->text = text;
  path->capacity = capacity;
  return true;
}

bool StartsWith(const WCHAR* text, const char* ascii) {
  for (size_t i = 0; ascii[i]; ++i) {
    WCHAR c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<WCHAR>(c - 32);
    const char a = ascii[i];
    if (a == '\\' ? !IsSeparator(c) : c != static_cast<unsigned char>(a)) return false;
  }
  return true;
}

bool IsDriveAt(const WCHAR* p) {
  const WCHAR c = p[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && p[1] == kColon;
}

// Units of server\share at p, with the separator after it when there is one;
// 0 when either part is missing.
size_t ShareUnits(const WCHAR* p) {
  size_t i = 0;
  while (p[i] && !IsSeparator(p[i])) ++i;
  if (i == 0 || !IsSeparator(p[i])) return 0;
  const size_t share = ++i;
  while (p[i] && !IsSeparator(p[i])) ++i;
  if (i == share) return 0;
  return IsSeparator(p[i]) ? i + 1 : i;
}

}  // namespace

bool Append(Path* path, const WCHAR* text, size_t units) {
  if (!Reserve(path, path->length + units + 1)) return false;
  memmove(path->text + path->length, text, units * sizeof(WCHAR));
  path->length += units;
  path->text[path->length] = 0;
  return true;
}

bool Append(Path* path, const WCHAR* text) { return Append(path, text, Length(text)); }

bool AppendAscii(Path* path, const char* text) {
  const size_t n = strlen(text);
  if (!Reserve(path, path->length + n + 1)) return false;
  for (size_t i = 0; i < n; ++i) path->text[path->length + i] = static_cast<unsigned char>(text[i]);
  path->length += n;
  path->text[path->length] = 0;
  return true;
}

bool AppendSeparator(Path* path) {
  if (EndsInSeparator(*path)) return true;
  const WCHAR separator = kBackslash;
  return Append(path, &separator, 1);
}

void CutTo(Path* path, size_t length) {
  if (length < path->length) {
    path->length = length;
    path->text[length] = 0;
  }
}

void Free(Path* path) {
  if (path->text) OS(LocalFree)(path->text);
  *path = Path{};
}

Full MakeFull(const Caller& caller, const WCHAR* given, Path* out) {
  Free(out);
  if (!given || !given[0]) return Full::kEmpty;
  if (HasLoneSurrogate(given)) return Full::kInvalid;
  // Room for the answer, whose length the first question tells, and for the
  // long form's prefix in front of it.
  // Separators with no complete share root after them name no place at all.
  if (IsSeparator(given[0]) && IsSeparator(given[1]) && given[2] != '?' && given[2] != kDot &&
      ShareUnits(given + 2) == 0) {
    return Full::kNoRoot;
  }
  constexpr size_t kPrefix = 8;  // \\?\UNC\ in place of \\ needs 6 more
  const DWORD need = OS(GetFullPathNameW)(given, 0, nullptr, nullptr);
  if (need == 0) return Full::kInvalid;
  if (!Reserve(out, need + kPrefix + 1)) return Full::kNoMemory;
  WCHAR* full = out->text + kPrefix;
  const DWORD n = OS(GetFullPathNameW)(given, need, full, nullptr);
  if (n == 0 || n >= need) {
    Free(out);
    return Full::kInvalid;
  }

  // The root, and where the plain spelling starts in the long form.
  size_t start = 0;  // of the long form in out->text
  size_t root = 0;   // units of the root in the long form
  size_t plain = 0;  // units the long form adds
  if (StartsWith(full, "\\\\?\\UNC\\")) {
    const size_t share = ShareUnits(full + 8);
    if (share == 0) return Free(out), Full::kInvalid;
    start = kPrefix;
    root = 8 + share;
  } else if (StartsWith(full, "\\\\?\\")) {
    // The caller's own long form; the platform settles its dots too, and may
    // climb past its drive: whatever is left must still be a drive's path.
    // \\?\C:\x\.. settles to \\?\C:, which is the drive's root.
    if (!IsDriveAt(full + 4)) return Free(out), Full::kInvalid;
    if (full[6] == 0) {
      full[6] = kBackslash;  // within the answer's room: n < need
      full[7] = 0;
    } else if (!IsSeparator(full[6])) {
      return Free(out), Full::kInvalid;
    }
    start = kPrefix;
    root = 7;
  } else if (IsSeparator(full[0]) && IsSeparator(full[1])) {
    if (full[2] == kDot || full[2] == '?') return Free(out), Full::kInvalid;  // \\.\ and kin
    const size_t share = ShareUnits(full + 2);
    if (share == 0) return Free(out), Full::kNoRoot;
    // \\server\share\x becomes \\?\UNC\server\share\x.
    const char* longUnc = "\\\\?\\UNC";
    for (size_t i = 0; i < 7; ++i) out->text[2 + i] = static_cast<unsigned char>(longUnc[i]);
    out->text[9] = kBackslash;
    memmove(out->text + 10, full + 2, (n - 2 + 1) * sizeof(WCHAR));
    // Written over: what was full[0..1] is now part of the prefix.
    start = 2;
    root = 8 + share;
    plain = 6;
  } else if (IsDriveAt(full) && IsSeparator(full[2])) {
    const char* longDrive = "\\\\?\\";
    for (size_t i = 0; i < 4; ++i) out->text[4 + i] = static_cast<unsigned char>(longDrive[i]);
    start = 4;
    root = 7;
    plain = 4;
  } else {
    return Free(out), Full::kInvalid;
  }
  if (start > 0) memmove(out->text, out->text + start, (kPrefix + n + 2 - start) * sizeof(WCHAR));
  out->length = Length(out->text);
  if (root > out->length) root = out->length;
  // Trailing separators go, except the root's own.
  while (out->length > root && IsSeparator(out->text[out->length - 1])) --out->length;
  out->text[out->length] = 0;
  out->root = root;
  out->prefix = plain;
  if (!Fits(caller, *out)) {
    Free(out);
    return Full::kInvalid;
  }
  return Full::kOk;
}

bool Fits(const Caller& caller, const Path& path, size_t more) {
  if (!caller.ansi) return true;
  // The plain spelling: without the long form's prefix, and \\ again in
  // front of a share.
  const bool unc = path.prefix == 6;
  const size_t from = unc ? 8 : path.prefix;
  const size_t extra = (unc ? 2 : 0) + more;
  const size_t units = path.length - from + extra;
  if (units >= MAX_PATH) return false;
  if (units * 3 < MAX_PATH) return true;  // no code page takes more than 3 bytes a unit
  const int bytes =
      OS(WideCharToMultiByte)(caller.codePage, 0, path.text + from,
                              static_cast<int>(path.length - from), nullptr, 0, nullptr, nullptr);
  return bytes > 0 && static_cast<size_t>(bytes) + extra < MAX_PATH;
}

bool IsSameOrBelow(const Path& path, const Path& folder) {
  if (path.length < folder.length) return false;
  if (OS(CompareStringOrdinal)(path.text, static_cast<int>(folder.length), folder.text,
                               static_cast<int>(folder.length), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return path.length == folder.length || EndsInSeparator(folder) ||
         IsSeparator(path.text[folder.length]);
}

WCHAR* JoinBelow(const WCHAR* folder, const WCHAR* rel) {
  if (!rel) rel = folder + Length(folder);  // ""
  const size_t f = Length(folder);
  const size_t r = Length(rel);
  const bool separator = rel[0] != 0 && rel[0] != kBackslash;
  WCHAR* out = static_cast<WCHAR*>(OS(LocalAlloc)(LMEM_FIXED, (f + r + 2) * sizeof(WCHAR)));
  if (!out) return nullptr;
  memcpy(out, folder, f * sizeof(WCHAR));
  if (separator) out[f] = kBackslash;
  memcpy(out + f + (separator ? 1 : 0), rel, (r + 1) * sizeof(WCHAR));
  return out;
}

}  // namespace setuplib
