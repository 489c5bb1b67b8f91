#include "formats/AtomicFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace qxhost {

namespace {

// The signal registry: fixed slots, so that the handler neither allocates nor locks. A slot's
// path is read by the handler only while its state is kUsed.
enum SlotState : int { kFree, kFilling, kUsed };
constexpr std::size_t kPathBytes = 4096;
struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};
Slot gSlots[AtomicFile::kMaxOpen];
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kSignals)];

// While files are committed together, a signal waits: the handler leaves it in gPending, and
// the commit raises it once the renames are done. (The handler stores before it looks, the
// commit clears before it looks: one of the two always sees the other.)
std::atomic<int> gCommitting{0};
std::atomic<int> gPending{0};

extern "C" void RemoveTemporariesAndDie(int sig) {
  const int savedErrno = errno;
  gPending.store(sig);
  if (gCommitting.load() > 0) {
    errno = savedErrno;
    return;
  }
  RemoveTemporaryFiles();
  // The action the process had before, usually the default: dying of the signal once this
  // handler returns and the signal is unblocked.
  for (std::size_t k = 0; k < std::size(kSignals); ++k)
    if (kSignals[k] == sig) sigaction(sig, &gPrevious[k], nullptr);
  errno = savedErrno;
  raise(sig);
}

}  // namespace

void RemoveTemporaryFiles() noexcept {
  for (Slot& s : gSlots)
    if (s.state.load(std::memory_order_acquire) == kUsed) unlink(s.path);
}

namespace {

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
      struct sigaction now {};
      if (sigaction(kSignals[k], nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
      gPrevious[k] = now;
      struct sigaction sa {};
      sa.sa_handler = RemoveTemporariesAndDie;
      sigfillset(&sa.sa_mask);
      sigaction(kSignals[k], &sa, nullptr);
    }
  });
}

// A free slot holding `path`, or -1 when all are taken or the path does not fit.
int Register(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int k = 0; k < AtomicFile::kMaxOpen; ++k) {
    int expected = kFree;
    if (!gSlots[k].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[k].path, path.c_str(), path.size() + 1);
    gSlots[k].state.store(kUsed, std::memory_order_release);
    return k;
  }
  return -1;
}

void Unregister(int& slot) {
  if (slot >= 0) gSlots[slot].state.store(kFree, std::memory_order_release);
  slot = -1;
}

// The permissions a new file gets from open(2): 0666 less the umask, read without changing it.
int NewFileMode() {
  static const int mode = [] {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      if (key == "Umask:") {
        int mask = 0;
        if (status >> std::oct >> mask) return 0666 & ~mask;
        break;
      }
      status.ignore(1 << 16, '\n');
    }
    const mode_t mask = umask(022);  // older kernels: the only way, briefly set and put back
    umask(mask);
    return 0666 & ~static_cast<int>(mask);
  }();
  return mode;
}

std::string FolderOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// The file that is written: a symbolic link's destination, so that the link stays. A dangling
// link too: its destination is created (the link then leads to the new file), followed link by
// link as the kernel would (a loop has already failed stat with ELOOP in CheckWritable).
std::string Resolved(const std::string& target) {
  std::error_code ec;
  std::filesystem::path p = target;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (const std::filesystem::path real = std::filesystem::canonical(p, ec); !ec)
      return real.string();
    const std::filesystem::path dest = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = dest.is_absolute() ? dest : p.parent_path() / dest;
  }
  return p.string();
}

[[noreturn]] void Refuse(const std::string& target, const std::string& why, int status = kFailed) {
  throw ImageFileError(target + ": cannot write: " + why, status);
}

}  // namespace

void CheckWritable(const std::string& target, const std::string& sceneFile) {
  if (target.empty()) throw ImageFileError("the output file name is empty", kBadInput);
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Refuse(target, "it is a folder");
    if (!S_ISREG(st.st_mode)) Refuse(target, "it is not a regular file");
    struct stat scene;
    if (!sceneFile.empty() && stat(sceneFile.c_str(), &scene) == 0 && scene.st_dev == st.st_dev &&
        scene.st_ino == st.st_ino)
      throw ImageFileError(target + ": the output file is the scene file", kBadInput);
  } else if (errno != ENOENT) {
    Refuse(target, std::strerror(errno));
  }
  const std::string folder = FolderOf(Resolved(target));
  // A missing folder: "No such file or directory", as for any path that leads nowhere.
  if (stat(folder.c_str(), &st) != 0) Refuse(target, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) Refuse(target, folder + " is not a folder");
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    Refuse(target, "the folder " + folder + ": " + std::strerror(errno));
}

std::optional<std::uint64_t> FreeSpaceFor(const std::string& target) {
  struct statvfs fs;
  if (statvfs(FolderOf(Resolved(target)).c_str(), &fs) != 0 || fs.f_frsize == 0) return {};
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

AtomicFile::AtomicFile(const std::string& target, const std::string& sceneFile) : target(target) {
  CheckWritable(target, sceneFile);
  real = Resolved(target);
  std::string name = std::filesystem::path(real).filename().string();
  if (name.size() > 200) name.resize(200);  // the temporary name must fit NAME_MAX too
  std::string pattern = FolderOf(real) + "/." + name + ".XXXXXX.tmp";
  struct stat st;
  mode = stat(real.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : NewFileMode();

  InstallHandlers();
  // No signal on this thread between creating the file and registering it.
  sigset_t block, old;
  sigemptyset(&block);
  for (const int s : kSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  fd = mkostemps(pattern.data(), 4, O_CLOEXEC);
  const int err = errno;
  if (fd >= 0) {
    temp = pattern;
    slot = Register(temp);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0)
    Refuse(target, std::string("cannot create a file in its folder: ") + std::strerror(err));
  if (slot < 0) {
    Discard();
    Refuse(target, "too many files are being written at once");
  }
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Fail(const char* what, int err) const {
  std::string why = std::strerror(err);
  rlimit r{};
  if (err == EFBIG && getrlimit(RLIMIT_FSIZE, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
    why += " (the file size limit, ulimit -f, is " + std::to_string(r.rlim_cur) + " bytes)";
  throw ImageFileError(target + ": " + what + ": " + why);
}

void AtomicFile::Write(const void* data, std::size_t n) { WriteAt(data, n, size); }

void AtomicFile::WriteAt(const void* data, std::size_t n, std::size_t offset) {
  if (fd < 0) Fail("cannot write", EBADF);
  const char* p = static_cast<const char*>(data);
  const std::size_t end = offset + n;
  while (n > 0) {
    const ssize_t k = pwrite(fd, p, n, static_cast<off_t>(offset));
    if (k < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
    }
    p += k;
    offset += static_cast<std::size_t>(k);
    n -= static_cast<std::size_t>(k);
  }
  if (end > size) size = end;
  // Write-behind: the disk starts on what is written while the rest is made, so that the sync at
  // the end waits for the last few megabytes only. A hint (the sync reports any failure).
  if (size >= writtenBack + kWriteBehindBytes) {
    sync_file_range(fd, static_cast<off_t>(writtenBack), static_cast<off_t>(size - writtenBack),
                    SYNC_FILE_RANGE_WRITE);
    writtenBack = size;
  }
}

std::size_t AtomicFile::ReadAt(void* data, std::size_t n, std::size_t offset) const {
  if (fd < 0) Fail("cannot read back", EBADF);
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read back", errno);
    }
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  return got;
}

void AtomicFile::Sync() {
  if (fd < 0) Fail("cannot write", EBADF);
  try {
    fchmod(fd, static_cast<mode_t>(mode));  // where the file system keeps no modes, as it is
    if (fsync(fd) != 0) Fail("cannot write", errno);
    const int closing = fd;
    fd = -1;
    synced = true;
    if (close(closing) != 0) Fail("cannot write", errno);
  } catch (...) {
    Discard();
    throw;
  }
}

void AtomicFile::CommitTogether(std::initializer_list<AtomicFile*> files) {
  for (AtomicFile* f : files) f->Sync();
  if (files.size() == 0) return;
  // The lock goes with the descriptor: closing it (or the process ending) releases it.
  const int dir =
      open(FolderOf((*files.begin())->real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0)
    while (flock(dir, LOCK_EX) != 0 && errno == EINTR) {
    }
  gCommitting.fetch_add(1);
  try {
    for (AtomicFile* f : files) f->Commit();
  } catch (...) {
    gCommitting.fetch_sub(1);
    if (dir >= 0) close(dir);
    if (const int sig = gPending.exchange(0)) RemoveTemporariesAndDie(sig);
    throw;
  }
  gCommitting.fetch_sub(1);
  if (dir >= 0) close(dir);
  if (const int sig = gPending.exchange(0)) RemoveTemporariesAndDie(sig);
}

void AtomicFile::Commit() {
  if (fd < 0 && !synced) Fail("cannot write", EBADF);
  try {
    if (!synced) Sync();
    if (std::rename(temp.c_str(), real.c_str()) != 0) Fail("cannot replace the file", errno);
  } catch (...) {
    Discard();
    throw;
  }
  temp.clear();
  Unregister(slot);
  // The rename itself made durable; the file is complete whatever this gives.
  const int dir = open(FolderOf(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

void AtomicFile::Discard() noexcept {
  if (fd >= 0) close(fd);
  fd = -1;
  if (!temp.empty()) unlink(temp.c_str());
  temp.clear();
  Unregister(slot);
}

}  // namespace qxhost
