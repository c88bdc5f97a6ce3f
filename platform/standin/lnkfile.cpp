// The shortcut file format. All integers are little-endian; the reader trusts
// nothing in the bytes it is given.
#include "platform/standin/lnkfile.h"

#include <cstdint>
#include <cstring>

#include "platform/standin/internal.h"

namespace standin {
namespace {

// Size of the fixed header. DecodeLink accepts only a header that states exactly this size, and
// every optional section starts at this offset.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr unsigned char kLinkClass[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the header's flags word (offset 20) that say which optional sections follow the header.
// EncodeLink sets only link info, name, working folder, arguments and kIsUnicode. DecodeLink also
// steps over an item list, a relative path and an icon location.
enum : uint32_t {
  kHasItemList = 0x01,
  kHasLinkInfo = 0x02,
  kHasName = 0x04,
  kHasRelativePath = 0x08,
  kHasWorkingDir = 0x10,
  kHasArguments = 0x20,
  kHasIconLocation = 0x40,
  kIsUnicode = 0x80,
};

// The shorter header ends after the code-page suffix offset at 24. The longer one adds the UTF-16
// offsets at 28 and 32, which ReadLinkInfo reads only when the stated header size reaches it.
constexpr uint32_t kLinkInfoHeader = 0x1C;      // without the UTF-16 offsets
constexpr uint32_t kLinkInfoHeaderWide = 0x24;  // with them
constexpr uint32_t kVolumeIdAndLocalPath = 0x1;
constexpr uint32_t kNetworkPart = 0x2;
constexpr uint32_t kFixedDisk = 3;

// Appends the low 16 bits of v, low byte first, so Put32(out, 0x11223344) appends 44 33 22 11.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Low half first, the order Bytes::Time reads back.
void PutFileTime(std::string* out, const FILETIME& t) {
  Put32(out, t.dwLowDateTime);
  Put32(out, t.dwHighDateTime);
}

// Each unit as two little-endian bytes, with no terminator; callers append one where the format
// has it.
void PutWide(std::string* out, const std::u16string& s) {
  for (char16_t c : s) Put16(out, c);
}

// A bounded view of the input. Every read checks its range first.
class Bytes {
 public:
  Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  // Written as a subtraction so offset + count can't wrap: with size_ 10, Has(8, 2) holds but
  // Has(8, 3) and Has(11, 0) fail.
  bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  bool U16(size_t offset, uint32_t* v) const {
    if (!Has(offset, 2)) return false;
    *v = data_[offset] | (static_cast<uint32_t>(data_[offset + 1]) << 8);
    return true;
  }
  bool U32(size_t offset, uint32_t* v) const {
    uint32_t lo, hi;
    if (!U16(offset, &lo) || !U16(offset + 2, &hi)) return false;
    *v = lo | (hi << 16);
    return true;
  }
  bool Time(size_t offset, FILETIME* t) const {
    uint32_t lo, hi;
    if (!U32(offset, &lo) || !U32(offset + 4, &hi)) return false;
    *t = {lo, hi};
    return true;
  }
  // An out-of-range slice becomes an empty view rather than an error, so every later read from it
  // fails its own range check.
  Bytes Slice(size_t offset, size_t count) const {
    return Has(offset, count) ? Bytes(data_ + offset, count) : Bytes(data_, 0);
  }
  // A zero-terminated code-page string that must end inside the view.
  bool CString(size_t offset, std::string* s) const {
    // memchr searches only the bytes left in the view, so a string with no zero before the end is
    // refused rather than read past it.
    if (offset >= size_) return false;
    const void* end = std::memchr(data_ + offset, 0, size_ - offset);
    if (!end) return false;
    s->assign(reinterpret_cast<const char*>(data_ + offset),
              static_cast<const unsigned char*>(end) - (data_ + offset));
    return true;
  }
  // A zero-terminated UTF-16 string that must end inside the view.
  bool WString(size_t offset, std::u16string* s) const {
    s->clear();
    // Reads unit by unit until a zero unit. A missing terminator or an odd last byte makes U16
    // fail, and the whole read is false.
    for (size_t at = offset;; at += 2) {
      uint32_t unit;
      if (!U16(at, &unit)) return false;
      if (unit == 0) return true;
      s->push_back(static_cast<char16_t>(unit));
    }
  }
  // `count` code-page bytes or UTF-16 units.
  bool Counted(size_t offset, size_t count, bool wide, std::u16string* s) const {
    // A code-page count is in bytes; a wide count is in UTF-16 units and needs twice as many
    // bytes, so wide count 5 needs 10 bytes.
    if (!wide) {
      if (!Has(offset, count)) return false;
      *s = AnsiToUtf16Lossy(std::string(reinterpret_cast<const char*>(data_ + offset), count));
      return true;
    }
    if (!Has(offset, count * 2)) return false;
    s->assign(count, u'\0');
    for (size_t i = 0; i < count; ++i) {
      (*s)[i] = static_cast<char16_t>(data_[offset + 2 * i] | (data_[offset + 2 * i + 1] << 8));
    }
    return true;
  }

 private:
  const unsigned char* data_;
  size_t size_;
};

// Fields are C strings in the object: anything after an embedded zero is lost,
// as it would be on the platform.
void CutAtZero(std::u16string* s) {
  // For example, u"ab\0cd" becomes u"ab".
  const size_t zero = s->find(u'\0');
  if (zero != std::u16string::npos) s->resize(zero);
}

// The target from a link info block (the whole block, bounds already checked).
bool ReadLinkInfo(const Bytes& info, std::u16string* path) {
  uint32_t headerSize, flags;
  // The block's own size at offset 0 was checked by DecodeLink; the header size and flags follow
  // at 4 and 8.
  if (!info.U32(4, &headerSize) || !info.U32(8, &flags)) return false;
  if (headerSize < kLinkInfoHeader || headerSize > info.size()) return false;
  path->clear();
  // Neither a local path nor a share: the block names no target and the path stays empty.
  if (!(flags & (kVolumeIdAndLocalPath | kNetworkPart))) return true;  // nothing to read
  uint32_t suffixAt;
  if (!info.U32(24, &suffixAt)) return false;
  std::string suffix;
  // Offset 0 means no common suffix, which leaves it empty.
  if (suffixAt != 0 && !info.CString(suffixAt, &suffix)) return false;

  // The code-page suffix, replaced below by its UTF-16 copy when the header has one.
  std::u16string tail = AnsiToUtf16Lossy(suffix);
  if (flags & kVolumeIdAndLocalPath) {
    uint32_t baseAt;
    std::string base;
    if (!info.U32(16, &baseAt) || !info.CString(baseAt, &base)) return false;
    *path = AnsiToUtf16Lossy(base);
    if (headerSize >= kLinkInfoHeaderWide) {
      // The UTF-16 copies keep what the code page lacks.
      uint32_t wideBaseAt, wideSuffixAt;
      if (!info.U32(28, &wideBaseAt) || !info.U32(32, &wideSuffixAt)) return false;
      // A zero wide offset keeps the code-page text already read.
      if (wideBaseAt != 0 && !info.WString(wideBaseAt, path)) return false;
      if (wideSuffixAt != 0 && !info.WString(wideSuffixAt, &tail)) return false;
    }
    *path += tail;
    return true;
  }
  // Reached only when the local-path bit is clear.
  if (flags & kNetworkPart) {
    // A share: its name, then the rest of the path.
    uint32_t netAt, netSize, nameAt;
    std::string name;
    // The network block's offset is at 20, and the block begins with its own size; the Slice keeps
    // all later reads inside it.
    if (!info.U32(20, &netAt) || !info.U32(netAt, &netSize)) return false;
    const Bytes net = info.Slice(netAt, netSize);
    // The share name's offset, at 8, is relative to the network block. A block under 20 bytes is
    // refused, including the empty slice from an out-of-range size.
    if (net.size() < 20 || !net.U32(8, &nameAt) || !net.CString(nameAt, &name)) return false;
    *path = AnsiToUtf16Lossy(name);
    // For example, share "\\srv\docs" and suffix "a.txt" give "\\srv\docs\a.txt". An empty suffix
    // adds no backslash.
    if (!tail.empty()) *path += u"\\" + tail;
  }
  return true;
}

}  // namespace

// Converts in one call when it can. Otherwise it goes piece by piece: a lead byte with a byte
// after it forms a pair, and each piece that won't convert becomes one '?'. A lead byte at the
// very end is taken alone.
std::u16string AnsiToUtf16Lossy(const std::string& ansi) {
  std::u16string wide;
  if (ansi.empty() || AnsiToUtf16(ansi, &wide)) return wide;
  wide.clear();
  for (size_t i = 0; i < ansi.size();) {
    const size_t n = IsLeadByte(static_cast<unsigned char>(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
    std::u16string one;
    if (AnsiToUtf16(ansi.substr(i, n), &one)) {
      wide += one;
    } else {
      wide += u'?';
    }
    i += n;
  }
  return wide;
}

std::string Utf16ToAnsiLossy(const std::u16string& wide) { return Utf16ToListedAnsi(wide); }

// Writes the sections in the order DecodeLink reads them: header, link info only for a non-empty
// path, counted strings, then an empty extra-block list. The strings are always written as UTF-16,
// and no item list is written.
std::string EncodeLink(const LinkFields& link) {
  uint32_t flags = kIsUnicode;
  if (!link.path.empty()) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.workDir.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;

  std::string out;
  Put32(&out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClass), sizeof kLinkClass);
  Put32(&out, flags);
  Put32(&out, link.attributes);
  PutFileTime(&out, link.created);
  PutFileTime(&out, link.accessed);
  PutFileTime(&out, link.written);
  Put32(&out, link.size);
  Put32(&out, static_cast<uint32_t>(link.iconIndex));
  Put32(&out, link.showCommand);
  Put16(&out, link.hotKey);
  // The header's last 10 bytes, offsets 66 to 75, stay zero.
  out.append(10, '\0');

  if (flags & kHasLinkInfo) {
    // Volume id: size, drive type, serial number, label offset, empty label.
    std::string volume;
    // link.path is non-empty here. Clearing bit 0x20 upper-cases an ASCII letter: 'c' (0x63)
    // becomes 'C' (0x43).
    const unsigned char drive = static_cast<unsigned char>(link.path[0] & 0xDF);
    Put32(&volume, 0x11);
    Put32(&volume, kFixedDisk);
    Put32(&volume, 0x4E560000u | drive);
    // The label offset 0x10 points at the one zero byte after the four fields, an empty label; the
    // whole volume id is 0x11 bytes.
    Put32(&volume, 0x10);
    volume.push_back('\0');

    const std::string base = Utf16ToAnsiLossy(link.path);
    // Worked example for path u"C:\a" with a 4-byte base: volumeAt 36, baseAt 53, suffixAt 58,
    // wideBaseAt 59, wideSuffixAt 69, total 71.
    const uint32_t volumeAt = kLinkInfoHeaderWide;
    const uint32_t baseAt = volumeAt + static_cast<uint32_t>(volume.size());
    const uint32_t suffixAt = baseAt + static_cast<uint32_t>(base.size()) + 1;
    const uint32_t wideBaseAt = suffixAt + 1;
    const uint32_t wideSuffixAt = wideBaseAt + 2 * static_cast<uint32_t>(link.path.size() + 1);
    const uint32_t total = wideSuffixAt + 2;

    Put32(&out, total);
    Put32(&out, kLinkInfoHeaderWide);
    // Local path only, so ReadLinkInfo takes its local branch.
    Put32(&out, kVolumeIdAndLocalPath);
    Put32(&out, volumeAt);
    Put32(&out, baseAt);
    Put32(&out, 0);  // no network part
    Put32(&out, suffixAt);
    Put32(&out, wideBaseAt);
    Put32(&out, wideSuffixAt);
    out += volume;
    out += base;
    out.push_back('\0');
    out.push_back('\0');  // empty common path suffix
    PutWide(&out, link.path);
    Put16(&out, 0);
    Put16(&out, 0);  // empty UTF-16 suffix
  }

  // Order matches DecodeLink's table, skipping the relative path and icon location. Each string is
  // a 16-bit unit count followed by its units, with no terminator.
  for (const std::u16string* s : {&link.description, &link.workDir, &link.arguments}) {
    if (s->empty()) continue;
    Put16(&out, static_cast<uint32_t>(s->size()));
    PutWide(&out, *s);
  }
  Put32(&out, 0);  // no extra blocks
  return out;
}

// Fills a local LinkFields and copies it to *link only at the end, so a refused file leaves *link
// untouched.
bool DecodeLink(const std::string& bytes, LinkFields* link) {
  const Bytes in(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  uint32_t headerSize = 0, flags = 0, attributes = 0, size = 0, icon = 0, show = 0, hotKey = 0;
  // Once the whole header is known to be present, the fixed-offset reads below can't fail, so
  // their results go unchecked.
  if (!in.U32(0, &headerSize) || headerSize != kHeaderSize || !in.Has(0, kHeaderSize)) {
    return false;
  }
  if (std::memcmp(bytes.data() + 4, kLinkClass, sizeof kLinkClass) != 0) return false;
  LinkFields got;
  in.U32(20, &flags);
  in.U32(24, &attributes);
  in.Time(28, &got.created);
  in.Time(36, &got.accessed);
  in.Time(44, &got.written);
  in.U32(52, &size);
  in.U32(56, &icon);
  in.U32(60, &show);
  in.U16(64, &hotKey);
  got.attributes = attributes;
  got.size = size;
  got.iconIndex = static_cast<int>(icon);
  got.showCommand = show;
  got.hotKey = static_cast<WORD>(hotKey);

  size_t at = kHeaderSize;
  if (flags & kHasItemList) {
    uint32_t listSize = 0;
    // The item list is skipped: a 16-bit size, then that many bytes.
    if (!in.U16(at, &listSize) || !in.Has(at + 2, listSize)) return false;
    at += 2 + listSize;
  }
  if (flags & kHasLinkInfo) {
    uint32_t infoSize = 0;
    // infoSize counts its own four bytes. The slice gives ReadLinkInfo exactly this block, so its
    // offsets are relative to the block's start.
    if (!in.U32(at, &infoSize) || infoSize < kLinkInfoHeader || !in.Has(at, infoSize)) {
      return false;
    }
    if (!ReadLinkInfo(in.Slice(at, infoSize), &got.path)) return false;
    at += infoSize;
  }
  const bool wide = (flags & kIsUnicode) != 0;
  struct {
    uint32_t flag;
    std::u16string* field;
  } strings[] = {{kHasName, &got.description},
                 {kHasRelativePath, nullptr},
                 {kHasWorkingDir, &got.workDir},
                 {kHasArguments, &got.arguments},
                 {kHasIconLocation, nullptr}};
  for (const auto& s : strings) {
    if (!(flags & s.flag)) continue;
    uint32_t count = 0;
    std::u16string text;
    if (!in.U16(at, &count) || !in.Counted(at + 2, count, wide, &text)) return false;
    // For example, a wide count of 3 moves at past 2 + 6 bytes.
    at += 2 + count * (wide ? 2 : 1);
    if (s.field) *s.field = text;
  }
  // Extra blocks: each starts with its size; one smaller than 4 ends the list.
  // A file that simply stops after the strings is accepted.
  while (in.Has(at, 4)) {
    uint32_t blockSize = 0;
    in.U32(at, &blockSize);
    // A size under 4, such as the zero EncodeLink writes, ends the list. A block claiming more
    // bytes than remain refuses the file.
    if (blockSize < 4) break;
    if (!in.Has(at, blockSize)) return false;
    at += blockSize;
  }

  // Cut before the limits are checked, so the limits apply to the text that is kept.
  for (std::u16string* s : {&got.path, &got.workDir, &got.description, &got.arguments}) {
    CutAtZero(s);
  }
  // A field at or past its limit refuses the whole file.
  if (got.path.size() >= kLinkPathMax || got.workDir.size() >= kLinkPathMax ||
      got.description.size() >= kLinkTextMax || got.arguments.size() >= kLinkTextMax) {
    return false;
  }
  *link = got;
  return true;
}

}  // namespace standin
