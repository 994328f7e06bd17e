#include "cli/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnu::cli {

namespace {

// The one temporary file that exists at any time, for the signal handler.
volatile sig_atomic_t g_have_temporary = 0;
char g_temporary[PATH_MAX + 1];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveTemporaryAndResignal(int signal_number) {
  if (g_have_temporary) unlink(g_temporary);
  // SA_RESETHAND has restored the default action: the signal ends the
  // process as soon as this handler returns.
  raise(signal_number);
}

// The cleanup signals are held while the temporary file's name is set or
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

void ForgetTemporary(const std::string& temporary) {
  const sigset_t old = HoldSignals();
  unlink(temporary.c_str());
  g_have_temporary = 0;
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

void SyncFolder(const std::string& folder) {
  // The rename is only durable once the folder is on disk; a folder that
  // cannot be synced (some file systems) does not undo the conversion.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void PrintError(const std::string& text) { std::fputs(text.c_str(), stderr); }

void UseBinaryStandardStreams() {}

const char* Reason(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return std::strerror(error);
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

int OpenOutput(const std::string& target, bool must_exist, Output& output) {
  output = Output{};
  output.target = target;
  output.path = target;

  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && (errno != ENOENT || must_exist)) return errno;
  if (exists) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) {
      if (must_exist) return kNotRegularFile;
      // A device or a pipe cannot be replaced: write to it directly.
      output.fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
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

  std::string name = FolderOf(output.path) + "/." + BaseOf(output.path).substr(0, 200) +
                     ".varnu-XXXXXX";
  if (name.size() > PATH_MAX) return ENAMETOOLONG;
  const sigset_t old = HoldSignals();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) {
    std::memcpy(g_temporary, name.c_str(), name.size() + 1);
    g_have_temporary = 1;
  }
  ReleaseSignals(old);
  if (fd < 0) return error;
  output.fd = fd;
  output.temporary = name;

  // The result keeps the target's owner and permissions; a new file gets
  // what a newly created file gets.
  mode_t mode;
  if (exists) {
    if (info.st_uid != geteuid() || info.st_gid != getegid())
      (void)fchown(fd, info.st_uid, info.st_gid);  // not permitted: keep ours
    mode = info.st_mode & 07777;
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

int CommitOutput(Output& output) {
  if (output.temporary.empty()) {
    // Devices and pipes: fsync means nothing to most of them.
    const int fd = output.fd;
    output.fd = -1;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
      const int error = errno;
      close(fd);
      return error;
    }
    return close(fd) == 0 ? 0 : errno;
  }
  int error = 0;
  if (fsync(output.fd) != 0) error = errno;
  if (close(output.fd) != 0 && error == 0) error = errno;
  output.fd = -1;
  if (error == 0) {
    const sigset_t old = HoldSignals();
    if (rename(output.temporary.c_str(), output.path.c_str()) == 0) {
      g_have_temporary = 0;
      output.temporary.clear();
    } else {
      error = errno;
    }
    ReleaseSignals(old);
  }
  if (error != 0) {
    AbandonOutput(output);
    return error;
  }
  SyncFolder(FolderOf(output.path));
  return 0;
}

void AbandonOutput(Output& output) {
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) ForgetTemporary(output.temporary);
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

}  // namespace varnu::cli

namespace varnu::cli {

int WriteOutput(void* context, const unsigned char* buffer, std::size_t size) {
  Output& output = *static_cast<Output*>(context);
  if (WriteFd(&output.fd, buffer, size) != 0) return -1;
  output.written += size;
  constexpr unsigned long long kSubmitEvery = 8ull << 20;
  if (!output.temporary.empty() && output.written - output.submitted >= kSubmitEvery) {
    // Only a hint: errors show at the fsync before the rename.
    sync_file_range(output.fd, static_cast<off_t>(output.submitted),
                    static_cast<off_t>(output.written - output.submitted), SYNC_FILE_RANGE_WRITE);
    output.submitted = output.written;
  }
  return 0;
}

}  // namespace varnu::cli
