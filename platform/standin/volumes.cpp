// Free space of the machine's drives: GetDiskFreeSpaceExA, and the limit a
// test gives a drive (SetFreeSpace).
//
// A drive without a limit reports what the host's file system has. A limited
// drive has a capacity: the bytes its files held when the limit was set plus
// the free space given. Its files' sizes are added up whenever data is about
// to grow (a walk of the drive: limits are for small test trees), and a write
// that would pass the capacity fails whole with ERROR_DISK_FULL, as the
// platform's file systems refuse a write they can't place. Sizes count bytes,
// not clusters, so that a test can tell exactly where the limit lies.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/standin/internal.h"

namespace standin {
namespace {

// Bytes of the files below the folder open as dir (closed here); links are
// not followed.
long long FolderUsage(int dir) {
  long long total = 0;
  ForEachName(dir, [&](const char* name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISREG(st.st_mode)) {
      total += st.st_size;
    } else if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += FolderUsage(sub);
    }
  });
  close(dir);
  return total;
}

long long DriveUsage(char drive) {
  const std::string host = Current().root + "/" + drive;
  const int dir = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return dir < 0 ? 0 : FolderUsage(dir);
}

void Put(PULARGE_INTEGER out, unsigned long long value) {
  if (out) out->QuadPart = value;
}

}  // namespace

DWORD RoomFor(const std::string& host, long long growth) {
  const Machine& m = Current();
  if (m.capacity.empty() || growth <= 0) return 0;
  const auto it = m.capacity.find(DriveOf(host, m.root));
  if (it == m.capacity.end()) return 0;
  return DriveUsage(it->first) + growth > it->second ? ERROR_DISK_FULL : 0;
}

DWORD RoomForWrite(int fd, const std::string& host, size_t bytes, bool append) {
  if (Current().capacity.empty() || bytes == 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  const off_t at = append ? st.st_size : lseek(fd, 0, SEEK_CUR);
  if (at < 0) return ErrorFromErrno(errno);
  return RoomFor(host, static_cast<long long>(at) + static_cast<long long>(bytes) - st.st_size);
}

void SetFreeSpace(char drive, long long bytes) {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  const std::string key = std::string("capacity.") + drive;
  SetSetting(key, bytes < 0 ? "" : std::to_string(DriveUsage(drive) + bytes));
}

}  // namespace standin

using namespace standin;

namespace {

BOOL FreeSpace(const CallerPath& directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
               PULARGE_INTEGER totalFree) {
  std::string host;
  bool existing = false;
  struct stat st;
  // No folder given: the current directory's drive.
  DWORD e = directory.error;
  if (!e) e = Resolve(directory.given ? directory.text : "\\", &host, &existing, &st);
  if (e) {
    SetError(e);
    return FALSE;
  }
  if (!existing || !S_ISDIR(st.st_mode)) {
    SetError(existing ? ERROR_DIRECTORY : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const Machine& m = Current();
  const auto limit = m.capacity.find(DriveOf(host, m.root));
  if (limit != m.capacity.end()) {
    const long long used = DriveUsage(limit->first);
    const unsigned long long left =
        used < limit->second ? static_cast<unsigned long long>(limit->second - used) : 0;
    Put(freeToCaller, left);
    Put(total, static_cast<unsigned long long>(limit->second));
    Put(totalFree, left);
    return TRUE;
  }
  struct statvfs vfs;
  if (statvfs(host.c_str(), &vfs) != 0) {
    SetError(ErrorFromErrno(errno));
    return FALSE;
  }
  // What the host lets this user have, for both free counts, as Wine reports it.
  const unsigned long long unit = vfs.f_frsize;
  Put(freeToCaller, unit * vfs.f_bavail);
  Put(total, unit * vfs.f_blocks);
  Put(totalFree, unit * vfs.f_bavail);
  return TRUE;
}

}  // namespace

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  return FreeSpace(FromAnsi(directory), freeToCaller, total, totalFree);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  return FreeSpace(FromWide(directory), freeToCaller, total, totalFree);
}
