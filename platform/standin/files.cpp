// The machine's file system: attributes, files, folders, listings and the
// runtime's _fsopen, over host files under the machine root.
//
// Attributes: read-only is the owner's write permission of a file; hidden,
// system and archive (and read-only of a folder, which must not stop the host
// from writing into it) are kept in the extended attribute `user.winattr` as
// hexadecimal text. A file without that attribute is a new file: archive.
//
// Files opened through _fsopen or CreateFileA (handles.cpp) are recorded with
// their access and sharing, so that deleting or copying onto an open file fails
// with a sharing violation as on the platform (whose runtime never shares delete
// access).
//
// A host symbolic link is a Windows link (a reparse point). It keeps no
// attributes of its own on the host: it reports the link flag and, for a folder
// link, the folder flag. Calls on the link's own name act on the link; calls
// that open or fill an entry act on what it leads to (see ResolveHostPath).
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EXDEV:
      return 17;  // ERROR_NOT_SAME_DEVICE
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

namespace {

constexpr char kAttrName[] = "user.winattr";
constexpr DWORD kErrNotSupported = 50;
constexpr DWORD kFileBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kDirBits = kFileBits | FILE_ATTRIBUTE_READONLY;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Units of the longest full path of a folder to make without the \\?\ prefix.
constexpr size_t kLongestNewFolder = 248;
// Units of the longest \\?\ path.
constexpr size_t kLongestLiteral = 32767;

// ---- Attributes -----------------------------------------------------------------

long ParseStored(const char* buf, ssize_t n) {
  if (n <= 0 || n > 15) return -1;
  char text[16];
  memcpy(text, buf, n);
  text[n] = 0;
  return static_cast<long>(strtoul(text, nullptr, 16) & kDirBits);
}

// Bits kept in the extended attribute, or -1 when there are none.
long Stored(const std::string& host) {
  char buf[16];
  return ParseStored(buf, lgetxattr(host.c_str(), kAttrName, buf, sizeof buf));
}

// Bits kept in the extended attribute of the entry `name` of the folder open
// as dirFd, whose host path is dir; -1 when there are none. Asked relative to
// the folder where the host can (getxattrat, Linux 6.13), which spares it
// walking the whole path again for every entry of a listing.
long StoredIn(int dirFd, const char* name, const std::string& dir) {
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr long kGetxattrat = 464;  // newer than the C library's headers
  struct {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
  } args;
  static std::atomic<bool> missing{false};
  if (!missing.load(std::memory_order_relaxed)) {
    char buf[16];
    args.value = reinterpret_cast<uintptr_t>(buf);
    args.size = sizeof buf;
    args.flags = 0;
    const long n =
        syscall(kGetxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, kAttrName, &args, sizeof args);
    if (n >= 0 || errno == ENODATA) return ParseStored(buf, n);
    // Not known to this kernel, or refused by a sandbox's filter: ask by path.
    if (errno == ENOSYS || errno == EPERM) missing = true;
  }
#else
  (void)dirFd;
#endif
  return Stored(dir + "/" + name);
}

long StoredFd(int fd) {
  char buf[16];
  return ParseStored(buf, fgetxattr(fd, kAttrName, buf, sizeof buf));
}

std::string StoredText(DWORD bits) {
  char text[16];
  snprintf(text, sizeof text, "%x", static_cast<unsigned>(bits));
  return text;
}

bool Store(const std::string& host, DWORD bits) {
  const std::string t = StoredText(bits);
  return lsetxattr(host.c_str(), kAttrName, t.data(), t.size(), 0) == 0;
}

}  // namespace

bool StoreFd(int fd, DWORD bits) {
  const std::string t = StoredText(bits);
  return fsetxattr(fd, kAttrName, t.data(), t.size(), 0) == 0;
}

namespace {

DWORD Combine(const struct stat& st, long stored) {
  if (S_ISDIR(st.st_mode)) {
    return FILE_ATTRIBUTE_DIRECTORY | (stored < 0 ? 0 : static_cast<DWORD>(stored) & kDirBits);
  }
  DWORD a = stored < 0 ? FILE_ATTRIBUTE_ARCHIVE : static_cast<DWORD>(stored) & kFileBits;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Attributes of a link. A folder link is one whose target the host sees as a
// folder (stat reads the target's metadata, nothing else), as Wine shows host
// links; a dangling link, a cycle or a link to a file is a file link.
DWORD LinkAttributes(const std::string& host) {
  struct stat target;
  const bool folder = stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  return FILE_ATTRIBUTE_REPARSE_POINT |
         (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace

DWORD AttributesOf(const std::string& host, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return LinkAttributes(host);
  return Combine(st, Stored(host));
}

// The same for an entry whose folder is open as folderFd (or -1).
DWORD AttributesIn(int folderFd, const std::string& host, const struct stat& st) {
  if (folderFd < 0 || S_ISLNK(st.st_mode)) return AttributesOf(host, st);
  const size_t slash = host.rfind('/');
  return Combine(st, StoredIn(folderFd, host.c_str() + slash + 1, host.substr(0, slash)));
}

DWORD AttributesOfFd(int fd, const struct stat& st) { return Combine(st, StoredFd(fd)); }

// ---- Entries held open through _fsopen and CreateFileA --------------------------------

namespace {

std::vector<const OpenFile*> g_open;

// An entry marked for deletion at its last close, and where it is.
struct Pending {
  std::string host;
  bool folder;
};
std::map<std::pair<dev_t, ino_t>, Pending> g_pending;

bool Same(const OpenFile* f, const struct stat& st) {
  return f->dev == st.st_dev && f->ino == st.st_ino;
}

// Whether a holder takes part in sharing at all.
bool Counts(const OpenFile* f) { return f->read || f->write || f->del; }

// Whether an opener refuses to share deleting.
bool DeleteClashes(const struct stat& st) {
  for (const OpenFile* f : g_open)
    if (Same(f, st) && Counts(f) && f->denyDelete) return true;
  return false;
}

}  // namespace

void HoldOpen(const OpenFile* file) { g_open.push_back(file); }

void ReleaseOpen(const OpenFile* file) {
  g_open.erase(std::remove(g_open.begin(), g_open.end(), file), g_open.end());
  if (g_pending.empty()) return;
  const auto it = g_pending.find({file->dev, file->ino});
  if (it == g_pending.end()) return;
  for (const OpenFile* f : g_open)
    if (f->dev == file->dev && f->ino == file->ino) return;  // not the last one
  const Pending p = std::move(it->second);
  g_pending.erase(it);
  // Only the entry that was marked, should the name have changed hands meanwhile.
  struct stat st;
  if (lstat(p.host.c_str(), &st) != 0 || st.st_dev != file->dev || st.st_ino != file->ino) return;
  if (p.folder) {
    rmdir(p.host.c_str());
  } else {
    unlink(p.host.c_str());
  }
}

bool Clashes(const struct stat& st, bool read, bool write, bool del, DWORD share) {
  if (!read && !write && !del) return false;
  const bool shareRead = share & FILE_SHARE_READ, shareWrite = share & FILE_SHARE_WRITE,
             shareDelete = share & FILE_SHARE_DELETE;
  for (const OpenFile* f : g_open) {
    if (!Same(f, st) || !Counts(f)) continue;
    if ((read && f->denyRead) || (write && f->denyWrite) || (del && f->denyDelete) ||
        (f->read && !shareRead) || (f->write && !shareWrite) || (f->del && !shareDelete))
      return true;
  }
  return false;
}

bool HeldOpen(const struct stat& st) {
  for (const OpenFile* f : g_open)
    if (Same(f, st)) return true;
  return false;
}

void MarkForDeletion(const struct stat& st, const std::string& host, bool folder, bool mark) {
  if (mark) {
    g_pending[{st.st_dev, st.st_ino}] = Pending{host, folder};
  } else {
    g_pending.erase({st.st_dev, st.st_ino});
  }
}

bool DeletePending(const struct stat& st) {
  return !g_pending.empty() && g_pending.count({st.st_dev, st.st_ino}) != 0;
}

// `path` itself or a path below it, as `to` and the rest.
bool Rebase(std::string* path, const std::string& from, const std::string& to) {
  if (path->compare(0, from.size(), from) != 0 ||
      (path->size() > from.size() && (*path)[from.size()] != '/'))
    return false;
  *path = to + path->substr(from.size());
  return true;
}

void MovedOnHost(const std::string& from, const std::string& to) {
  for (auto& p : g_pending) Rebase(&p.second.host, from, to);
  MoveHandlePaths(from, to);
}

namespace {

// ---- Helpers -------------------------------------------------------------------

// A host descriptor closed with its scope.
struct Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
};

// Resolves path to an existing host entry. False (last error set) otherwise.
// *folderFd as ResolveHostPath gives it, when asked for.
bool ResolveExisting(const CallerPath& path, std::string* host, struct stat* st, LastLink lastLink,
                     int* folderFd = nullptr) {
  bool existing = false;
  if (!path.given || path.error) {
    SetError(path.given ? path.error : ERROR_INVALID_PARAMETER);
    return false;
  }
  if (DWORD e = Resolve(path.text, host, &existing, st, lastLink, Expect::kAny, folderFd)) {
    SetError(e);
    return false;
  }
  if (!existing) {
    if (folderFd && *folderFd >= 0) close(*folderFd);
    if (folderFd) *folderFd = -1;
    SetError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

// The last component of a host path.
const char* BaseName(const std::string& host) { return host.c_str() + host.rfind('/') + 1; }

// Removes the host entry `host`, by its name in folderFd when that is open.
int Unlink(int folderFd, const std::string& host) {
  return folderFd >= 0 ? unlinkat(folderFd, BaseName(host), 0) : unlink(host.c_str());
}

bool IsDriveRoot(const std::string& host) { return host.size() == Current().root.size() + 2; }

BOOL Fail(DWORD error) {
  SetError(error);
  return FALSE;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies the whole of in to out with the kernel's fast paths where it can.
bool CopyContents(int in, int out, off_t size) {
  off_t left = size;
  while (left > 0) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n > 0) {
      left -= n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;  // not supported here: fall back to plain copying
  }
  if (size > 0 && left == 0) return true;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(out, buf, static_cast<size_t>(n))) return false;
  }
}

}  // namespace
}  // namespace standin

using namespace standin;

// ---- Attributes -----------------------------------------------------------------

namespace standin {

DWORD GetAttributes(const CallerPath& path) {
  std::string host;
  struct stat st;
  int fd = -1;
  if (!ResolveExisting(path, &host, &st, LastLink::kKeep, &fd)) return INVALID_FILE_ATTRIBUTES;
  Fd folder(fd);
  if (DeletePending(st)) {
    SetError(ERROR_ACCESS_DENIED);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesIn(folder.fd, host, st);
}

BOOL SetAttributes(const CallerPath& path, DWORD attributes) {
  std::string host;
  struct stat st;
  if (!ResolveExisting(path, &host, &st, LastLink::kKeep)) return FALSE;
  if (DeletePending(st)) return Fail(ERROR_ACCESS_DENIED);
  if (S_ISLNK(st.st_mode)) {
    // The host keeps nothing on a link itself: asking for none of the bits it
    // would have to keep changes nothing; the rest is refused. Never passed on
    // to the target, which may lie outside the machine.
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (attributes & kept) ? Fail(ERROR_ACCESS_DENIED) : TRUE;
  }
  if (S_ISDIR(st.st_mode)) {
    if (!Store(host, attributes & kDirBits)) return Fail(kErrNotSupported);
    return TRUE;
  }
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const mode_t mode = readOnly ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) & 07777
                               : (st.st_mode | S_IWUSR) & 07777;
  const bool modeChanges = mode != (st.st_mode & 07777);
  // The host may need write permission to store the attribute: make the file
  // writable before, and read-only after.
  if (modeChanges && !readOnly && chmod(host.c_str(), mode) != 0)
    return Fail(ErrorFromErrno(errno));
  if (!Store(host, attributes & kFileBits)) return Fail(kErrNotSupported);
  if (modeChanges && readOnly && chmod(host.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

// ---- Files and folders -------------------------------------------------------------

BOOL DeleteEntry(const CallerPath& path) {
  std::string host;
  struct stat st;
  int fd = -1;
  if (!ResolveExisting(path, &host, &st, LastLink::kKeep, &fd)) return FALSE;
  Fd folder(fd);
  if (DeletePending(st)) return Fail(ERROR_ACCESS_DENIED);
  // The link alone goes; a folder link is a folder to this call.
  if (S_ISLNK(st.st_mode) && (LinkAttributes(host) & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
    if (DeleteClashes(st)) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (Unlink(folder.fd, host) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL CopyEntry(const CallerPath& existing, const CallerPath& target, BOOL failIfExists) {
  std::string src;
  struct stat srcSt;
  // A plain file by its exact path is opened at once; anything else (a link,
  // another letter case, a folder, no file at all) is looked up first.
  Fd in(existing.given && !existing.error ? OpenExact(existing.text, O_RDONLY | O_NONBLOCK, &src)
                                          : -1);
  if (in.fd >= 0 && (fstat(in.fd, &srcSt) != 0 || !S_ISREG(srcSt.st_mode))) in.Close();
  if (in.fd < 0 && !ResolveExisting(existing, &src, &srcSt, LastLink::kFollow)) return FALSE;
  if (S_ISDIR(srcSt.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Copying reads the source and writes the target sharing both; only an opener
  // that refuses to share stands in the way.
  if (DeletePending(srcSt)) return Fail(ERROR_ACCESS_DENIED);
  if (Clashes(srcSt, true, false, false, kShareAll)) return Fail(ERROR_SHARING_VIOLATION);
  if (!target.given) return Fail(ERROR_INVALID_PARAMETER);
  if (target.error) return Fail(target.error);
  std::string dst;
  bool dstExists = false;
  struct stat dstSt;
  int dstFolderFd = -1;
  if (DWORD e = Resolve(target.text, &dst, &dstExists, &dstSt, LastLink::kFollow, Expect::kNew,
                        &dstFolderFd))
    return Fail(e);
  Fd dstFolder(dstFolderFd);
  const long srcStored = in.fd >= 0 ? StoredFd(in.fd) : Stored(src);
  const DWORD srcAttr = Combine(srcSt, srcStored);
  if (dstExists) {
    if (S_ISDIR(dstSt.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino)
      return Fail(ERROR_SHARING_VIOLATION);
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    // An existing hidden or system target is only replaced by a file that has
    // the same attribute; a read-only one never.
    const DWORD dstAttr = AttributesOf(dst, dstSt);
    const DWORD guarded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((dstAttr & FILE_ATTRIBUTE_READONLY) || (dstAttr & guarded & ~srcAttr))
      return Fail(ERROR_ACCESS_DENIED);
    if (DeletePending(dstSt)) return Fail(ERROR_ACCESS_DENIED);
    if (Clashes(dstSt, false, true, false, kShareAll)) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (DWORD e = RoomFor(dst, srcSt.st_size - (dstExists ? dstSt.st_size : 0))) return Fail(e);
  if (in.fd < 0) {
    in.fd = open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in.fd < 0) return Fail(ErrorFromErrno(errno));
  }
  const int outFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  const int out = dstFolder.fd >= 0 ? openat(dstFolder.fd, BaseName(dst), outFlags, 0666)
                                    : open(dst.c_str(), outFlags, 0666);
  if (out < 0) return Fail(ErrorFromErrno(errno));
  bool ok = CopyContents(in.fd, out, srcSt.st_size);
  int err = ok ? 0 : errno;
  if (ok) {
    // The copy carries the source's attributes, marked for archiving, and its times.
    // A new file without stored bits reads as archive already.
    const DWORD bits =
        (srcStored < 0 ? 0 : static_cast<DWORD>(srcStored) & kFileBits) | FILE_ATTRIBUTE_ARCHIVE;
    if ((dstExists || bits != FILE_ATTRIBUTE_ARCHIVE) && !StoreFd(out, bits))
      ok = false, err = ENOTSUP;
  }
  if (ok) {
    const struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
    if (futimens(out, times) != 0) ok = false, err = errno;
  }
  if (ok && !(srcSt.st_mode & S_IWUSR)) {
    struct stat outSt;
    if (fstat(out, &outSt) != 0 ||
        fchmod(out, outSt.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
      ok = false, err = errno;
  }
  in.Close();
  if (close(out) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    if (!dstExists) Unlink(dstFolder.fd, dst);
    return Fail(err == ENOTSUP ? kErrNotSupported : ErrorFromErrno(err));
  }
  return TRUE;
}

BOOL MakeFolder(const CallerPath& path) {
  if (!path.given) return Fail(ERROR_INVALID_PARAMETER);
  if (path.error) return Fail(path.error);
  FilePath read;
  if (DWORD e = ReadFilePath(path.text, &read)) return Fail(e);
  // The platform leaves room below a new folder for a name of 8.3 characters.
  if (!read.literal && read.fullUnits > kLongestNewFolder) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::string host;
  bool existing = false;
  if (DWORD e = ResolveRead(read, &host, &existing, nullptr, LastLink::kKeep, Expect::kNew))
    return Fail(e);
  if (existing) return Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(host.c_str(), 0777) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL RemoveFolder(const CallerPath& path) {
  std::string host;
  struct stat st;
  if (!ResolveExisting(path, &host, &st, LastLink::kKeep)) return FALSE;
  if (DeletePending(st)) return Fail(ERROR_ACCESS_DENIED);
  // Removing opens the folder for deleting, sharing everything.
  if (DeleteClashes(st)) return Fail(ERROR_SHARING_VIOLATION);
  if (S_ISLNK(st.st_mode)) {
    // The link alone goes, whatever its target holds; a file link is no folder.
    if (!(LinkAttributes(host) & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
    if (unlink(host.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsDriveRoot(host)) return Fail(ERROR_ACCESS_DENIED);
  if (AttributesOf(host, st) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(host.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return Fail(ErrorFromErrno(errno));
  }
  return TRUE;
}

}  // namespace standin

DWORD GetFileAttributesA(LPCSTR path) { return GetAttributes(FromAnsi(path)); }

DWORD GetFileAttributesW(LPCWSTR path) { return GetAttributes(FromWide(path)); }

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  return SetAttributes(FromAnsi(path), attributes);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  return SetAttributes(FromWide(path), attributes);
}

BOOL DeleteFileA(LPCSTR path) { return DeleteEntry(FromAnsi(path)); }

BOOL DeleteFileW(LPCWSTR path) { return DeleteEntry(FromWide(path)); }

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  return CopyEntry(FromAnsi(existing), FromAnsi(target), failIfExists);
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  return CopyEntry(FromWide(existing), FromWide(target), failIfExists);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
  return MakeFolder(FromAnsi(path));
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
  return MakeFolder(FromWide(path));
}

BOOL RemoveDirectoryA(LPCSTR path) { return RemoveFolder(FromAnsi(path)); }

BOOL RemoveDirectoryW(LPCWSTR path) { return RemoveFolder(FromWide(path)); }

// ---- Listings ---------------------------------------------------------------------

namespace standin {
namespace {

// Pattern elements after the platform's reading of a file-name pattern:
// `?` matches one character, or none at a dot or at the end; `*` before a dot
// stops at the name's last dot; a dot before a wildcard or at the end matches a
// dot or the end of the name.
constexpr char32_t kStar = 0x110000, kDosStar = 0x110001, kDosQm = 0x110002, kDosDot = 0x110003;

std::u32string CompilePattern(const std::u32string& p) {
  if (p == U"*.*") return std::u32string(1, kStar);
  std::u32string out;
  for (size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    const char32_t next = i + 1 < p.size() ? p[i + 1] : 0;
    if (c == '?') {
      out.push_back(kDosQm);
    } else if (c == '*') {
      out.push_back(next == '.' ? kDosStar : kStar);
    } else if (c == '.' && (next == '?' || next == '*' || i + 1 == p.size())) {
      out.push_back(kDosDot);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool MatchesAll(const std::u32string& pat) { return pat.size() == 1 && pat[0] == kStar; }

bool Matches(const std::u32string& pat, const std::u32string& name) {
  if (MatchesAll(pat)) return true;
  const size_t P = pat.size(), N = name.size();
  size_t lastDot = std::u32string::npos;
  for (size_t j = 0; j < N; ++j)
    if (name[j] == '.') lastDot = j;
  // next[j]: pat[i+1..] matches name[j..]; cur[j]: pat[i..] matches name[j..].
  std::vector<char> next(N + 1, 0), cur(N + 1, 0);
  next[N] = 1;
  for (size_t i = P; i-- > 0;) {
    const char32_t c = pat[i];
    for (size_t j = N + 1; j-- > 0;) {
      const bool atEnd = j == N;
      bool m = false;
      switch (c) {
        case kStar:
          m = next[j] || (!atEnd && cur[j + 1]);
          break;
        case kDosStar:
          m = next[j] || (!atEnd && (lastDot == std::u32string::npos || j < lastDot) && cur[j + 1]);
          break;
        case kDosQm:
          m = (!atEnd && name[j] != '.' && next[j + 1]) || ((atEnd || name[j] == '.') && next[j]);
          break;
        case kDosDot:
          m = (!atEnd && name[j] == '.' && next[j + 1]) || (atEnd && next[j]);
          break;
        default:
          m = !atEnd && name[j] == c && next[j + 1];
      }
      cur[j] = m;
    }
    std::swap(next, cur);
  }
  return next[0] != 0;
}

// An entry as a listing found it. Names are kept in the core's form and
// given to each caller in its own: an ANSI listing and a wide one of the same
// handle show the same entries.
struct Entry {
  std::string name;
  DWORD attributes;
  FILETIME accessed, written;
  uint64_t size;  // 0 for anything but a file
};

struct Listing {
  std::vector<Entry> entries;
  size_t next = 0;
};

std::set<Listing*> g_listings;

Entry EntryOf(std::string name, DWORD attributes, const struct stat& st) {
  return Entry{std::move(name), attributes, FileTimeOf(st.st_atim), FileTimeOf(st.st_mtim),
               S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0};
}

template <class Data>
void FillTimes(const Entry& e, Data* fd) {
  memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = e.attributes;
  // The host keeps no creation time: the last write stands in for it.
  fd->ftCreationTime = e.written;
  fd->ftLastAccessTime = e.accessed;
  fd->ftLastWriteTime = e.written;
  fd->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  fd->nFileSizeLow = static_cast<DWORD>(e.size);
}

// The record of an entry; false for a name the record can't hold (an ANSI
// name of MAX_PATH bytes or more).
bool Fill(const Entry& e, WIN32_FIND_DATAA* fd) {
  std::string ansi;
  if (!Utf8ToListedAnsi(e.name, &ansi) || ansi.size() >= sizeof fd->cFileName) return false;
  FillTimes(e, fd);
  memcpy(fd->cFileName, ansi.data(), ansi.size());
  return true;
}

bool Fill(const Entry& e, WIN32_FIND_DATAW* fd) {
  const std::u16string wide = CoreToWide(e.name);
  if (wide.size() >= MAX_PATH) return false;
  FillTimes(e, fd);
  memcpy(fd->cFileName, wide.data(), wide.size() * sizeof(WCHAR));
  return true;
}

// The listing's next entry that the caller's record holds; false at its end.
template <class Data>
bool NextEntry(Listing* l, Data* data) {
  while (l->next < l->entries.size())
    if (Fill(l->entries[l->next++], data)) return true;
  return false;
}

bool NameUsable(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c < 32 || strchr("<>:\"|?*\\", c)) return false;
  return true;
}

// The entries of the folder a pattern names that match its last name, "."
// and ".." first (except at a drive's root), the rest by name; or the error.
DWORD ListEntries(const CallerPath& pattern, Listing* listing) {
  if (pattern.error) return pattern.error;
  const std::string& p = pattern.text;
  const bool literal = IsLiteralPath(p);
  // Folder and name part. A \\?\ path has no separator but the backslash.
  size_t cut = literal ? p.rfind('\\') : p.find_last_of("\\/");
  if (cut != std::string::npos) {
    ++cut;
  } else if (p.size() >= 2 && p[1] == ':') {
    cut = 2;
  }
  const std::string dir = cut == std::string::npos ? "." : p.substr(0, cut);
  std::string name = cut == std::string::npos ? p : p.substr(cut);
  const size_t units = CoreUnits(p);
  if (literal ? units > kLongestLiteral : units >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  for (unsigned char c : name)
    if (c < 32 || strchr("<>:\"|", c) || (literal && c == '/')) return ERROR_INVALID_NAME;
  std::string host;
  bool existing = false;
  struct stat dirSt;
  if (DWORD e = Resolve(dir, &host, &existing, &dirSt)) return e;
  if (!existing || !S_ISDIR(dirSt.st_mode)) return ERROR_PATH_NOT_FOUND;
  // A listing opens its folder for reading, sharing everything.
  if (Clashes(dirSt, true, false, false, kShareAll)) return ERROR_SHARING_VIOLATION;
  // A plain name is looked up as the path functions would; a pattern is read
  // the platform's way.
  std::u32string compiled;
  if (name.find_first_of("*?") == std::string::npos) {
    while (!literal && !name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    compiled = FoldName(name);
  } else {
    compiled = CompilePattern(FoldName(name));
  }
  if (compiled.empty()) return ERROR_FILE_NOT_FOUND;

  std::vector<Entry>& found = listing->entries;
  if (!IsDriveRoot(host)) {
    const char* dots[] = {".", ".."};
    for (const char* dot : dots) {
      const std::string at = host + (dot[1] ? "/.." : "");
      struct stat st;
      if (Matches(compiled, FoldName(dot)) && lstat(at.c_str(), &st) == 0)
        found.push_back(EntryOf(dot, AttributesOf(at, st), st));
    }
  }
  const size_t dotCount = found.size();
  const int dfd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return ErrorFromErrno(errno);
  const bool all = MatchesAll(compiled);
  ForEachName(dfd, [&](const char* entry) {
    if (!NameUsable(entry) || (!all && !Matches(compiled, FoldName(entry)))) return;
    struct stat st;
    // A link is listed as itself, never entered.
    if (fstatat(dfd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const DWORD attributes = S_ISLNK(st.st_mode) ? LinkAttributes(host + "/" + entry)
                                                 : Combine(st, StoredIn(dfd, entry, host));
    found.push_back(EntryOf(entry, attributes, st));
  });
  close(dfd);
  std::sort(found.begin() + static_cast<long>(dotCount), found.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return 0;
}

// FindFirstFileA and FindFirstFileW: a listing whose first entry the caller's
// record holds, in the list of open listings.
template <class Data>
HANDLE FirstEntry(const CallerPath& pattern, Data* data) {
  if (!pattern.given || !data) {
    SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* listing = new Listing;
  DWORD e = ListEntries(pattern, listing);
  // A name the code page lacks is listed as the platform converts it, which
  // may well name another entry or none.
  if (!e && !NextEntry(listing, data)) e = ERROR_FILE_NOT_FOUND;
  if (e) {
    delete listing;
    SetError(e);
    return INVALID_HANDLE_VALUE;
  }
  g_listings.insert(listing);
  return listing;
}

template <class Data>
BOOL FollowingEntry(HANDLE find, Data* data) {
  auto it = g_listings.find(static_cast<Listing*>(find));
  if (it == g_listings.end()) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  if (!NextEntry(*it, data)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

}  // namespace
}  // namespace standin

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  return FirstEntry(FromAnsi(pattern), data);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  return FirstEntry(FromWide(pattern), data);
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return FollowingEntry(find, data); }

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return FollowingEntry(find, data); }

BOOL FindClose(HANDLE find) {
  auto it = g_listings.find(static_cast<Listing*>(find));
  if (it == g_listings.end()) return Fail(ERROR_INVALID_HANDLE);
  delete *it;
  g_listings.erase(it);
  return TRUE;
}

// ---- _fsopen ------------------------------------------------------------------------

namespace standin {
namespace {

// errno for a platform error, as the runtime maps them.
int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case 4:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EINVAL;
  }
}

FILE* FailOpen(DWORD error) {
  SetError(error);
  errno = ErrnoFor(error);
  return nullptr;
}

struct Stream {
  int fd = -1;
  bool text = false;
  bool append = false;
  std::string host;  // for the drive's free space
  OpenFile file{};
  std::string raw;  // text mode: bytes read from the file, not yet returned
  size_t pos = 0;
  bool eof = false;
};

// Reads more of the file behind what is still unread. False at the end.
bool Refill(Stream* s, ssize_t* err) {
  s->raw.erase(0, s->pos);
  s->pos = 0;
  char buf[4096];
  ssize_t n;
  do n = read(s->fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n < 0) *err = -1;
  if (n <= 0) {
    s->eof = true;
    return false;
  }
  s->raw.append(buf, static_cast<size_t>(n));
  return true;
}

ssize_t StreamRead(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  if (!s->text) {
    ssize_t n;
    do n = read(s->fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
  }
  // Text mode: CR LF reads as LF.
  size_t n = 0;
  ssize_t err = 0;
  while (n < size) {
    if (s->pos >= s->raw.size() && (s->eof || n > 0 || !Refill(s, &err))) break;
    const char c = s->raw[s->pos];
    if (c == '\r' && s->pos + 1 >= s->raw.size() && !s->eof) {
      Refill(s, &err);  // the CR may begin a CR LF pair: look at what follows
      continue;
    }
    if (c == '\r' && s->pos + 1 < s->raw.size() && s->raw[s->pos + 1] == '\n') {
      buf[n++] = '\n';
      s->pos += 2;
    } else {
      buf[n++] = c;
      ++s->pos;
    }
  }
  if (n == 0 && err) return -1;
  return static_cast<ssize_t>(n);
}

// Whether the drive has room for n more bytes at the stream's position.
bool StreamRoom(const Stream* s, size_t n) {
  const DWORD e = RoomForWrite(s->fd, s->host, n, s->append);
  if (!e) return true;
  SetError(e);
  errno = ErrnoFor(e);
  return false;
}

ssize_t StreamWrite(void* cookie, const char* buf, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  if (!s->text) {
    if (!StreamRoom(s, size)) return -1;
    return WriteAll(s->fd, buf, size) ? static_cast<ssize_t>(size) : -1;
  }
  // Text mode: LF is stored as CR LF.
  std::string out;
  out.reserve(size + size / 8 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') out.push_back('\r');
    out.push_back(buf[i]);
  }
  if (!StreamRoom(s, out.size())) return -1;
  return WriteAll(s->fd, out.data(), out.size()) ? static_cast<ssize_t>(size) : -1;
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<Stream*>(cookie);
  s->raw.clear();
  s->pos = 0;
  s->eof = false;
  const off_t r = lseek(s->fd, static_cast<off_t>(*offset), whence);
  if (r < 0) return -1;
  *offset = r;
  return 0;
}

int StreamClose(void* cookie) {
  auto* s = static_cast<Stream*>(cookie);
  ReleaseOpen(&s->file);
  const int r = close(s->fd);
  delete s;
  return r;
}

}  // namespace
}  // namespace standin

FILE* _fsopen(const char* path, const char* mode, int shareFlag) {
  if (!path || !mode || !strchr("rwa", mode[0]) || !mode[0])
    return FailOpen(ERROR_INVALID_PARAMETER);
  bool plus = false, binary = false;
  for (const char* m = mode + 1; *m; ++m) {
    if (*m == '+') {
      plus = true;
    } else if (*m == 'b') {
      binary = true;
    } else if (*m == 't') {
      binary = false;
    } else if (!strchr("cnNSRTD", *m)) {
      return FailOpen(ERROR_INVALID_PARAMETER);
    }
  }
  bool denyRead, denyWrite;
  switch (shareFlag) {
    case 0x10:  // deny reading and writing
      denyRead = denyWrite = true;
      break;
    case 0x20:  // deny writing
      denyRead = false, denyWrite = true;
      break;
    case 0x30:  // deny reading
      denyRead = true, denyWrite = false;
      break;
    case _SH_DENYNO:
      denyRead = denyWrite = false;
      break;
    default:
      return FailOpen(ERROR_INVALID_PARAMETER);
  }
  const char kind = mode[0];
  const bool read = kind == 'r' || plus;
  const bool write = kind != 'r' || plus;

  std::string host;
  bool existing = false;
  struct stat st;
  if (DWORD e = ResolveHostPath(path, &host, &existing, &st)) return FailOpen(e);
  if (existing) {
    if (S_ISDIR(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);
    const DWORD attr = AttributesOf(host, st);
    if (write && (attr & FILE_ATTRIBUTE_READONLY)) return FailOpen(ERROR_ACCESS_DENIED);
    // Replacing a hidden or system file needs those attributes asked for.
    if (kind == 'w' && (attr & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
      return FailOpen(ERROR_ACCESS_DENIED);
    if (DeletePending(st)) return FailOpen(ERROR_ACCESS_DENIED);
    const DWORD share = (denyRead ? 0 : FILE_SHARE_READ) | (denyWrite ? 0 : FILE_SHARE_WRITE);
    if (Clashes(st, read, write, false, share)) return FailOpen(ERROR_SHARING_VIOLATION);
  } else if (kind == 'r') {
    return FailOpen(ERROR_FILE_NOT_FOUND);
  }

  int flags = O_CLOEXEC | O_NOFOLLOW | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  if (kind == 'w') flags |= O_CREAT | O_TRUNC;
  if (kind == 'a') flags |= O_CREAT | O_APPEND;
  const int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) return FailOpen(ErrorFromErrno(errno));
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return FailOpen(ErrorFromErrno(err));
  }
  if (existing && write) {
    // A file opened for writing is marked for archiving again.
    const long stored = StoredFd(fd);
    if (stored >= 0 && !(stored & FILE_ATTRIBUTE_ARCHIVE))
      StoreFd(fd, static_cast<DWORD>(stored) | FILE_ATTRIBUTE_ARCHIVE);
  }
  auto* s = new Stream;
  s->fd = fd;
  s->text = !binary;
  s->append = kind == 'a';
  s->host = host;
  s->file = OpenFile{st.st_dev, st.st_ino, read, write, false, denyRead, denyWrite, true};
  const std::string hostMode = std::string(1, kind) + (plus ? "+" : "");
  FILE* f = fopencookie(s, hostMode.c_str(),
                        cookie_io_functions_t{StreamRead, StreamWrite, StreamSeek, StreamClose});
  if (!f) {
    close(fd);
    delete s;
    return FailOpen(ERROR_NOT_ENOUGH_MEMORY);
  }
  HoldOpen(&s->file);
  return f;
}
