// Case-insensitive name lookup in host folders, at a cost that does not grow
// with the folder.
//
// A folder in which a missing name is looked up again after a scan found it
// holding a fair number of entries gets an index: its names by folded form.
// Smaller folders, and folders asked about once, are scanned.
//
// The index is kept current by the kernel's change notification (inotify) on
// the folder, which reports every entry made, removed or renamed there, by
// this process or any other, as the change is made. The folder's times could
// not: an index brought up to date with our own changes could not tell from
// them whether someone else changed the folder in the same clock tick.
// Pending notifications are applied before an index is used; when some were
// lost (the queue overflowed) every index is dropped. Folders on file systems
// that may change from elsewhere (network, FUSE, ...), and all folders when
// notification is unavailable, are scanned on every call.
//
// The indexes belong to the process: a child made by fork starts without any,
// so that it never takes notifications meant for its parent.
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/standin/internal.h"

namespace standin {
namespace {

// Indexes kept at most, and folders remembered as asked about once. Past
// either, all of them are dropped and built again as needed.
constexpr size_t kMaxIndexes = 1024;
constexpr size_t kMaxSeen = 4096;
// Folders with fewer entries are scanned: that costs little, and a process
// that ends holding a watch waits for the kernel to retire it (some ms).
constexpr size_t kIndexFrom = 16;

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderKey& o) const { return dev == o.dev && ino == o.ino; }
};

struct FolderKeyHash {
  size_t operator()(const FolderKey& k) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(k.ino) * 31 +
                                           static_cast<unsigned long long>(k.dev));
  }
};

struct Index {
  FolderKey key;
  // Folded name -> the host names that fold to it (nearly always one).
  std::unordered_map<std::u32string, std::vector<std::string>> names;
};

struct State {
  std::mutex lock;
  int notify = -1;                         // inotify descriptor; -1 before first use
  bool usable = true;                      // false once inotify turned out to be unavailable
  std::unordered_map<int, Index> byWatch;  // watch descriptor -> index
  std::unordered_map<FolderKey, int, FolderKeyHash> watchOf;  // folder -> watch descriptor
  std::unordered_map<FolderKey, char, FolderKeyHash> seen;    // folders asked about once
};

State& TheState();

// Around fork: the lock is held across it, so that the child gets the state
// whole; the child then starts afresh, without reading or closing the
// parent's notification queue, which it shares (reading it would take the
// parent's notifications away).
void BeforeFork() { TheState().lock.lock(); }
void AfterForkParent() { TheState().lock.unlock(); }
void AfterForkChild() {
  State& s = TheState();
  if (s.notify >= 0) close(s.notify);  // the child's own reference only
  s.notify = -1;
  s.byWatch.clear();
  s.watchOf.clear();
  s.seen.clear();
  s.lock.unlock();
}

State& TheState() {
  // Never destroyed: lookups may run during exit.
  static State* s = [] {
    auto* made = new State;
    if (pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild) != 0) made->usable = false;
    return made;
  }();
  return *s;
}

void AddName(Index* index, const std::string& name) {
  if (name == "." || name == "..") return;
  std::vector<std::string>& v = index->names[FoldName(name)];
  for (const std::string& n : v)
    if (n == name) return;
  v.push_back(name);
}

void RemoveName(Index* index, const std::string& name) {
  auto it = index->names.find(FoldName(name));
  if (it == index->names.end()) return;
  std::vector<std::string>& v = it->second;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == name) {
      v.erase(v.begin() + static_cast<long>(i));
      break;
    }
  }
  if (v.empty()) index->names.erase(it);
}

void DropAll(State& s) {
  for (const auto& entry : s.byWatch) inotify_rm_watch(s.notify, entry.first);
  s.byWatch.clear();
  s.watchOf.clear();
}

void DropWatch(State& s, int wd) {
  auto it = s.byWatch.find(wd);
  if (it == s.byWatch.end()) return;
  s.watchOf.erase(it->second.key);
  s.byWatch.erase(it);
}

// Applies every notification waiting, so that each index matches its folder
// as of now.
void CatchUp(State& s) {
  if (s.notify < 0) return;
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = read(s.notify, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN) DropAll(s);  // can't tell what was missed
      return;
    }
    // A read that left room for the largest notification took all there was.
    const bool all =
        static_cast<size_t>(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof *e + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        DropAll(s);
        continue;
      }
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
        DropWatch(s, e->wd);
        continue;
      }
      auto it = s.byWatch.find(e->wd);
      if (it == s.byWatch.end() || e->len == 0) continue;
      const std::string name(e->name);  // NUL-padded
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) AddName(&it->second, name);
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) RemoveName(&it->second, name);
    }
    if (all) return;
  }
}

// The folder's index brought up to date, or null when it has none. A
// notification can only take an index away, so a folder without one needs
// no catching up; one with an index may be a new folder that took the
// number of a removed one, whose removal is then among the notifications.
const Index* Current(State& s, const FolderKey& key) {
  if (s.watchOf.count(key) == 0) return nullptr;
  CatchUp(s);
  auto w = s.watchOf.find(key);
  return w == s.watchOf.end() ? nullptr : &s.byWatch.at(w->second);
}

// Whether changes to a folder on this file system all pass through this
// kernel, so that notification sees every one of them.
bool LocalFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool OpenNotify(State& s) {
  if (s.notify >= 0) return true;
  if (!s.usable) return false;
  s.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s.notify < 0) {
    s.usable = false;
    return false;
  }
  return true;
}

// Reads the names of the folder open as fd (and closes it): into *index, or,
// when index is null, only the name that stands for `exact` into *found:
// itself when the folder has it, else the bytewise first of those that fold
// to want. False when the folder could not be read to its end.
bool ReadNames(int fd, Index* index, const std::string& exact, const std::u32string& want,
               std::string* found, bool* any, size_t* count = nullptr) {
  *any = false;
  size_t entries = 0;
  bool isExact = false;
  const bool whole = ForEachName(fd, [&](const char* entry) {
    ++entries;
    if (index) {
      AddName(index, entry);
    } else if (!isExact && FoldsTo(entry, want)) {
      isExact = exact == entry;
      if (isExact || !*any || found->compare(entry) > 0) *found = entry;
      *any = true;
    }
  });
  close(fd);
  if (count) *count = entries;
  return whole;
}

// A scan of the folder open as fd, with nothing kept. *count, when given,
// gets the number of entries.
// 1, 0 or -1 as FindFolded answers.
int Scan(int fd, const std::string& exact, const std::u32string& want, std::string* found,
         size_t* count = nullptr) {
  bool any = false;
  const bool whole = ReadNames(fd, nullptr, exact, want, found, &any, count);
  return any ? 1 : whole ? 0 : -1;
}

// The name the index holds for want: `exact` itself when the folder has it,
// else the bytewise first of those that fold to want.
bool Pick(const Index& index, const std::u32string& want, const std::string& exact,
          std::string* found) {
  auto it = index.names.find(want);
  if (it == index.names.end() || it->second.empty()) return false;
  const std::string* best = &it->second[0];
  for (const std::string& n : it->second) {
    if (n == exact) {
      best = &n;
      break;
    }
    if (n.compare(*best) < 0) best = &n;
  }
  *found = *best;
  return true;
}

}  // namespace

int FindFolded(const std::string& dir, int dirFd, const struct stat& dirSt, const std::string& name,
               std::string* found) {
  const std::u32string want = FoldName(name);
  const FolderKey key{dirSt.st_dev, dirSt.st_ino};
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.lock);
  if (const Index* index = Current(s, key)) return Pick(*index, want, name, found) ? 1 : 0;

  const int fd = dirFd >= 0 ? openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // A folder opened by its path may not be the one asked about any more.
  if (dirFd < 0 && (fstat(fd, &st) != 0 || st.st_dev != key.dev || st.st_ino != key.ino)) {
    return Scan(fd, name, want, found);  // answer for what is there now, keep nothing
  }
  // A folder is scanned until it has been seen to hold enough entries once:
  // building an index costs more than a scan, and most folders are never
  // asked about again.
  if (s.seen.count(key) == 0 || !OpenNotify(s) || !LocalFileSystem(fd)) {
    size_t count = 0;
    const int r = Scan(fd, name, want, found, &count);
    if (count >= kIndexFrom) {
      if (s.seen.size() >= kMaxSeen) s.seen.clear();
      s.seen.emplace(key, 0);
    }
    return r;
  }
  if (s.byWatch.size() >= kMaxIndexes) DropAll(s);
  // Watch first, then read: whatever changes from now on is reported, so
  // names that the reading misses or sees half-way are settled by the
  // notifications applied later. The watch is set through the open folder
  // itself, which is the folder asked about whatever its path is now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int wd = inotify_add_watch(s.notify, self.c_str(), kWatchMask);
  if (wd < 0) return Scan(fd, name, want, found);
  DropWatch(s, wd);  // a watch of the same folder that we had lost track of
  Index& index = s.byWatch[wd];
  index.key = key;
  s.watchOf[key] = wd;
  s.seen.erase(key);
  bool any = false;
  if (!ReadNames(fd, &index, name, want, found, &any)) {
    // Half an index would answer wrongly: none.
    inotify_rm_watch(s.notify, wd);
    DropWatch(s, wd);
    return -1;
  }
  return Pick(index, want, name, found) ? 1 : 0;
}

int IndexedFolders() {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.lock);
  CatchUp(s);
  return static_cast<int>(s.byWatch.size());
}

}  // namespace standin
