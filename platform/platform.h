// The one platform header of the program and the setup library.
//
// The Windows build gets the platform's own SDK headers. The native build gets
// the stand-in machine (platform/standin/), which offers the same services under
// the same names and signatures, so that one source builds for both.
#pragma once

#ifdef _WIN32

#include <objbase.h>
#include <share.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <windows.h>

#else  // the stand-in

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define WINAPI
#define __cdecl
#define STDMETHODCALLTYPE

typedef int BOOL;
typedef unsigned char BYTE;
typedef BYTE BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint64_t ULONGLONG;
typedef unsigned int UINT;
typedef int32_t LONG;
// HRESULT is signed 32-bit, so the unsigned error literals below become negative when cast to it,
// and SUCCEEDED and FAILED need only look at the sign.
typedef LONG HRESULT;
typedef char CHAR;
// WCHAR is char16_t rather than wchar_t, which is 32 bits on most native hosts. This keeps it at
// one UTF-16 unit and lets u"" literals such as u"C:\\input.lnk" pass straight as LPCWSTR and
// LPCOLESTR.
typedef char16_t WCHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef const WCHAR* LPCOLESTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef void* LPOVERLAPPED;  // never given: reads and writes are synchronous
typedef void* HANDLE;
typedef void* HWND;
typedef void* HLOCAL;
typedef size_t SIZE_T;
// HMODULE points to an incomplete type, so a module handle is a distinct type from HANDLE and can
// only be passed or compared, never dereferenced.
struct StandinModule;
typedef StandinModule* HMODULE;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

// Both failure values are all-ones bit patterns. A HANDLE result is therefore tested against
// INVALID_HANDLE_VALUE (-1), which is distinct from a null pointer.
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFFu)
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_HIDDEN 0x02u
#define FILE_ATTRIBUTE_SYSTEM 0x04u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u

// CreateFileA: access, sharing, disposition and the flags the stand-in takes.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define DELETE 0x00010000u
#define SYNCHRONIZE 0x00100000u
// FILE_READ_DATA and FILE_LIST_DIRECTORY share the value 1: the same right, named for a file or
// for a folder.
#define FILE_READ_DATA 0x0001u
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
// Dispositions are plain numbers from 1 to 5, not bits, so exactly one is passed and they are
// never ORed together.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
// These flags sit in the high bits, so they can be ORed with the FILE_ATTRIBUTE_ values into
// CreateFile's single flagsAndAttributes argument without overlap.
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

// MOVEFILE_ values are separate bits and combine with OR in MoveFileEx's flags.
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x4u
#define MOVEFILE_WRITE_THROUGH 0x8u

// Special folder identifiers the stand-in's shell knows.
#define CSIDL_PROGRAMS 0x02
#define CSIDL_STARTMENU 0x0b
#define CSIDL_DESKTOPDIRECTORY 0x10
#define CSIDL_COMMON_STARTMENU 0x16
#define CSIDL_COMMON_PROGRAMS 0x17
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x19
#define CSIDL_APPDATA 0x1a
#define CSIDL_COMMON_APPDATA 0x23
#define CSIDL_WINDOWS 0x24
#define CSIDL_SYSTEM 0x25
#define CSIDL_PROGRAM_FILES 0x26
#define CSIDL_PROGRAM_FILES_COMMON 0x2b

// CP_ACP and CP_OEMCP select the process's code pages; CP_UTF8 names UTF-8 explicitly.
// MB_ERR_INVALID_CHARS makes a conversion fail on a bad byte sequence instead of substituting a
// character.
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x8u
#define WC_NO_BEST_FIT_CHARS 0x400u

// CompareStringOrdinal's results.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
// LPTR is LMEM_FIXED | LMEM_ZEROINIT, which is 0x40: a fixed block whose bytes start as zero.
#define LMEM_FIXED 0x00u
#define LMEM_ZEROINIT 0x40u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define CLSCTX_INPROC_SERVER 0x1u
// STGM_READ is zero, so reading is simply the absence of any write or share bits in the mode.
#define STGM_READ 0x0u

// The values dwPlatformId can take in the record GetVersionExA fills.
#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u

// S_FALSE is 1, a success that is not S_OK. Code that accepts any success uses SUCCEEDED rather
// than a comparison with S_OK.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// Every failure code has its top bit set, so after the cast each one is negative and FAILED holds
// for it.
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
// Both macros cast first, so an unsigned argument such as 0x80004005u still reads as negative.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// A Win32 error becomes a failure HRESULT in the 0x8007 facility, and only its low 16 bits are
// kept. ERROR_FILE_NOT_FOUND (2) becomes 0x80070002. ERROR_SUCCESS (0) stays 0, which is S_OK, and
// a value that is already negative as an HRESULT passes through unchanged. The argument is
// evaluated more than once.
#define HRESULT_FROM_WIN32(e) \
  ((HRESULT)(e) <= 0 ? ((HRESULT)(e)) : ((HRESULT)(((e)&0x0000FFFFu) | 0x80070000u)))

// Small positive codes set with SetLastError and read back with GetLastError.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_CALL_NOT_IMPLEMENTED 120u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_DIRECTORY 267u
#define ERROR_NOACCESS 998u
#define ERROR_INVALID_USER_BUFFER 1784u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// Share flag of the runtime's _fsopen: no restriction for other openers.
#define _SH_DENYNO 0x40

// The time is kept as two 32-bit halves, combined as (high << 32) | low. With 4-byte alignment
// instead of the 8 a uint64_t would bring, the listing and handle records keep the sizes asserted
// below.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The anonymous struct and the named one `u` give the same two halves. LowPart aliases the low
// half of QuadPart only on a little-endian host.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// cFileName holds at most MAX_PATH - 1 characters plus the terminating zero.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
// Worked sizes: one DWORD plus three 8-byte FILETIMEs plus four DWORDs make 44 bytes. Adding 260 +
// 14 chars gives 318, padded to 320. With 2-byte WCHARs it is 44 + 520 + 28 = 592.
static_assert(sizeof(WIN32_FIND_DATAA) == 320 && sizeof(WIN32_FIND_DATAW) == 592,
              "listing records");

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;
// One DWORD, three FILETIMEs and six DWORDs: 4 + 24 + 24 = 52 bytes.
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52, "handle information record");

// Classes of SetFileInformationByHandle; the stand-in takes FileDispositionInfo.
enum FILE_INFO_BY_HANDLE_CLASS {
  FileBasicInfo = 0,
  FileStandardInfo = 1,
  FileNameInfo = 2,
  FileRenameInfo = 3,
  FileDispositionInfo = 4,
};

// A nonzero DeleteFile marks the open file to be removed when its handle is closed. The record is
// one byte, and that byte count is passed as SetFileInformationByHandle's size.
struct FILE_DISPOSITION_INFO {
  BOOLEAN DeleteFile;
};

// The caller sets dwOSVersionInfoSize to the record's size before calling GetVersionExA. The size
// is what tells the plain record from the extended one.
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "plain version record");
// Worked sizes: five DWORDs (20) plus 128 chars make 148. The extended record adds three WORDs and
// two BYTEs (8), giving 156.
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "extended version record");

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2
// MaxCharSize is the longest character in bytes. LeadByte holds ranges of lead bytes as pairs,
// ended by a pair of zeros.
struct CPINFO {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
};
typedef CPINFO* LPCPINFO;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
// Equality is defined elsewhere; != is built on it, so the two can never disagree.
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// The destructors are protected and not virtual, so no interface pointer can be deleted. An
// object's lifetime ends only through Release, balanced against AddRef and the reference a
// creating call hands out.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// Each getter writes into a caller's buffer whose length cch is counted in characters, terminator
// included.
struct IShellLinkA : IUnknown {
  virtual HRESULT GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* fd, DWORD flags) = 0;
  virtual HRESULT GetDescription(LPSTR name, int cch) = 0;
  virtual HRESULT SetDescription(LPCSTR name) = 0;
  virtual HRESULT GetWorkingDirectory(LPSTR dir, int cch) = 0;
  virtual HRESULT SetWorkingDirectory(LPCSTR dir) = 0;
  virtual HRESULT GetArguments(LPSTR args, int cch) = 0;
  virtual HRESULT SetArguments(LPCSTR args) = 0;
  virtual HRESULT SetPath(LPCSTR file) = 0;

 protected:
  ~IShellLinkA() = default;
};

// The same methods in UTF-16, with cch counted in WCHAR units.
struct IShellLinkW : IUnknown {
  virtual HRESULT GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* fd, DWORD flags) = 0;
  virtual HRESULT GetDescription(LPWSTR name, int cch) = 0;
  virtual HRESULT SetDescription(LPCWSTR name) = 0;
  virtual HRESULT GetWorkingDirectory(LPWSTR dir, int cch) = 0;
  virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
  virtual HRESULT GetArguments(LPWSTR args, int cch) = 0;
  virtual HRESULT SetArguments(LPCWSTR args) = 0;
  virtual HRESULT SetPath(LPCWSTR file) = 0;

 protected:
  ~IShellLinkW() = default;
};

// Load reads a shortcut from the named file into the object and Save writes the object's state to
// one. The fuzzer relies on a successful Load being followed by a Save and a second Load that also
// succeed.
struct IPersistFile : IUnknown {
  virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;

 protected:
  ~IPersistFile() = default;
};

// The identifiers are defined elsewhere and compared with the operator== declared above.
extern const IID IID_IUnknown;
extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkA;
extern const IID IID_IShellLinkW;
extern const IID IID_IPersistFile;

// File system
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL DeleteFileA(LPCSTR path);
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
// The result is the length written without the terminator. If the buffer is too small, it is the
// size needed, terminator included, and nothing usable is written.
DWORD GetFullPathNameA(LPCSTR name, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// The same in UTF-16, names outside the code page included. `\\?\X:\...` is
// taken as it is (no `/`, `.` or `..`, trailing dots and spaces kept, no
// devices) and may be up to 32767 units long; any other path must be shorter
// than MAX_PATH (ERROR_FILENAME_EXCED_RANGE), a new folder's at most 248 units.
DWORD GetFileAttributesW(LPCWSTR path);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL DeleteFileW(LPCWSTR path);
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR path);
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// MoveFileW is MoveFileExW with no flags, so an existing target makes it fail unless
// MOVEFILE_REPLACE_EXISTING is given to the Ex form.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName);
// freeToCaller is the space the calling user may use, and totalFree is all the free space on the
// volume. Any of the three outputs may be left null.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
BOOL MoveFileA(LPCSTR existing, LPCSTR newName);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);

// Files, folders (FILE_FLAG_BACKUP_SEMANTICS) and links themselves
// (FILE_FLAG_OPEN_REPARSE_POINT) through handles. The stand-in takes the access
// rights GENERIC_READ, GENERIC_WRITE, DELETE, SYNCHRONIZE, FILE_READ_DATA and
// FILE_READ_ATTRIBUTES, no template file, and FILE_FLAG_SEQUENTIAL_SCAN besides;
// reads and writes are synchronous (no overlapped record) and need a count.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size);
// On success, *read may be less than bytes, and it is zero at the end of the file. Callers loop
// until they have the count they need.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, LPVOID overlapped);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write);
BOOL CloseHandle(HANDLE handle);

// Process and system
DWORD GetLastError();
void SetLastError(DWORD error);
int lstrcmpA(LPCSTR a, LPCSTR b);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// calls.cpp passes "kernel32.dll" on Windows to look up SetFileInformationByHandle and
// CompareStringOrdinal, then forwards to them when they are found.
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
BOOL GetVersionExA(LPOSVERSIONINFOA info);
DWORD GetTickCount();
// LPTR gives a zeroed block. LocalFree returns null when it succeeds and the block otherwise.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);
UINT GetACP();
BOOL GetCPInfo(UINT codePage, LPCPINFO info);
// With units (or bytes) zero, the call returns the size the output needs. A length of -1 converts
// up to and including the terminating zero.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR out, int units);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int units, LPSTR out, int bytes,
                        LPCSTR defaultChar, LPBOOL usedDefault);
// Whether the ANSI file calls read and write names in the ANSI code page (TRUE)
// or the OEM one. The stand-in's OEM code page is its ANSI one.
BOOL AreFileApisANSI();
// These switch which code page the ANSI file calls use for names; AreFileApisANSI reports the
// current choice.
void SetFileApisToOEM();
void SetFileApisToANSI();
// Compares UTF-16 units (ignoring case as name lookup does): CSTR_LESS_THAN,
// CSTR_EQUAL or CSTR_GREATER_THAN; a negative length means up to a zero unit.
int CompareStringOrdinal(LPCWCH a, int aUnits, LPCWCH b, int bUnits, BOOL ignoreCase);

// Shell
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

// Component runtime
HRESULT CoInitialize(LPVOID reserved);
// CoInitialize is the apartment-threaded form. A later call asking for a different model gets
// RPC_E_CHANGED_MODE.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();
// On success, *out holds the requested interface with one reference that the caller owns. Other
// interfaces come from QueryInterface and are released separately.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out);

// C runtime: open a file by a Windows path. Text modes store "\n" as CR LF.
FILE* _fsopen(const char* path, const char* mode, int shareFlag);

#endif

// ---- The platform calls of the library and the tool, in one table ----------------
//
// Every platform call the library and the tool make goes through one table of
// named entries, built in both builds from the list below: each entry has its
// name, its signature and the platform's own function as its default. Code calls
// `OS(GetFileAttributesA)(path)`, so the platform's name stays visible at the
// call; tests put their own functions into entries (to fail the Nth call,
// shorten a read, count calls or run a step between two calls) and restore them.
//
// The shell-link object's methods are entries too, as free functions taking the
// interface pointer first, so that a test can fail them on either platform.

HRESULT WINAPI IShellLinkW_QueryInterface(IShellLinkW* link, REFIID iid, void** out);
// Each wrapper forwards to the method of the same name on the pointer it is given. Only these
// W-side methods and two of IPersistFile's have entries. The fuzzer and other callers reach
// IShellLinkA and Load directly, bypassing the table.
ULONG WINAPI IShellLinkW_Release(IShellLinkW* link);
HRESULT WINAPI IShellLinkW_SetPath(IShellLinkW* link, LPCWSTR file);
HRESULT WINAPI IShellLinkW_SetWorkingDirectory(IShellLinkW* link, LPCWSTR dir);
HRESULT WINAPI IShellLinkW_SetDescription(IShellLinkW* link, LPCWSTR name);
HRESULT WINAPI IShellLinkW_SetArguments(IShellLinkW* link, LPCWSTR args);
HRESULT WINAPI IPersistFile_Save(IPersistFile* file, LPCOLESTR name, BOOL remember);
ULONG WINAPI IPersistFile_Release(IPersistFile* file);

// X(result, calling convention, name, (parameters), (arguments))
#define PLATFORM_CALLS(X)                                                                          \
  X(DWORD, WINAPI, GetFileAttributesW, (LPCWSTR path), (path))                                     \
  X(BOOL, WINAPI, SetFileAttributesW, (LPCWSTR path, DWORD attributes), (path, attributes))        \
  X(BOOL, WINAPI, DeleteFileW, (LPCWSTR path), (path))                                             \
  X(BOOL, WINAPI, CreateDirectoryW, (LPCWSTR path, LPSECURITY_ATTRIBUTES security),                \
    (path, security))                                                                              \
  X(BOOL, WINAPI, RemoveDirectoryW, (LPCWSTR path), (path))                                        \
  X(HANDLE, WINAPI, FindFirstFileW, (LPCWSTR pattern, LPWIN32_FIND_DATAW data), (pattern, data))   \
  X(BOOL, WINAPI, FindNextFileW, (HANDLE find, LPWIN32_FIND_DATAW data), (find, data))             \
  X(BOOL, WINAPI, FindClose, (HANDLE find), (find))                                                \
  X(DWORD, WINAPI, GetFullPathNameW, (LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR * filePart), \
    (name, size, buffer, filePart))                                                                \
  X(HANDLE, WINAPI, CreateFileW,                                                                   \
    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,   \
     DWORD flags, HANDLE templateFile),                                                            \
    (name, access, share, security, disposition, flags, templateFile))                             \
  X(BOOL, WINAPI, MoveFileExW, (LPCWSTR existing, LPCWSTR target, DWORD flags),                    \
    (existing, target, flags))                                                                     \
  X(BOOL, WINAPI, ReadFile,                                                                        \
    (HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED ov),                      \
    (file, buffer, bytes, read, ov))                                                               \
  X(BOOL, WINAPI, WriteFile,                                                                       \
    (HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, LPOVERLAPPED ov),                  \
    (file, buffer, bytes, written, ov))                                                            \
  X(BOOL, WINAPI, SetFileTime,                                                                     \
    (HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write),        \
    (file, creation, access, write))                                                               \
  X(BOOL, WINAPI, CloseHandle, (HANDLE handle), (handle))                                          \
  X(BOOL, WINAPI, GetFileInformationByHandle, (HANDLE file, LPBY_HANDLE_FILE_INFORMATION info),    \
    (file, info))                                                                                  \
  X(BOOL, WINAPI, SetFileInformationByHandle,                                                      \
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info, DWORD bytes),                  \
    (file, infoClass, info, bytes))                                                                \
  X(DWORD, WINAPI, GetLastError, (), ())                                                           \
  X(void, WINAPI, SetLastError, (DWORD error), (error))                                            \
  X(UINT, WINAPI, GetWindowsDirectoryA, (LPSTR buffer, UINT size), (buffer, size))                 \
  X(UINT, WINAPI, GetWindowsDirectoryW, (LPWSTR buffer, UINT size), (buffer, size))                \
  X(HMODULE, WINAPI, GetModuleHandleA, (LPCSTR name), (name))                                      \
  X(HMODULE, WINAPI, GetModuleHandleW, (LPCWSTR name), (name))                                     \
  X(DWORD, WINAPI, GetModuleFileNameA, (HMODULE module, LPSTR buffer, DWORD size),                 \
    (module, buffer, size))                                                                        \
  X(DWORD, WINAPI, GetModuleFileNameW, (HMODULE module, LPWSTR buffer, DWORD size),                \
    (module, buffer, size))                                                                        \
  X(BOOL, WINAPI, GetVersionExA, (LPOSVERSIONINFOA info), (info))                                  \
  X(DWORD, WINAPI, GetTickCount, (), ())                                                           \
  X(HLOCAL, WINAPI, LocalAlloc, (UINT flags, SIZE_T bytes), (flags, bytes))                        \
  X(HLOCAL, WINAPI, LocalFree, (HLOCAL mem), (mem))                                                \
  X(UINT, WINAPI, GetACP, (), ())                                                                  \
  X(BOOL, WINAPI, GetCPInfo, (UINT codePage, LPCPINFO info), (codePage, info))                     \
  X(BOOL, WINAPI, AreFileApisANSI, (), ())                                                         \
  X(int, WINAPI, MultiByteToWideChar,                                                              \
    (UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR out, int units),                   \
    (codePage, flags, text, bytes, out, units))                                                    \
  X(int, WINAPI, WideCharToMultiByte,                                                              \
    (UINT codePage, DWORD flags, LPCWSTR text, int units, LPSTR out, int bytes,                    \
     LPCSTR defaultChar, LPBOOL usedDefault),                                                      \
    (codePage, flags, text, units, out, bytes, defaultChar, usedDefault))                          \
  X(int, WINAPI, CompareStringOrdinal,                                                             \
    (LPCWCH a, int aUnits, LPCWCH b, int bUnits, BOOL ignoreCase),                                 \
    (a, aUnits, b, bUnits, ignoreCase))                                                            \
  X(BOOL, WINAPI, SHGetSpecialFolderPathA, (HWND owner, LPSTR path, int csidl, BOOL create),       \
    (owner, path, csidl, create))                                                                  \
  X(BOOL, WINAPI, SHGetSpecialFolderPathW, (HWND owner, LPWSTR path, int csidl, BOOL create),      \
    (owner, path, csidl, create))                                                                  \
  X(HRESULT, WINAPI, CoInitialize, (LPVOID reserved), (reserved))                                  \
  X(void, WINAPI, CoUninitialize, (), ())                                                          \
  X(HRESULT, WINAPI, CoCreateInstance,                                                             \
    (REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID * out),                    \
    (clsid, outer, context, iid, out))                                                             \
  X(HRESULT, WINAPI, IShellLinkW_QueryInterface, (IShellLinkW * link, REFIID iid, void** out),     \
    (link, iid, out))                                                                              \
  X(ULONG, WINAPI, IShellLinkW_Release, (IShellLinkW * link), (link))                              \
  X(HRESULT, WINAPI, IShellLinkW_SetPath, (IShellLinkW * link, LPCWSTR file), (link, file))        \
  X(HRESULT, WINAPI, IShellLinkW_SetWorkingDirectory, (IShellLinkW * link, LPCWSTR dir),           \
    (link, dir))                                                                                   \
  X(HRESULT, WINAPI, IShellLinkW_SetDescription, (IShellLinkW * link, LPCWSTR name), (link, name)) \
  X(HRESULT, WINAPI, IShellLinkW_SetArguments, (IShellLinkW * link, LPCWSTR args), (link, args))   \
  X(HRESULT, WINAPI, IPersistFile_Save, (IPersistFile * file, LPCOLESTR name, BOOL remember),      \
    (file, name, remember))                                                                        \
  X(ULONG, WINAPI, IPersistFile_Release, (IPersistFile * file), (file))                            \
  X(FILE*, __cdecl, _fsopen, (const char* path, const char* mode, int shareFlag),                  \
    (path, mode, shareFlag))

namespace platform {

// The table: one pointer per call, each of its call's type.
struct Calls {
#define PLATFORM_CALL_POINTER(ret, cc, name, params, args) ret(cc* name) params;
  PLATFORM_CALLS(PLATFORM_CALL_POINTER)
#undef PLATFORM_CALL_POINTER
};

// The entries the library calls through, and the platform's own functions.
extern Calls g_calls;
// kPlatformCalls takes each entry as &::name, so every listed name must be a global function with
// exactly the listed signature. On Windows calls.cpp redirects two of them by #define to fallbacks
// that look them up at run time. RestoreCalls copies this whole table back over g_calls.
extern const Calls kPlatformCalls;

// The calls by number, in the list's order, and their names.
enum class Call {
// The enumerators follow the list's order, so Call::GetFileAttributesW is 0. Count equals the
// number of entries and sizes kCallNames, so kCallNames[static_cast<int>(Call::X)] is "X".
#define PLATFORM_CALL_ID(ret, cc, name, params, args) name,
  PLATFORM_CALLS(PLATFORM_CALL_ID)
#undef PLATFORM_CALL_ID
      Count
};
// Adding a line to PLATFORM_CALLS updates the pointer struct, the defaults, the enumeration and
// the names together, and keeps them in step.
extern const char* const kCallNames[static_cast<int>(Call::Count)];

// Puts the platform's own function back into every entry.
void RestoreCalls();

}  // namespace platform

// OS(ReadFile)(h, buf, n, &got, nullptr) calls whatever function the ReadFile entry currently
// holds. A test that replaces an entry changes it for every caller, because g_calls is one global,
// and it calls RestoreCalls afterwards. A name not in PLATFORM_CALLS does not compile here.
#define OS(name) (::platform::g_calls.name)
