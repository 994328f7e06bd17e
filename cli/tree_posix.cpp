/*
 * Walks folders and opens their files on POSIX systems through descriptors rather than full paths.
 * WalkTree opens the folder named, WalkOpen lists it and descends depth first, appending to the
 * Tree, and WalkTree then counts who needs each folder open. In a later pass TreeFolders gets
 * descriptors from OpenTreeFolder, against which OpenTreeFile, StateAt and OpenTreeInPlace look up
 * bare names. Device and inode tie the two stages together: a folder whose identity differs from
 * the walk's is reported as changed. A negative folder descriptor stands for a file named by the
 * user.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/tree.h"

namespace varnu::cli {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileId IdOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction would wrap for a longer tail. An empty tail
  // matches any text, hence the skip_suffix.empty() test in WalkOpen.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A hidden temporary of the command (".NAME.varnu-XXXXXX"), which another
// run is writing.
bool IsTemporary(const std::string& name) {
  // The ending takes 13 characters, 7 for ".varnu-" and 6 after it; the leading dot and a name of
  // one character make 15. ".a.varnu-Ab3xYz" just passes, with tail at 2.
  if (name.size() < 15 || name[0] != '.') return false;
  const std::size_t tail = name.size() - 13;
  if (name.compare(tail, 7, ".varnu-") != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tail + 7), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Problem(Tree& tree, const std::string& shown, int error, const char* more = "") {
  tree.problems.push_back({shown, std::string(Reason(error)) + more});
}

// Lists the folder `index`, open as `fd` (which it closes), and walks its
// folders in turn. Only one folder per level is open at a time.
void WalkOpen(int fd, int index, const std::string& skip_suffix, Tree& tree) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // errno is read before close can change it. After a failed fdopendir the descriptor is still
    // ours to close; after a successful one closedir does it.
    Problem(tree, tree.folders[index].shown, errno);
    close(fd);
    return;
  }
  std::vector<std::string> names;
  errno = 0;
  // readdir returns null both at the end and on an error, and errno alone tells them apart, so it
  // is zeroed before each call.
  for (dirent* entry; (entry = readdir(dir)) != nullptr; errno = 0) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
  }
  if (errno != 0) {
    Problem(tree, tree.folders[index].shown, errno);
    closedir(dir);
    return;
  }
  std::sort(names.begin(), names.end());
  // A copy, not a reference: the recursion below appends to tree.folders, which may move its
  // elements.
  const std::string shown = tree.folders[index].shown;
  for (const std::string& name : names) {
    const std::string path = Below(shown, name);
    struct stat info {};
    // A link is described as itself here, so it is neither a folder nor a regular file below and
    // counts as skipped.
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == EACCES) {
        // Names that can be read but not looked up: the folder is not searchable.
        Problem(tree, shown, EACCES, " (its files cannot be opened)");
        break;
      }
      Problem(tree, path, errno);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const int child = openat(fd, name.c_str(), kOpenFolder);
      struct stat opened {};
      if (child < 0) {
        Problem(tree, path, errno);
        continue;
      }
      // The name may have passed to another folder between fstatat and openat; the identities must
      // agree before the walk enters.
      if (fstat(child, &opened) != 0 || !(IdOf(opened) == IdOf(info))) {
        Problem(tree, path, kChangedWhileConverted);
        close(child);
        continue;
      }
      // Added before the descent, so a parent's index is lower than those of its folders, which
      // the counting in WalkTree needs.
      tree.folders.push_back({index, name, path, IdOf(info), 0});
      WalkOpen(child, static_cast<int>(tree.folders.size() - 1), skip_suffix, tree);
    } else if (S_ISREG(info.st_mode) && !(!skip_suffix.empty() && EndsWith(name, skip_suffix)) &&
               !IsTemporary(name)) {
      tree.files.push_back({index, name, path, static_cast<std::uint64_t>(info.st_size), IdOf(info)});
    } else {
      ++tree.skipped;
    }
  }
  closedir(dir);
}

}  // namespace

bool IsFolder(const std::string& name) {
  // Named by the user: through a link too.
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void WalkTree(const std::string& folder, const std::string& skip_suffix, Tree& tree) {
  // The folder named may be reached through links, as any name the user
  // gives; below it, none is followed.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    Problem(tree, folder, errno);
    if (fd >= 0) close(fd);
    return;
  }
  // The tree may already hold earlier walks; counting from these marks leaves their users alone.
  const std::size_t first_folder = tree.folders.size();
  const std::size_t first_file = tree.files.size();
  tree.folders.push_back({-1, folder, folder, IdOf(info), 0});
  WalkOpen(fd, static_cast<int>(first_folder), skip_suffix, tree);
  // Who needs each folder open: its files, and its folders with files
  // below them. Parents come before their folders.
  std::vector<std::size_t> below(tree.folders.size() - first_folder, 0);
  for (std::size_t i = first_file; i < tree.files.size(); ++i) {
    ++tree.folders[tree.files[i].folder].users;
    ++below[tree.files[i].folder - first_folder];
  }
  // Backwards, so a folder's total is final before its parent receives it. With folder 1 in 0,
  // folder 2 in 1 and 3 files in 2, below goes from 0, 0, 3 to 3, 3, 3 and users become 1, 1, 3.
  // Folders without files below them keep 0.
  for (std::size_t i = tree.folders.size(); i-- > first_folder + 1;) {
    const std::size_t parent = static_cast<std::size_t>(tree.folders[i].parent);
    if (below[i - first_folder] == 0) continue;
    below[parent - first_folder] += below[i - first_folder];
    ++tree.folders[parent].users;
  }
}

int OpenTreeFolder(int parent_fd, const TreeFolder& f, int& fd) {
  fd = parent_fd < 0 ? open(f.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : openat(parent_fd, f.name.c_str(), kOpenFolder);
  if (fd < 0) return errno;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !(IdOf(info) == f.id)) {
    close(fd);
    fd = -1;
    return kChangedWhileConverted;
  }
  return 0;
}

void CloseTreeFolder(int fd, bool sync) {
  if (fd < 0) return;
  // A folder that cannot be synced (some file systems) does not undo the
  // conversions.
  if (sync) SyncFolder(fd);
  close(fd);
}

int StateOfOpen(int fd, FileState& state) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return errno;
  state = StateOf(info);
  return 0;
}

int OpenTreeFile(int folder_fd, const TreeFile& file, int& fd, FileState& state) {
  fd = -1;
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (folder_fd >= 0) {
    flags |= O_NOFOLLOW;
  } else {
    // A file named: through links, as -i takes it, but never a FIFO or a
    // descriptor.
    if (DescriptorNamed(file.name) >= 0) return kNamesDescriptor;
    struct stat info {};
    if (stat(file.name.c_str(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  }
  fd = openat(folder_fd < 0 ? AT_FDCWD : folder_fd, file.name.c_str(), flags);
  if (fd < 0) return errno;
  int error = StateOfOpen(fd, state);
  // Tested on the open descriptor, since the name may have changed hands after the stat above; for
  // a file in a folder this is the first test.
  if (error == 0 && !S_ISREG(state.mode)) error = S_ISDIR(state.mode) ? EISDIR : kNotRegularFile;
  if (error != 0) {
    close(fd);
    fd = -1;
    return error;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

int StateAt(int folder_fd, const TreeFile& file, FileState& state) {
  struct stat info {};
  if (fstatat(folder_fd < 0 ? AT_FDCWD : folder_fd, file.name.c_str(), &info,
              folder_fd < 0 ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  state = StateOf(info);
  return 0;
}

void CloseTreeFile(int fd) {
  if (fd >= 0) close(fd);
}

int OpenTreeInPlace(int folder_fd, const TreeFile& file, InPlaceInput& input) {
  if (folder_fd < 0) return OpenInPlaceInput(file.name, input);
  return OpenInPlaceInputAt(folder_fd, file.name, file.shown, input);
}

int OpenComparison(const InPlaceInput& input, int& error) {
  error = 0;
  return input.fd;
}

// OpenComparison handed out input.fd itself, which the conversion still uses, so nothing is
// closed.
void CloseComparison(const InPlaceInput&, int) {}

long ReadAtOffset(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t at) {
  for (;;) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(at));
    // Retries after a signal; a short count goes back as it is, so a caller that wants more
    // continues from there.
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace varnu::cli
