// The machine in use: its host folder, its settings file and the layout of a new one.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

// Name of the settings file in the machine's host root. Save replaces it through a ".new" sibling,
// and UseMachine reads it back.
const char kSettingsFile[] = "machine.ini";

// The one machine the process uses. Current fills it on first use from STANDIN_ROOT. CreateMachine
// and UseMachine swap a new one in and put the previous copy back when they fail.
Machine g_machine;
// True once g_machine holds a loaded machine. CreateMachine and UseMachine set it before
// converting paths, because those conversions use the machine's code page.
bool g_ready = false;
// Each thread keeps its own error code, written by SetError and SetLastError and read by
// GetLastError.
thread_local DWORD t_lastError = 0;

// Pairs a name accepted by the "release" key with the full set of version fields it stands for.
struct NamedRelease {
  const char* name;
  Release release;
};

Release MakeRelease(DWORD platformId, DWORD major, DWORD minor, DWORD build, const char* csd,
                    WORD spMajor, WORD spMinor, bool extended) {
  Release r;
  r.platformId = platformId;
  r.major = major;
  r.minor = minor;
  r.build = build;
  r.csd = csd;
  r.spMajor = spMajor;
  r.spMinor = spMinor;
  r.extended = extended;
  return r;
}

// Built once, on the first call, as a function-local static. Read gives a release's name only when
// every field matches an entry exactly. Changing any single release.* key therefore makes
// "release" read as "".
const std::vector<NamedRelease>& Releases() {
  const DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
  const DWORD kNt = VER_PLATFORM_WIN32_NT;
  static const std::vector<NamedRelease> releases = {
      {"95", MakeRelease(k9x, 4, 0, 950, " ", 0, 0, false)},
      {"98", MakeRelease(k9x, 4, 10, 1998, " ", 0, 0, false)},
      {"98se", MakeRelease(k9x, 4, 10, 2222, " A ", 0, 0, false)},
      {"me", MakeRelease(k9x, 4, 90, 3000, " ", 0, 0, false)},
      {"nt4", MakeRelease(kNt, 4, 0, 1381, "Service Pack 5", 5, 0, false)},
      {"nt4sp6", MakeRelease(kNt, 4, 0, 1381, "Service Pack 6", 6, 0, true)},
      {"2000", MakeRelease(kNt, 5, 0, 2195, "Service Pack 4", 4, 0, true)},
      {"xp", MakeRelease(kNt, 5, 1, 2600, "Service Pack 3", 3, 0, true)},
      {"2003", MakeRelease(kNt, 5, 2, 3790, "Service Pack 2", 2, 0, true)},
      {"vista", MakeRelease(kNt, 6, 0, 6002, "Service Pack 2", 2, 0, true)},
      {"7", MakeRelease(kNt, 6, 1, 7601, "Service Pack 1", 1, 0, true)},
      {"10", MakeRelease(kNt, 10, 0, 19045, "", 0, 0, true)},
  };
  return releases;
}

// Every field must agree, the csd string included, for Read to report a name.
bool SameRelease(const Release& a, const Release& b) {
  return a.platformId == b.platformId && a.major == b.major && a.minor == b.minor &&
         a.build == b.build && a.csd == b.csd && a.spMajor == b.spMajor && a.spMinor == b.spMinor &&
         a.extended == b.extended;
}

// A full Windows path: a drive letter, a colon and a backslash.
bool IsFullPath(const std::string& path) {
  // Only the first three characters are checked. "c:\\" passes, while "C:/x" and "\\\\server"
  // fail. Nothing after the backslash is examined.
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

// Accepts plain decimal digits only, with no sign or spaces, and an empty string fails. Leading
// zeros are allowed, so "007" gives 7. Each digit is compared with max as soon as it is added, so
// "65536" with max 65535 fails at the last digit.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* out) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > max) return false;
  }
  *out = value;
  return true;
}

// "folder.17" -> 0x17.
bool ParseFolderKey(const std::string& key, int* csidl) {
  // The rest of the key must be one to four hex digits in either case. "folder.1A" and "folder.1a"
  // both give 0x1a. A key shorter than the prefix fails the compare.
  const std::string prefix = "folder.";
  if (key.compare(0, prefix.size(), prefix) != 0) return false;
  std::string hex = key.substr(prefix.size());
  if (hex.empty() || hex.size() > 4) return false;
  int value = 0;
  for (char c : hex) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  *csidl = value;
  return true;
}

// Inverse of ParseFolderKey, in lowercase hex with at least two digits: 0x5 becomes "folder.05"
// and 0x1a becomes "folder.1a".
std::string FolderKey(int csidl) {
  char key[16];
  std::snprintf(key, sizeof key, "folder.%02x", static_cast<unsigned>(csidl));
  return key;
}

// "capacity.C": the most bytes the files of a drive may take.
bool IsCapacityKey(const std::string& key) {
  // The letter must be uppercase. "capacity.c" is not a capacity key, so Apply rejects it as
  // unknown.
  return key.size() == 10 && key.compare(0, 9, "capacity.") == 0 && key[9] >= 'A' && key[9] <= 'Z';
}

bool SupportedCodePage(unsigned long long cp) {
  return cp == 1252 || cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

// Sets one key on m. Windows paths come in the machine's code page.
bool Apply(Machine& m, const std::string& key, const std::string& value) {
  // Each branch validates before it writes, so a false return leaves m as it was. Unknown keys
  // also return false.
  unsigned long long n = 0;
  int csidl = 0;
  if (key == "windows") {
    if (!IsFullPath(value)) return false;
    m.windowsDir = value;
  } else if (key == "codepage") {
    if (!ParseNumber(value, 65535, &n) || !SupportedCodePage(n)) return false;
    m.codePage = static_cast<UINT>(n);
  } else if (key == "cwd") {
    if (!IsFullPath(value)) return false;
    m.currentDir = value;
  } else if (key == "program") {
    if (!IsFullPath(value)) return false;
    m.program = value;
  } else if (key == "release") {
    if (!ReleaseByName(value, &m.release)) return false;
  } else if (key == "release.platform") {
    // Platform ids 0 to 2 are accepted.
    if (!ParseNumber(value, 2, &n)) return false;
    m.release.platformId = static_cast<DWORD>(n);
  } else if (key == "release.major") {
    if (!ParseNumber(value, 0xFFFFFFFFu, &n)) return false;
    m.release.major = static_cast<DWORD>(n);
  } else if (key == "release.minor") {
    if (!ParseNumber(value, 0xFFFFFFFFu, &n)) return false;
    m.release.minor = static_cast<DWORD>(n);
  } else if (key == "release.build") {
    if (!ParseNumber(value, 0xFFFFFFFFu, &n)) return false;
    m.release.build = static_cast<DWORD>(n);
  } else if (key == "release.csd") {
    if (value.size() >= 128) return false;  // szCSDVersion holds 127 bytes
    m.release.csd = value;
  } else if (key == "release.spmajor") {
    if (!ParseNumber(value, 0xFFFF, &n)) return false;
    m.release.spMajor = static_cast<WORD>(n);
  } else if (key == "release.spminor") {
    if (!ParseNumber(value, 0xFFFF, &n)) return false;
    m.release.spMinor = static_cast<WORD>(n);
  } else if (key == "release.extended") {
    if (value != "0" && value != "1") return false;
    m.release.extended = value == "1";
  } else if (ParseFolderKey(key, &csidl)) {
    // An empty value is stored as an entry, not erased. It marks the folder as absent, as LayOut
    // does for shared folders on 9x releases, and Save writes it out as "folder.xx=".
    if (!value.empty() && !IsFullPath(value)) return false;
    m.folders[csidl] = value;
  } else if (key == "renames.writable") {
    if (value != "0" && value != "1") return false;
    m.renamesWritable = value == "1";
  } else if (IsCapacityKey(key)) {
    const char drive = key[9];
    // An empty value removes the drive's limit. Otherwise the limit is at most 2^62 bytes.
    if (value.empty()) {
      m.capacity.erase(drive);
    } else {
      if (!ParseNumber(value, 1ull << 62, &n)) return false;
      m.capacity[drive] = static_cast<long long>(n);
    }
  } else {
    return false;
  }
  return true;
}

// Inverse of Apply, used by Save and GetSetting. Numbers come out in decimal and booleans as "0"
// or "1". It returns "" for unknown keys, for missing folders or capacities, and for a release
// matching no named entry.
std::string Read(const Machine& m, const std::string& key) {
  int csidl = 0;
  if (key == "windows") return m.windowsDir;
  if (key == "codepage") return std::to_string(m.codePage);
  if (key == "cwd") return m.currentDir;
  if (key == "program") return m.program;
  if (key == "release") {
    for (const NamedRelease& r : Releases()) {
      if (SameRelease(r.release, m.release)) return r.name;
    }
    return "";
  }
  if (key == "release.platform") return std::to_string(m.release.platformId);
  if (key == "release.major") return std::to_string(m.release.major);
  if (key == "release.minor") return std::to_string(m.release.minor);
  if (key == "release.build") return std::to_string(m.release.build);
  if (key == "release.csd") return m.release.csd;
  if (key == "release.spmajor") return std::to_string(m.release.spMajor);
  if (key == "release.spminor") return std::to_string(m.release.spMinor);
  if (key == "release.extended") return m.release.extended ? "1" : "0";
  if (key == "renames.writable") return m.renamesWritable ? "1" : "0";
  if (IsCapacityKey(key)) {
    auto it = m.capacity.find(key[9]);
    return it == m.capacity.end() ? "" : std::to_string(it->second);
  }
  if (ParseFolderKey(key, &csidl)) {
    auto it = m.folders.find(csidl);
    return it == m.folders.end() ? "" : it->second;
  }
  return "";
}

// These keys hold Windows paths in the machine's code page. Save writes them as UTF-8, and
// UseMachine converts them back before applying.
bool IsPathKey(const std::string& key) {
  int csidl;
  return key == "windows" || key == "cwd" || key == "program" || ParseFolderKey(key, &csidl);
}

// Writes the settings of the machine in use (paths as UTF-8) through a temporary
// file, so a crash never leaves half a file.
bool Save() {
  const Machine& m = g_machine;
  std::ostringstream out;
  // UseMachine picks codepage out wherever it stands and applies it before any other key. Writing
  // it first simply keeps the file readable.
  out << "codepage=" << m.codePage << "\n";
  // "release" itself is not saved; its separate fields are, so a release that matches no named
  // entry still round-trips.
  std::vector<std::string> keys = {
      "windows",         "cwd",           "program",     "release.platform", "release.major",
      "release.minor",   "release.build", "release.csd", "release.spmajor",  "release.spminor",
      "release.extended"};
  for (const auto& folder : m.folders) keys.push_back(FolderKey(folder.first));
  // renames.writable is written only when it is false.
  if (!m.renamesWritable) keys.push_back("renames.writable");
  for (const auto& drive : m.capacity) keys.push_back(std::string("capacity.") + drive.first);
  for (const std::string& key : keys) {
    std::string value = Read(m, key);
    if (IsPathKey(key)) {
      std::string utf8;
      if (!AnsiToUtf8(value, &utf8)) return false;
      value = utf8;
    }
    // A newline would split the value into two lines when the file is read back, so Save refuses
    // to write it.
    if (value.find('\n') != std::string::npos) return false;
    out << key << "=" << value << "\n";
  }
  const std::string path = m.root + "/" + kSettingsFile;
  const std::string temp = path + ".new";
  {
    // The inner scope closes the temporary file before the rename. std::rename then replaces the
    // old settings file in one step.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << out.str();
    file.flush();
    if (!file) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// A lone "/" is kept, while "/a//" becomes "/a".
std::string StripSlashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The root as an absolute path, so that a change of the host's working
// directory can't move the machine; "" when it does not exist.
std::string Absolute(const std::string& root) {
  // With a null buffer, realpath allocates the result, which must be released with free.
  char* resolved = realpath(root.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string out = resolved;
  std::free(resolved);
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each prefix in turn: for "/a/b" it tries "/a" and then "/a/b". The empty prefix before a
// leading slash is skipped. Prefixes that already exist are fine as long as they are directories.
bool MakeHostDirs(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    pos = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (!IsDirectory(partial)) return false;
  }
  return true;
}

// Makes the folder that a full Windows path names under the machine in use.
bool MakeWindowsDirs(const std::string& windowsPath) {
  // Maps "c:\\A\\B" to root/C/A/B, upper-casing the drive letter and keeping the case of each
  // component. Empty components from doubled or trailing backslashes are dropped. A "." or ".."
  // component, or any forward slash, makes it fail.
  if (!IsFullPath(windowsPath)) return false;
  std::string utf8;
  if (!AnsiToUtf8(windowsPath, &utf8)) return false;
  char drive = utf8[0];
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  std::string host = g_machine.root + "/" + std::string(1, drive);
  std::string component;
  for (size_t i = 3; i <= utf8.size(); ++i) {
    if (i == utf8.size() || utf8[i] == '\\') {
      if (component == "." || component == "..") return false;
      if (!component.empty()) host += "/" + component;
      component.clear();
    } else if (utf8[i] == '/') {
      return false;
    } else {
      component += utf8[i];
    }
  }
  return MakeHostDirs(host);
}

std::string Join(const std::string& dir, const char* name) {
  // Avoids a doubled backslash when dir already ends in one, as "C:\\" does.
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

// The special folders of a typical installation of the release.
void LayOut(Machine& m) {
  // windowsDir has already passed IsFullPath in Apply, so win[0] is its drive letter; "D:\\WIN"
  // gives sys "D:\\".
  const Release& r = m.release;
  const std::string win = m.windowsDir;
  const std::string sys = std::string(1, win[0]) + ":\\";
  const bool nt = r.platformId == VER_PLATFORM_WIN32_NT;
  std::string userProfile, commonProfile;  // NT only
  m.folders.clear();
  m.folders[CSIDL_WINDOWS] = win;
  m.folders[CSIDL_SYSTEM] = Join(win, nt ? "System32" : "System");
  m.folders[CSIDL_PROGRAM_FILES] = sys + "Program Files";
  m.folders[CSIDL_PROGRAM_FILES_COMMON] = sys + "Program Files\\Common Files";
  if (!nt) {
    // One user, profiles in the Windows directory, no all-users folders.
    m.folders[CSIDL_STARTMENU] = Join(win, "Start Menu");
    m.folders[CSIDL_PROGRAMS] = Join(win, "Start Menu\\Programs");
    m.folders[CSIDL_DESKTOPDIRECTORY] = Join(win, "Desktop");
    m.folders[CSIDL_APPDATA] = Join(win, "Application Data");
    m.folders[CSIDL_COMMON_STARTMENU] = "";
    m.folders[CSIDL_COMMON_PROGRAMS] = "";
    m.folders[CSIDL_COMMON_DESKTOPDIRECTORY] = "";
    m.folders[CSIDL_COMMON_APPDATA] = "";
    return;
  }
  // NT releases with major 6 or higher get the Users layout, major 5 gets Documents and Settings,
  // and any lower major gets Profiles under the Windows directory.
  if (r.major >= 6) {
    const std::string user = sys + "Users\\User";
    const std::string roaming = user + "\\AppData\\Roaming";
    const std::string data = sys + "ProgramData";
    m.folders[CSIDL_APPDATA] = roaming;
    m.folders[CSIDL_STARTMENU] = roaming + "\\Microsoft\\Windows\\Start Menu";
    m.folders[CSIDL_PROGRAMS] = roaming + "\\Microsoft\\Windows\\Start Menu\\Programs";
    m.folders[CSIDL_DESKTOPDIRECTORY] = user + "\\Desktop";
    m.folders[CSIDL_COMMON_APPDATA] = data;
    m.folders[CSIDL_COMMON_STARTMENU] = data + "\\Microsoft\\Windows\\Start Menu";
    m.folders[CSIDL_COMMON_PROGRAMS] = data + "\\Microsoft\\Windows\\Start Menu\\Programs";
    m.folders[CSIDL_COMMON_DESKTOPDIRECTORY] = sys + "Users\\Public\\Desktop";
    return;
  }
  if (r.major == 5) {
    userProfile = sys + "Documents and Settings\\User";
    commonProfile = sys + "Documents and Settings\\All Users";
  } else {
    userProfile = Join(win, "Profiles\\User");
    commonProfile = Join(win, "Profiles\\All Users");
  }
  m.folders[CSIDL_STARTMENU] = userProfile + "\\Start Menu";
  m.folders[CSIDL_PROGRAMS] = userProfile + "\\Start Menu\\Programs";
  m.folders[CSIDL_DESKTOPDIRECTORY] = userProfile + "\\Desktop";
  m.folders[CSIDL_APPDATA] = userProfile + "\\Application Data";
  m.folders[CSIDL_COMMON_STARTMENU] = commonProfile + "\\Start Menu";
  m.folders[CSIDL_COMMON_PROGRAMS] = commonProfile + "\\Start Menu\\Programs";
  m.folders[CSIDL_COMMON_DESKTOPDIRECTORY] = commonProfile + "\\Desktop";
  // NT 4 keeps no shared application data.
  m.folders[CSIDL_COMMON_APPDATA] = r.major == 5 ? commonProfile + "\\Application Data" : "";
}

std::string DefaultProgram() {
  char self[4096];
  // readlink writes no terminator. One byte is held back so that self[n] can terminate the string.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string name = "setup.exe";
  if (n > 0) {
    self[n] = '\0';
    const char* base = std::strrchr(self, '/');
    base = base ? base + 1 : self;
    if (*base) name = base;
  }
  // The host name is UTF-8; the machine wants its code page.
  std::string ansi;
  // A name that fails to convert, or that holds a character Windows forbids in file names, falls
  // back to setup.exe.
  if (!Utf8ToAnsi(name, &ansi) || ansi.find_first_of("\\/:*?\"<>|") != std::string::npos) {
    ansi = "setup.exe";
  }
  // A Windows program's file always carries its extension.
  std::string ext = ansi.size() >= 4 ? ansi.substr(ansi.size() - 4) : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".exe") ansi += ".exe";
  return "C:\\Setup\\" + ansi;
}

bool DirectoryIsEmptyOrMissing(const std::string& root) {
  struct stat st;
  // True when nothing exists at root, or when it is a directory holding only "." and "..". A plain
  // file, an unreadable directory or any other stat error gives false.
  if (stat(root.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  bool empty = true;
  if (DIR* dir = opendir(root.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    }
    closedir(dir);
    return empty;
  }
  return false;
}

}  // namespace

// Loads on the first call. When STANDIN_ROOT is unset, empty or not a machine, it ends the process
// with status 2 instead of returning.
Machine& Current() {
  if (!g_ready) {
    const char* root = std::getenv("STANDIN_ROOT");
    if (root == nullptr || *root == '\0') {
      std::fprintf(stderr,
                   "stand-in: no machine in use; set STANDIN_ROOT to a folder made with "
                   "`standin_machine create DIR`\n");
      std::exit(2);
    }
    if (!UseMachine(root)) {
      std::fprintf(stderr, "stand-in: STANDIN_ROOT=%s is not a machine (no readable %s)\n", root,
                   kSettingsFile);
      std::exit(2);
    }
  }
  return g_machine;
}

void SetError(DWORD error) { t_lastError = error; }

// Names match exactly and case-sensitively.
bool ReleaseByName(const std::string& name, Release* out) {
  for (const NamedRelease& r : Releases()) {
    if (name == r.name) {
      *out = r.release;
      return true;
    }
  }
  return false;
}

bool CreateMachine(const std::string& hostRoot) {
  // A named default: GCC 12 misjudges a temporary one as maybe uninitialised.
  static const MachineConfig defaults;
  return CreateMachine(hostRoot, defaults);
}

bool CreateMachine(const std::string& hostRoot, const MachineConfig& config) {
  if (hostRoot.empty()) return false;
  // The root must be empty or missing before it is created, and it is resolved to an absolute path
  // only after it exists. Host folders made before a later failure are left in place.
  if (!DirectoryIsEmptyOrMissing(StripSlashes(hostRoot)) || !MakeHostDirs(StripSlashes(hostRoot))) {
    return false;
  }
  const std::string root = Absolute(hostRoot);
  if (root.empty()) return false;

  Machine m;
  m.root = root;
  // codepage, windows and cwd go through Apply so they get the same checks as a loaded file. An
  // unsupported code page or a path that is not full rejects the whole machine.
  if (!Apply(m, "codepage", std::to_string(config.codePage)) ||
      !Apply(m, "windows", config.windowsDir) || !Apply(m, "cwd", config.currentDir)) {
    return false;
  }
  m.release = config.release;
  if (m.release.csd.size() >= 128) return false;
  LayOut(m);

  // Conversions below use the new machine's code page.
  Machine previous = g_machine;
  bool previousReady = g_ready;
  g_machine = m;
  g_ready = true;
  // An explicit program path must also pass IsFullPath, or creation fails.
  g_machine.program = config.program.empty() ? DefaultProgram() : config.program;
  bool ok = IsFullPath(g_machine.program) && MakeHostDirs(root + "/C");
  // Makes a host folder for every non-empty special folder, then the current directory, and saves
  // only if all of that succeeded.
  for (const auto& folder : g_machine.folders) {
    if (ok && !folder.second.empty()) ok = MakeWindowsDirs(folder.second);
  }
  if (ok) ok = MakeWindowsDirs(g_machine.currentDir) && Save();
  if (!ok) {
    g_machine = previous;
    g_ready = previousReady;
  }
  return ok;
}

bool UseMachine(const std::string& hostRoot) {
  if (hostRoot.empty()) return false;
  const std::string root = Absolute(hostRoot);
  if (root.empty()) return false;
  std::ifstream file(root + "/" + kSettingsFile, std::ios::binary);
  if (!file) return false;
  std::vector<std::pair<std::string, std::string>> entries;
  std::string line;
  // Used when the file names no code page. When it names several, the last one wins.
  std::string codePage = "1252";
  // Lines are split at the first '=', so values may contain '='. A trailing CR is dropped, and
  // blank, '#' and ';' lines are skipped. Any other line without '=' fails the whole load.
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (key == "codepage") {
      codePage = value;
    } else {
      entries.emplace_back(key, value);
    }
  }

  Machine m;
  m.root = root;
  // The current directory stays "C:\\" unless the file sets cwd.
  m.currentDir = "C:\\";
  if (!Apply(m, "codepage", codePage)) return false;
  Machine previous = g_machine;
  bool previousReady = g_ready;
  g_machine = m;
  g_ready = true;  // paths convert with the machine's own code page
  bool ok = true;
  for (const auto& entry : entries) {
    std::string value = entry.second;
    // Path values are converted from UTF-8 with the code page of g_machine, which is why the new
    // machine is swapped in first. The first bad entry stops the load and restores the previous
    // machine.
    if (IsPathKey(entry.first) && !Utf8ToAnsi(entry.second, &value)) ok = false;
    if (ok && !Apply(g_machine, entry.first, value)) ok = false;
    if (!ok) break;
  }
  if (ok && g_machine.program.empty()) g_machine.program = DefaultProgram();
  // A machine without a Windows directory is rejected.
  if (ok && g_machine.windowsDir.empty()) ok = false;
  if (!ok) {
    g_machine = previous;
    g_ready = previousReady;
  }
  return ok;
}

std::string HostRoot() { return Current().root; }

bool SetSetting(const std::string& key, const std::string& value) {
  Machine& m = Current();
  // The copy lets a failed Save put every field back. An Apply failure needs no rollback, since
  // Apply leaves m unchanged.
  Machine before = m;
  if (!Apply(m, key, value)) return false;
  if (key == "windows" && before.windowsDir != m.windowsDir) {
    // The shell's Windows folder follows the Windows directory.
    auto it = m.folders.find(CSIDL_WINDOWS);
    // The Windows folder follows only while it still equals the old directory; a folder set to
    // something else is kept.
    if (it != m.folders.end() && it->second == before.windowsDir) it->second = m.windowsDir;
  }
  if (!Save()) {
    m = before;
    return false;
  }
  return true;
}

std::string GetSetting(const std::string& key) { return Read(Current(), key); }

std::string HostPathFor(const std::string& windowsPath) {
  std::string host;
  bool existing = false;
  // Returns "" for any resolution error; whether the path exists is not checked.
  if (ResolveHostPath(windowsPath.c_str(), &host, &existing, nullptr, LastLink::kKeep) != 0)
    return "";
  return host;
}

namespace {

// Host path of a Windows path whose last components need not exist yet: those
// get their UTF-8 names.
bool HostPathAllowingMissing(const std::string& windowsPath, std::string* host) {
  bool existing = false;
  // On a not-found error it peels off the last component and resolves the parent recursively, then
  // appends the UTF-8 name. For "C:\\a\\b\\c" with only "C:\\a" present, this gives the host path
  // of C:\\a plus "/b/c".
  const DWORD e = ResolveHostPath(windowsPath.c_str(), host, &existing, nullptr, LastLink::kKeep);
  if (e == 0) return true;
  if (e != ERROR_PATH_NOT_FOUND) return false;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < windowsPath.size(); ++i) {
    // Skips the trail byte of a double-byte character, so a trail byte equal to '\\' is not taken
    // for a separator.
    if (IsLeadByte(static_cast<unsigned char>(windowsPath[i])) && i + 1 < windowsPath.size()) {
      ++i;
    } else if (windowsPath[i] == '\\' || windowsPath[i] == '/') {
      cut = i;
    }
  }
  // cut < 3 stops the recursion at the drive root, so "C:\\x" with a missing drive fails.
  if (cut == std::string::npos || cut < 3) return false;
  const std::string name = windowsPath.substr(cut + 1);
  std::string utf8;
  if (name.empty() || name == "." || name == ".." || !AnsiToUtf8(name, &utf8)) return false;
  if (!HostPathAllowingMissing(windowsPath.substr(0, cut), host)) return false;
  *host += "/" + utf8;
  return true;
}

std::vector<std::string> HostComponents(const std::string& host) {
  std::vector<std::string> out;
  std::istringstream in(host);
  std::string comp;
  while (std::getline(in, comp, '/'))
    if (!comp.empty()) out.push_back(comp);
  return out;
}

// Link text that leads from the host folder `from` to the host path `to`.
std::string RelativeText(const std::string& from, const std::string& to) {
  // Compares whole components, so repeated slashes do not matter. From "/r/C/x/y" to "/r/C/z" it
  // gives "../../z", and identical paths give ".".
  const std::vector<std::string> a = HostComponents(from), b = HostComponents(to);
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string text;
  for (size_t i = common; i < a.size(); ++i) text += "../";
  for (size_t i = common; i < b.size(); ++i) text += b[i] + "/";
  if (text.empty()) return ".";
  text.pop_back();
  return text;
}

// Host path for a new link: its folder exists and the name is free.
bool NewLinkPath(const std::string& link, std::string* host) {
  bool existing = false;
  // True only when the path resolves and nothing exists at that name yet.
  return ResolveHostPath(link.c_str(), host, &existing, nullptr, LastLink::kKeep) == 0 && !existing;
}

}  // namespace

bool MakeLink(const std::string& link, const std::string& target) {
  std::string host, targetHost;
  if (!NewLinkPath(link, &host) || !HostPathAllowingMissing(target, &targetHost)) return false;
  // Relative to the link's folder, so that the machine can move.
  const std::string text = RelativeText(host.substr(0, host.rfind('/')), targetHost);
  return symlink(text.c_str(), host.c_str()) == 0;
}

bool MakeHostLink(const std::string& link, const std::string& hostTarget) {
  std::string host;
  if (hostTarget.empty() || !NewLinkPath(link, &host)) return false;
  // hostTarget becomes the link text exactly as given, relative or absolute.
  return symlink(hostTarget.c_str(), host.c_str()) == 0;
}

}  // namespace standin

// Returns the calling thread's code, as last set by SetError or SetLastError.
DWORD GetLastError() { return standin::t_lastError; }

void SetLastError(DWORD error) { standin::t_lastError = error; }
