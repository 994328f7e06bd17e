#pragma once
// The files under the folders named with -r: the walk, which lists them
// without following a symbolic link anywhere, and the folders' descriptors
// that the passes over the files share.
//
// POSIX (tree_posix.cpp): every folder is opened relative to its parent's
// descriptor (openat with O_DIRECTORY and O_NOFOLLOW) and checked to be the
// folder the walk found (device and inode), and every file is opened
// relative to its folder's descriptor, so a folder or file replaced by a
// link while the command runs is never followed, at any depth. Windows
// (tree_windows.cpp): by paths, links and junctions not entered.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/files.h"

namespace varnu::cli {

struct TreeFolder {
  int parent = -1;     // index in Tree::folders; -1 for a folder named by the user
  std::string name;    // under its parent; a folder named: as named
  std::string shown;   // its path, for messages
  FileId id;           // as the walk found it
  std::size_t users = 0;  // files and folders with files that need it open
};

struct TreeFile {
  int folder = -1;    // index in Tree::folders; -1 for a file named by the user
  std::string name;   // in its folder; a file named: as named
  std::string shown;  // its path, for messages
  std::uint64_t size = 0;  // as the walk found it
  FileId id;               // likewise (POSIX; a file named: none)
};

// What the walk or a pass could not do: listed at the end, status 1.
struct TreeProblem {
  std::string shown;
  std::string reason;
};

struct Tree {
  std::vector<TreeFolder> folders;
  std::vector<TreeFile> files;  // in walk order: names sorted at each level
  std::vector<TreeProblem> problems;
  std::uint64_t skipped = 0;  // names passed over by choice (see WalkTree)
};

// Adds to `tree` the regular files under `folder` (named by the user, so
// its own path may go through links). Passed over and counted in `skipped`:
// files whose names end in `skip_suffix` (earlier backups), the command's
// own hidden temporaries, and every name that is neither a regular file nor
// a folder (symbolic links, FIFOs, sockets, devices). A folder that cannot
// be opened, read or searched is a problem; the walk goes on with the rest.
void WalkTree(const std::string& folder, const std::string& skip_suffix, Tree& tree);

// Whether `name` is a folder, also through a link (for the operands of -r,
// which the user named: a folder is walked, anything else is converted as a
// file named).
bool IsFolder(const std::string& name);

// The descriptors of the folders of a tree during one pass over its files,
// shared by its threads. A folder is opened when a file in it is first
// asked for (its parents first, each relative to the one above) and closed
// once every file under it has been released; a folder where a file was
// rewritten is synced once, as it is closed.
class TreeFolders {
 public:
  explicit TreeFolders(const Tree& tree);
  ~TreeFolders();
  TreeFolders(const TreeFolders&) = delete;
  TreeFolders& operator=(const TreeFolders&) = delete;

  // The descriptor of the folder of `file` (-1 for a file named, or on
  // Windows, where files are opened by path), or an error value: 0 on
  // success.
  int Acquire(const TreeFile& file, int& fd);
  // Done with `file`; `rewritten`: its folder wants a sync.
  void Release(const TreeFile& file, bool rewritten);

  // The folders that could not be opened again, each once.
  std::vector<TreeProblem> problems;

 private:
  int Open(int folder);
  void Drop(int folder);
  void CloseDropped(std::unique_lock<std::mutex>& lock);

  const Tree& tree_;
  std::mutex mutex_;
  std::vector<int> fd_;
  std::vector<int> error_;     // of the folder's opening, once it failed
  std::vector<std::size_t> users_;
  std::vector<bool> dirty_;
  std::vector<std::pair<int, bool>> closing_;  // descriptors to close, and whether to sync
};

// Platform parts, for TreeFolders and the passes.
// Opens folder `f` relative to `parent_fd` (-1: by its name, for a folder
// named) and checks that it is the folder the walk found. Returns 0 and the
// descriptor, or an error value. Windows: 0 and -1.
int OpenTreeFolder(int parent_fd, const TreeFolder& f, int& fd);
// Closes a descriptor from OpenTreeFolder, first syncing the folder when
// `sync` (a rename there is durable only then).
void CloseTreeFolder(int fd, bool sync);

// Opens `file` for reading relative to `folder_fd` without following a link
// or waiting on a FIFO, regular files only. Returns 0, or an error value.
int OpenTreeFile(int folder_fd, const TreeFile& file, int& fd, FileState& state);
// The state of an open file (FileState as OpenInPlaceInput gives it).
int StateOfOpen(int fd, FileState& state);
// The state of the file at `file`'s name now, the name's link not followed.
int StateAt(int folder_fd, const TreeFile& file, FileState& state);
void CloseTreeFile(int fd);
// Opens `file` for conversion in place (OpenInPlaceInput): relative to
// `folder_fd` without following a link, or by its name for a file named.
int OpenTreeInPlace(int folder_fd, const TreeFile& file, InPlaceInput& input);
// A descriptor that reads `input`'s file at offsets while the conversion
// reads it in order on another thread (POSIX: input.fd itself, by pread;
// Windows: the file opened once more, checked to be the same), or -1 with
// an error value in `error`. Closed with CloseComparison.
int OpenComparison(const InPlaceInput& input, int& error);
void CloseComparison(const InPlaceInput& input, int fd);
// Reads up to `size` bytes at offset `at` from a descriptor of
// OpenComparison: the count, 0 at the end, or -1 with errno set.
long ReadAtOffset(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t at);

// Whether standard error is a terminal (for the progress line).
bool ErrorIsTerminal();

}  // namespace varnu::cli

namespace varnu::cli {

// Calls `work(i, folder_fd)` for each file i of `tree`, `threads` files at a
// time, taken in walk order; `work` returns whether it rewrote the file (its
// folder is then synced once all of its files are done). A file whose
// folder could not be opened again is not given to `work`: `skipped[i]` is
// set and the folder is added to `problems` once.
void ForEachTreeFile(const Tree& tree, int threads, const std::function<bool(std::size_t, int)>& work,
                     std::vector<bool>& skipped, std::vector<TreeProblem>& problems);

// 19873 as "19,873".
std::string Thousands(std::uint64_t n);

// The progress line on standard error while a long conversion runs, when
// standard error is a terminal: rewritten in place (\r) a few times a
// second from a few seconds in, and cleared at the end.
class Progress {
 public:
  // `files`: the files to do (0 for one file: bytes only); `bytes`: their size.
  Progress(bool wanted, std::uint64_t files, std::uint64_t bytes);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  std::atomic<std::uint64_t> files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<bool> judging{false};  // the files are being judged, not converted yet

 private:
  void Run();
  std::uint64_t files_;
  std::uint64_t bytes_;
  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace varnu::cli
