#include "cli/files.h"

#include <fcntl.h>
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
#include <string_view>

namespace varnu::cli {

namespace {

// The named temporary files that exist at any time, for the signal handler:
// the output's (while it has a name) and the copy that becomes a backup.
enum Slot { kOutputSlot, kBackupSlot, kSlots };
volatile sig_atomic_t g_have_temporary[kSlots] = {};
char g_temporary[kSlots][PATH_MAX + 1];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveTemporaryAndResignal(int signal_number) {
  for (int slot = 0; slot < kSlots; ++slot)
    if (g_have_temporary[slot]) unlink(g_temporary[slot]);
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

// With the signals held.
void Remember(Slot slot, const std::string& name) {
  std::memcpy(g_temporary[slot], name.c_str(), name.size() + 1);
  g_have_temporary[slot] = 1;
}

void ForgetTemporary(Slot slot, const std::string& temporary) {
  const sigset_t old = HoldSignals();
  unlink(temporary.c_str());
  g_have_temporary[slot] = 0;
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

// ".NAME.varnu-" beside `path`, for a temporary name.
std::string TemporaryStem(const std::string& path) {
  return FolderOf(path) + "/." + BaseOf(path).substr(0, 200) + ".varnu-";
}

void SyncFolder(const std::string& folder) {
  // The rename is only durable once the folder is on disk; a folder that
  // cannot be synced (some file systems) does not undo the conversion.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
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

// Makes the new file that will replace `output.path`, with the target's
// owner and permissions when it `exists`, else those of a new file.
int CreateReplacement(Output& output, bool exists, uid_t owner, gid_t group, mode_t mode) {
  output.replaces = true;
  const std::string stem = TemporaryStem(output.path);
  if (stem.size() + 6 > PATH_MAX) return ENAMETOOLONG;
  int fd = -1;
#ifdef O_TMPFILE
  // Unnamed until the commit links it in: a process killed before leaves
  // nothing behind. Linking goes through /proc/self/fd, which must be there.
  fd = open(FolderOf(output.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  struct stat proc {};
  if (fd >= 0 && stat(ProcPath(fd).c_str(), &proc) != 0) {
    close(fd);
    fd = -1;
  }
  // Where it is not supported (EOPNOTSUPP, EISDIR, EINVAL), or fails for a
  // reason that the named temporary will report as well: a named one.
  output.unnamed = fd >= 0;
#endif
  if (fd < 0) {
    std::string name = stem + "XXXXXX";
    const sigset_t old = HoldSignals();
    fd = mkostemp(name.data(), O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) Remember(kOutputSlot, name);
    ReleaseSignals(old);
    if (fd < 0) return error;
    output.temporary = name;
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

// Six letters or digits, different on every call.
std::string UniqueSuffix() {
  static unsigned long long state = 0;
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

// Gives the unnamed new file a hidden name beside the target, just before
// the rename: only between the two does a name exist.
int LinkUnnamed(Output& output) {
  const std::string from = ProcPath(output.fd);
  const std::string stem = TemporaryStem(output.path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + UniqueSuffix();
    const sigset_t old = HoldSignals();
    const int linked = linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    const int error = errno;
    if (linked == 0) Remember(kOutputSlot, name);
    ReleaseSignals(old);
    if (linked == 0) {
      output.temporary = name;
      output.unnamed = false;
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Whether the source is as it was when opened, and still the file at its
// name: 0, kChangedWhileConverted, or an error value.
int CheckUnchanged(const InPlaceInput& source, const std::string& path) {
  struct stat now {};
  if (fstat(source.fd, &now) != 0) return errno;
  if (!(StateOf(now) == source.opened)) return kChangedWhileConverted;
  struct stat there {};
  if (stat(path.c_str(), &there) != 0) return errno == ENOENT ? kChangedWhileConverted : errno;
  if (!(IdOf(there) == source.opened.id)) return kChangedWhileConverted;
  return 0;
}

// The backup as a copy, where the file system has no hard links: a
// temporary beside it, with the original's bytes, permissions and times,
// renamed to `backup`.
int CopyBackup(const InPlaceInput& source, const std::string& backup) {
  std::string name = TemporaryStem(backup) + "XXXXXX";
  if (name.size() > PATH_MAX) return ENAMETOOLONG;
  sigset_t old = HoldSignals();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  int error = errno;
  if (fd >= 0) Remember(kBackupSlot, name);
  ReleaseSignals(old);
  if (fd < 0) return error;
  error = 0;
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
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    old = HoldSignals();
    if (rename(name.c_str(), backup.c_str()) == 0)
      g_have_temporary[kBackupSlot] = 0;
    else
      error = errno;
    ReleaseSignals(old);
  }
  if (error != 0) ForgetTemporary(kBackupSlot, name);
  return error;
}

// Keeps the original beside the file as `backup`: a hard link to the file as
// it was read (its bytes, owner, permissions and times exactly), else a copy.
// An earlier backup of that name is replaced.
int MakeBackup(const InPlaceInput& source, const std::string& path, const std::string& backup) {
  auto link_original = [&] {
    if (linkat(AT_FDCWD, ProcPath(source.fd).c_str(), AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    if (errno != ENOENT) return errno;
    // No /proc: the file at its name, which was just found to be the same.
    return link(path.c_str(), backup.c_str()) == 0 ? 0 : errno;
  };
  int error = link_original();
  if (error == EEXIST) {
    if (unlink(backup.c_str()) != 0) return errno;
    error = link_original();
  }
  switch (error) {
    case EPERM:  // a file system without hard links (FAT, some network ones)
    case EMLINK:
    case EXDEV:
    case EOPNOTSUPP:
    case ENOSYS: return CopyBackup(source, backup);
    default: return error;
  }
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
  return CreateReplacement(output, exists, info.st_uid, info.st_gid, info.st_mode);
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
  // Without waiting, should the name have become a FIFO meanwhile.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int error = S_ISDIR(opened.st_mode) ? EISDIR : kNotRegularFile;
    close(fd);
    return error;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  input.fd = fd;
  input.opened = StateOf(opened);
  return 0;
}

void CloseInPlaceInput(InPlaceInput& input) {
  if (input.fd >= 0) close(input.fd);
  input.fd = -1;
}

int OpenInPlaceOutput(InPlaceInput& input, const std::string& backup_suffix, Output& output) {
  output = Output{};
  output.target = input.name;
  output.source = &input;
  output.backup_suffix = backup_suffix;
  // A file that may not be written is not replaced, although the folder
  // would allow the rename.
  if (faccessat(AT_FDCWD, input.name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  // Replace the file a symbolic link points to, not the link.
  char resolved[PATH_MAX];
  if (realpath(input.name.c_str(), resolved) == nullptr) return errno;
  output.path = resolved;
  struct stat there {};
  if (stat(resolved, &there) != 0) return errno;
  if (!(IdOf(there) == input.opened.id)) return kChangedWhileConverted;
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
  int error = 0;
  if (fsync(output.fd) != 0) error = errno;
  if (error == 0 && output.unnamed) error = LinkUnnamed(output);
  struct stat made {};
  if (error == 0 && fstat(output.fd, &made) != 0) error = errno;
  output.result = IdOf(made);
  if (close(output.fd) != 0 && error == 0) error = errno;
  output.fd = -1;
  if (error == 0 && output.source != nullptr) error = CheckUnchanged(*output.source, output.path);
  std::string backup;
  if (error == 0 && output.source != nullptr && !output.backup_suffix.empty()) {
    backup = output.path + output.backup_suffix;
    error = MakeBackup(*output.source, output.path, backup);
    if (error != 0) output.failed_name = backup;
    if (error != 0) backup.clear();
  }
  if (error == 0) {
    const sigset_t old = HoldSignals();
    if (rename(output.temporary.c_str(), output.path.c_str()) == 0) {
      g_have_temporary[kOutputSlot] = 0;
      output.temporary.clear();
    } else {
      error = errno;
    }
    ReleaseSignals(old);
  }
  if (error != 0) {
    // A failed conversion leaves no backup behind.
    if (!backup.empty()) unlink(backup.c_str());
    AbandonOutput(output);
    return error;
  }
  SyncFolder(FolderOf(output.path));
  return 0;
}

void AbandonOutput(Output& output) {
  if (output.fd >= 0 && !output.borrowed) close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) ForgetTemporary(kOutputSlot, output.temporary);
  output.temporary.clear();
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
