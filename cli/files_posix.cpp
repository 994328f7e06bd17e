#include "cli/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string_view>

namespace varnu::cli {

namespace {

// The named temporary files that exist at any time, for the signal handler:
// each output's (while it has a name) and each copy or link that becomes a
// backup, by folder and name. Threads converting files at once each claim
// slots of their own.
struct TemporarySlot {
  std::atomic<int> used;  // lock-free: the signal handler reads it, threads write it
  int folder;
  char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
constexpr int kSlots = 256;
TemporarySlot g_slots[kSlots];
std::mutex g_slots_lock;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveTemporaryAndResignal(int signal_number) {
  for (TemporarySlot& slot : g_slots)
    if (slot.used) unlinkat(slot.folder, slot.name, 0);
  // SA_RESETHAND has restored the default action: the signal ends the
  // process as soon as this handler returns.
  raise(signal_number);
}

// The cleanup signals are held while a temporary file's name is set or
// cleared, so that the handler never sees half a name.
sigset_t HoldSignals() {
  sigset_t hold;
  sigset_t old;
  sigemptyset(&hold);
  for (int s : kCleanupSignals) sigaddset(&hold, s);
  pthread_sigmask(SIG_BLOCK, &hold, &old);
  return old;
}

void ReleaseSignals(const sigset_t& old) { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

// With the signals held: a slot for the temporary `name` of `folder`, or -1
// when all are taken (the file is then not removed by a signal).
int Remember(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  const std::lock_guard<std::mutex> hold(g_slots_lock);
  for (int i = 0; i < kSlots; ++i) {
    TemporarySlot& slot = g_slots[i];
    if (slot.used) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used = 1;
    return i;
  }
  return -1;
}

// From here on a signal leaves the file alone.
void Forget(int& slot) {
  if (slot >= 0) {
    const std::lock_guard<std::mutex> hold(g_slots_lock);
    g_slots[slot].used = 0;
  }
  slot = -1;
}

void RemoveTemporary(int folder, const std::string& name, int& slot) {
  const sigset_t old = HoldSignals();
  unlinkat(folder, name.c_str(), 0);
  Forget(slot);
  ReleaseSignals(old);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.varnu-" for a temporary name beside the entry `leaf`.
std::string TemporaryStem(const std::string& leaf) {
  std::string stem = ".";
  stem.append(leaf, 0, 200);
  return stem + ".varnu-";
}

// The folder that holds `path`, following links, as a descriptor; -1 with
// errno set. A folder that may be searched but not read (Linux): O_PATH,
// which serves the *at calls but cannot be synced.
int OpenFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  return fd;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileId IdOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileState StateOf(const struct stat& info) {
  FileState state;
  state.id = IdOf(info);
  state.size = static_cast<std::uint64_t>(info.st_size);
  state.modified_ns = Nanoseconds(info.st_mtim);
  state.changed_ns = Nanoseconds(info.st_ctim);
  state.mode = static_cast<unsigned>(info.st_mode);
  state.owner = static_cast<unsigned>(info.st_uid);
  state.group = static_cast<unsigned>(info.st_gid);
  return state;
}

// A descriptor number: decimal digits and nothing else.
int DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool Skip(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool SkipDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

// The descriptor that an absolute name whose folder has no links names, or -1.
int DescriptorOfName(std::string_view name) {
  if (name == "/dev/stdin") return STDIN_FILENO;
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  if (Skip(name, "/dev/fd/")) return DescriptorNumber(name);
  if (!Skip(name, "/proc/")) return -1;
  // /proc/self and /proc/thread-self are links: the folder resolved, they
  // read /proc/PID/fd and /proc/PID/task/TID/fd.
  if (!Skip(name, "self/") && !Skip(name, "thread-self/")) {
    if (!Skip(name, std::to_string(getpid()) + "/")) return -1;
    if (Skip(name, "task/") && !(SkipDigits(name) && Skip(name, "/"))) return -1;
  }
  if (!Skip(name, "fd/")) return -1;
  return DescriptorNumber(name);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void PrintError(const std::string& text) { std::fputs(text.c_str(), stderr); }

void UseBinaryStandardStreams() {}

const char* Reason(int error) {
  switch (error) {
    case kNotRegularFile: return "Not a regular file";
    case kNamesDescriptor: return "names a descriptor, not a file; --in-place converts files only";
    case kChangedWhileConverted: return "changed while it was converted; left as it was";
    case kReplacedMeanwhile: return "replaced by another process while this one waited for it; left as it is";
    case kInputIsOutput: return "input file is output file";
    default: return std::strerror(error);
  }
}

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndResignal;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCleanupSignals) {
    struct sigaction previous {};
    sigaction(s, nullptr, &previous);
    // A signal ignored by whoever started us stays ignored.
    if (previous.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
  }
  // Past a file size limit, writes fail with EFBIG (and are reported) instead
  // of the signal ending the process with the temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
}

int DescriptorNamed(const std::string& target) {
  if (target == "-") return STDOUT_FILENO;
  // As written first: where /proc is missing, /dev/fd does not resolve.
  if (const int fd = DescriptorOfName(target); fd >= 0) return fd;
  // The name's folder resolved, then each symbolic link of its last part
  // followed by hand: /dev/stdout is a link to /proc/self/fd/1, which would
  // resolve to the file behind the descriptor.
  std::string path = target;
  for (int hops = 0; hops < 40; ++hops) {
    const std::string base = BaseOf(path);
    if (base.empty() || base == "." || base == "..") return -1;
    char folder[PATH_MAX];
    if (realpath(FolderOf(path).c_str(), folder) == nullptr) return -1;
    const std::string name = (std::strcmp(folder, "/") == 0 ? "" : std::string(folder)) + "/" + base;
    if (const int fd = DescriptorOfName(name); fd >= 0) return fd;
    char link[PATH_MAX];
    const ssize_t size = readlink(name.c_str(), link, sizeof link - 1);
    if (size <= 0) return -1;  // no link: a name of its own
    link[size] = '\0';
    path = link[0] == '/' ? std::string(link) : std::string(folder) + "/" + link;
  }
  return -1;
}

namespace {

// Six letters or digits, different on every call.
std::string UniqueSuffix() {
  static std::mutex lock;
  static unsigned long long state = 0;
  const std::lock_guard<std::mutex> hold(lock);
  if (state == 0) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    state = (static_cast<unsigned long long>(getpid()) << 32) ^ static_cast<unsigned long long>(now.tv_nsec) ^
            static_cast<unsigned long long>(now.tv_sec) ^ reinterpret_cast<std::uintptr_t>(&state);
  }
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  unsigned long long bits = state >> 16;
  for (int i = 0; i < 6; ++i, bits /= 36) suffix += kLetters[bits % 36];
  return suffix;
}

// A new empty file of `folder` with a hidden name beside the entry `leaf`,
// remembered for the signal handler. Returns its descriptor, or -1 with
// `error` set.
int CreateNamedTemporary(int folder, const std::string& leaf, std::string& name, int& slot, int& error) {
  const std::string stem = TemporaryStem(leaf);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + UniqueSuffix();
    const sigset_t old = HoldSignals();
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) slot = Remember(folder, name);
    ReleaseSignals(old);
    if (fd >= 0) return fd;
    if (error != EEXIST) break;
  }
  name.clear();
  return -1;
}

// An unnamed new file of `folder` (Linux: O_TMPFILE), or -1 where there is
// none: a process killed before it is linked in leaves nothing behind.
// Linking goes through /proc/self/fd, which must be there.
int CreateUnnamed(int folder) {
#ifdef O_TMPFILE
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  struct stat proc {};
  if (fd >= 0 && stat(ProcPath(fd).c_str(), &proc) != 0) {
    close(fd);
    return -1;
  }
  // Where it is not supported (EOPNOTSUPP, EISDIR, EINVAL), or fails for a
  // reason that the named temporary will report as well: a named one.
  return fd;
#else
  (void)folder;
  return -1;
#endif
}

// Gives the file open as `fd` (unnamed, or the original itself) a hidden
// name of `folder` beside the entry `leaf`, remembered for the signal
// handler. Returns 0, or an error value (ENOENT: no /proc).
int LinkAsTemporary(int fd, int folder, const std::string& leaf, std::string& name, int& slot) {
  const std::string from = ProcPath(fd);
  const std::string stem = TemporaryStem(leaf);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem + UniqueSuffix();
    const sigset_t old = HoldSignals();
    const int linked = linkat(AT_FDCWD, from.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
    const int error = errno;
    if (linked == 0) slot = Remember(folder, name);
    ReleaseSignals(old);
    if (linked == 0) return 0;
    name.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Makes the new file that will replace `output.leaf`, with the target's
// owner and permissions when it `exists`, else those of a new file.
int CreateReplacement(Output& output, bool exists, uid_t owner, gid_t group, mode_t mode) {
  output.replaces = true;
  int fd = CreateUnnamed(output.folder_fd);
  output.unnamed = fd >= 0;
  if (fd < 0) {
    int error = 0;
    fd = CreateNamedTemporary(output.folder_fd, output.leaf, output.temporary, output.slot, error);
    if (fd < 0) return error;
  }
  output.fd = fd;

  if (exists) {
    if (owner != geteuid() || group != getegid())
      (void)fchown(fd, owner, group);  // not permitted: keep ours
    mode &= 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    const int failed = errno;
    AbandonOutput(output);
    return failed;
  }
  return 0;
}

bool SameContents(const FileState& a, const FileState& b) {
  return a.id == b.id && a.size == b.size && a.modified_ns == b.modified_ns;
}

// Whether the entry `leaf` of `folder` is still the file `id`: 0,
// kChangedWhileConverted, or an error value.
int CheckStillThere(int folder, const std::string& leaf, const FileId& id) {
  struct stat there {};
  if (fstatat(folder, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kChangedWhileConverted : errno;
  return IdOf(there) == id ? 0 : kChangedWhileConverted;
}

// Whether the source is as it was when opened, and still the file at its
// name: 0, kChangedWhileConverted, or an error value. `contents_only`
// leaves the inode's change time out (a link of the original moves it).
int CheckUnchanged(const InPlaceInput& source, bool contents_only = false) {
  struct stat now {};
  if (fstat(source.fd, &now) != 0) return errno;
  const FileState state = StateOf(now);
  if (contents_only ? !SameContents(state, source.opened) : !(state == source.opened))
    return kChangedWhileConverted;
  return CheckStillThere(source.folder_fd, source.leaf, source.opened.id);
}

// A copy of the original, where it cannot be linked: an unnamed file where
// the file system has them (a process killed during the copy leaves
// nothing), else a hidden one; with the original's bytes, permissions and
// times. The source is checked after the copy, so that what was appended
// meanwhile is never lost. On success `name` is the copy's name.
int CopyBackup(const InPlaceInput& source, const std::string& backup_leaf, std::string& name, int& slot) {
  const int folder = source.folder_fd;
  int error = 0;
  int fd = CreateUnnamed(folder);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = CreateNamedTemporary(folder, backup_leaf, name, slot, error);
  if (fd < 0) return error;
  constexpr std::size_t kChunk = std::size_t{1} << 18;
  unsigned char* buffer = AllocatePageAligned(kChunk);
  for (off_t at = 0; error == 0;) {
    const ssize_t got = pread(source.fd, buffer, kChunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    int out = fd;
    if (WriteFd(&out, buffer, static_cast<std::size_t>(got)) != 0) error = errno;
    at += got;
  }
  FreePageAligned(buffer);
  struct stat original {};
  if (error == 0 && fstat(source.fd, &original) != 0) error = errno;
  if (error == 0) {
    if (original.st_uid != geteuid() || original.st_gid != getegid())
      (void)fchown(fd, original.st_uid, original.st_gid);
    if (fchmod(fd, original.st_mode & 07777) != 0) error = errno;
  }
  const timespec times[2] = {original.st_atim, original.st_mtim};
  if (error == 0 && futimens(fd, times) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0) error = CheckUnchanged(source);
  if (error == 0 && unnamed) error = LinkAsTemporary(fd, folder, backup_leaf, name, slot);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0 && !name.empty()) RemoveTemporary(folder, name, slot);
  if (error != 0) name.clear();
  return error;
}

// Gives the original, as it was read, a hidden second name beside the
// backup's, which the commit renames over the backup once the converted
// file is in place: a hard link (its bytes, owner, permissions and times
// exactly), else a copy. Checks that the source did not change, before and
// after. Returns 0 and the name, or an error value.
int BackupUnderTemporaryName(const InPlaceInput& source, const std::string& backup_leaf, std::string& name,
                             int& slot) {
  // Before the link, which moves the inode's change time.
  if (const int error = CheckUnchanged(source); error != 0) return error;
  const int folder = source.folder_fd;
  int error = LinkAsTemporary(source.fd, folder, backup_leaf, name, slot);
  if (error == ENOENT) {
    // No /proc (or the original has lost its last name): the file at its
    // name, which must then be the same.
    const std::string stem = TemporaryStem(backup_leaf);
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = stem + UniqueSuffix();
      const sigset_t old = HoldSignals();
      const int linked = linkat(folder, source.leaf.c_str(), folder, name.c_str(), 0);
      error = linked == 0 ? 0 : errno;
      if (linked == 0) slot = Remember(folder, name);
      ReleaseSignals(old);
      if (error != 0) name.clear();
      if (error != EEXIST) break;
    }
    if (error == ENOENT) error = kChangedWhileConverted;
    if (error == 0 && CheckStillThere(folder, name, source.opened.id) != 0) {
      RemoveTemporary(folder, name, slot);
      name.clear();
      error = kChangedWhileConverted;
    }
  }
  switch (error) {
    case 0: break;
    case EPERM:  // a file system without hard links (FAT, some network ones),
                 // or a file of another user where links to them are refused
    case EMLINK:
    case EXDEV:
    case EOPNOTSUPP:
    case ENOSYS: return CopyBackup(source, backup_leaf, name, slot);
    default: return error;
  }
  // Linked: anything written to it since the check shows in its size or time.
  error = CheckUnchanged(source, true);
  if (error != 0) {
    RemoveTemporary(folder, name, slot);
    name.clear();
  }
  return error;
}

void CloseFolder(int& folder_fd, bool& owns) {
  if (owns && folder_fd >= 0) close(folder_fd);
  folder_fd = -1;
  owns = false;
}

// Opens the entry `leaf` of `folder` without following a link, and takes
// its lock; `input.name` is set.
int OpenEntry(int folder, const std::string& leaf, InPlaceInput& input) {
  input.folder_fd = folder;
  input.leaf = leaf;
  struct stat before {};
  if (fstatat(folder, leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(before.st_mode)) return ELOOP;
  // Refused before it is opened: opening a FIFO would wait for a writer.
  if (S_ISDIR(before.st_mode)) return EISDIR;
  if (!S_ISREG(before.st_mode)) return kNotRegularFile;
  // Without waiting, should the name have become a FIFO meanwhile.
  const int fd = openat(folder, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int error = S_ISDIR(opened.st_mode) ? EISDIR : kNotRegularFile;
    close(fd);
    return error;
  }
  input.fd = fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Another run converting the file holds the lock until its commit. A file
  // system without locks (ENOLCK, some network ones) still has the checks
  // for change.
  const bool waited = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (waited) {
    PrintError("varnu: " + input.name + ": another process is converting it; waiting\n");
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (fstat(fd, &opened) != 0) return errno;
  }
  // A run that held the lock (even one that let it go just before it was
  // asked for) has most likely replaced the file: this run would convert the
  // original again.
  if (CheckStillThere(folder, leaf, IdOf(opened)) != 0) return waited ? kReplacedMeanwhile : kChangedWhileConverted;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  input.opened = StateOf(opened);
  return 0;
}

}  // namespace

int OpenOutput(const std::string& target, Output& output) {
  output = Output{};
  output.target = target;
  output.path = target;

  // A descriptor is written through itself: opened again, it would start at
  // offset 0 without O_APPEND, and replaced, the file behind it would lose
  // what others wrote there.
  if (const int fd = DescriptorNamed(target); fd >= 0) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
    output.fd = fd;
    output.borrowed = true;
    return 0;
  }

  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) {
      // A device or a pipe cannot be replaced: write to it directly.
      output.fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      return output.fd < 0 ? errno : 0;
    }
    // A file that may not be written is not replaced either, although the
    // folder would allow the rename.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    // Replace the file a symbolic link points to, not the link.
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved) == nullptr) return errno;
    output.path = resolved;
  }
  output.leaf = BaseOf(output.path);
  output.folder_fd = OpenFolderOf(output.path);
  if (output.folder_fd < 0) return errno;
  output.owns_folder = true;
  const int error = CreateReplacement(output, exists, info.st_uid, info.st_gid, info.st_mode);
  if (error != 0) CloseFolder(output.folder_fd, output.owns_folder);
  return error;
}

int OpenInPlaceInput(const std::string& file, InPlaceInput& input) {
  input = InPlaceInput{};
  input.name = file;
  if (DescriptorNamed(file) >= 0) return kNamesDescriptor;
  // Refused before it is opened: opening a FIFO would wait for a writer.
  struct stat before {};
  if (stat(file.c_str(), &before) != 0) return errno;
  if (S_ISDIR(before.st_mode)) return EISDIR;
  if (!S_ISREG(before.st_mode)) return kNotRegularFile;
  // The file a symbolic link points to, in its own folder.
  char resolved[PATH_MAX];
  if (realpath(file.c_str(), resolved) == nullptr) return errno;
  input.path = resolved;
  input.folder_fd = OpenFolderOf(input.path);
  if (input.folder_fd < 0) return errno;
  input.owns_folder = true;
  const int error = OpenEntry(input.folder_fd, BaseOf(input.path), input);
  if (error != 0) CloseInPlaceInput(input);
  return error;
}

int OpenInPlaceInputAt(int folder_fd, const std::string& name, const std::string& shown, InPlaceInput& input) {
  input = InPlaceInput{};
  input.name = shown;
  input.path = shown;
  const int error = OpenEntry(folder_fd, name, input);
  if (error != 0) CloseInPlaceInput(input);
  return error;
}

void SyncFolder(int folder_fd) { fsync(folder_fd); }

void CloseInPlaceInput(InPlaceInput& input) {
  if (input.fd >= 0) close(input.fd);  // the lock goes with it
  input.fd = -1;
  CloseFolder(input.folder_fd, input.owns_folder);
}

int OpenInPlaceOutput(InPlaceInput& input, const std::string& backup_suffix, Output& output) {
  output = Output{};
  output.target = input.name;
  output.path = input.path;
  output.folder_fd = input.folder_fd;
  output.leaf = input.leaf;
  output.source = &input;
  output.backup_suffix = backup_suffix;
  // A file that may not be written is not replaced, although the folder
  // would allow the rename.
  if (faccessat(input.folder_fd, input.leaf.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if (const int error = CheckStillThere(input.folder_fd, input.leaf, input.opened.id); error != 0) return error;
  return CreateReplacement(output, true, input.opened.owner, input.opened.group, input.opened.mode);
}

int CommitOutput(Output& output) {
  if (!output.replaces) {
    const int fd = output.fd;
    output.fd = -1;
    // A descriptor the process was given stays open, except standard output,
    // closed as it is after writing there, so that a late error shows.
    if (output.borrowed) return fd == STDOUT_FILENO ? CloseStandardOutput() : 0;
    // Devices and pipes: fsync means nothing to most of them.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
      const int error = errno;
      close(fd);
      return error;
    }
    return close(fd) == 0 ? 0 : errno;
  }
  const int folder = output.folder_fd;
  int error = 0;
  if (fsync(output.fd) != 0) error = errno;
  struct stat made {};
  if (error == 0 && fstat(output.fd, &made) != 0) error = errno;
  output.result = IdOf(made);
  // In place: the source checked for change, and the original given a
  // second name, before the converted file gets one.
  InPlaceInput* source = output.source;
  const std::string backup_leaf = output.leaf + output.backup_suffix;
  std::string backup_temporary;
  int backup_slot = -1;
  if (error == 0 && source != nullptr) {
    if (output.backup_suffix.empty()) {
      error = CheckUnchanged(*source);
    } else {
      error = BackupUnderTemporaryName(*source, backup_leaf, backup_temporary, backup_slot);
      if (error != 0 && error != kChangedWhileConverted) output.failed_name = output.path + output.backup_suffix;
    }
  }
  // The renames with the signals held: the handler never finds a name half
  // set, and once they begin, the original's second name stays (a signal
  // taken by another thread meanwhile leaves it behind, never the original
  // without a name).
  const sigset_t old = HoldSignals();
  if (error == 0 && output.unnamed) {
    error = LinkAsTemporary(output.fd, folder, output.leaf, output.temporary, output.slot);
    if (error == 0) output.unnamed = false;
  }
  if (close(output.fd) != 0 && error == 0) error = errno;
  output.fd = -1;
  if (error == 0) {
    Forget(backup_slot);
    if (renameat(folder, output.temporary.c_str(), folder, output.leaf.c_str()) == 0) {
      Forget(output.slot);
      output.temporary.clear();
    } else {
      error = errno;
    }
  }
  if (error == 0 && !backup_temporary.empty() &&
      renameat(folder, backup_temporary.c_str(), folder, backup_leaf.c_str()) != 0) {
    // The converted file is in place, the original only under its second
    // name: it goes back, and the earlier backup stays as it was.
    error = errno;
    output.failed_name = output.path + output.backup_suffix;
    if (renameat(folder, backup_temporary.c_str(), folder, output.leaf.c_str()) != 0)
      PrintError("varnu: " + output.target + ": the original is kept in " + FolderOf(output.path) + "/" +
                 backup_temporary + "\n");
    backup_temporary.clear();
  }
  ReleaseSignals(old);
  if (error != 0) {
    // A failed conversion leaves no backup behind, and the earlier one as it was.
    if (!backup_temporary.empty()) RemoveTemporary(folder, backup_temporary, backup_slot);
    AbandonOutput(output);
    return error;
  }
  if (output.sync_folder) SyncFolder(folder);
  CloseFolder(output.folder_fd, output.owns_folder);
  return 0;
}

void AbandonOutput(Output& output) {
  if (output.fd >= 0 && !output.borrowed) close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) RemoveTemporary(output.folder_fd, output.temporary, output.slot);
  output.temporary.clear();
  CloseFolder(output.folder_fd, output.owns_folder);
}

bool RegularFileId(int fd, FileId& id) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  id = IdOf(info);
  return true;
}

bool RegularFileIdNamed(const std::string& name, FileId& id) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  id = IdOf(info);
  return true;
}

int OpenInput(const std::string& path) {
  if (path == "-") return STDIN_FILENO;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

void CloseInput(int fd) {
  if (fd != STDIN_FILENO) close(fd);
}

int StandardOutput() { return STDOUT_FILENO; }

int CloseStandardOutput() { return close(STDOUT_FILENO) != 0 && errno != EBADF ? errno : 0; }

std::uint8_t* AllocatePageAligned(std::size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 4096, bytes) != 0) std::abort();
  return static_cast<std::uint8_t*>(p);
}

void FreePageAligned(std::uint8_t* p) { std::free(p); }

long ReadFd(void* context, unsigned char* buffer, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int WriteFd(void* context, const unsigned char* buffer, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  while (size > 0) {
    const ssize_t put = write(fd, buffer, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) {
      errno = EIO;
      return -1;
    }
    buffer += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int WriteOutput(void* context, const unsigned char* buffer, std::size_t size) {
  Output& output = *static_cast<Output*>(context);
  if (WriteFd(&output.fd, buffer, size) != 0) return -1;
  output.written += size;
  constexpr unsigned long long kSubmitEvery = 8ull << 20;
  if (output.replaces && output.written - output.submitted >= kSubmitEvery) {
    // Only a hint, and Linux's own: errors show at the fsync before the
    // rename; elsewhere the fsync does all the work.
#if defined(__linux__)
    sync_file_range(output.fd, static_cast<off_t>(output.submitted),
                    static_cast<off_t>(output.written - output.submitted), SYNC_FILE_RANGE_WRITE);
#endif
    output.submitted = output.written;
  }
  return 0;
}

}  // namespace varnu::cli
