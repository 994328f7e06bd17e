/* Fault injection for the command's tests, loaded with LD_PRELOAD. Acts on
 * file descriptors 3 and above (the files the command opens), driven by:
 *   VARNU_FAULT_READ_AFTER=N    reads fail with EIO once N bytes have been read
 *   VARNU_FAULT_READ_SLEEP_US=U each read first sleeps U microseconds
 *   VARNU_FAULT_WRITE_AFTER=N   writes fail with EIO once N bytes have been written
 *   VARNU_FAULT_FSYNC=1         fsync fails with EIO */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

static atomic_llong bytes_read;
static atomic_llong bytes_written;

static long long Setting(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? atoll(value) : -1;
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
  if (fd >= 3 && got > 0) atomic_fetch_add(&bytes_read, got);
  return got;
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
