// The component runtime and the shell-link object.
//
// The runtime is a per-thread initialisation count; the only class it serves is
// the shell link. The object keeps its fields in UTF-16, offers them through
// IShellLinkW as they are and through IShellLinkA in the machine's code page
// ('?' for what the page lacks), and saves them as a real shortcut file
// (lnkfile.h) that other programs read.
//
// Field limits: the target and working directory must fit MAX_PATH with the
// terminator, description and arguments INFOTIPSIZE (1024) with the terminator
// (in bytes through IShellLinkA, in units through IShellLinkW). A longer
// string is refused with E_INVALIDARG (last error 87) and the field keeps its
// value: a silently shortened target would point somewhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/standin/internal.h"
#include "platform/standin/lnkfile.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace standin {
namespace {

constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110u);
// Shortcut files are small; anything bigger is not one.
constexpr off_t kLargestLinkFile = 1 << 20;

thread_local int t_inits = 0;
thread_local DWORD t_apartment = 0;  // the mode of the thread's first initialisation

HRESULT Win32Failure(DWORD error) {
  SetError(error);
  return HRESULT_FROM_WIN32(error);
}

FILETIME ToFileTime(const struct timespec& t) {
  // 100 ns ticks since 1601-01-01; the Unix epoch is 11644473600 s later.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(t.tv_sec) + 11644473600ull) * 10000000ull +
      static_cast<unsigned long long>(t.tv_nsec) / 100;
  return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

size_t CharWidth(const std::string& s, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Copies s into out[cch] (cch counts the terminator), cutting it short when it
// doesn't fit but never between the two bytes of one character.
void CopyOut(const std::string& s, char* out, size_t cch) {
  size_t n = 0;
  while (n < s.size()) {
    const size_t w = CharWidth(s, n);
    if (n + w > cch - 1) break;
    n += w;
  }
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The same for UTF-16 units.
void CopyOut(const std::u16string& s, WCHAR* out, size_t cch) {
  const size_t n = s.size() < cch - 1 ? s.size() : cch - 1;
  std::memcpy(out, s.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// The name after the last backslash.
std::u16string LastComponent(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

size_t Length(LPCWSTR text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Host path of a UTF-16 Windows path, or the platform's error for it.
DWORD HostPathOf(const std::u16string& name, std::string* host, bool* existing) {
  std::string core;
  if (!WideToCore(name.data(), name.size(), &core)) return ERROR_INVALID_NAME;
  return Resolve(core, host, existing);
}

// The target's record of GetPath: what it looked like when it was set.
template <class Data, class Text>
void FillTarget(const LinkFields& f, const Text& name, Data* fd) {
  std::memset(fd, 0, sizeof *fd);
  if (f.path.empty()) return;
  fd->dwFileAttributes = f.attributes;
  fd->ftCreationTime = f.created;
  fd->ftLastAccessTime = f.accessed;
  fd->ftLastWriteTime = f.written;
  fd->nFileSizeLow = f.size;
  CopyOut(name, fd->cFileName, sizeof fd->cFileName / sizeof fd->cFileName[0]);
}

// Writes bytes to host through a temporary sibling renamed over it, so a
// failed save never leaves a half-written shortcut behind.
DWORD WriteWhole(const std::string& host, const std::string& bytes) {
  struct stat old;
  const long long had = lstat(host.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? old.st_size : 0;
  if (DWORD e = RoomFor(host, static_cast<long long>(bytes.size()) - had)) return e;
  const size_t slash = host.rfind('/');
  std::string temp =
      (slash == std::string::npos ? std::string(".") : host.substr(0, slash)) + "/.lnk-save-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return ErrorFromErrno(errno);
  int err = 0;
  for (size_t done = 0; done < bytes.size() && err == 0;) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (err == 0 && fchmod(fd, 0644) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), host.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    return ErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

class ShellLink final : public IShellLinkA, public IShellLinkW, public IPersistFile {
 public:
  // The interface lookup behind QueryInterface, without its injected fault.
  HRESULT Find(REFIID riid, void** out) {
    if (riid == IID_IUnknown || riid == IID_IShellLinkA) {
      *out = static_cast<IShellLinkA*>(this);
    } else if (riid == IID_IShellLinkW) {
      *out = static_cast<IShellLinkW*>(this);
    } else if (riid == IID_IPersistFile) {
      *out = static_cast<IPersistFile*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    return Find(riid, out);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (refs_ == 0) return 0;
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkA: the fields in the code page.
  HRESULT GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* fd, DWORD) override {
    if (!file || cch <= 0) return E_INVALIDARG;
    const std::string path = Utf16ToAnsiLossy(fields_.path);
    CopyOut(path, file, static_cast<size_t>(cch));
    if (fd) FillTarget(fields_, Utf16ToAnsiLossy(LastComponent(fields_.path)), fd);
    return fields_.path.empty() ? S_FALSE : S_OK;
  }
  HRESULT GetDescription(LPSTR name, int cch) override {
    return Get(fields_.description, name, cch);
  }
  HRESULT SetDescription(LPCSTR name) override {
    return Set(name, kLinkTextMax, &fields_.description);
  }
  HRESULT GetWorkingDirectory(LPSTR dir, int cch) override {
    return Get(fields_.workDir, dir, cch);
  }
  HRESULT SetWorkingDirectory(LPCSTR dir) override {
    return Set(dir, kLinkPathMax, &fields_.workDir);
  }
  HRESULT GetArguments(LPSTR args, int cch) override { return Get(fields_.arguments, args, cch); }
  HRESULT SetArguments(LPCSTR args) override { return Set(args, kLinkTextMax, &fields_.arguments); }
  HRESULT SetPath(LPCSTR file) override {
    const HRESULT hr = Set(file, kLinkPathMax, &fields_.path);
    if (hr != S_OK) return hr;
    NoteTarget();
    return S_OK;
  }

  // IShellLinkW: the same fields as they are.
  HRESULT GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* fd, DWORD) override {
    if (!file || cch <= 0) return E_INVALIDARG;
    CopyOut(fields_.path, file, static_cast<size_t>(cch));
    if (fd) FillTarget(fields_, LastComponent(fields_.path), fd);
    return fields_.path.empty() ? S_FALSE : S_OK;
  }
  HRESULT GetDescription(LPWSTR name, int cch) override {
    return Get(fields_.description, name, cch);
  }
  HRESULT SetDescription(LPCWSTR name) override {
    return Set(name, kLinkTextMax, &fields_.description);
  }
  HRESULT GetWorkingDirectory(LPWSTR dir, int cch) override {
    return Get(fields_.workDir, dir, cch);
  }
  HRESULT SetWorkingDirectory(LPCWSTR dir) override {
    return Set(dir, kLinkPathMax, &fields_.workDir);
  }
  HRESULT GetArguments(LPWSTR args, int cch) override { return Get(fields_.arguments, args, cch); }
  HRESULT SetArguments(LPCWSTR args) override {
    return Set(args, kLinkTextMax, &fields_.arguments);
  }
  HRESULT SetPath(LPCWSTR file) override {
    const HRESULT hr = Set(file, kLinkPathMax, &fields_.path);
    if (hr != S_OK) return hr;
    NoteTarget();
    return S_OK;
  }

  // IPersistFile
  HRESULT Load(LPCOLESTR fileName, DWORD) override {
    if (!fileName) return E_INVALIDARG;
    const std::u16string name(fileName);
    std::string host;
    bool existing = false;
    const DWORD err = HostPathOf(name, &host, &existing);
    if (err != ERROR_SUCCESS) return Win32Failure(err);
    if (!existing) return Win32Failure(ERROR_FILE_NOT_FOUND);
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Win32Failure(ErrorFromErrno(errno));
    struct stat st;
    std::string bytes;
    HRESULT hr = S_OK;
    if (fstat(fd, &st) != 0) {
      hr = Win32Failure(ErrorFromErrno(errno));
    } else if (S_ISDIR(st.st_mode)) {
      hr = Win32Failure(ERROR_ACCESS_DENIED);
    } else if (st.st_size > kLargestLinkFile) {
      hr = E_FAIL;
    } else {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          hr = Win32Failure(ErrorFromErrno(errno));
          break;
        }
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > static_cast<size_t>(kLargestLinkFile)) {
          hr = E_FAIL;
          break;
        }
      }
    }
    close(fd);
    if (FAILED(hr)) return hr;
    LinkFields loaded;
    if (!DecodeLink(bytes, &loaded)) return E_FAIL;
    fields_ = loaded;
    current_ = name;
    return S_OK;
  }
  HRESULT Save(LPCOLESTR fileName, BOOL remember) override {
    if (!fileName && current_.empty()) return Win32Failure(ERROR_INVALID_PARAMETER);
    const std::u16string name = fileName ? std::u16string(fileName) : current_;
    std::string host;
    bool existing = false;
    DWORD err = HostPathOf(name, &host, &existing);
    if (err != ERROR_SUCCESS) return Win32Failure(err);
    struct stat st;
    if (existing && lstat(host.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
      // A folder, or a read-only file: the platform won't replace either.
      return Win32Failure(ERROR_ACCESS_DENIED);
    }
    err = WriteWhole(host, EncodeLink(fields_));
    if (err != ERROR_SUCCESS) return Win32Failure(err);
    if (remember) current_ = name;
    return S_OK;
  }

 private:
  HRESULT Get(const std::u16string& field, LPSTR out, int cch) {
    if (!out || cch <= 0) return E_INVALIDARG;
    CopyOut(Utf16ToAnsiLossy(field), out, static_cast<size_t>(cch));
    return S_OK;
  }

  HRESULT Get(const std::u16string& field, LPWSTR out, int cch) {
    if (!out || cch <= 0) return E_INVALIDARG;
    CopyOut(field, out, static_cast<size_t>(cch));
    return S_OK;
  }

  HRESULT Set(LPCSTR text, size_t limit, std::u16string* field) {
    if (!text || std::strlen(text) >= limit) return Win32Failure(ERROR_INVALID_PARAMETER);
    *field = AnsiToUtf16Lossy(text);
    return S_OK;
  }

  HRESULT Set(LPCWSTR text, size_t limit, std::u16string* field) {
    if (!text || Length(text) >= limit) return Win32Failure(ERROR_INVALID_PARAMETER);
    field->assign(text, Length(text));
    return S_OK;
  }

  // Records what the target looks like now, for the file's header.
  void NoteTarget() {
    LinkFields& f = fields_;
    f.attributes = 0;
    f.created = f.accessed = f.written = FILETIME{0, 0};
    f.size = 0;
    std::string host;
    bool existing = false;
    struct stat st;
    if (f.path.empty() || HostPathOf(f.path, &host, &existing) != ERROR_SUCCESS || !existing ||
        stat(host.c_str(), &st) != 0) {
      return;
    }
    // Only what the host itself keeps; the host has no creation time, so the
    // last write stands in for it.
    f.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) f.attributes |= FILE_ATTRIBUTE_READONLY;
    f.written = f.created = ToFileTime(st.st_mtim);
    f.accessed = ToFileTime(st.st_atim);
    f.size = S_ISDIR(st.st_mode) ? 0 : static_cast<DWORD>(st.st_size & 0xFFFFFFFFu);
  }

  ULONG refs_ = 0;
  LinkFields fields_;
  std::u16string current_;  // the file last loaded or saved with `remember`
};

}  // namespace
}  // namespace standin

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
  const DWORD apartment = coinit & COINIT_APARTMENTTHREADED;
  // A thread keeps the mode it was first initialised in; another mode is
  // refused and needs no CoUninitialize.
  if (standin::t_inits > 0 && apartment != standin::t_apartment) return RPC_E_CHANGED_MODE;
  // Every successful call, a repeated one too, is ended by one CoUninitialize.
  if (standin::t_inits++ > 0) return S_FALSE;
  standin::t_apartment = apartment;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (standin::t_inits == 0) return;
  --standin::t_inits;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (standin::t_inits == 0) return CO_E_NOTINITIALIZED;
  if (clsid != CLSID_ShellLink || (context & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  if (outer) return standin::kNoAggregation;
  auto* link = new (std::nothrow) standin::ShellLink;
  if (!link) return E_OUTOFMEMORY;
  const HRESULT hr = link->Find(iid, out);
  if (FAILED(hr)) delete link;
  return hr;
}
