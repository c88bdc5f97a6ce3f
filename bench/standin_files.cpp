// Cost of the stand-in's file calls against the nearest raw host calls on the
// same host files, in one process: one line per case with the time per call of
// each side (best of a few repetitions) and their ratio.
//
// Measures and prints only; nothing here decides whether a number is good.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/standin/control.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each side of a case is timed this many times, and only its fastest run is printed.
constexpr int kRepetitions = 5;
constexpr double kBatchNs = 25e6;  // calibrate a batch of stand-in calls to about this
// Calibration starts at this many calls and doubles from there. Because Run doubles once more
// after the loop, the count can reach twice kMaxIterations.
constexpr long kMinIterations = 16;
constexpr long kMaxIterations = 1L << 20;
// The number of files made in C:\Bench\List. It is also the least number of entries a listing must
// see before it counts as a success.
constexpr int kListFiles = 200;
constexpr size_t kBigFile = 1 << 20;

std::string g_tempRoot;  // host folder holding the machine; removed at the end
// Listing cases store their count here so the loop's result is used. Being volatile, the store
// cannot be dropped.
volatile unsigned long g_sink;

// remove_all is given an error_code, so a failure is ignored instead of thrown. Clearing the path
// makes a second call do nothing, since both Die and the end of main call this.
void Cleanup() {
  if (g_tempRoot.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_tempRoot, ec);
  g_tempRoot.clear();
}

// Any failed step ends the run with status 1 after removing the temporary folder, so a partial
// machine is not left behind.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_standin_files: %s\n", what.c_str());
  Cleanup();
  std::exit(1);
}

// ---- Setting up the machine ----------------------------------------------------

void MakeDir(const std::string& path) {
  // The folder is made through the platform's call, so the path is a Windows path on the machine,
  // not a host path.
  if (!CreateDirectoryA(path.c_str(), nullptr))
    Die("cannot create " + path + " (error " + std::to_string(GetLastError()) + ")");
}

void MakeFile(const std::string& path, size_t bytes) {
  FILE* f = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  if (!f) Die("cannot create " + path);
  std::vector<char> data(bytes);
  // The bytes repeat a to z. For example, the 100-byte file ends at index 99, which is 99 % 26 =
  // 21, the letter 'v'.
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>('a' + i % 26);
  const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose runs even when the write came up short, so the handle is never leaked before Die.
  if (fclose(f) != 0 || !ok) Die("cannot write " + path);
}

std::string Host(const std::string& windowsPath) {
  const std::string host = standin::HostPathFor(windowsPath);
  if (host.empty()) Die("no host path for " + windowsPath);
  return host;
}

// ---- Host references -----------------------------------------------------------

bool HostList(const std::string& dir, bool statEach) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  unsigned long n = 0;
  while (dirent* e = readdir(d)) {
    if (statEach) {
      struct stat st;
      // Each entry is stat'ed relative to the open directory's descriptor without following links.
      // Its size is added to n so the stat result is used.
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        closedir(d);
        return false;
      }
      n += static_cast<unsigned long>(st.st_size);
    }
    // readdir also returns "." and "..", so the 200 files give at least 202 entries.
    ++n;
  }
  closedir(d);
  g_sink = n;
  return n >= kListFiles;
}

bool CopyReadWrite(int in, int out) {
  // A single static 64 KiB buffer is shared by every call. It is not reentrant.
  static char buf[65536];
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) return false;
    // write may take fewer bytes than asked, so the loop repeats until the whole chunk is out.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) return false;
      done += w;
    }
  }
}

bool CopyKernel(int in, int out, off_t size) {
  while (size > 0) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size), 0);
    if (n > 0) {
      size -= n;
      continue;
    }
    // A zero return before size reaches 0 means the source ended early. That counts as a failure.
    if (n == 0) return false;
    // Not supported between these files: plain copying, as the stand-in falls back to.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
      return CopyReadWrite(in, out);
    return false;
  }
  return true;
}

bool HostCopy(const std::string& src, const std::string& dst, bool kernel) {
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_TRUNC empties the destination, so each timed call copies the full file again instead of
  // appending.
  const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  struct stat st;
  bool ok = fstat(in, &st) == 0;
  if (ok) ok = kernel ? CopyKernel(in, out, st.st_size) : CopyReadWrite(in, out);
  close(in);
  // A failed close of the destination also fails the copy, because buffered data might not have
  // been written.
  return close(out) == 0 && ok;
}

// ---- Timing --------------------------------------------------------------------

struct Case {
  std::string name;
  // Must return true on success. Any false return ends the whole run in TimeBatch.
  std::function<bool()> standin;
  std::function<bool()> host;
};

// Nanoseconds per call over n calls of f.
double TimeBatch(const Case& c, const std::function<bool()>& f, long n, const char* side) {
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < n; ++i) {
    if (!f()) {
      Die(c.name + ": the " + side + " call failed (last error " + std::to_string(GetLastError()) +
          ", errno " + std::to_string(errno) + ")");
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return ns / static_cast<double>(n);
}

void Run(const Case& c) {
  // Enough calls that a batch of stand-in calls takes about kBatchNs.
  long n = kMinIterations;
  while (n < kMaxIterations && TimeBatch(c, c.standin, n, "stand-in") * n < kBatchNs / 2) n *= 2;
  // The loop stops once a batch takes at least kBatchNs/2. For example, at 1000 ns per call: 8192
  // calls take 8.2 ms, doubling to 16384 gives 16.4 ms and the loop stops, then this line makes n
  // 32768.
  n *= 2;
  double bestStandin = 0, bestHost = 0;
  for (int r = 0; r < kRepetitions; ++r) {
    const double h = TimeBatch(c, c.host, n, "host");
    const double s = TimeBatch(c, c.standin, n, "stand-in");
    if (r == 0 || h < bestHost) bestHost = h;
    if (r == 0 || s < bestStandin) bestStandin = s;
  }
  std::printf("%-50s %8ld %14.0f %14.0f %8.2f\n", c.name.c_str(), n, bestStandin, bestHost,
              bestStandin / bestHost);
  std::fflush(stdout);
}

std::string Upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument picks the cases whose name contains it.
  const std::string only = argc > 1 ? argv[1] : "";
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the XXXXXX in place. The buffer is the string's own storage.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-standin-XXXXXX";
  if (!mkdtemp(pattern.data())) Die("cannot make a temporary folder");
  // The root is recorded only after mkdtemp succeeds, so Cleanup never removes a folder this run
  // did not make.
  g_tempRoot = pattern;
  const standin::MachineConfig config;
  if (!standin::CreateMachine(g_tempRoot + "/machine", config)) Die("cannot create the machine");

  // C:\Bench: a small file, a 1 MiB file, a folder of kListFiles files;
  // C:\Level1\Level2\Level3: a file three folders down.
  MakeDir("C:\\Bench");
  MakeFile("C:\\Bench\\Sample.txt", 100);
  MakeFile("C:\\Bench\\Big.bin", kBigFile);
  MakeDir("C:\\Bench\\List");
  char name[64];
  for (int i = 0; i < kListFiles; ++i) {
    // The names run from File000.txt to File199.txt. File123.txt, used below, sits in the middle
    // of the folder.
    std::snprintf(name, sizeof name, "C:\\Bench\\List\\File%03d.txt", i);
    MakeFile(name, 10);
  }
  MakeDir("C:\\Level1");
  MakeDir("C:\\Level1\\Level2");
  MakeDir("C:\\Level1\\Level2\\Level3");
  MakeFile("C:\\Level1\\Level2\\Level3\\Sample.txt", 100);

  const std::string sample = "C:\\Bench\\Sample.txt";
  const std::string deep = "C:\\Level1\\Level2\\Level3\\Sample.txt";
  const std::string inList = "C:\\Bench\\List\\File123.txt";
  const std::string hostSample = Host(sample);
  const std::string hostDeep = Host(deep);
  const std::string hostInList = Host(inList);
  const std::string hostList = Host("C:\\Bench\\List");
  const std::string hostBig = Host("C:\\Bench\\Big.bin");
  // This target is a host path inside the machine's copy of C:\Bench, so both copy sides write to
  // the same host filesystem.
  const std::string hostCopy = Host("C:\\Bench") + "/HostCopy.bin";
  const std::string newDir = "C:\\Bench\\NewDir";
  const std::string hostNewDir = Host(newDir);
  const std::string log = "C:\\Bench\\Log.txt";
  const std::string hostLog = Host("C:\\Bench") + "/HostLog.txt";

  auto attributes = [](const std::string& path) {
    // The path is captured by value, so the closure stays valid after the temporary string from
    // Upper is gone.
    return [path] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  };
  auto hostStat = [](const std::string& path) {
    return [path] {
      struct stat st;
      return lstat(path.c_str(), &st) == 0;
    };
  };
  auto findAll = [] {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("C:\\Bench\\List\\*", &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Counting starts at 1 for the entry FindFirstFileA already returned.
    unsigned long n = 1;
    while (FindNextFileA(h, &fd)) ++n;
    // Checking this tells a finished listing apart from a FindNextFileA failure.
    const bool ended = GetLastError() == ERROR_NO_MORE_FILES;
    g_sink = n;
    return FindClose(h) && ended && n >= kListFiles;
  };
  // FALSE lets each call overwrite the Copy.bin made by the previous call.
  auto copy = [] { return CopyFileA("C:\\Bench\\Big.bin", "C:\\Bench\\Copy.bin", FALSE) != 0; };
  // The wide calls on the same paths, with and without the \\?\ prefix.
  auto wideAttributes = [](const std::string& path) {
    // Each byte is widened to one unit. This is correct only because every path here is ASCII.
    const std::u16string wide(path.begin(), path.end());
    return [wide] { return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES; };
  };
  auto findAllWide = [] {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u"\\\\?\\C:\\Bench\\List\\*", &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    unsigned long n = 1;
    while (FindNextFileW(h, &fd)) ++n;
    const bool ended = GetLastError() == ERROR_NO_MORE_FILES;
    g_sink = n;
    return FindClose(h) && ended && n >= kListFiles;
  };
  // The counter is shared by both append cases. It only gives each written line distinct text.
  int line = 0;

  const std::vector<Case> cases = {
      {"GetFileAttributesA, exact case", attributes(sample), hostStat(hostSample)},
      {"GetFileAttributesA, other case (scans)", attributes(Upper(sample)), hostStat(hostSample)},
      {"GetFileAttributesA, other case, 200 in folder", attributes(Upper(inList)),
       hostStat(hostInList)},
      {"GetFileAttributesA, 3 folders deep", attributes(deep), hostStat(hostDeep)},
      {"GetFileAttributesW, exact case", wideAttributes(sample), hostStat(hostSample)},
      {"GetFileAttributesW, other case, 200 in folder", wideAttributes(Upper(inList)),
       hostStat(hostInList)},
      {"GetFileAttributesW, \\\\?\\, 3 folders deep", wideAttributes("\\\\?\\" + deep),
       hostStat(hostDeep)},
      {"Find*File over 200 vs readdir", findAll, [&] { return HostList(hostList, false); }},
      {"Find*File over 200 vs readdir+fstatat", findAll, [&] { return HostList(hostList, true); }},
      {"Find*FileW, \\\\?\\, over 200 vs readdir+fstatat", findAllWide,
       [&] { return HostList(hostList, true); }},
      {"CopyFileA 1 MiB vs copy_file_range", copy,
       [&] { return HostCopy(hostBig, hostCopy, true); }},
      {"CopyFileA 1 MiB vs read/write", copy, [&] { return HostCopy(hostBig, hostCopy, false); }},
      {"CreateDirectoryA+RemoveDirectoryA vs mkdir+rmdir",
       [&] {
         // The folder is removed in the same call, so the next call finds no folder and creation
         // does not fail.
         return CreateDirectoryA(newDir.c_str(), nullptr) && RemoveDirectoryA(newDir.c_str());
       },
       [&] { return mkdir(hostNewDir.c_str(), 0777) == 0 && rmdir(hostNewDir.c_str()) == 0; }},
      {"_fsopen(a)+fprintf+fclose vs fopen",
       [&] {
         // Append mode means the log grows throughout the run. Each call opens, writes one line
         // and closes the file.
         FILE* f = _fsopen(log.c_str(), "a", _SH_DENYNO);
         if (!f) return false;
         const bool ok = std::fprintf(f, "line %d\n", ++line) > 0;
         return std::fclose(f) == 0 && ok;
       },
       [&] {
         FILE* f = std::fopen(hostLog.c_str(), "a");
         if (!f) return false;
         const bool ok = std::fprintf(f, "line %d\n", ++line) > 0;
         return std::fclose(f) == 0 && ok;
       }},
  };

  std::printf("stand-in file calls against raw host calls; best of %d runs of N calls each\n",
              kRepetitions);
  std::printf("%-50s %8s %14s %14s %8s\n", "case", "N", "stand-in ns", "host ns", "ratio");
  // An empty filter matches every case, because find("") returns 0.
  for (const Case& c : cases)
    if (c.name.find(only) != std::string::npos) Run(c);
  Cleanup();
  return 0;
}
