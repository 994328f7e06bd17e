/* Fault injection for the command's tests, loaded with LD_PRELOAD. Acts on
 * file descriptors 3 and above (the files the command opens), driven by:
 *   VARNU_FAULT_READ_AFTER=N    reads fail with EIO once N bytes have been read
 *   VARNU_FAULT_READ_SLEEP_US=U each read first sleeps U microseconds
 *   VARNU_FAULT_WRITE_AFTER=N   writes fail with EIO once N bytes have been written
 *   VARNU_FAULT_FSYNC=1         fsync fails with EIO
 * and, for the files converted in place:
 *   VARNU_FAULT_NO_TMPFILE=1    open with O_TMPFILE fails with EOPNOTSUPP (an
 *                               old kernel or a file system without it)
 *   VARNU_FAULT_NO_LINKS=1      link and linkat fail with EPERM (a file
 *                               system without hard links)
 *   VARNU_FAULT_NO_LINKS=2      only links to a file that has a name fail
 *                               (as Linux refuses links to files of another
 *                               user); unnamed ones (O_TMPFILE) link
 *   VARNU_FAULT_RENAME_FAIL=N   the Nth rename or renameat fails with EIO
 *   VARNU_FAULT_WAIT_AT=CALL:N  before the Nth call of CALL (link: link and
 *                               linkat; rename: rename and renameat), once,
 *     VARNU_FAULT_WAIT_FILE=P   creates P.ready and waits until P.go exists
 *                               (a test's hook between two steps)
 *   VARNU_FAULT_PREAD_SLEEP_US=U  each pread first sleeps U microseconds
 *   VARNU_FAULT_AFTER_PREADS=N  as VARNU_FAULT_AFTER_READS, counting preads
 *   VARNU_FAULT_AFTER_READS=N   after the Nth read that gets bytes, once, the
 *                               file being read is changed by one of
 *     VARNU_FAULT_APPEND=TEXT       TEXT appended to it
 *     VARNU_FAULT_TOUCH=1           its modification time set to 2001
 *     VARNU_FAULT_RENAME_OVER=PATH  the file PATH renamed over its name
 *   as another process would change it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static atomic_llong bytes_read;
static atomic_llong bytes_written;
static atomic_llong reads_done;
static atomic_llong preads_done;
static atomic_llong links_done;
static atomic_llong renames_done;

static long long Setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? atoll(value) : -1;
}

// Changes the file that `fd` reads, through its name, as another process
// would (see VARNU_FAULT_AFTER_READS).
static void ChangeFile(int fd) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const char* text = getenv("VARNU_FAULT_APPEND");
  if (text != NULL) {
    const int out = open(self, O_WRONLY | O_APPEND);
    if (out >= 0) {
      if (write(out, text, strlen(text)) < 0) abort();
      close(out);
    }
  }
  if (Setting("VARNU_FAULT_TOUCH") > 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
    futimens(fd, times);
  }
  const char* replacement = getenv("VARNU_FAULT_RENAME_OVER");
  if (replacement != NULL) {
    char name[PATH_MAX];
    const ssize_t size = readlink(self, name, sizeof name - 1);
    if (size > 0) {
      name[size] = '\0';
      rename(replacement, name);
    }
  }
}

ssize_t read(int fd, void* buffer, size_t size) {
  static ssize_t (*real_read)(int, void*, size_t);
  if (real_read == NULL) real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (fd >= 3) {
    const long long pause = Setting("VARNU_FAULT_READ_SLEEP_US");
    if (pause > 0) usleep((useconds_t)pause);
    const long long limit = Setting("VARNU_FAULT_READ_AFTER");
    if (limit >= 0) {
      const long long done = atomic_load(&bytes_read);
      if (done >= limit) {
        errno = EIO;
        return -1;
      }
      if ((long long)size > limit - done) size = (size_t)(limit - done);
    }
  }
  const ssize_t got = real_read(fd, buffer, size);
  if (fd >= 3 && got > 0) {
    atomic_fetch_add(&bytes_read, got);
    if (atomic_fetch_add(&reads_done, 1) + 1 == Setting("VARNU_FAULT_AFTER_READS")) ChangeFile(fd);
  }
  return got;
}

static void BeforePread(int fd) {
  const long long pause = Setting("VARNU_FAULT_PREAD_SLEEP_US");
  if (fd >= 3 && pause > 0) usleep((useconds_t)pause);
}

static void AfterPread(int fd, ssize_t got) {
  if (fd >= 3 && got > 0 && atomic_fetch_add(&preads_done, 1) + 1 == Setting("VARNU_FAULT_AFTER_PREADS"))
    ChangeFile(fd);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  static ssize_t (*real_pread)(int, void*, size_t, off_t);
  if (real_pread == NULL) real_pread = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  BeforePread(fd);
  const ssize_t got = real_pread(fd, buffer, size, at);
  AfterPread(fd, got);
  return got;
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t at) {
  static ssize_t (*real_pread64)(int, void*, size_t, off64_t);
  if (real_pread64 == NULL)
    real_pread64 = (ssize_t(*)(int, void*, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
  BeforePread(fd);
  const ssize_t got = real_pread64(fd, buffer, size, at);
  AfterPread(fd, got);
  return got;
}

// The hook of VARNU_FAULT_WAIT_AT for the `count`th call of `call`.
static void MaybeWait(const char* call, long long count) {
  const char* at = getenv("VARNU_FAULT_WAIT_AT");
  const char* file = getenv("VARNU_FAULT_WAIT_FILE");
  const size_t length = strlen(call);
  if (at == NULL || file == NULL || strncmp(at, call, length) != 0 || at[length] != ':' ||
      atoll(at + length + 1) != count)
    return;
  char ready[PATH_MAX];
  char go[PATH_MAX];
  snprintf(ready, sizeof ready, "%s.ready", file);
  snprintf(go, sizeof go, "%s.go", file);
  int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  const int made = real_open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
  struct stat seen;
  while (stat(go, &seen) != 0) usleep(2000);
}

// Whether a link from `from` (of `folder`) is refused under VARNU_FAULT_NO_LINKS.
static int LinkRefused(int folder, const char* from, int flags) {
  const long long setting = Setting("VARNU_FAULT_NO_LINKS");
  if (setting == 1) return 1;
  if (setting != 2) return 0;
  struct stat info;
  if (fstatat(folder, from, &info, (flags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return info.st_nlink > 0;
}

static int RenameFails(void) {
  const long long n = atomic_fetch_add(&renames_done, 1) + 1;
  MaybeWait("rename", n);
  return n == Setting("VARNU_FAULT_RENAME_FAIL");
}

int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*);
  if (real_rename == NULL) real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (RenameFails()) {
    errno = EIO;
    return -1;
  }
  return real_rename(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static int (*real_renameat)(int, const char*, int, const char*);
  if (real_renameat == NULL)
    real_renameat = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  if (RenameFails()) {
    errno = EIO;
    return -1;
  }
  return real_renameat(from_folder, from, to_folder, to);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == NULL)
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (fd >= 3) {
    const long long limit = Setting("VARNU_FAULT_WRITE_AFTER");
    if (limit >= 0) {
      const long long done = atomic_load(&bytes_written);
      if (done >= limit) {
        errno = EIO;
        return -1;
      }
      if ((long long)size > limit - done) size = (size_t)(limit - done);
    }
  }
  const ssize_t put = real_write(fd, buffer, size);
  if (fd >= 3 && put > 0) atomic_fetch_add(&bytes_written, put);
  return put;
}

int fsync(int fd) {
  static int (*real_fsync)(int);
  if (real_fsync == NULL) real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (fd >= 3 && Setting("VARNU_FAULT_FSYNC") > 0) {
    errno = EIO;
    return -1;
  }
  return real_fsync(fd);
}

// open and open64, whichever the command calls: only O_TMPFILE is changed.
static int OpenFaulty(const char* symbol, const char* path, int flags, mode_t mode) {
  int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE && Setting("VARNU_FAULT_NO_TMPFILE") > 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return real_open(path, flags, mode);
}

static mode_t ModeArgument(int flags, va_list arguments) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) return va_arg(arguments, mode_t);
#endif
  return (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenFaulty("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenFaulty("open64", path, flags, mode);
}

// openat and openat64 likewise.
static int OpenAtFaulty(const char* symbol, int folder, const char* path, int flags, mode_t mode) {
  int (*real_openat)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, symbol);
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE && Setting("VARNU_FAULT_NO_TMPFILE") > 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return real_openat(folder, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtFaulty("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return OpenAtFaulty("openat64", folder, path, flags, mode);
}

int link(const char* from, const char* to) {
  static int (*real_link)(const char*, const char*);
  if (real_link == NULL) real_link = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  MaybeWait("link", atomic_fetch_add(&links_done, 1) + 1);
  if (LinkRefused(AT_FDCWD, from, 0)) {
    errno = EPERM;
    return -1;
  }
  return real_link(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  static int (*real_linkat)(int, const char*, int, const char*, int);
  if (real_linkat == NULL)
    real_linkat = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  MaybeWait("link", atomic_fetch_add(&links_done, 1) + 1);
  if (LinkRefused(from_folder, from, flags)) {
    errno = EPERM;
    return -1;
  }
  return real_linkat(from_folder, from, to_folder, to, flags);
}
