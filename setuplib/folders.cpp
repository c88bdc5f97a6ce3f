// Entries opened by handle: what removal and copying hold while they work below
// a folder, and file identity for telling two spellings of one folder apart.
#include "setuplib/internal.h"

namespace setuplib {
namespace {

// Folders open only with this flag; a link at the end is opened as itself.
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT;
// Others may read and write what is held, but not rename or remove it. (A
// handle with no access to data or deletion shares everything, whatever it
// says.)
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

Entry Kind(DWORD attrs) {
  if (IsLink(attrs)) return Entry::kLink;
  return IsFolder(attrs) ? Entry::kFolder : Entry::kFile;
}

// Opens path and, with `ask`, asks the handle what it opened. A folder is
// checked by its name too: some platforms open what a link leads to even when
// asked for the link itself, and only the name's attributes tell.
Entry OpenWith(const WCHAR* path, DWORD access, DWORD flags, bool ask, Held* out) {
  *out = Held{};
  out->handle = OS(CreateFileW)(path, access, kHoldShare, nullptr, OPEN_EXISTING,
                                flags | kFolderFlags, nullptr);
  if (out->handle == INVALID_HANDLE_VALUE) {
    const DWORD error = OS(GetLastError)();
    out->what = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? Entry::kMissing
                                                                                 : Entry::kUnopened;
    return out->what;
  }
  if (!ask) return out->what = Entry::kFile;
  BY_HANDLE_FILE_INFORMATION info;
  if (!OS(GetFileInformationByHandle)(out->handle, &info)) {
    LetGo(out);
    return out->what = Entry::kUnopened;
  }
  out->attrs = info.dwFileAttributes;
  out->id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  out->what = Kind(info.dwFileAttributes);
  if (out->what == Entry::kFolder && (flags & kNoFollow)) {
    const DWORD named = OS(GetFileAttributesW)(path);
    if (named != INVALID_FILE_ATTRIBUTES && IsLink(named)) {
      out->attrs = named;
      out->what = Entry::kLink;
    }
  }
  return out->what;
}

bool SetDeleted(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return OS(SetFileInformationByHandle)(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// Whether a failed deletion by handle means the platform has none.
bool NotOffered(DWORD error) {
  return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_NOT_SUPPORTED;
}

bool DeleteByPath(const WCHAR* path, DWORD attrs) {
  return IsFolder(attrs) ? OS(RemoveDirectoryW)(path) != 0 : OS(DeleteFileW)(path) != 0;
}

}  // namespace

Entry OpenFileToRemove(const WCHAR* path, DWORD attrs, Held* out) {
  // What it is matters not: whatever has the name now goes as itself.
  const Entry what = OpenWith(path, DELETE, kNoFollow, false, out);
  out->attrs = attrs & ~DWORD{FILE_ATTRIBUTE_DIRECTORY};
  return what;
}

Entry HoldFolder(const WCHAR* path, bool follow, Held* out) {
  // Listing and reading attributes is all it asks, so a folder on a medium
  // that can't be written is held too; listing access is what makes the
  // platform refuse others who would rename or remove it.
  const Entry what =
      OpenWith(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, follow ? 0 : kNoFollow, true, out);
  if (what != Entry::kFolder) LetGo(out);
  return what;
}

void LetGo(Held* held) {
  if (held->handle == INVALID_HANDLE_VALUE) return;
  const DWORD error = OS(GetLastError)();
  OS(CloseHandle)(held->handle);
  held->handle = INVALID_HANDLE_VALUE;
  OS(SetLastError)(error);
}

bool IdentityOf(const WCHAR* path, FileId* id) {
  Held held;
  const Entry what = OpenWith(path, FILE_READ_ATTRIBUTES, 0, true, &held);
  LetGo(&held);
  if (what == Entry::kMissing || what == Entry::kUnopened) return false;
  *id = held.id;
  return true;
}

bool DeleteHeld(const WCHAR* path, Held* held) {
  const DWORD attrs = held->attrs;
  // Through the handle where the platform offers it, else by the path.
  bool byPath = false;
  auto attempt = [&] {
    if (!byPath && SetDeleted(held->handle)) return true;
    if (!byPath && NotOffered(OS(GetLastError)())) {
      byPath = true;
      LetGo(held);
    }
    return byPath && DeleteByPath(path, attrs);
  };
  bool gone = attempt();
  if (!gone && OS(GetLastError)() == ERROR_ACCESS_DENIED && (attrs & FILE_ATTRIBUTE_READONLY)) {
    // Read-only stands in the way: cleared, every other attribute kept, and
    // put back when the deletion still fails.
    const DWORD keep = attrs & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (OS(SetFileAttributesW)(path, keep ? keep : FILE_ATTRIBUTE_NORMAL)) {
      gone = attempt();
      if (!gone) {
        const DWORD error = OS(GetLastError)();
        OS(SetFileAttributesW)(path, attrs & kSettableAttributes);
        OS(SetLastError)(error);
      }
    }
  }
  LetGo(held);
  return gone;
}

}  // namespace setuplib
