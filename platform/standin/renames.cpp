// Renames: MoveFileExA and MoveFileA, and the renames recorded for the next
// restart.
//
// A rename on one drive is one host rename; the entry keeps its attributes and
// identity, and a link is renamed as itself. Across drives (each drive is a
// folder of the machine root, so the host could rename across them) a file is
// copied and its source deleted when the caller allows it; a folder never
// moves. The sharing rules are the platform's: a rename opens the source for
// deleting, so a holder that refuses to share deleting stands in its way (32),
// and an existing target is replaced only while nobody holds it open at all (5).
//
// The platform records a rename for the restart in the registry value
// PendingFileRenameOperations, as pairs of NT paths (`\??\C:\...`; an empty
// target for a deletion, a `!` before a target that may be replaced). The
// stand-in keeps the same pairs in the file `pending-renames` of the machine
// root, two lines a pair in UTF-8, and Restart() carries them out.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

constexpr char kPendingFile[] = "pending-renames";
constexpr DWORD kFlagsTaken = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED |
                              MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_WRITE_THROUGH;

BOOL Fail(DWORD error) {
  SetError(error);
  return FALSE;
}

std::string PendingPath() { return Current().root + "/" + kPendingFile; }

// Whether an existing entry (lstat'ed into st) is a folder to a rename: a
// folder, or a link that leads to one.
bool IsFolderEntry(const std::string& host, const struct stat& st) {
  return S_ISDIR(st.st_mode) ||
         (S_ISLNK(st.st_mode) && (AttributesOf(host, st) & FILE_ATTRIBUTE_DIRECTORY));
}

// The last component of a Windows path as a host name, as the file calls
// read it; "" when there is none.
std::string LastName(const std::string& windowsPath) {
  FilePath read;
  if (ReadFilePath(windowsPath, &read) != 0 || read.comps.empty()) return "";
  return read.comps.back();
}

// Renames the host entry from to to; `replace` lets an existing target go.
// errno on failure.
bool HostRename(const std::string& from, const std::string& to, bool replace) {
  if (replace) return rename(from.c_str(), to.c_str()) == 0;
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The recorded pairs, in UTF-8 as kept.
bool ReadPending(std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  std::ifstream in(PendingPath(), std::ios::binary);
  if (!in) return true;  // none recorded
  std::string from, to;
  while (std::getline(in, from) && std::getline(in, to)) out->emplace_back(from, to);
  return !in.bad();
}

// Appends a pair (core text); an error value, or 0.
DWORD Record(const std::string& from, const std::string& to) {
  if (!Current().renamesWritable) return ERROR_ACCESS_DENIED;
  const std::string text = from + "\n" + to + "\n";
  const int fd = open(PendingPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return ErrorFromErrno(errno);
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int err = errno;
  close(fd);
  return ok ? 0 : ErrorFromErrno(err);
}

// The NT form the platform records of a path: its full form, or the names
// of a \\?\ path as they are. A control character names no file, and would
// break the list's lines.
DWORD NtPath(const CallerPath& path, bool wide, std::string* out) {
  if (path.error) return path.error;
  std::string full;
  if (IsLiteralPath(path.text)) {
    full = path.text.substr(4);
  } else if (DWORD e = FullPath(path.text, wide, &full)) {
    return e;
  }
  for (unsigned char c : full)
    if (c < 32) return ERROR_INVALID_NAME;
  *out = "\\??\\" + full;
  return 0;
}

// A file copied across drives, then its source deleted; the move stands even
// when the source can't go, as on the platform.
BOOL CopyAcross(const CallerPath& existing, const CallerPath& newName, bool replace) {
  if (!CopyEntry(existing, newName, replace ? FALSE : TRUE)) return FALSE;
  DeleteEntry(existing);
  SetError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PendingRenames() {
  std::vector<std::pair<std::string, std::string>> kept, out;
  ReadPending(&kept);
  for (const auto& pair : kept) {
    std::string from, to;
    if (Utf8ToAnsi(pair.first, &from) && Utf8ToAnsi(pair.second, &to)) out.emplace_back(from, to);
  }
  return out;
}

void SetPendingRenamesWritable(bool writable) {
  SetSetting("renames.writable", writable ? "1" : "0");
}

namespace {

// An NT path of the list as the file calls take it: the same names, as they are.
std::string FromNt(const std::string& nt) {
  return nt.compare(0, 4, "\\??\\") == 0 ? "\\\\?\\" + nt.substr(4) : nt;
}

}  // namespace

bool Restart() {
  std::vector<std::pair<std::string, std::string>> pairs;
  ReadPending(&pairs);
  unlink(PendingPath().c_str());
  bool all = true;
  // Nothing is held open at boot: no sharing rule applies, and a read-only
  // file is deleted as any other.
  for (const auto& pair : pairs) {
    std::string host;
    bool existing = false;
    struct stat st;
    if (Resolve(FromNt(pair.first), &host, &existing, &st, LastLink::kKeep) != 0 || !existing) {
      all = false;
      continue;
    }
    if (pair.second.empty()) {
      const bool gone = S_ISDIR(st.st_mode) ? rmdir(host.c_str()) == 0 : unlink(host.c_str()) == 0;
      all = all && gone;
      continue;
    }
    const bool replace = pair.second[0] == '!';
    const std::string to = FromNt(pair.second.substr(replace ? 1 : 0));
    std::string target;
    bool taken = false;
    struct stat targetSt;
    if (Resolve(to, &target, &taken, &targetSt, LastLink::kKeep, Expect::kNew) != 0 ||
        DriveOf(target, Current().root) != DriveOf(host, Current().root) ||
        (taken && (!replace || IsFolderEntry(target, targetSt)))) {
      all = false;
      continue;
    }
    if (!HostRename(host, target, taken)) {
      all = false;
      continue;
    }
    MovedOnHost(host, target);
  }
  return all;
}

}  // namespace standin

using namespace standin;

namespace standin {
namespace {

BOOL MoveEntry(const CallerPath& existing, const CallerPath& newName, DWORD flags, bool wide) {
  if (flags & ~kFlagsTaken) return Fail(ERROR_INVALID_PARAMETER);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // Only recorded: nothing is looked at now.
    if ((flags & MOVEFILE_COPY_ALLOWED) || !existing.given) return Fail(ERROR_INVALID_PARAMETER);
    std::string from, to;
    if (DWORD e = NtPath(existing, wide, &from)) return Fail(e);
    if (newName.given && (newName.error || !newName.text.empty())) {
      if (DWORD e = NtPath(newName, wide, &to)) return Fail(e);
      if (replace) to.insert(0, "!");
    }
    if (DWORD e = Record(from, to)) return Fail(e);
    return TRUE;
  }
  if (!existing.given) return Fail(ERROR_INVALID_PARAMETER);
  if (!newName.given) return DeleteEntry(existing);  // no new name: the file goes
  if (existing.error) return Fail(existing.error);
  if (newName.error) return Fail(newName.error);

  // The source as itself, a link included.
  std::string src;
  bool srcExists = false;
  struct stat srcSt;
  if (DWORD e = Resolve(existing.text, &src, &srcExists, &srcSt, LastLink::kKeep)) return Fail(e);
  if (!srcExists) return Fail(ERROR_FILE_NOT_FOUND);
  const std::string& root = Current().root;
  if (src.size() == root.size() + 2) return Fail(ERROR_ACCESS_DENIED);  // a drive's root
  if (DeletePending(srcSt)) return Fail(ERROR_ACCESS_DENIED);
  // Renaming opens the source for deleting, sharing everything.
  if (Clashes(srcSt, false, false, true, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return Fail(ERROR_SHARING_VIOLATION);

  // The target as a name: a link there is replaced, not followed.
  std::string dst;
  bool dstExists = false;
  struct stat dstSt;
  if (DWORD e = Resolve(newName.text, &dst, &dstExists, &dstSt, LastLink::kKeep, Expect::kNew))
    return Fail(e);
  const bool sameEntry = dstExists && dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino;
  if (sameEntry && dst == src) {
    // The same name, perhaps in another letter case: the new spelling stays.
    const std::string name = LastName(newName.text);
    if (name.empty()) return Fail(ERROR_INVALID_NAME);
    const std::string spelled = src.substr(0, src.rfind('/') + 1) + name;
    if (spelled == src) return TRUE;
    if (rename(src.c_str(), spelled.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    MovedOnHost(src, spelled);
    return TRUE;
  }
  if (dstExists) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    if (IsFolderEntry(dst, dstSt) || DeletePending(dstSt)) return Fail(ERROR_ACCESS_DENIED);
    // A read-only file is never replaced, nor one that anybody holds open.
    if (!S_ISLNK(dstSt.st_mode) && !(dstSt.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
    if (HeldOpen(dstSt)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (DriveOf(dst, root) != DriveOf(src, root)) {
    if (!S_ISREG(srcSt.st_mode) || !(flags & MOVEFILE_COPY_ALLOWED))
      return Fail(ERROR_NOT_SAME_DEVICE);
    return CopyAcross(existing, newName, replace);
  }
  // Two names of one file: the host would keep both.
  if (sameEntry) {
    if (unlink(src.c_str()) != 0) return Fail(ErrorFromErrno(errno));
    MovedOnHost(src, dst);
    return TRUE;
  }
  // The host renames a folder over a file only once the file is gone.
  if (dstExists && S_ISDIR(srcSt.st_mode) && unlink(dst.c_str()) != 0)
    return Fail(ErrorFromErrno(errno));
  if (!HostRename(src, dst, dstExists)) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);  // made meanwhile
    return Fail(ErrorFromErrno(errno));
  }
  MovedOnHost(src, dst);
  return TRUE;
}

}  // namespace
}  // namespace standin

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  return MoveEntry(FromAnsi(existing), FromAnsi(newName), flags, false);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  return MoveEntry(FromWide(existing), FromWide(newName), flags, true);
}

BOOL MoveFileA(LPCSTR existing, LPCSTR newName) {
  return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) {
  return MoveFileExW(existing, newName, MOVEFILE_COPY_ALLOWED);
}
