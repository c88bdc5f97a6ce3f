// Files through handles: CreateFileA, ReadFile, WriteFile, SetFileTime and
// CloseHandle, over host file descriptors.
//
// A handle is a number of the process's own (never reused, so a second close or
// a stale handle is always caught) for an open host file. Every handle is in the
// share registry of files.cpp with its access and sharing, beside the _fsopen
// streams, so that each opener, delete and copy sees every other.
//
// The platform's file systems keep a creation time; the host keeps none, and
// the machine's listings report the last write time as the creation time:
// setting the creation time is accepted and keeps nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/standin/internal.h"

namespace standin {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kFlagBits = 0xFFFF0000u;  // FILE_FLAG_* and the like; the rest are attributes
constexpr DWORD kRO = FILE_ATTRIBUTE_READONLY, kHidden = FILE_ATTRIBUTE_HIDDEN,
                kSystem = FILE_ATTRIBUTE_SYSTEM, kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kErrNotSupported = 50;
// Most bytes one host read or write moves.
constexpr size_t kMaxIo = 0x7ffff000;

struct FileHandle {
  int fd = -1;
  bool read = false, write = false;
  OpenFile file{};  // in the share registry while the handle is open
  // A time set through a handle stays as set while that handle goes on reading
  // or writing, as on the platform's file systems.
  bool keepAccess = false, keepWrite = false;
  struct timespec accessTime {
  }, writeTime{};
};

std::unordered_map<uintptr_t, std::unique_ptr<FileHandle>> g_handles;
uintptr_t g_lastHandle = 0x10000;

FileHandle* Find(HANDLE handle) {
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_handles.end() ? nullptr : it->second.get();
}

HANDLE FailOpen(DWORD error) {
  SetError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD error) {
  SetError(error);
  return FALSE;
}

// What a FILETIME given to SetFileTime asks for.
enum class TimeAsk {
  kLeave,    // no time, or zero: that time is left alone
  kKeep,     // all bits set: left as it is, and kept so through this handle
  kSet,      // *ts
  kInvalid,  // beyond the times the platform takes
};

TimeAsk ReadTime(const FILETIME* ft, struct timespec* ts) {
  if (!ft) return TimeAsk::kLeave;
  const uint64_t t = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  if (t == 0) return TimeAsk::kLeave;
  if (t == ~0ull) return TimeAsk::kKeep;
  if (t > static_cast<uint64_t>(INT64_MAX)) return TimeAsk::kInvalid;
  // 100-ns intervals since 1601-01-01.
  ts->tv_sec = static_cast<time_t>(static_cast<int64_t>(t / 10000000) - 11644473600ll);
  ts->tv_nsec = static_cast<long>(t % 10000000) * 100;
  return TimeAsk::kSet;
}

// Puts back the times kept through f after the host moved them (by reading or
// writing). False with errno when the host refuses.
bool PutKeptTimes(const FileHandle& f, bool access, bool write) {
  if (!(access && f.keepAccess) && !(write && f.keepWrite)) return true;
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (access && f.keepAccess) times[0] = f.accessTime;
  if (write && f.keepWrite) times[1] = f.writeTime;
  return futimens(f.fd, times) == 0;
}

// A handle for the host file open as fd (whose fstat is opened), in the share
// registry; the last error tells whether an existing file was replaced or
// opened (existed).
HANDLE NewHandle(int fd, const struct stat& opened, bool read, bool write, DWORD share,
                 bool existed) {
  auto handle = std::make_unique<FileHandle>();
  handle->fd = fd;
  handle->read = read;
  handle->write = write;
  handle->file = OpenFile{opened.st_dev,
                          opened.st_ino,
                          read,
                          write,
                          !(share & FILE_SHARE_READ),
                          !(share & FILE_SHARE_WRITE),
                          !(share & FILE_SHARE_DELETE)};
  HoldOpen(&handle->file);
  g_lastHandle += 4;
  g_handles.emplace(g_lastHandle, std::move(handle));
  SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return reinterpret_cast<HANDLE>(g_lastHandle);
}

// The folder ResolveHostPath left open, closed with its scope.
struct Folder {
  explicit Folder(int f) : fd(f) {}
  ~Folder() {
    if (fd >= 0) close(fd);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const int fd;
};

}  // namespace

}  // namespace standin

using namespace standin;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    return FailOpen(ERROR_INVALID_PARAMETER);
  }
  // What the stand-in does not offer is refused rather than half done.
  if ((access & ~(GENERIC_READ | GENERIC_WRITE)) || (share & ~kShareAll) ||
      (flagsAndAttributes & kFlagBits & ~FILE_FLAG_SEQUENTIAL_SCAN) || templateFile) {
    return FailOpen(ERROR_INVALID_PARAMETER);
  }
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  const bool overwrite = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  const DWORD asked = flagsAndAttributes & (kRO | kHidden | kSystem);

  // Reading a plain file by its exact path takes one host call to open it;
  // anything else is looked up first.
  std::string host;
  struct stat opened;
  int fd = -1;
  if (!write && !overwrite && disposition != CREATE_NEW) {
    fd = OpenExact(name, O_RDONLY | O_NONBLOCK, &host);
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0 &&
        Clashes(opened, read, false, share & FILE_SHARE_READ, share & FILE_SHARE_WRITE)) {
      close(fd);
      return FailOpen(ERROR_SHARING_VIOLATION);
    }
  }
  if (fd >= 0) return NewHandle(fd, opened, read, write, share, disposition == OPEN_ALWAYS);

  bool existing = false;
  struct stat st;
  int folderFd = -1;
  // A name that may be new is looked up as one, in its folder's index.
  const Expect expect = disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING
                            ? Expect::kAny
                            : Expect::kNew;
  if (DWORD e = ResolveHostPath(name, &host, &existing, &st, LastLink::kFollow, expect, &folderFd))
    return FailOpen(e);
  const Folder folder(folderFd);
  DWORD attrs = 0;
  if (existing) {
    if (S_ISDIR(st.st_mode)) {
      return FailOpen(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
    }
    if (disposition == CREATE_NEW) return FailOpen(ERROR_FILE_EXISTS);
    if (!S_ISREG(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);  // no file of the machine's
    attrs = AttributesIn(folder.fd, host, st);
    // A read-only file is neither written nor replaced; a hidden or system one
    // is replaced only by a call that asks for those attributes again.
    if ((attrs & kRO) && (write || overwrite)) return FailOpen(ERROR_ACCESS_DENIED);
    if (overwrite && (attrs & (kHidden | kSystem) & ~asked)) return FailOpen(ERROR_ACCESS_DENIED);
    // Emptying the file writes it, whatever access the handle gets.
    if (Clashes(st, read, write || overwrite, share & FILE_SHARE_READ, share & FILE_SHARE_WRITE)) {
      return FailOpen(ERROR_SHARING_VIOLATION);
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    return FailOpen(ERROR_FILE_NOT_FOUND);
  }

  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (!existing) {
    flags |= O_CREAT | O_EXCL | (write ? O_RDWR : O_RDONLY);
  } else if (overwrite) {
    flags |= O_TRUNC | O_RDWR;
  } else {
    flags |= write ? O_RDWR : O_RDONLY;
  }
  const char* base = host.c_str() + host.rfind('/') + 1;
  fd = folder.fd >= 0 ? openat(folder.fd, base, flags, 0666) : open(host.c_str(), flags, 0666);
  if (fd < 0) return FailOpen(ErrorFromErrno(errno));
  int err = fstat(fd, &opened) == 0 ? 0 : errno;
  if (!err && (!existing || overwrite)) {
    // A new or replaced file gets the asked attributes and is marked for
    // archiving; read-only last, so that this handle may still write.
    const DWORD bits = (asked & (kHidden | kSystem)) | kArchive;
    const DWORD had = existing ? attrs & (kHidden | kSystem | kArchive) : kArchive;
    if (bits != had && !StoreFd(fd, bits)) err = ENOTSUP;
    if (!err && (asked & kRO) && fchmod(fd, opened.st_mode & 07777 & ~0222) != 0) err = errno;
  } else if (!err && write && !(attrs & kArchive)) {
    StoreFd(fd, (attrs & (kHidden | kSystem)) | kArchive);  // opened for writing: archive again
  }
  if (err) {
    close(fd);
    if (!existing) folder.fd >= 0 ? unlinkat(folder.fd, base, 0) : unlink(host.c_str());
    return FailOpen(err == ENOTSUP ? kErrNotSupported : ErrorFromErrno(err));
  }
  return NewHandle(fd, opened, read, write, share,
                   existing && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD count, LPVOID overlapped) {
  if (count) *count = 0;
  FileHandle* f = Find(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // Synchronous reads only, and a count to tell how far they got.
  if (!count || overlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (!f->read) return Fail(ERROR_ACCESS_DENIED);
  if (bytes && !buffer) return Fail(ERROR_NOACCESS);
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const size_t want = std::min<size_t>(bytes - done, kMaxIo);
    const ssize_t n = read(f->fd, out + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      *count = static_cast<DWORD>(done);
      return Fail(ErrorFromErrno(errno));
    }
    done += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;  // a file reads short only at its end
  }
  *count = static_cast<DWORD>(done);
  if (!PutKeptTimes(*f, true, false)) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD count, LPVOID overlapped) {
  if (count) *count = 0;
  FileHandle* f = Find(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!count || overlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (!f->write) return Fail(ERROR_ACCESS_DENIED);
  if (bytes && !buffer) return Fail(ERROR_INVALID_USER_BUFFER);
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = write(f->fd, in + done, std::min<size_t>(bytes - done, kMaxIo));
    if (n < 0) {
      if (errno == EINTR) continue;
      *count = static_cast<DWORD>(done);
      return Fail(ErrorFromErrno(errno));
    }
    done += static_cast<size_t>(n);
  }
  *count = static_cast<DWORD>(done);
  if (bytes && !PutKeptTimes(*f, false, true)) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write) {
  FileHandle* f = Find(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // Changing a file's times takes a handle that may write to it.
  if (!f->write) return Fail(ERROR_ACCESS_DENIED);
  struct timespec ignored, times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  const TimeAsk asks[2] = {ReadTime(access, &times[0]), ReadTime(write, &times[1])};
  if (ReadTime(creation, &ignored) == TimeAsk::kInvalid || asks[0] == TimeAsk::kInvalid ||
      asks[1] == TimeAsk::kInvalid) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if ((asks[0] == TimeAsk::kSet || asks[1] == TimeAsk::kSet) && futimens(f->fd, times) != 0) {
    return Fail(ErrorFromErrno(errno));
  }
  // A time set is kept as given (setting it again stores what it stored); one
  // kept as it is is read from the host.
  struct stat st {};
  if ((asks[0] == TimeAsk::kKeep || asks[1] == TimeAsk::kKeep) && fstat(f->fd, &st) != 0)
    return Fail(ErrorFromErrno(errno));
  if (asks[0] != TimeAsk::kLeave)
    f->keepAccess = true, f->accessTime = asks[0] == TimeAsk::kSet ? times[0] : st.st_atim;
  if (asks[1] != TimeAsk::kLeave)
    f->keepWrite = true, f->writeTime = asks[1] == TimeAsk::kSet ? times[1] : st.st_mtim;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // The platform reads this value as the process's own handle, which closes
  // without effect.
  if (handle == INVALID_HANDLE_VALUE) return TRUE;
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_handles.end()) return Fail(ERROR_INVALID_HANDLE);
  ReleaseOpen(&it->second->file);
  close(it->second->fd);
  g_handles.erase(it);
  return TRUE;
}
