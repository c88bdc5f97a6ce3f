// Files, folders and links through handles: CreateFileA, ReadFile, WriteFile,
// SetFileTime, GetFileInformationByHandle, SetFileInformationByHandle and
// CloseHandle, over host file descriptors.
//
// A handle is a number of the process's own (never reused, so a second close or
// a stale handle is always caught) for an open host entry: a file, a folder
// (FILE_FLAG_BACKUP_SEMANTICS) or a link itself (FILE_FLAG_OPEN_REPARSE_POINT,
// held O_PATH). Every handle is in the share registry of files.cpp with its
// access and sharing, beside the _fsopen streams, so that each opener, delete,
// rename and copy sees every other.
//
// A file's identity is its drive's volume serial number (the drive letter in
// the top byte, as Wine makes it for a drive without one of its own) and its
// host inode as the file index.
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
constexpr DWORD kFlagsTaken =
    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kAccessTaken =
    GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_READ_DATA;
constexpr DWORD kRO = FILE_ATTRIBUTE_READONLY, kHidden = FILE_ATTRIBUTE_HIDDEN,
                kSystem = FILE_ATTRIBUTE_SYSTEM, kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kErrNotSupported = 50;
// Most bytes one host read or write moves.
constexpr size_t kMaxIo = 0x7ffff000;

enum class Kind { kFile, kFolder, kLink };

struct FileHandle {
  int fd = -1;
  Kind kind = Kind::kFile;
  bool read = false, write = false, del = false;
  std::string host;  // where the entry is; follows renames through MoveFileExA
  OpenFile file{};   // in the share registry while the handle is open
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

// What a handle may do to its entry.
struct Access {
  bool read, write, del;
};

// A handle for the host entry open as fd (whose fstat is opened) at `host`,
// in the share registry; the last error tells whether an existing file was
// replaced or opened (existed).
HANDLE NewHandle(int fd, Kind kind, std::string host, const struct stat& opened, Access access,
                 DWORD share, bool existed) {
  auto handle = std::make_unique<FileHandle>();
  handle->fd = fd;
  handle->kind = kind;
  handle->read = access.read;
  handle->write = access.write;
  handle->del = access.del;
  handle->host = std::move(host);
  handle->file = OpenFile{opened.st_dev,
                          opened.st_ino,
                          access.read,
                          access.write,
                          access.del,
                          !(share & FILE_SHARE_READ),
                          !(share & FILE_SHARE_WRITE),
                          !(share & FILE_SHARE_DELETE)};
  HoldOpen(&handle->file);
  g_lastHandle += 4;
  g_handles.emplace(g_lastHandle, std::move(handle));
  SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return reinterpret_cast<HANDLE>(g_lastHandle);
}

// The folder Resolve left open, closed with its scope.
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

void MoveHandlePaths(const std::string& from, const std::string& to) {
  for (auto& h : g_handles) Rebase(&h.second->host, from, to);
}

}  // namespace standin

using namespace standin;

namespace standin {
namespace {

HANDLE OpenEntry(const CallerPath& name, DWORD access, DWORD share, DWORD disposition,
                 DWORD flagsAndAttributes, HANDLE templateFile) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    return FailOpen(ERROR_INVALID_PARAMETER);
  }
  // What the stand-in does not offer is refused rather than half done.
  if ((access & ~kAccessTaken) || (share & ~kShareAll) ||
      (flagsAndAttributes & kFlagBits & ~kFlagsTaken) || templateFile) {
    return FailOpen(ERROR_INVALID_PARAMETER);
  }
  if (!name.given) return FailOpen(ERROR_PATH_NOT_FOUND);
  if (name.error) return FailOpen(name.error);
  const Access want = {(access & (GENERIC_READ | FILE_READ_DATA)) != 0,
                       (access & GENERIC_WRITE) != 0, (access & DELETE) != 0};
  const bool read = want.read, write = want.write;
  const bool folders = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  const bool linkItself = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  const bool overwrite = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  const DWORD asked = flagsAndAttributes & (kRO | kHidden | kSystem);

  // Reading a plain file by its exact path takes one host call to open it;
  // anything else is looked up first.
  std::string host;
  struct stat opened;
  int fd = -1;
  if (!write && !overwrite && disposition != CREATE_NEW) {
    fd = OpenExact(name.text, O_RDONLY | O_NONBLOCK, &host);
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd >= 0 && (DeletePending(opened) || Clashes(opened, read, false, want.del, share))) {
      close(fd);
      return FailOpen(DeletePending(opened) ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
    }
  }
  if (fd >= 0) {
    return NewHandle(fd, Kind::kFile, std::move(host), opened, want, share,
                     disposition == OPEN_ALWAYS);
  }

  bool existing = false;
  struct stat st;
  int folderFd = -1;
  // A name that may be new is looked up as one, in its folder's index.
  const Expect expect = disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING
                            ? Expect::kAny
                            : Expect::kNew;
  if (DWORD e = Resolve(name.text, &host, &existing, &st,
                        linkItself ? LastLink::kKeep : LastLink::kFollow, expect, &folderFd))
    return FailOpen(e);
  const Folder folder(folderFd);
  const char* base = host.c_str() + host.rfind('/') + 1;
  DWORD attrs = 0;
  if (existing) {
    const bool isLink = S_ISLNK(st.st_mode);
    const bool isFolder =
        S_ISDIR(st.st_mode) || (isLink && (AttributesOf(host, st) & FILE_ATTRIBUTE_DIRECTORY));
    if (disposition == CREATE_NEW) return FailOpen(ERROR_FILE_EXISTS);
    // A folder, or a folder link, is opened only by a call that asks for folders.
    if (isFolder && !folders) return FailOpen(ERROR_ACCESS_DENIED);
    if (isFolder || isLink) {
      // A folder or a link itself is never emptied or replaced.
      if (overwrite) return FailOpen(ERROR_FILE_EXISTS);
      if (DeletePending(st)) return FailOpen(ERROR_ACCESS_DENIED);
      if (Clashes(st, read, write, want.del, share)) return FailOpen(ERROR_SHARING_VIOLATION);
      const int flags = isLink ? O_PATH | O_NOFOLLOW | O_CLOEXEC
                               : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      fd = folder.fd >= 0 ? openat(folder.fd, base, flags) : open(host.c_str(), flags);
      if (fd < 0) return FailOpen(ErrorFromErrno(errno));
      if (fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        close(fd);  // swapped on the host meanwhile
        return FailOpen(ERROR_ACCESS_DENIED);
      }
      return NewHandle(fd, isLink ? Kind::kLink : Kind::kFolder, std::move(host), opened, want,
                       share, disposition == OPEN_ALWAYS);
    }
    if (!S_ISREG(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);  // no file of the machine's
    if (DeletePending(st)) return FailOpen(ERROR_ACCESS_DENIED);
    attrs = AttributesIn(folder.fd, host, st);
    // A read-only file is neither written nor replaced; a hidden or system one
    // is replaced only by a call that asks for those attributes again.
    if ((attrs & kRO) && (write || overwrite)) return FailOpen(ERROR_ACCESS_DENIED);
    if (overwrite && (attrs & (kHidden | kSystem) & ~asked)) return FailOpen(ERROR_ACCESS_DENIED);
    // Emptying the file writes it, whatever access the handle gets.
    if (Clashes(st, read, write || overwrite, want.del, share)) {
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
  return NewHandle(fd, Kind::kFile, std::move(host), opened, want, share,
                   existing && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS));
}

}  // namespace
}  // namespace standin

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  return OpenEntry(FromAnsi(name), access, share, disposition, flagsAndAttributes, templateFile);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  return OpenEntry(FromWide(name), access, share, disposition, flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD count, LPVOID overlapped) {
  if (count) *count = 0;
  FileHandle* f = Find(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // Synchronous reads only, and a count to tell how far they got.
  if (!count || overlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (f->kind != Kind::kFile) return Fail(ERROR_INVALID_FUNCTION);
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
  if (f->kind != Kind::kFile) return Fail(ERROR_INVALID_FUNCTION);
  if (!f->write) return Fail(ERROR_ACCESS_DENIED);
  if (bytes && !buffer) return Fail(ERROR_INVALID_USER_BUFFER);
  if (DWORD e = RoomForWrite(f->fd, f->host, bytes, false)) return Fail(e);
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
  // A link itself is held O_PATH, which the host won't set times through.
  if ((asks[0] == TimeAsk::kSet || asks[1] == TimeAsk::kSet) &&
      (f->kind == Kind::kLink
           ? utimensat(AT_FDCWD, f->host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0
           : futimens(f->fd, times) != 0)) {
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

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  FileHandle* f = Find(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!info) return Fail(ERROR_NOACCESS);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  memset(info, 0, sizeof *info);
  switch (f->kind) {
    case Kind::kLink:
      info->dwFileAttributes = AttributesOf(f->host, st);
      break;
    case Kind::kFolder:
    case Kind::kFile:
      info->dwFileAttributes = AttributesOfFd(f->fd, st);
      break;
  }
  // Listings report the last write time as the creation time too.
  info->ftCreationTime = FileTimeOf(st.st_mtim);
  info->ftLastAccessTime = FileTimeOf(st.st_atim);
  info->ftLastWriteTime = FileTimeOf(st.st_mtim);
  info->dwVolumeSerialNumber = static_cast<DWORD>(DriveOf(f->host, Current().root)) << 24;
  if (S_ISREG(st.st_mode)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
  }
  // The host counts a folder's subfolders among its links; the platform does not.
  info->nNumberOfLinks = S_ISREG(st.st_mode) ? static_cast<DWORD>(st.st_nlink) : 1;
  const uint64_t index = static_cast<uint64_t>(st.st_ino);
  info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size) {
  FileHandle* f = Find(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // Deletion at the last close is the one class the stand-in takes.
  if (infoClass != FileDispositionInfo || size < sizeof(FILE_DISPOSITION_INFO))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!info) return Fail(ERROR_NOACCESS);
  if (!f->del) return Fail(ERROR_ACCESS_DENIED);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return Fail(ErrorFromErrno(errno));
  const bool mark = static_cast<const FILE_DISPOSITION_INFO*>(info)->DeleteFile != 0;
  if (mark) {
    switch (f->kind) {
      case Kind::kLink:
        break;  // the link itself, whatever it leads to
      case Kind::kFolder: {
        if (f->host.size() == Current().root.size() + 2) return Fail(ERROR_ACCESS_DENIED);
        const int dir = openat(f->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return Fail(ErrorFromErrno(errno));
        bool empty = true;
        const bool read = ForEachName(dir, [&](const char*) { empty = false; });
        close(dir);
        if (!read) return Fail(ErrorFromErrno(errno));
        if (!empty) return Fail(ERROR_DIR_NOT_EMPTY);
        if (AttributesOfFd(f->fd, st) & kRO) return Fail(ERROR_ACCESS_DENIED);
        break;
      }
      case Kind::kFile:
        if (!(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);  // read-only
        break;
    }
  }
  MarkForDeletion(st, f->host, f->kind == Kind::kFolder, mark);
  return TRUE;
}
