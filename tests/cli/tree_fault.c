/* Faults in a folder tree for the tests of -r, loaded with LD_PRELOAD.
 * Names are matched by their last part, however the command opens them
 * (open, openat, opendir, the stat calls):
 *   VARNU_TREE_DENY=NAME       opening the folder NAME fails with EACCES, as
 *                              for a folder that may not be read
 *   VARNU_TREE_NO_SEARCH=NAME  looking up or opening anything inside the
 *                              folder NAME fails with EACCES, as for a folder
 *                              that may be read but not searched
 *   VARNU_TREE_SWAP_ON=NAME    just before the Nth opening of a file or
 *                              folder named NAME (N = VARNU_TREE_SWAP_AT,
 *                              default 1), once:
 *     VARNU_TREE_SWAP=PATH         PATH is moved to PATH.moved and
 *     VARNU_TREE_SWAP_TO=TARGET    a symbolic link to TARGET takes its place,
 *   as another user who may write in the tree could do at that moment. */
#define _GNU_SOURCE
#include <dirent.h>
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

static atomic_int openings;

static const char* Leaf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

static int Is(const char* setting, const char* name) {
  const char* value = getenv(setting);
  return value != NULL && *value != '\0' && strcmp(value, name) == 0;
}

/* The last part of the folder that holds `path` (relative to `folder`). */
static void ParentLeaf(int folder, const char* path, char* out, size_t size) {
  char full[PATH_MAX * 2];
  full[0] = '\0';
  if (path[0] != '/' && folder != AT_FDCWD) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    const ssize_t n = readlink(self, full, PATH_MAX);
    if (n < 0) {
      out[0] = '\0';
      return;
    }
    full[n] = '\0';
    strcat(full, "/");
  } else if (path[0] != '/') {
    if (getcwd(full, PATH_MAX) == NULL) full[0] = '\0';
    strcat(full, "/");
  }
  strncat(full, path, sizeof full - strlen(full) - 1);
  char* slash = strrchr(full, '/');
  if (slash == NULL) {
    out[0] = '\0';
    return;
  }
  *slash = '\0';
  snprintf(out, size, "%s", Leaf(full));
}

static int Inside(int folder, const char* path) {
  const char* value = getenv("VARNU_TREE_NO_SEARCH");
  if (value == NULL || *value == '\0') return 0;
  char parent[NAME_MAX + 1];
  ParentLeaf(folder, path, parent, sizeof parent);
  return strcmp(parent, value) == 0;
}

static void SwapIfDue(const char* name) {
  if (!Is("VARNU_TREE_SWAP_ON", name)) return;
  const char* at = getenv("VARNU_TREE_SWAP_AT");
  const int due = at != NULL ? atoi(at) : 1;
  if (atomic_fetch_add(&openings, 1) + 1 != due) return;
  const char* path = getenv("VARNU_TREE_SWAP");
  const char* target = getenv("VARNU_TREE_SWAP_TO");
  if (path == NULL || target == NULL) return;
  char moved[PATH_MAX];
  snprintf(moved, sizeof moved, "%s.moved", path);
  if (rename(path, moved) != 0 || symlink(target, path) != 0) abort();
}

/* 0 to go on, or -1 with errno set. */
static int Fault(int folder, const char* path, int opening) {
  const char* name = Leaf(path);
  if (opening) SwapIfDue(name);
  if (Inside(folder, path) || (opening && Is("VARNU_TREE_DENY", name))) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

static mode_t ModeArgument(int flags, va_list arguments) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) return va_arg(arguments, mode_t);
#endif
  return (flags & O_CREAT) ? va_arg(arguments, mode_t) : 0;
}

#define OPEN(symbol)                                                                   \
  int symbol(const char* path, int flags, ...) {                                       \
    va_list arguments;                                                                 \
    va_start(arguments, flags);                                                        \
    const mode_t mode = ModeArgument(flags, arguments);                                \
    va_end(arguments);                                                                 \
    if (Fault(AT_FDCWD, path, 1) != 0) return -1;                                      \
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #symbol); \
    return real(path, flags, mode);                                                    \
  }
OPEN(open)
OPEN(open64)

#define OPENAT(symbol)                                                                 \
  int symbol(int folder, const char* path, int flags, ...) {                           \
    va_list arguments;                                                                 \
    va_start(arguments, flags);                                                        \
    const mode_t mode = ModeArgument(flags, arguments);                                \
    va_end(arguments);                                                                 \
    if (Fault(folder, path, 1) != 0) return -1;                                        \
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #symbol); \
    return real(folder, path, flags, mode);                                            \
  }
OPENAT(openat)
OPENAT(openat64)

DIR* opendir(const char* path) {
  if (Fault(AT_FDCWD, path, 1) != 0) return NULL;
  DIR* (*real)(const char*) = (DIR * (*)(const char*)) dlsym(RTLD_NEXT, "opendir");
  return real(path);
}

#define STAT(symbol, type)                                                             \
  int symbol(const char* path, type* info) {                                           \
    if (Fault(AT_FDCWD, path, 0) != 0) return -1;                                      \
    int (*real)(const char*, type*) = (int (*)(const char*, type*))dlsym(RTLD_NEXT, #symbol); \
    return real(path, info);                                                           \
  }
STAT(stat, struct stat)
STAT(lstat, struct stat)
STAT(stat64, struct stat64)
STAT(lstat64, struct stat64)

#define FSTATAT(symbol, type)                                                          \
  int symbol(int folder, const char* path, type* info, int flags) {                    \
    if (Fault(folder, path, 0) != 0) return -1;                                        \
    int (*real)(int, const char*, type*, int) = (int (*)(int, const char*, type*, int))dlsym(RTLD_NEXT, #symbol); \
    return real(folder, path, info, flags);                                            \
  }
FSTATAT(fstatat, struct stat)
FSTATAT(fstatat64, struct stat64)
